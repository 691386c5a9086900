#!/bin/sh
# Prints the tc commands a shaper issues for a fixture tree, one per line,
# without touching any kernel: the tree's /ips/tc only records them.
#   record.sh SOURCE_DIR BIN_DIR TREE PROGRAM in|out
set -e
src=$1 bin=$2 tree=$3 prog=$4 dir=$5
log=$tree/ips/.tc.log
rm -f "$log"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>/ips/.tc.log\n' >"$tree/ips/tc"
chmod +x "$tree/ips/tc"
name=$prog
[ "$dir" = out ] && name=.$prog.out
# argv[0] picks the direction: run the program under its out name by a link.
mkdir -p "$tree/run"
ln -sf "$bin/$prog" "$tree/run/$name"
DOIT=1 sh "$src/tests/rig/nsrun.sh" "$tree" -- "$tree/run/$name" --init >/dev/null
cat "$log"

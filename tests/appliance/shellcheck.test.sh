#!/bin/sh
# Every shell script that ships on the box is clean for shellcheck at warning
# level: the web root's scripts and .wy pages written in shell, the commands
# of appliance/bin and the package's maintainer scripts.
src=$1
cd "$src" || exit 1
files=$(
  find appliance scripts packaging -type f 2>/dev/null | while IFS= read -r f; do
    case $f in *.sh) echo "$f"; continue ;; esac
    head -c 64 "$f" 2>/dev/null | head -n 1 | grep -q '^#!.*\(/sh\|bash\)' && echo "$f"
  done
)
[ -n "$files" ] || { echo "no scripts found"; exit 1; }
echo "$files" | wc -l | sed 's/^/scripts checked: /'
# In a few runs side by side: each script is checked with what it sources,
# and most source the pages' helpers, so one run takes minutes of one core.
echo "$files" | xargs -P "$(nproc)" -n 8 shellcheck -x -S warning

#!/bin/sh
# lanshaper-kernel-check on the running kernel: one line per feature in a
# fixed form, --need lists exactly the missing features a discipline needs
# with exit 1, wrong arguments exit 2, and the proofs never leave their
# private network namespace. The known facts of the test machines' kernel
# (HTB present; HFSC, SFQ, u32 mark matching and CBQ missing) are checked
# only on that kernel.
#   kernelcheck.test.sh SOURCE_DIR BUILD_DIR
src=$1
check=$src/appliance/bin/lanshaper-kernel-check
fail=0
no() { echo "FAIL: $*"; fail=1; }
tmp=$(mktemp -d /tmp/lanshaper-kcheck.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM
# Root proves anew unless told a kept file (never the machine's own).
LS_KCHECK_SAVED=$tmp/none
export LS_KCHECK_SAVED

features="HTB|HFSC|SFQ|u32|u32 mark matching|ingress|ifb|mirred|CBQ|fw classifier|iptables CLASSIFY|clsact"
settings="QOS_DEFAULT_CLASS|QOS_MARK_COMPAT|QOS_IFB|QOS_SHARED_BAND"
sh "$check" >"$tmp/all" 2>"$tmp/err"
[ $? -eq 0 ] || no "no arguments: exit status not 0: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/all")" -eq 16 ] || no "no arguments: not 16 lines: $(cat "$tmp/all")"
grep -Evx "($features) (present|missing \(CONFIG_[A-Z0-9_]+\): .+)|($settings): (supported|needed, .+|not needed .+|unavailable .+)" \
  "$tmp/all" >"$tmp/odd" && no "lines of an unknown form: $(cat "$tmp/odd")"
echo "$settings" | tr '|' '\n' | while read -r f; do
  [ "$(grep -c "^$f: " "$tmp/all")" -eq 1 ] || echo "$f" >>"$tmp/count"
done
echo "$features" | tr '|' '\n' | while read -r f; do
  [ "$(grep -c "^$f \(present\|missing\)" "$tmp/all")" -eq 1 ] || echo "$f" >>"$tmp/count"
done
[ -s "$tmp/count" ] && no "not exactly one line for: $(cat "$tmp/count")"
echo "features of this kernel:"
sed 's/^/  /' "$tmp/all"

# --need: the missing ones among what the discipline's trees use.
for disc in hfsc htb cbq; do
  case $disc in
    hfsc) uses="HFSC SFQ u32 mark ingress" ;;
    htb) uses="HTB SFQ u32 mark ingress" ;;
    cbq) uses="CBQ SFQ u32 mark ingress" ;;
  esac
  : >"$tmp/want"
  for f in $uses; do
    [ "$f" = mark ] && f="u32 mark matching"
    grep "^$f missing " "$tmp/all" >>"$tmp/want"
  done
  sh "$check" --need "$disc" >"$tmp/got" 2>&1
  st=$?
  cmp -s "$tmp/want" "$tmp/got" || no "--need $disc printed: $(cat "$tmp/got") wanted: $(cat "$tmp/want")"
  if [ -s "$tmp/want" ]; then want=1; else want=0; fi
  [ "$st" -eq "$want" ] || no "--need $disc: exit status $st, wanted $want"
done

for args in "--need" "--need sfq" "--all" "--need htb extra"; do
  # shellcheck disable=SC2086 # each case is a list of arguments
  sh "$check" $args >/dev/null 2>"$tmp/err"
  st=$?
  [ "$st" -eq 2 ] && grep -q usage "$tmp/err" || no "arguments '$args': exit status $st, no usage line"
done

# Outside a private namespace (here: a namespace with a device of its own)
# the proofs refuse to run instead of adding devices beside real ones.
unshare -n /bin/sh -c '
  ip link add lskt0 type veth peer name lskt1 || exit 3
  LS_KCHECK_INNER=1 sh "$1" >/dev/null 2>"$2/err"
  st=$?
  ip -o link show | grep -q "lsk[01][:@]" && exit 4
  exit $st' sh "$check" "$tmp"
st=$?
[ "$st" -eq 2 ] && grep -q "not in a private network namespace" "$tmp/err" ||
  no "in a namespace with devices: exit status $st, $(cat "$tmp/err")"
ip -o link show | grep -q "lsk[01][:@]" && no "a throwaway device was left in the machine's namespace"

# --save keeps what root proved for this boot; a user who cannot make a
# namespace (the web server's, the sandboxed apply service) gets the same
# answers from it, and nothing from a file root did not write.
chmod 755 "$tmp"
LS_KCHECK_SAVED=$tmp/saved sh "$check" --save >"$tmp/saveout" 2>&1
cmp -s "$tmp/all" "$tmp/saveout" || no "--save printed other lines than a plain run: $(cat "$tmp/saveout")"
user() { LS_KCHECK_SAVED=$1 setpriv --reuid=nobody --regid=nogroup --clear-groups sh "$check" --need htb; }
sh "$check" --need htb >"$tmp/root-need" 2>&1
root_st=$?
user "$tmp/saved" >"$tmp/user-need" 2>&1
st=$?
[ "$st" -eq "$root_st" ] && cmp -s "$tmp/root-need" "$tmp/user-need" ||
  no "kept features: --need htb as a user gave $st: $(cat "$tmp/user-need"); as root $root_st: $(cat "$tmp/root-need")"
user "$tmp/none" >/dev/null 2>&1
st=$?
[ "$st" -eq 2 ] || no "nothing kept: --need htb as a user gave exit status $st, wanted 2"
cp "$tmp/saved" "$tmp/forged"
echo "htb hfsc sfq ingress u32 mark ifb mirred cbq" >"$tmp/forged"
chown nobody "$tmp/forged"
user "$tmp/forged" >/dev/null 2>&1
st=$?
[ "$st" -eq 2 ] || no "kept by another user than root: exit status $st, wanted 2"
# Root's --need takes what was kept for this boot too (lanshaper.service
# proves anew with --save at each start); a plain run proves.
echo "htb hfsc sfq ingress u32 mark ifb mirred cbq" >"$tmp/kept"
LS_KCHECK_SAVED=$tmp/kept sh "$check" --need hfsc >"$tmp/kept-need" 2>&1
st=$?
[ "$st" -eq 0 ] && [ ! -s "$tmp/kept-need" ] || no "--need hfsc as root with a kept file: status $st: $(cat "$tmp/kept-need")"
LS_KCHECK_SAVED=$tmp/kept sh "$check" >"$tmp/kept-all" 2>&1
cmp -s "$tmp/all" "$tmp/kept-all" || no "a plain run as root with a kept file did not prove anew: $(cat "$tmp/kept-all")"

# The test machines' kernel: a minimal build without HFSC, SFQ, CBQ, fw and
# mark matching. Other kernels differ; the form is checked above on any.
if [ "$(uname -r)" = 6.18.44-fc-v1607 ]; then
  for line in "HTB present" "u32 present" "ingress present" \
    "HFSC missing (CONFIG_NET_SCH_HFSC)" "SFQ missing (CONFIG_NET_SCH_SFQ)" \
    "u32 mark matching missing (CONFIG_CLS_U32_MARK): mark filters would match every packet" \
    "CBQ missing (CONFIG_NET_SCH_CBQ)" "fw classifier missing (CONFIG_NET_CLS_FW)" \
    "iptables CLASSIFY present" "clsact present" \
    "QOS_MARK_COMPAT: needed, mark filters go to the firewall (iptables CLASSIFY)" \
    "QOS_IFB: supported" "QOS_SHARED_BAND: supported"; do
    grep -qF "$line" "$tmp/all" || no "this machine's kernel: no line '$line'"
  done
  # With QOS_MARK_COMPAT the missing mark matching is no lack: the marks go
  # to the firewall, and only SFQ is missing for HTB.
  LS_MARK_COMPAT=1 sh "$check" --need htb >"$tmp/got" 2>&1
  printf '%s\n' "SFQ missing (CONFIG_NET_SCH_SFQ): the classes' fair queues are refused" \
    "marks: firewall (this kernel's u32 cannot match marks; mark filters go to iptables CLASSIFY)" >"$tmp/want"
  cmp -s "$tmp/want" "$tmp/got" || no "--need htb with LS_MARK_COMPAT=1 printed: $(cat "$tmp/got")"
fi
[ "$fail" -eq 0 ] && echo "kernel check: all checks passed"
exit "$fail"

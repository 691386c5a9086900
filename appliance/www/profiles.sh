# Sourced by load_prep.sh and save_prep.sh (never run on its own).
. ./common.sh

# profile_options: one option element per saved profile: the files of
# /ips/sch/prof, or the sample's three profiles when there are none.
profile_options() {
  found=0
  for f in /ips/sch/prof/*; do
    [ -f "$f" ] || continue
    printf '<option>%s</option>\n' "$(html "${f##*/}")"
    found=1
  done
  [ "$found" = 1 ] && return 0
  for name in default night weekend; do printf '<option>%s</option>\n' "$name"; done
}

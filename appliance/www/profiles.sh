# shellcheck shell=sh
# Sourced by load_prep.sh, save_prep.sh and web-profile-apply.sh (never run
# on its own). A profile is a saved copy of the appliance's settings
# /ips/setup/.config, one file per profile in /ips/sch/prof.
# shellcheck source-path=SCRIPTDIR
. ./common.sh
profdir=/ips/sch/prof

# profile_options: one option element per saved profile, after a hidden
# one that carries the token the site issues for the form (its page script
# sends it with the form's request; it cannot be chosen).
profile_options() {
  token_issue_to _pt profile
  [ -z "$_pt" ] || printf '<option hidden disabled value="" data-tok="%s"></option>\n' "$_pt"
  for f in "$profdir"/*; do
    [ -f "$f" ] && is_profile "${f##*/}" || continue
    printf '<option>%s</option>\n' "$(html "${f##*/}")"
  done
}

# is_profile NAME: a name a profile may have: letters, digits, ".", "_" and
# "-", at most 32, not beginning with a dot.
is_profile() {
  case $1 in '' | .* | *[!A-Za-z0-9._-]*) return 1 ;; esac
  [ ${#1} -le 32 ]
}

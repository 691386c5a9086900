# shellcheck shell=sh
# shellcheck disable=SC2154  # the helpers of common.sh set its variables (html_to, label_to, ...)
# The rows of the settings page, as functions: each setup script is one
# call, and setup0.sh calls them for the shaping section's extra settings
# without a process per row. Sourced after common.sh; they only show
# settings, so the settings files are read once (conf_cache_on).

conf_cache_on

# text_row KEY LABEL [SIZE [NUMBER]]: one setting as a text field. SIZE 1,
# 2 or 3 gives a short, middle or wide field; NUMBER 1 makes the page's
# script check that the field holds a number. The field's label is the
# text beside it; the page's script puts its messages after it.
text_row() {
  is_key "$1" || return 0
  case ${3:-} in 1) _rsz=8 ;; 2) _rsz=12 ;; 3) _rsz=18 ;; *) _rsz=24 ;; esac
  _rck=""
  [ "${4:-}" = 1 ] && _rck=' onchange="checknum(this)"'
  html_to _rtx "$2"
  setting_to _rv "$1"
  html_to _rv "$_rv"
  printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$1" "$_rtx"
  printf '<td align=left nowrap><input type=text class=input id="%s" name="%s" size=%s value="%s" data-label="%s"%s>' \
    "$1" "$1" "$_rsz" "$_rv" "$_rtx" "$_rck"
  not_applied_row "$1"
  printf '</td></tr>\n'
}

# mode_row KEY LABEL [LAST [DEFAULT]]: one setting chosen from numbered
# modes, from 0 ("off") to LAST (1 when not given); DEFAULT stands for an
# unset value.
mode_row() {
  is_key "$1" || return 0
  _rl=${3:-1}
  is_number "$_rl" && [ "$_rl" -ge 1 ] && [ "$_rl" -le 9 ] || _rl=1
  setting_to _rv "$1"
  [ -z "$_rv" ] && is_number "${4:-}" && _rv=$4
  # The shaper switches show the shaper that runs.
  case $1 in QOS_HTB | QOS_HFSC) switch_shown_to _rv "$1" ;; esac
  html_to _rtx "$2"
  printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$1" "$_rtx"
  printf '<td align=left nowrap><select class=sele id="%s" name="%s" data-label="%s">' "$1" "$1" "$_rtx"
  label_to _roff _SET_OFF off
  label_to _ron _SET_ON on
  label_to _rmode _SET_MODE mode
  _ri=0
  while [ "$_ri" -le "$_rl" ]; do
    case $_ri in
      0) _ro=$_roff ;;
      1) _ro=$_ron ;;
      *) _ro="$_rmode $_ri" ;;
    esac
    _rsel=""
    [ "$_rv" = "$_ri" ] && _rsel=" selected"
    html_to _ro "$_ro"
    printf '<option value="%s"%s>%s</option>' "$_ri" "$_rsel" "$_ro"
    _ri=$((_ri + 1))
  done
  printf '</select>'
  not_applied_row "$1"
  printf '</td></tr>\n'
}

# switch_row KEY LABEL-KEY LABEL DESCRIPTION-KEY DESCRIPTION: one on/off
# setting with a line under it saying what it does (the label keys are
# looked up in the page's labels, the texts after them stand in when a
# label is missing).
switch_row() {
  is_key "$1" || return 0
  setting_to _rv "$1"
  label_to _rtx "$2" "$3"
  html_to _rtx "$_rtx"
  printf '<tr class=table11><td align=right width="50%%" nowrap><label for="%s">%s</label></td>\n' "$1" "$_rtx"
  printf '<td align=left><select class=sele id="%s" name="%s" data-label="%s">' "$1" "$1" "$_rtx"
  label_to _roff _SET_OFF off
  label_to _ron _SET_ON on
  for _ri in 0 1; do
    if [ "$_ri" = 0 ]; then _ro=$_roff; else _ro=$_ron; fi
    _rsel=""
    [ "${_rv:-0}" = "$_ri" ] && _rsel=" selected"
    html_to _ro "$_ro"
    printf '<option value="%s"%s>%s</option>' "$_ri" "$_rsel" "$_ro"
  done
  label_to _rd "$4" "$5"
  html_to _rd "$_rd"
  printf '</select><br><small>%s</small></td></tr>\n' "$_rd"
}

#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Profiles: the field act says what to do with the profile named in NAME
# (or PROFILE): "save" keeps a copy of the current settings under the name,
# "load" makes the profile the current settings and applies them all,
# "delete" removes it. Files are replaced whole (renamed into place).
# The schedule (/ips/sch/dat, one line "HH:MM NAME" each, read by
# lanshaper-schedule once a minute): "schedule" has the profile loaded
# every day at the time AT, "unschedule" takes the time AT out.
# shellcheck source-path=SCRIPTDIR
. ./profiles.sh

say() { printf '%s<br>\n' "$(html "$1")"; }

act=$(qs_field act)
case $act in save | load | delete | schedule | unschedule) ;; *) say "$(label _NO_ACT 'Nothing to do.')"; exit 0 ;; esac
schedule=/ips/sch/dat
at=$(qs_field AT) || at=""
case $act:$at in
  *schedule:[01][0-9]:[0-5][0-9] | *schedule:2[0-3]:[0-5][0-9]) ;;
  *schedule:*) say "$(label _BAD_TIME 'Not a time of day (HH:MM):') $at"; exit 0 ;;
esac
# schedule_without TIME: the schedule without the entry of TIME.
schedule_without() {
  [ -r "$schedule" ] || return 0
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in "$1 "*) ;; ??:??' '?*) printf '%s\n' "$line" ;; esac
  done <"$schedule"
}
if [ "$act" = unschedule ]; then
  if [ ! -r "$schedule" ] || schedule_without "$at" | cmp -s - "$schedule"; then
    say "$(label _NOT_SCHEDULED 'Nothing is scheduled at') $at"
  elif write_with "$schedule" schedule_without "$at"; then
    say "$(label _UNSCHEDULED 'Nothing is loaded any more at') $at"
  else
    say "$(label _NOT_SAVED 'Could not save the profile') $schedule"
  fi
  exit 0
fi
name=$(qs_field NAME) || name=""
[ -n "$name" ] || name=$(qs_field PROFILE)
if ! is_profile "$name"; then
  say "$(label _BAD_NAME 'Not a profile name (letters, digits, ".", "_", "-"; at most 32):') $name"
  exit 0
fi
file=$profdir/$name

# web_keys PROFILE: the settings of the web root's .config that PROFILE sets
# take the profile's values there too (the pages load that file first).
web_keys() {
  [ -r ./.config ] || return 0
  keys=$(LC_ALL=C awk '!/^[ #]/ && /[ \t]/ { e = $0; sub(/^[^ \t]*[ \t]+/, "", e); sub(/=.*/, "", e); print e }' ./.config)
  while IFS= read -r key; do
    is_key "$key" && conf_has "$1" "$key" || continue
    value=$(conf_get "$1" "$key")
    [ "$(conf_get ./.config "$key")" = "$value" ] || write_with ./.config conf_put ./.config "$key" "$value"
  done <<END
$keys
END
}

# current NAME: the menu's profile box (the file /ips/sch/cur, read by the
# menu page) names NAME, here and at once in the menu that opened this
# window; an empty NAME clears it.
current() {
  if [ -n "$1" ]; then write_with /ips/sch/cur printf '%s\n' "$1"; else remove_files /ips/sch/cur; fi
  printf '<script language="JavaScript">\n'
  printf "try { opener.document.zegar.profile.value = '%s'; } catch (e) { }\n" "$1"
  printf '</script>\n'
}

# schedule_with TIME NAME: the schedule with NAME at TIME, in the order of
# the day.
schedule_with() {
  { schedule_without "$1"; printf '%s %s\n' "$1" "$2"; } | LC_ALL=C sort
}

case $act in
  schedule)
    if [ ! -f "$file" ]; then
      say "$(label _NO_PROFILE 'There is no profile') $name"
    elif write_with "$schedule" schedule_with "$at" "$name"; then
      say "$(label _SCHEDULED 'Loaded every day at') $at: $name"
    else
      say "$(label _NOT_SAVED 'Could not save the profile') $name"
    fi ;;
  save)
    if write_with "$file" cat /ips/setup/.config; then
      current "$name"
      say "$(label _SAVED 'Saved the settings as profile') $name"
    else
      say "$(label _NOT_SAVED 'Could not save the profile') $name"
    fi ;;
  load)
    if [ ! -f "$file" ]; then
      say "$(label _NO_PROFILE 'There is no profile') $name"
    elif write_with /ips/setup/.config cat "$file" && web_keys "$file"; then
      say "$(label _LOADED 'Loaded the profile') $name"
      current "$name"
      apply_steps all
    else
      say "$(label _NOT_LOADED 'Could not load the profile') $name"
    fi ;;
  delete)
    if [ -f "$file" ] && rm -f "$file"; then
      cur=""
      [ -r /ips/sch/cur ] && { IFS= read -r cur || :; } </ips/sch/cur
      [ "$cur" != "$name" ] || current ""
      say "$(label _DELETED 'Deleted the profile') $name"
    else
      say "$(label _NO_PROFILE 'There is no profile') $name"
    fi ;;
esac

#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Profiles: the field act says what to do with the profile named in NAME
# (or PROFILE): "save" keeps a copy of the current settings under the name,
# "load" makes the profile the current settings and applies them all
# (proved first, as every save is: a profile the shapers would refuse is
# refused with the reason, and nothing is stored),
# "delete" removes it. Files are replaced whole (renamed into place).
# The schedule (/ips/sch/dat, one line "HH:MM NAME" each, read by
# lanshaper-schedule once a minute): "schedule" has the profile loaded
# every day at the time AT, "unschedule" takes the time AT out.
# shellcheck source-path=SCRIPTDIR
. ./profiles.sh

# tell TEXT: one line of the answer, at once.
tell() { printf '%s<br>\n' "$(html "$1")"; }

act=$(qs_field act)
case $act in save | load | delete | schedule | unschedule) ;; *) tell "$(label _NO_ACT 'Nothing to do.')"; exit 0 ;; esac
# Every act changes something: only with the token the profile forms carry.
# shellcheck disable=SC2034  # read by stage_on in common.sh
token_kind=profile
token_check profile || exit 0
schedule=/ips/sch/dat
at=$(qs_field AT) || at=""
case $act:$at in
  *schedule:[01][0-9]:[0-5][0-9] | *schedule:2[0-3]:[0-5][0-9]) ;;
  *schedule:*) tell "$(label _BAD_TIME 'Not a time of day (HH:MM):') $at"; exit 0 ;;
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
    tell "$(label _NOT_SCHEDULED 'Nothing is scheduled at') $at"
  elif write_with "$schedule" schedule_without "$at"; then
    tell "$(label _UNSCHEDULED 'Nothing is loaded any more at') $at"
  else
    tell "$(label _NOT_SAVED 'Could not save the profile') $schedule"
  fi
  exit 0
fi
name=$(qs_field NAME) || name=""
[ -n "$name" ] || name=$(qs_field PROFILE)
if ! is_profile "$name"; then
  tell "$(label _BAD_NAME 'Not a profile name (letters, digits, ".", "_", "-"; at most 32):') $name"
  exit 0
fi
file=$profdir/$name

# web_keys PROFILE: the settings of the web root's .config that PROFILE sets
# take the profile's values there too (the pages load that file first), in
# one write. Both files are read by one awk, as the settings loader reads
# them (the last line of a key wins; lines that begin with a blank or "#"
# are skipped; one double quote at each end of a value goes).
web_keys() {
  [ -r ./.config ] || return 0
  eval "set -- $(LC_ALL=C awk '
    function q(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
    /^[ #]/ || !/[ \t]/ { next }
    { e = $0; sub(/^[^ \t]*[ \t]+/, "", e); i = index(e, "="); k = substr(e, 1, i - 1)
      if (!i || k !~ /^[A-Za-z0-9_]+$/) next
      v = substr(e, i + 1); sub(/ +$/, "", v); sub(/^"/, "", v); sub(/"$/, "", v)
      if (FILENAME == ARGV[1]) { if (!(k in web)) key[++n] = k; web[k] = v } else prof[k] = v }
    END { for (j = 1; j <= n; j++) if ((key[j] in prof) && prof[key[j]] != web[key[j]]) printf " %s %s", q(key[j]), q(prof[key[j]]) }
  ' ./.config "$1")"
  [ $# -eq 0 ] || write_with ./.config conf_put ./.config "$@"
}

# current NAME: the menu's profile box (the file /ips/sch/cur, read by the
# menu page) names NAME, here and at once in the menu that opened this
# window; an empty NAME clears it.
current() {
  if [ -n "$1" ]; then write_with /ips/sch/cur printf '%s\n' "$1"; else remove_files /ips/sch/cur; fi
  shown "$1"
}

# shown NAME: the profile box of the menu that opened this window names NAME.
shown() {
  printf '<script language="JavaScript">\n'
  printf "try { opener.document.zegar.profile.value = '%s'; } catch (e) { }\n" "$1"
  printf '</script>\n'
}

# schedule_with TIME NAME: the schedule with NAME at TIME, in the order of
# the day.
schedule_with() {
  { schedule_without "$1"; printf '%s %s\n' "$1" "$2"; } | LC_ALL=C sort
}

# load FILE NAME: the profile FILE becomes the settings as a save of the
# settings page does: staged (the settings, the web root's keys, the
# profile box), proved by the shapers' dry run, and only then stored and
# applied whole. A refusal says why, under the profile's name, and stores
# nothing; an apply the kernel refused takes the files back.
load() {
  # The texts of the apply pages (the running line, the reasons) in the
  # request's language.
  load_labels SE
  stage_on
  # shellcheck disable=SC2034  # read by conclude (common.sh)
  said_plain=1
  refuse_what="$(label _NOT_LOADED 'Could not load the profile') $2"
  if write_with /ips/setup/.config cat "$1" && web_keys "$1" && write_with /ips/sch/cur printf '%s\n' "$2"; then
    say "$(label _LOADED 'Loaded the profile') $2"
    conclude PROFILES all
    # Stored and not taken back: the menu shows it.
    first_line_to cur /ips/sch/cur
    [ "$cur" != "$2" ] || shown "$2"
  else
    running_off
    tell "$refuse_what"
    nothing_saved
  fi
}

case $act in
  schedule)
    if [ ! -f "$file" ]; then
      tell "$(label _NO_PROFILE 'There is no profile') $name"
    elif write_with "$schedule" schedule_with "$at" "$name"; then
      tell "$(label _SCHEDULED 'Loaded every day at') $at: $name"
    else
      tell "$(label _NOT_SAVED 'Could not save the profile') $name"
    fi ;;
  save)
    if write_with "$file" cat /ips/setup/.config; then
      current "$name"
      tell "$(label _SAVED 'Saved the settings as profile') $name"
    else
      tell "$(label _NOT_SAVED 'Could not save the profile') $name"
    fi ;;
  load)
    if [ ! -f "$file" ]; then
      tell "$(label _NO_PROFILE 'There is no profile') $name"
    else
      load "$file" "$name"
    fi ;;
  delete)
    if [ -f "$file" ] && rm -f "$file"; then
      cur=""
      [ -r /ips/sch/cur ] && { IFS= read -r cur || :; } </ips/sch/cur
      [ "$cur" != "$name" ] || current ""
      tell "$(label _DELETED 'Deleted the profile') $name"
    else
      tell "$(label _NO_PROFILE 'There is no profile') $name"
    fi ;;
esac

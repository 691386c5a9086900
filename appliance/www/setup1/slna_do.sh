#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Router and filter pages, apply of the lists: the groups' port entries
# (fields c-N and s-N, saved in /ips/gro/c-N and s-N), the port forwarding
# table (DNAT, /ips/box/dnat), the black list (BLACK_IP, a setting) and the
# string lists (sall_in and sall_out, /ips/ads/sall.in and sall.out).
# Every line is checked first; one refused line saves nothing. What a
# generator reads is applied at once: groups by the shaping, the table by
# the port forwarding, the string lists by the string filter, the black list
# by the router's own firewall. A group added or removed (hosts_do.sh)
# changes the host list, and the shaping is applied again.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
. ./setup1/hosts_do.sh

# target_to VAR FIELD: VAR becomes the file a list field is saved in (empty
# for another field). (This, lines_to and stored_text_to run on the shell's
# own builtins: the router page's form has a field per group, several
# hundred at the largest.)
target_to() {
  eval "$1=''"
  case $2 in
    [cs]-*) _tn=${2#??}; is_number "$_tn" && [ ${#_tn} -le 3 ] && eval "$1=/ips/gro/\$2" ;;
    DNAT) eval "$1=/ips/box/dnat" ;;
    sall_in) eval "$1=/ips/ads/sall.in" ;;
    sall_out) eval "$1=/ips/ads/sall.out" ;;
    BLACK_IP) eval "$1=BLACK_IP" ;;
  esac
}

# what_to VAR FIELD: the list as an answer names it.
what_to() {
  case $2 in
    c-*) host_text_to _wh "${2#c-}"; say_to "$1" _MSG_CLIENT_OF 'Client ports of %s' "$_wh" ;;
    s-*) host_text_to _wh "${2#s-}"; say_to "$1" _MSG_SERVER_OF 'Server ports of %s' "$_wh" ;;
    DNAT) label_to "$1" _MSG_DNAT 'Port forwarding' ;;
    sall_in) label_to "$1" _MSG_STR_IN 'Strings refused incoming' ;;
    sall_out) label_to "$1" _MSG_STR_OUT 'Strings refused outgoing' ;;
    BLACK_IP) setting_label_to "$1" BLACK_IP ;;
    *) eval "$1=\$2" ;;
  esac
}

nl="
"
# lines_to VAR FIELD: VAR becomes the field's lines, without trailing ones
# of blanks only.
lines_to() {
  qs_field_to _lt "$2"
  while :; do
    case ${_lt##*"$nl"} in *[!' 	']*) break ;; esac
    case $_lt in *"$nl"*) _lt=${_lt%"$nl"*} ;; *) _lt=""; break ;; esac
  done
  eval "$1=\$_lt"
}

# stored_text_to VAR FILE: VAR becomes the text of FILE without its final
# line feeds (empty when FILE cannot be read).
stored_text_to() {
  _st="" _stn=""
  if [ -r "$2" ]; then
    while IFS= read -r _stl || [ -n "$_stl" ]; do _st="$_st$_stn$_stl" _stn=$nl; done <"$2"
  fi
  while :; do case $_st in *"$nl") _st=${_st%"$nl"} ;; *) break ;; esac; done
  eval "$1=\$_st"
}

# check FIELD: every line of the field is sound for its list.
check() {
  case $1 in
    [cs]-*) kind=group ;;
    DNAT) kind=forward ;;
    sall_*) kind='strings' ;;
    BLACK_IP) kind=addresses ;;
  esac
  nr=0
  lines_to text "$1"
  what_to what "$1"
  case $text in *"$nl"*)
    [ "$(printf '%s\n' "$text" | wc -l)" -le 1000 ] || { refuse "$what" "more than 1000 lines" "$1"; return; } ;;
  esac
  while IFS= read -r line; do
    nr=$((nr + 1))
    if [ ${#line} -gt 1000 ]; then
      say_to at _MSG_LINE '%s, line %s' "$what" "$nr"
      refuse "$at" "longer than 1000 characters" "$1"
    elif ! check_kind "$kind" "$line"; then
      say_to at _MSG_LINE '%s, line %s' "$what" "$nr"
      refuse "$at" "$why" "$1"
    fi
  done <<END
$text
END
}

refused=""
names=$(qs_names)
while IFS= read -r f; do
  case $f in '' | [a-z] | [a-z][a-z] | lang | opt | tok | new* | del*) continue ;; esac
  target_to path "$f"
  if [ -z "$path" ]; then refuse "$f" "not a list of these pages" "$f"; else check "$f"; fi
done <<END
$names
END
hosts_check
[ -z "$refused" ] || { nothing_saved; exit 0; }
# From here the save is staged: proved before anything is stored.
stage_on

changed="" todo=""
while IFS= read -r f; do
  target_to path "$f"
  [ -n "$path" ] || continue
  lines_to text "$f"
  if [ "$path" = BLACK_IP ]; then
    text=$(printf '%s' "$text" | tr -s ' \t\n' '   ')
    text=${text# }
    text=${text% }
    [ "$(setting BLACK_IP)" = "$text" ] && continue
    put_settings BLACK_IP "$text" || { what_to what "$f"; refuse "$what" "the settings file could not be written" "$f"; finish 1; exit 0; }
  else
    stored_text_to old "$path"
    [ -r "$path" ] && [ "$old" = "$text" ] && continue
    if [ -z "$text" ] && [ "${f#[cs]-}" != "$f" ]; then
      remove_files "$path"
    elif ! write_with "$path" printf '%s\n' "$text"; then
      what_to what "$f"
      refuse "$what" "$path could not be written" "$f"
      finish 1
      exit 0
    fi
  fi
  changed="$changed $f"
  what_to what "$f"
  case $f in
    BLACK_IP | [cs]-*)
      if [ -z "$text" ]; then say_to line _MSG_CLEARED '%s cleared' "$what"
      else say_to line _MSG_SET '%s set to %s' "$what" "$(printf '%s' "$text" | tr '\n' ' ')"; fi ;;
    *) say_to line _MSG_LIST_SAVED '%s saved: %s lines' "$what" "$(printf '%s\n' "$text" | grep -c .)" ;;
  esac
  say "$line"
  case $f in
    [cs]-*) todo="$todo shape" ;;
    DNAT) todo="$todo forward" ;;
    sall_*) todo="$todo filter" ;;
    BLACK_IP) todo="$todo firewall" ;;
  esac
done <<END
$names
END
hosts_save

conclude "$changed" "$todo"

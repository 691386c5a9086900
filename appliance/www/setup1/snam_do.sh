#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Router page, CLI section, apply: host display names (fields Nn, saved in
# /ips/nam/n) and limit lines (In and On, saved in /ips/qos.in/n and
# /ips/qos.out/n). An empty field removes the file: no name, or the
# shaper's default limit. Every field is checked first; one refused field saves nothing.
# Changed limits are applied to the shaping at once. A host added or removed
# (hosts_do.sh) changes the host list, and the shaping is applied again.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
. ./setup1/hosts_do.sh

# file_to VAR FIELD: VAR becomes the file a field is saved in (empty for
# another field). (This and value_to run on the shell's own builtins: the
# form has three fields per host, several hundred at the largest.)
file_to() {
  eval "$1=''"
  _fn=${2#?}
  is_number "$_fn" && [ ${#_fn} -le 3 ] && [ "$_fn" -ge 1 ] && [ "$_fn" -le 590 ] || return 0
  case $2 in
    N*) eval "$1=/ips/nam/\$_fn" ;;
    I*) eval "$1=/ips/qos.in/\$_fn" ;;
    O*) eval "$1=/ips/qos.out/\$_fn" ;;
  esac
}

# value_to VAR FIELD: VAR becomes the field's value without line feeds at
# its end.
value_to() {
  qs_field_to _vt "$2"
  while :; do
    case $_vt in *"
") _vt=${_vt%"
"} ;; *) break ;; esac
  done
  eval "$1=\$_vt"
}

# what_to VAR FIELD: the field as an answer names it ("Name of guest",
# "Limit down of host 5").
what_to() {
  host_text_to _wh "${2#?}"
  case $2 in
    N*) say_to "$1" _MSG_NAME_OF 'Name of %s' "$_wh" ;;
    I*) say_to "$1" _MSG_LIMIT_IN_OF 'Limit down of %s' "$_wh" ;;
    O*) say_to "$1" _MSG_LIMIT_OUT_OF 'Limit up of %s' "$_wh" ;;
    *) eval "$1=\$2" ;;
  esac
}

# limit_words_to VAR LINE: the extra words of a limit line in words
# ("bounded, isolated, guaranteed 8 kB/s"; empty for a rate alone).
limit_words_to() {
  _lwv=$1 _lwl=$2 _lwo=""
  set -f
  # shellcheck disable=SC2086  # the line's words
  set -- $_lwl
  set +f
  shift
  for _lww do
    case $_lww in
      B) label_to _lwt _MSG_BOUNDED bounded ;;
      I) label_to _lwt _MSG_ISOLATED isolated ;;
      -) continue ;;
      *) say_to _lwt _MSG_GUARANTEED 'guaranteed %s kB/s' "$_lww" ;;
    esac
    _lwo="$_lwo${_lwo:+, }$_lwt"
  done
  eval "$_lwv=\$_lwo"
}

refused=""
names=$(qs_names)
while IFS= read -r f; do
  case $f in '' | [a-z]*) continue ;; esac
  file_to path "$f"
  [ -n "$path" ] || { refuse "$f" "not a host field" "$f"; continue; }
  value_to value "$f"
  case $f in
    # A name may change but not go: a host without a name is lost in the lists.
    N*) if [ -z "$value" ] && [ -s "$path" ]; then why="a host needs a name"; false
        else check_kind name "$value"; fi ;;
    *) [ -z "$value" ] || check_kind limit "$value" ;;
  esac || { what_to what "$f"; refuse "$what" "$why" "$f"; }
done <<END
$names
END
hosts_check
[ -z "$refused" ] || { nothing_saved; exit 0; }
# From here the save is staged: proved before anything is stored.
stage_on

changed="" todo=""
while IFS= read -r f; do
  file_to path "$f"
  [ -n "$path" ] || continue
  value_to value "$f"
  first_line_to old "$path"
  [ "$old" = "$value" ] && { [ -n "$value" ] || [ ! -e "$path" ]; } && continue
  if [ -z "$value" ]; then
    remove_files "$path"
  elif ! write_with "$path" printf '%s\n' "$value"; then
    what_to what "$f"
    refuse "$what" "$path could not be written" "$f"
    finish 1
    exit 0
  fi
  changed="$changed $f"
  case $f in N*) ;; *) todo=shape ;; esac
  # Said with the host's name as it is now (a rename in the same form comes first).
  n=${f#?}
  host_text_to who "$n"
  case $f in
    N*)
      if [ -n "$value" ]; then say_to line _MSG_NAME_SET 'Name of host %s set to %s' "$n" "$value"
      else say_to line _MSG_NAME_CLEARED 'Name of host %s cleared' "$n"; fi ;;
    I* | O*)
      dir=down
      case $f in O*) dir=up ;; esac
      if [ -n "$value" ]; then
        limit_words_to extra "$value"
        [ -z "$extra" ] || extra=" ($extra)"
        if [ $dir = down ]; then say_to line _MSG_LIMIT_IN 'Limit of %s set to %s kB/s down%s' "$who" "${value%% *}" "$extra"
        else say_to line _MSG_LIMIT_OUT 'Limit of %s set to %s kB/s up%s' "$who" "${value%% *}" "$extra"; fi
      else
        if [ $dir = down ]; then host_limit_to def "$n" qos.in; say_to line _MSG_LIMIT_IN_CLEARED 'Limit of %s down cleared: the default %s kB/s applies' "$who" "$def"
        else host_limit_to def "$n" qos.out; say_to line _MSG_LIMIT_OUT_CLEARED 'Limit of %s up cleared: the default %s kB/s applies' "$who" "$def"; fi
      fi ;;
  esac
  say "$line"
done <<END
$names
END
hosts_save

conclude "$changed" "$todo"

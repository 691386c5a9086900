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

# file FIELD: the file a field is saved in (nothing for another field).
file() {
  n=${1#?}
  is_number "$n" && [ ${#n} -le 3 ] && [ "$n" -ge 1 ] && [ "$n" -le 590 ] || return 0
  case $1 in
    N*) echo "/ips/nam/$n" ;;
    I*) echo "/ips/qos.in/$n" ;;
    O*) echo "/ips/qos.out/$n" ;;
  esac
}

refused=""
names=$(qs_names)
while IFS= read -r f; do
  case $f in '' | [a-z]*) continue ;; esac
  [ -n "$(file "$f")" ] || { refuse "$f" "not a host field"; continue; }
  value=$(qs_field "$f")
  case $f in
    # A name may change but not go: a host without a name is lost in the lists.
    N*) if [ -z "$value" ] && [ -s "$(file "$f")" ]; then why="a host needs a name"; false
        else check_kind name "$value"; fi ;;
    *) [ -z "$value" ] || check_kind limit "$value" ;;
  esac || refuse "$f" "$why"
done <<END
$names
END
hosts_check
[ -z "$refused" ] || { nothing_saved; exit 0; }

changed="" todo=""
while IFS= read -r f; do
  path=$(file "$f")
  [ -n "$path" ] || continue
  value=$(qs_field "$f")
  old=""
  [ -r "$path" ] && old=$(head -n 1 "$path" | tr -d '\r')
  [ "$old" = "$value" ] && { [ -n "$value" ] || [ ! -e "$path" ]; } && continue
  if [ -z "$value" ]; then
    rm -f "$path"
  elif ! write_with "$path" printf '%s\n' "$value"; then
    refuse "$f" "$path could not be written"
    finish 1
    exit 0
  fi
  changed="$changed $f"
  case $f in N*) ;; *) todo=shape ;; esac
done <<END
$names
END
hosts_save

conclude "$changed" "$todo"

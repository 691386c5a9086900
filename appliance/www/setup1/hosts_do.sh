# shellcheck shell=sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Sourced by the router page's apply scripts (never run on its own): a host
# or a group added or removed, from the fields of hosts.sh.
#   host:  newnr newaddr newname newdev newin newout; delhost
#   group: newgroup newgname newkind newports newgin newgout; delgroup
# hosts_check refuses what may not be saved (before anything is saved);
# hosts_save then writes the files the shapers read and the host list ALL,
# adds the names to $changed and "shape" to $todo. A removed host or group
# loses every file of its number, so the next apply drops its classes.

# in_all N: N is a word of ALL.
in_all() {
  case " $(setting ALL) " in *" $1 "*) return 0 ;; esac
  return 1
}

# hosts_field NAME: the field, blanks at both ends taken off.
hosts_field() {
  _hf=$(qs_field "$1")
  _hf=${_hf#"${_hf%%[! ]*}"}
  printf '%s' "${_hf%"${_hf##*[! ]}"}"
}

# hosts_number: the number of the host to add (the field, or else the last
# number of its address); empty when it cannot be found.
hosts_number() {
  _hn=$(hosts_field newnr)
  [ -n "$_hn" ] || _hn=${1##*.}
  printf '%s' "$_hn"
}

# group_number: the group's number (the field, or else the first free one
# from 300).
group_number() {
  _gn=$(hosts_field newgroup)
  if [ -z "$_gn" ]; then
    _gn=300
    while in_all "$_gn" && [ "$_gn" -lt 590 ]; do _gn=$((_gn + 1)); done
  fi
  printf '%s' "$_gn"
}

# hosts_refuse FIELD LABEL-KEY DEFAULT REASON: a refused field of these rows,
# named by its label in the page's language.
hosts_refuse() {
  label_to _hrl "$2" "$3"
  refuse "$_hrl" "$4" "$1"
}

hosts_check() {
  _ha=$(hosts_field newaddr) _hname=$(hosts_field newname)
  if [ -n "$_ha$_hname$(hosts_field newnr)" ]; then
    if ! is_ipv4 "$_ha"; then
      hosts_refuse newaddr _HOST_ADDR_F 'Address of the new host' "not an address (a.b.c.d)"
    else
      _hn=$(hosts_number "$_ha")
      setting_to _hadr ADR
      if ! check_kind hostnr "$_hn"; then hosts_refuse newnr _HOST_NR_F 'Number of the new host' "$why"
      elif [ "$_hn" = "$_hadr" ]; then
        say_to _hw _WHY_IS_ROUTER '%s is the router itself' "$_hn"
        hosts_refuse newnr _HOST_NR_F 'Number of the new host' "$_hw"
      elif in_all "$_hn"; then
        say_to _hw _WHY_HOST_EXISTS 'host %s exists already' "$_hn"
        hosts_refuse newnr _HOST_NR_F 'Number of the new host' "$_hw"
      fi
    fi
    if [ -z "$_hname" ]; then hosts_refuse newname _HOST_NAME_F 'Name of the new host' "a host needs a name"
    elif ! check_name "$_hname"; then hosts_refuse newname _HOST_NAME_F 'Name of the new host' "$why"; fi
    _hd=$(qs_field newdev)
    [ -z "$_hd" ] || is_device "$_hd" || hosts_refuse newdev _HOST_DEV_F 'Device of the new host' "not a device name"
    _hv=$(hosts_field newin)
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newin _HOST_IN_F 'Limit down of the new host' "$why"
    _hv=$(hosts_field newout)
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newout _HOST_OUT_F 'Limit up of the new host' "$why"
  fi
  _hdel=$(qs_field delhost)
  if [ -n "$_hdel" ]; then
    if ! { is_number "$_hdel" && [ ${#_hdel} -le 3 ] && [ "$_hdel" -le 254 ] && in_all "$_hdel"; }; then
      say_to _hw _WHY_NO_HOST 'no such host'
      hosts_refuse delhost _HOST_DEL 'Remove host' "$_hw"
    fi
  fi
  _gname=$(hosts_field newgname) _gports=$(hosts_field newports)
  if [ -n "$_gname$_gports$(hosts_field newgroup)" ]; then
    _gn=$(group_number)
    if ! is_number "$_gn" || [ ${#_gn} -gt 3 ] || [ "$_gn" -lt 258 ] || [ "$_gn" -gt 590 ]; then
      say_to _hw _WHY_GROUPNR 'not a group number (258-590)'
      hosts_refuse newgroup _GROUP_NR_F 'Number of the new group' "$_hw"
    elif in_all "$_gn"; then
      say_to _hw _WHY_GROUP_EXISTS 'group %s exists already' "$_gn"
      hosts_refuse newgroup _GROUP_NR_F 'Number of the new group' "$_hw"
    fi
    if [ -z "$_gname" ]; then
      say_to _hw _WHY_GROUP_NAME 'a group needs a name'
      hosts_refuse newgname _GROUP_NAME_F 'Name of the new group' "$_hw"
    elif ! check_name "$_gname"; then hosts_refuse newgname _GROUP_NAME_F 'Name of the new group' "$why"; fi
    case $(qs_field newkind) in c | s) ;; *)
      say_to _hw _WHY_KIND 'neither client nor server ports'
      hosts_refuse newkind _GROUP_KIND_F 'Kind of the new group' "$_hw" ;;
    esac
    if [ -z "$_gports" ]; then
      say_to _hw _WHY_GROUP_EMPTY 'a group needs at least one entry'
      hosts_refuse newports _GROUP_PORTS_F 'Ports of the new group' "$_hw"
    else check_kind group "$_gports" || hosts_refuse newports _GROUP_PORTS_F 'Ports of the new group' "$why"; fi
    _hv=$(hosts_field newgin)
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newgin _GROUP_IN_F 'Limit down of the new group' "$why"
    _hv=$(hosts_field newgout)
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newgout _GROUP_OUT_F 'Limit up of the new group' "$why"
  fi
  _gdel=$(qs_field delgroup)
  if [ -n "$_gdel" ]; then
    if ! { is_number "$_gdel" && [ ${#_gdel} -le 3 ] && [ "$_gdel" -gt 255 ] && in_all "$_gdel"; }; then
      say_to _hw _WHY_NO_GROUP 'no such group'
      hosts_refuse delgroup _GROUP_DEL 'Remove group' "$_hw"
    fi
  fi
}

# put_file FILE TEXT: FILE holds the line TEXT (an empty TEXT: no file).
put_file() {
  if [ -z "$2" ]; then remove_files "$1"; else write_with "$1" printf '%s\n' "$2"; fi
}

# drop_files N: every file of host or group N goes.
drop_files() {
  remove_files "/ips/nam/$1" "/ips/qos.in/$1" "/ips/qos.in/$1+" "/ips/qos.out/$1" "/ips/qos.out/$1+" \
    "/ips/ali/$1-ip" "/ips/ali/$1-dev" "/ips/pri/$1" "/ips/ind/$1" "/ips/imq/$1" \
    "/ips/gro/c-$1" "/ips/gro/s-$1"
}

# set_all WORDS: ALL becomes WORDS (single blanks).
set_all() {
  _sa=$(printf '%s' "$1" | tr -s ' ' ' ')
  _sa=${_sa# }
  put_settings ALL "${_sa% }" || { refuse ALL "the settings file could not be written"; finish 1; exit 0; }
}

hosts_save() {
  _all=" $(setting ALL) "
  _ha=$(hosts_field newaddr)
  if [ -n "$_ha" ]; then
    _hn=$(hosts_number "$_ha")
    drop_files "$_hn"
    put_file "/ips/nam/$_hn" "$(hosts_field newname)"
    put_file "/ips/qos.in/$_hn" "$(hosts_field newin)"
    put_file "/ips/qos.out/$_hn" "$(hosts_field newout)"
    put_file "/ips/ali/$_hn-dev" "$(qs_field newdev)"
    # An address outside the router's network is the host's alias address.
    [ "$(setting SUBNET)$_hn" = "$_ha" ] || put_file "/ips/ali/$_hn-ip" "$_ha"
    _all="$_all$_hn "
    changed="$changed +$_hn"
    say_to _hsay _MSG_HOST_ADDED 'Host %s added: %s, %s' "$_hn" "$(hosts_field newname)" "$_ha"
    say "$_hsay"
  fi
  _gname=$(hosts_field newgname)
  if [ -n "$_gname" ]; then
    _gn=$(group_number)
    drop_files "$_gn"
    put_file "/ips/nam/$_gn" "$_gname"
    put_file "/ips/gro/$(qs_field newkind)-$_gn" "$(hosts_field newports | tr -s ' ' ' ')"
    put_file "/ips/qos.in/$_gn" "$(hosts_field newgin)"
    put_file "/ips/qos.out/$_gn" "$(hosts_field newgout)"
    _all="$_all$_gn "
    changed="$changed +$_gn"
    say_to _hsay _MSG_GROUP_ADDED 'Group %s added: %s' "$_gn" "$_gname"
    say "$_hsay"
  fi
  for _hdel in "$(qs_field delhost)" "$(qs_field delgroup)"; do
    [ -n "$_hdel" ] || continue
    host_name_to _hsn "$_hdel"
    if [ "$_hdel" -gt 255 ]; then say_to _hsay _MSG_GROUP_REMOVED 'Group %s removed (%s)' "$_hdel" "$_hsn"
    else say_to _hsay _MSG_HOST_REMOVED 'Host %s removed (%s)' "$_hdel" "$_hsn"; fi
    say "$_hsay"
    drop_files "$_hdel"
    _all=$(printf '%s' "$_all" | sed "s/ $_hdel / /")
    changed="$changed -$_hdel"
  done
  if [ "$_all" != " $(setting ALL) " ]; then
    set_all "$_all"
    todo="$todo shape"
  fi
}

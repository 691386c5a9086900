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
# (These helpers run on the shell's own builtins and set variables: the
# scripts of a save run each several times.)
in_all() {
  setting_to _ia ALL
  case " $_ia " in *" $1 "*) return 0 ;; esac
  return 1
}

# hosts_field_to VAR NAME: VAR becomes the field, blanks at both ends taken
# off.
hosts_field_to() {
  qs_field_to _hf "$2"
  _hf=${_hf#"${_hf%%[! ]*}"}
  _hf=${_hf%"${_hf##*[! ]}"}
  eval "$1=\$_hf"
}

# hosts_number_to VAR ADDRESS: VAR becomes the number of the host to add
# (the field, or else the last number of its address); empty when it cannot
# be found.
hosts_number_to() {
  hosts_field_to _hnt newnr
  [ -n "$_hnt" ] || _hnt=${2##*.}
  eval "$1=\$_hnt"
}

# group_number_to VAR: VAR becomes the group's number (the field, or else
# the first free one from 300).
group_number_to() {
  hosts_field_to _gnt newgroup
  if [ -z "$_gnt" ]; then
    _gnt=300
    while in_all "$_gnt" && [ "$_gnt" -lt 590 ]; do _gnt=$((_gnt + 1)); done
  fi
  eval "$1=\$_gnt"
}

# hosts_refuse FIELD LABEL-KEY DEFAULT REASON: a refused field of these rows,
# named by its label in the page's language.
hosts_refuse() {
  label_to _hrl "$2" "$3"
  refuse "$_hrl" "$4" "$1"
}

hosts_check() {
  hosts_field_to _ha newaddr
  hosts_field_to _hname newname
  hosts_field_to _hnr newnr
  if [ -n "$_ha$_hname$_hnr" ]; then
    if ! is_ipv4 "$_ha"; then
      hosts_refuse newaddr _HOST_ADDR_F 'Address of the new host' "not an address (a.b.c.d)"
    else
      hosts_number_to _hn "$_ha"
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
    qs_field_to _hd newdev
    [ -z "$_hd" ] || is_device "$_hd" || hosts_refuse newdev _HOST_DEV_F 'Device of the new host' "not a device name"
    hosts_field_to _hv newin
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newin _HOST_IN_F 'Limit down of the new host' "$why"
    hosts_field_to _hv newout
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newout _HOST_OUT_F 'Limit up of the new host' "$why"
  fi
  qs_field_to _hdel delhost
  if [ -n "$_hdel" ]; then
    if ! { is_number "$_hdel" && [ ${#_hdel} -le 3 ] && [ "$_hdel" -le 254 ] && in_all "$_hdel"; }; then
      say_to _hw _WHY_NO_HOST 'no such host'
      hosts_refuse delhost _HOST_DEL 'Remove host' "$_hw"
    fi
  fi
  hosts_field_to _gname newgname
  hosts_field_to _gports newports
  hosts_field_to _gnr newgroup
  if [ -n "$_gname$_gports$_gnr" ]; then
    group_number_to _gn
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
    qs_field_to _gkind newkind
    case $_gkind in c | s) ;; *)
      say_to _hw _WHY_KIND 'neither client nor server ports'
      hosts_refuse newkind _GROUP_KIND_F 'Kind of the new group' "$_hw" ;;
    esac
    if [ -z "$_gports" ]; then
      say_to _hw _WHY_GROUP_EMPTY 'a group needs at least one entry'
      hosts_refuse newports _GROUP_PORTS_F 'Ports of the new group' "$_hw"
    else check_kind group "$_gports" || hosts_refuse newports _GROUP_PORTS_F 'Ports of the new group' "$why"; fi
    hosts_field_to _hv newgin
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newgin _GROUP_IN_F 'Limit down of the new group' "$why"
    hosts_field_to _hv newgout
    [ -z "$_hv" ] || check_limit "$_hv" || hosts_refuse newgout _GROUP_OUT_F 'Limit up of the new group' "$why"
  fi
  qs_field_to _gdel delgroup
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
  _sa=$1
  while :; do
    case $_sa in *"  "*) _sa="${_sa%%"  "*} ${_sa#*"  "}" ;; *) break ;; esac
  done
  _sa=${_sa# }
  put_settings ALL "${_sa% }" || { refuse ALL "the settings file could not be written"; finish 1; exit 0; }
}

hosts_save() {
  setting_to _all0 ALL
  _all=" $_all0 "
  hosts_field_to _ha newaddr
  if [ -n "$_ha" ]; then
    hosts_number_to _hn "$_ha"
    drop_files "$_hn"
    hosts_field_to _hv newname
    put_file "/ips/nam/$_hn" "$_hv"
    hosts_field_to _hv newin
    put_file "/ips/qos.in/$_hn" "$_hv"
    hosts_field_to _hv newout
    put_file "/ips/qos.out/$_hn" "$_hv"
    qs_field_to _hv newdev
    put_file "/ips/ali/$_hn-dev" "$_hv"
    # An address outside the router's network is the host's alias address.
    setting_to _hsub SUBNET
    [ "$_hsub$_hn" = "$_ha" ] || put_file "/ips/ali/$_hn-ip" "$_ha"
    _all="$_all$_hn "
    changed="$changed +$_hn"
    hosts_field_to _hv newname
    say_to _hsay _MSG_HOST_ADDED 'Host %s added: %s, %s' "$_hn" "$_hv" "$_ha"
    say "$_hsay"
  fi
  hosts_field_to _gname newgname
  if [ -n "$_gname" ]; then
    group_number_to _gn
    drop_files "$_gn"
    put_file "/ips/nam/$_gn" "$_gname"
    qs_field_to _gkind newkind
    hosts_field_to _hv newports
    put_file "/ips/gro/$_gkind-$_gn" "$(printf '%s' "$_hv" | tr -s ' ' ' ')"
    hosts_field_to _hv newgin
    put_file "/ips/qos.in/$_gn" "$_hv"
    hosts_field_to _hv newgout
    put_file "/ips/qos.out/$_gn" "$_hv"
    _all="$_all$_gn "
    changed="$changed +$_gn"
    say_to _hsay _MSG_GROUP_ADDED 'Group %s added: %s' "$_gn" "$_gname"
    say "$_hsay"
  fi
  qs_field_to _hdh delhost
  qs_field_to _hdg delgroup
  for _hdel in "$_hdh" "$_hdg"; do
    [ -n "$_hdel" ] || continue
    host_name_to _hsn "$_hdel"
    if [ "$_hdel" -gt 255 ]; then say_to _hsay _MSG_GROUP_REMOVED 'Group %s removed (%s)' "$_hdel" "$_hsn"
    else say_to _hsay _MSG_HOST_REMOVED 'Host %s removed (%s)' "$_hdel" "$_hsn"; fi
    say "$_hsay"
    drop_files "$_hdel"
    case $_all in *" $_hdel "*) _all="${_all%%" $_hdel "*} ${_all#*" $_hdel "}" ;; esac
    changed="$changed -$_hdel"
  done
  if [ "$_all" != " $_all0 " ]; then
    set_all "$_all"
    todo="$todo shape"
  fi
}

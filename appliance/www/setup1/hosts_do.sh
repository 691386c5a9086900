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

hosts_check() {
  _ha=$(hosts_field newaddr) _hname=$(hosts_field newname)
  if [ -n "$_ha$_hname$(hosts_field newnr)" ]; then
    if ! is_ipv4 "$_ha"; then
      refuse "$(label _HOST_ADDR_F 'address of the new host')" "not an address (a.b.c.d)"
    else
      _hn=$(hosts_number "$_ha")
      if ! check_kind hostnr "$_hn"; then refuse "$(label _HOST_NR_F 'number of the new host')" "$why"
      elif [ "$_hn" = "$(setting ADR)" ]; then refuse "$(label _HOST_NR_F 'number of the new host')" "$_hn is the router itself"
      elif in_all "$_hn"; then refuse "$(label _HOST_NR_F 'number of the new host')" "host $_hn exists already"
      fi
    fi
    if [ -z "$_hname" ]; then refuse "$(label _HOST_NAME_F 'name of the new host')" "a host needs a name"
    elif ! check_name "$_hname"; then refuse "$(label _HOST_NAME_F 'name of the new host')" "$why"; fi
    _hd=$(qs_field newdev)
    [ -z "$_hd" ] || is_device "$_hd" || refuse "$(label _HOST_DEV 'device')" "not a device name"
    for _hl in newin newout; do
      _hv=$(hosts_field $_hl)
      [ -z "$_hv" ] || check_limit "$_hv" || refuse "$(label _CLI_IN 'limit')" "$why"
    done
  fi
  _hdel=$(qs_field delhost)
  if [ -n "$_hdel" ]; then
    { is_number "$_hdel" && [ ${#_hdel} -le 3 ] && [ "$_hdel" -le 254 ] && in_all "$_hdel"; } ||
      refuse "$(label _HOST_DEL 'Remove host')" "no such host"
  fi
  _gname=$(hosts_field newgname) _gports=$(hosts_field newports)
  if [ -n "$_gname$_gports$(hosts_field newgroup)" ]; then
    _gn=$(group_number)
    if ! is_number "$_gn" || [ ${#_gn} -gt 3 ] || [ "$_gn" -lt 258 ] || [ "$_gn" -gt 590 ]; then
      refuse "$(label _GROUP_NR_F 'number of the new group')" "not a group number (258-590)"
    elif in_all "$_gn"; then refuse "$(label _GROUP_NR_F 'number of the new group')" "$_gn exists already"
    fi
    if [ -z "$_gname" ]; then refuse "$(label _GROUP_NAME_F 'name of the new group')" "a group needs a name"
    elif ! check_name "$_gname"; then refuse "$(label _GROUP_NAME_F 'name of the new group')" "$why"; fi
    case $(qs_field newkind) in c | s) ;; *) refuse "$(label _SER_KIND kind)" "client or server ports" ;; esac
    if [ -z "$_gports" ]; then refuse "$(label _SER_PORTS ports)" "a group needs at least one entry"
    else check_kind group "$_gports" || refuse "$(label _SER_PORTS ports)" "$why"; fi
    for _hl in newgin newgout; do
      _hv=$(hosts_field $_hl)
      [ -z "$_hv" ] || check_limit "$_hv" || refuse "$(label _CLI_IN 'limit')" "$why"
    done
  fi
  _gdel=$(qs_field delgroup)
  if [ -n "$_gdel" ]; then
    { is_number "$_gdel" && [ ${#_gdel} -le 3 ] && [ "$_gdel" -gt 255 ] && in_all "$_gdel"; } ||
      refuse "$(label _GROUP_DEL 'Remove group')" "no such group"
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
  fi
  for _hdel in "$(qs_field delhost)" "$(qs_field delgroup)"; do
    [ -n "$_hdel" ] || continue
    drop_files "$_hdel"
    _all=$(printf '%s' "$_all" | sed "s/ $_hdel / /")
    changed="$changed -$_hdel"
  done
  if [ "$_all" != " $(setting ALL) " ]; then
    set_all "$_all"
    todo="$todo shape"
  fi
}

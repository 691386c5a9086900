# shellcheck shell=sh
# The rules of every value the appliance stores: sourced by the scripts of
# the web root (through common.sh) before they store a value, and by the
# apply service before anything it reads reaches tc or iptables. One file,
# so that what the service applies is never more than the pages could have
# stored. Each check_* returns 1 for a value that breaks its rule and leaves
# the reason in $why; vet_files checks the stored files themselves.

# is_number WORD: digits only.
is_number() {
  case $1 in '' | *[!0-9]*) return 1 ;; esac
}

# ---- Checking values ------------------------------------------------------
# Each check_* returns 1 for a value that may not be saved and leaves the
# reason in $why.

# check_kind KIND VALUE: KIND is number, port, mask, hostnr, mode:LAST,
# address, address?, subnet, device, devices, addresses, size, name,
# limit, group, forward, strings (one line of each list), uplink (a device
# or "ppp+"), and for settings
# only the programs set: numbers, marks, ranges.
check_kind() {
  why=""
  _kv=$2
  case $1 in
    number) is_number "$_kv" && [ ${#_kv} -le 9 ] || why="not a number" ;;
    port) is_number "$_kv" && [ ${#_kv} -le 5 ] && [ "$_kv" -ge 1 ] && [ "$_kv" -le 65535 ] || why="not a port (1-65535)" ;;
    mask) is_number "$_kv" && [ ${#_kv} -le 2 ] && [ "$_kv" -le 32 ] || why="not a mask length (0-32)" ;;
    hostnr) is_number "$_kv" && [ ${#_kv} -le 3 ] && [ "$_kv" -ge 1 ] && [ "$_kv" -le 254 ] || why="not a host number (1-254)" ;;
    mode:*) is_number "$_kv" && [ ${#_kv} -eq 1 ] && [ "$_kv" -le "${1#mode:}" ] || why="not one of the choices 0-${1#mode:}" ;;
    address) is_ipv4 "$_kv" || why="not an address (a.b.c.d)" ;;
    address\?) [ -z "$_kv" ] || is_ipv4 "$_kv" || why="not an address (a.b.c.d)" ;;
    subnet) case $_kv in *.) is_ipv4 "${_kv}0" ;; *) false ;; esac || why="not the first three numbers of an address, each followed by a dot" ;;
    device) is_device "$_kv" || why="not a device name" ;;
    # "ppp+": the device the uplink names in /ip2 (DEV1, DEV2).
    uplink) [ "$_kv" = ppp+ ] || is_device "$_kv" || why="not a device name" ;;
    devices) each_word is_device "$_kv" || why="not a list of device names" ;;
    addresses) each_word is_net "$_kv" || why="not a list of addresses (a.b.c.d or a.b.c.d/bits)" ;;
    size) case $_kv in *[!0-9x]* | x* | *x | *x*x*) false ;; *x*) [ ${#_kv} -le 11 ] ;; *) false ;; esac || why="not a size (WIDTHxHEIGHT)" ;;
    name) check_name "$_kv" ;;
    limit) check_limit "$_kv" ;;
    group) each_word is_group_entry "$_kv" || why="not a list of entries [T|U|I]PORT[:ADDRESS]" ;;
    forward) check_forward "$_kv" ;;
    strings) check_strings "$_kv" ;;
    numbers) each_word is_count "$_kv" || why="not a list of numbers" ;;
    marks) each_word is_mark "$_kv" || why="not a list of marks _a.b.c.d_NUMBER" ;;
    ranges) each_word is_range "$_kv" || why="not a list of networks (a.b.c.d, a.b.c.d/bits or a.b.c.d-a.b.c.d)" ;;
    *) why="no such kind of value" ;;
  esac
  [ -z "$why" ]
}

# is_ipv4 WORD: four numbers of 0-255 joined by dots.
is_ipv4() {
  case $1 in '' | *[!0-9.]*) return 1 ;; esac
  _ir=$1. _in=0
  while [ -n "$_ir" ]; do
    _ip=${_ir%%.*}
    _ir=${_ir#*.}
    _in=$((_in + 1))
    is_number "$_ip" && [ ${#_ip} -le 3 ] && [ "$_ip" -le 255 ] && [ "$_in" -le 4 ] || return 1
  done
  [ "$_in" -eq 4 ]
}

# is_net WORD: an address, or an address and a mask length after "/".
is_net() {
  case $1 in
    */*) is_ipv4 "${1%%/*}" && check_kind mask "${1#*/}" ;;
    *) is_ipv4 "$1" ;;
  esac
}

# is_device WORD: a network device name as the kernel allows it (at most 15
# characters, no blank or "/", not "." or ".."), of the characters routers
# name their devices with (eth0.5, br-lan, wg-office); never one tc or
# iptables would take for an option.
is_device() {
  case $1 in '' | -* | . | .. | *[!A-Za-z0-9_.:@-]*) return 1 ;; esac
  [ ${#1} -le 15 ]
}

# is_group_entry WORD: [T|U|I]PORT[:ADDRESS], the address an address, a
# network, an address with a range end after "-", or "@" (outside address).
is_group_entry() {
  _ge=${1#[TUI]}
  _gport=${_ge%%:*}
  [ -z "$_gport" ] || { is_number "$_gport" && [ ${#_gport} -le 5 ] && [ "$_gport" -le 65535 ]; } || return 1
  case $_ge in *:*) ;; *) return 0 ;; esac
  _ga=${_ge#*:}
  case $_ga in
    '' | @) return 0 ;;
    *-*) _gend=${_ga##*-}; is_ipv4 "${_ga%-*}" && is_number "$_gend" && [ ${#_gend} -le 3 ] ;;
    *) is_net "$_ga" ;;
  esac
}

# each_word CHECK TEXT: CHECK holds for every blank-separated word of TEXT
# (an empty TEXT holds no word and passes). Split by the shell itself: the
# apply service runs it for every stored list.
each_word() {
  _er=$2
  case $_er in *[\	\
]*) _er=$(printf '%s' "$_er" | tr -s ' \t\n' '   ') ;; esac
  while [ -n "$_er" ]; do
    _ew=${_er%% *}
    [ -z "$_ew" ] || "$1" "$_ew" || return 1
    case $_er in *' '*) _er=${_er#* } ;; *) _er="" ;; esac
  done
}

# check_name TEXT: a host's display name: one line of at most 32
# characters, no control characters.
check_name() {
  case $1 in *[[:cntrl:]]*) why="holds a control character or a line feed"; return 1 ;; esac
  # A browser sends a character the page's character set lacks as "&#N;":
  # stored so, it would show as that text everywhere.
  case $1 in *'&#'[0-9]*';'*)
    _cn=$1 _cnl=""
    while :; do
      case $_cn in *'&#'[0-9]*';'*) ;; *) break ;; esac
      _cn=${_cn#*'&#'}
      _cne=${_cn%%;*}
      is_number "$_cne" && _cnl="$_cnl${_cnl:+ }&#$_cne;"
      _cn=${_cn#*;}
    done
    why="holds characters outside the character set of the page: $_cnl"
    return 1 ;;
  esac
  [ ${#1} -le 32 ] || { why="longer than 32 characters"; return 1; }
}

# check_limit TEXT: a host's limit line, words at single blanks (two blanks
# leave a word empty): RATE [B] [I] [GUARANTEED], the rates in kB/s, B for
# bounded and I for isolated ("-" or nothing where a letter is not set).
check_limit() {
  why="not a limit (RATE [B] [I] [GUARANTEED])"
  case $1 in '' | *[!0-9BI\ -]*) return 1 ;; esac
  _lr="$1 " _li=0
  while [ -n "$_lr" ]; do
    _lw=${_lr%% *}
    _lr=${_lr#* }
    _li=$((_li + 1))
    case $_li:$_lw in
      1:*) is_number "$_lw" && [ ${#_lw} -le 9 ] || return 1 ;;
      2: | 2:B | 2:- | 3: | 3:I | 3:- | 4:) ;;
      4:*) is_number "$_lw" && [ ${#_lw} -le 9 ] || return 1 ;;
      *) return 1 ;;
    esac
  done
  why=""
}

# check_forward LINE: one line of the port forwarding table:
# P[ADDRESS]-PORT=TARGET-TARGETPORT, P being T or U, ADDRESS empty, "@" or
# an address, the ports numbers or ranges FROM:TO (FROM-TO after the
# target); comments and empty lines pass.
check_forward() {
  _fform="not a forwarding line (T|U[ADDRESS]-PORT=TARGET-TARGETPORT)"
  case $1 in '' | '#'*) why=""; return 0 ;; [TU]*-*=*-*) ;; *) why=$_fform; return 1 ;; esac
  _fl=${1#?}
  _faddr=${_fl%%-*}
  _fl=${_fl#*-}
  _fport=${_fl%%=*}
  _fl=${_fl#*=}
  _ftarget=${_fl%%-*}
  _ftport=${_fl#*-}
  _fbad=""
  case $_faddr in '' | @) ;; *) is_ipv4 "$_faddr" || _fbad="the address is not a.b.c.d" ;; esac
  [ -n "$_fbad" ] || is_port_range "$_fport" : || _fbad="the port is not a port or FROM:TO"
  [ -n "$_fbad" ] || is_ipv4 "$_ftarget" || _fbad="the target is not a.b.c.d"
  [ -n "$_fbad" ] || is_port_range "$_ftport" - || _fbad="the target port is not a port or FROM-TO"
  why=""
  [ -z "$_fbad" ] || why="$_fform: $_fbad"
  [ -z "$why" ]
}

# is_port_range TEXT SEP: a port, or two ports joined by SEP.
is_port_range() {
  case $1 in *"$2"*) set -- "${1%%"$2"*}" "${1#*"$2"}" ;; *) set -- "$1" 1 ;; esac
  check_kind port "$1" && check_kind port "$2"
}

# check_strings LINE: one line of a string list. The filter writes each item
# between double quotes into a command, so no item may hold a double quote,
# a backslash, "$" or "`"; quotes stand only around a whole item; an item
# holds at least 4 characters (the filter ignores shorter ones).
check_strings() {
  case $1 in *[[:cntrl:]]*) why="holds a control character"; return 1 ;; esac
  case $1 in *[\\\$\`]*) why="holds a backslash, \$ or a back quote"; return 1 ;; esac
  _sl=${1%%#*}
  while [ -n "$_sl" ]; do
    _si=""
    case $_sl in
      ' '*) _sl=${_sl# } ;;
      '<string>'*'</string>'*)
        _si=${_sl#<string>}
        _sl=${_si#*</string>}
        _si=${_si%%</string>*} ;;
      '<string>'*) _si=${_sl#<string>}; _sl="" ;;
      '"'*'"'*)
        _si=${_sl#\"}
        _sl=${_si#*\"}
        _si=${_si%%\"*} ;;
      '"'*) why="a double quote is not closed"; return 1 ;;
      *' '*) _si=${_sl%% *}; _sl=${_sl#* } ;;
      *) _si=$_sl; _sl="" ;;
    esac
    case $_si in *'"'*) why="a double quote stands inside an item"; return 1 ;; esac
    # The filter makes no rule for an item under 4 characters.
    [ -z "$_si" ] || [ ${#_si} -ge 4 ] || { why="\"$_si\" is shorter than 4 characters: the filter would ignore it"; return 1; }
  done
}


# is_count WORD: a number of at most 9 digits.
is_count() { is_number "$1" && [ ${#1} -le 9 ]; }

# is_mark WORD: _ADDRESS_NUMBER, an address and the mark its traffic carries.
is_mark() {
  case $1 in _*_*) ;; *) return 1 ;; esac
  _mk=${1#_}
  is_ipv4 "${_mk%%_*}" && is_count "${_mk#*_}"
}

# is_range WORD: networks joined by ",", each a network or two addresses
# joined by "-".
is_range() {
  case $1 in
    *,*) is_range "${1%%,*}" && is_range "${1#*,}" ;;
    *-*) is_ipv4 "${1%%-*}" && is_ipv4 "${1#*-}" ;;
    *) is_net "$1" ;;
  esac
}

# ---- The stored settings ---------------------------------------------------

# setting_kind KEY: $kind becomes what the setting KEY may hold as the
# settings page stores it (empty for a key the page does not change).
setting_kind() {
  case $1 in
    TCP_TOUT_EST | CONNTRACK_MAX | IPS_DAYS | CONNLIMIT_IN | CONNLIMIT_OUT | \
      LIMIT_IN | LIMIT_OUT | LIMIU_IN | LIMIU_OUT | QOS_BAND_IN | QOS_BAND_OUT | \
      QOS_MAX_IN | QOS_MAX_OUT | BAND100 | SQUID_HIT_TOS | LAN_SYN_FLO | \
      WAN_SYN_FLO | LAN_PIN_DEA | WAN_PIN_DEA | LAN_LIM_UDP | WAN_LIM_UDP | QOS_DEFAULT_RATE_IN | \
      QOS_DEFAULT_CEIL_IN | QOS_DEFAULT_RATE_OUT | QOS_DEFAULT_CEIL_OUT) kind=number ;;
    SQUID_PORT) kind=port ;;
    SMASK) kind=mask ;;
    ADR) kind=hostnr ;;
    SUBNET) kind=subnet ;;
    ANYIP | ADMIN_IP1) kind='address?' ;;
    BLACK_IP) kind=addresses ;;
    OURDEV | ANYDEV) kind=uplink ;;
    LANDEV) kind=devices ;;
    SMA_RES) kind=size ;;
    PPP | SQUID | IMQ) kind=mode:3 ;;
    QOS_INIT | QOS_RRD_INIT | QOS3 | QOS_HTB | QOS_HFSC | RSY_DAILY) kind=mode:2 ;;
    IPS_LAN2 | IPS_DHCP2 | TOTAL_LIMITS | KEEP_DEFAULTROUTE | IPS_INIT | QOS_LOG | \
      MENU_ACTIVE | MENU_60 | MENU_FLAT | LOG_SCA | QNAMES | FQNAMES | QOS_BRIDGE | STR_ALG | \
      QOS_DEFAULT_CLASS | QOS_MARK_COMPAT | QOS_SHARED_BAND | QOS_IFB) kind=mode:1 ;;
    *) kind="" ;;
  esac
}

# stored_kind KEY: $kind becomes what the stored setting KEY may hold for
# the programs that read it: the settings page's kind, or for the settings
# the router page and the appliance itself keep, theirs (empty for a key no
# program turns into a command).
stored_kind() {
  setting_kind "$1"
  [ -z "$kind" ] || return 0
  case $1 in
    SNET | SCAST | CL_IPP2P | CL_P2P | QOS_LOC_MARK | IPP2P | IGRE | PRIO255 | QOS_HASHED) kind=number ;;
    ALL | ALLMARKS) kind=numbers ;;
    ANYIPS) kind=addresses ;;
    IP_MARKS) kind=marks ;;
    VPNS) kind=ranges ;;
    IP_*) kind='address?' ;;
  esac
}

# vet_files ROOT STEP: every stored value the apply step STEP (shape,
# filter, forward, firewall) turns into tc or iptables arguments, under ROOT
# ("" for /ips and /ip2), checked by the rules above: the settings the
# programs read, and the step's own files. One line "refused: WHERE: VALUE:
# REASON" for each value that breaks its rule; status 1 when one did.
vet_files() {
  _vr=$1 _vs=$2 _vbad=0
  set -- "$_vr/ips/setup/.config" "$_vr/ips/setup/.version"
  # Every value as the programs' settings loader reads it ("WORD KEY=value",
  # lines that begin with a blank or "#" skipped, a double quote at each end
  # gone), one "FILE<TAB>KEY=value" line each.
  _vl=$(LC_ALL=C awk '
    /^[ #]/ || !/[ \t]/ { next }
    { e = $0; sub(/^[^ \t]*[ \t]+/, "", e); sub(/[ \t]+$/, "", e)
      k = e; sub(/=.*/, "", k)
      if (index(e, "=") == 0 || k !~ /^[A-Za-z0-9_.-]+$/) next
      v = substr(e, length(k) + 2); sub(/^"/, "", v); sub(/"$/, "", v)
      print FILENAME "\t" k "=" v }' "$@" 2>/dev/null)
  _vtab=$(printf '\t')
  while IFS= read -r _vline; do
    [ -n "$_vline" ] || continue
    _vf=${_vline%%"$_vtab"*} _vkv=${_vline#*"$_vtab"}
    _vk=${_vkv%%=*} _vv=${_vkv#*=}
    stored_kind "$_vk"
    [ -n "$kind" ] && [ -n "$_vv" ] || continue
    check_kind "$kind" "$_vv" && continue
    vet_refuse "${_vf#"$_vr"}: $_vk" "$_vv"
  done <<END
$_vl
END
  # The step's own files: DIR PATTERN KIND, each line of each file.
  case $_vs in
    shape) set -- ip2 DEV1 device1 ip2 DEV2 device1 ip2 IP1 address1 ips/ali '*-ip' address1 \
      ips/ali '*-dev' device1 ips/gro 'c-*' group ips/gro 's-*' group \
      ips/qos.in '[0-9]*' limit ips/qos.out '[0-9]*' limit ;;
    filter) set -- ips/ads sall.in strings ips/ads sall.out strings ;;
    forward) set -- ip2 IP1 address1 ips/box dnat forward ;;
    *) set -- ;;
  esac
  while [ $# -ge 3 ]; do
    _vd=$_vr/$1 _vp=$2 _vkind=$3
    shift 3
    for _vf in "$_vd"/$_vp; do
      [ -f "$_vf" ] || continue
      case $_vkind:${_vf##*/} in
        # A host's other files (N+: the service curve, read as numbers).
        limit:*[!0-9]*) continue ;;
      esac
      vet_file "$_vf" "$_vkind" "${_vf#"$_vr"}"
    done
  done
  return "$_vbad"
}

# vet_file FILE KIND NAME: each line of FILE holds a value of KIND (device1,
# address1: the file's one line, empty for none; limit, group, forward,
# strings: every line), at most 1000 characters and 1000 lines.
vet_file() {
  _vn=0
  while IFS= read -r _vline || [ -n "$_vline" ]; do
    _vn=$((_vn + 1))
    [ "$_vn" -le 1000 ] || { vet_refuse "$3" "" "more than 1000 lines"; return; }
    [ ${#_vline} -le 1000 ] || { vet_refuse "$3, line $_vn" "" "longer than 1000 characters"; continue; }
    case $2 in
      device1 | address1)
        # The programs read the file whole: one value, on one line.
        [ "$_vn" -eq 1 ] || { [ -z "$_vline" ] && continue; vet_refuse "$3, line $_vn" "$_vline" "more than one line"; continue; }
        _vline=${_vline%"${_vline##*[! ]}"}
        [ -n "$_vline" ] || continue
        if [ "$2" = device1 ]; then check_kind device "$_vline"; else check_kind address "$_vline"; fi ;;
      limit) [ -z "$_vline" ] || check_kind limit "$_vline" ;;
      *) check_kind "$2" "$_vline" ;;
    esac || vet_refuse "$3, line $_vn" "$_vline"
  done <"$1"
}

# vet_refuse WHERE VALUE [REASON]: one refusal (REASON by default $why);
# the value is cut at 80 characters.
vet_refuse() {
  _vv=$2
  [ ${#_vv} -le 80 ] || _vv="$(printf '%.80s' "$_vv")..."
  printf 'refused: %s: "%s": %s\n' "$1" "$_vv" "${3:-$why}"
  _vbad=1
}

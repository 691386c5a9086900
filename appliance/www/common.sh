# shellcheck shell=sh
# shellcheck disable=SC2154  # the _to helpers assign through eval
# Sourced by the scripts of the web root (never run on its own).
# Arguments and request fields are only ever used quoted, checked against
# the characters they may hold, and written into the page escaped.

# The rules every stored value follows (check_kind and its helpers), the
# same file the apply service checks the stored files with.
# shellcheck source=appliance/www/rules.sh
. ./rules.sh

# esc: standard input escaped for HTML.
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }

# is_key WORD: a settings or label key (letters, digits, underscores).
is_key() {
  case $1 in '' | *[!A-Za-z0-9_]*) return 1 ;; esac
}

# is_device_key WORD: a device's settings key, IP_ and a device name
# ("IP_eth0.5"), as the programs' loader takes it: 1 to 15 letters, digits,
# "_", ".", "-" and "@", not beginning with "-", not "." or "..". No shell
# name: its value is read from the files, never by eval.
is_device_key() {
  case $1 in IP_?*) ;; *) return 1 ;; esac
  case ${1#IP_} in . | .. | -* | *[!A-Za-z0-9_.@-]*) return 1 ;; esac
  [ ${#1} -le 18 ]
}

# is_object WORD: a host address or number (digits and dots only).
is_object() {
  case $1 in '' | *[!0-9.]*) return 1 ;; esac
}


# The helpers below run on the shell's own builtins: a page runs them once
# per row and value, and a process per value made the settings page take
# seconds.

# html_to VAR TEXT: VAR becomes TEXT escaped for the page.
html_to() {
  _hs=$2 _ho=""
  while :; do
    case $_hs in *[\&\<\>\"]*) ;; *) break ;; esac
    _hp=${_hs%%[\&\<\>\"]*}
    _hs=${_hs#"$_hp"}
    case $_hs in
      \&*) _ho="$_ho$_hp&amp;" ;;
      \<*) _ho="$_ho$_hp&lt;" ;;
      \>*) _ho="$_ho$_hp&gt;" ;;
      *) _ho="$_ho$_hp&quot;" ;;
    esac
    _hs=${_hs#?}
  done
  eval "$1=\$_ho\$_hs"
}

# html TEXT: TEXT escaped for the page, without a line feed.
html() {
  html_to _hv "$1"
  printf '%s' "$_hv"
}

# env_to VAR KEY: VAR becomes the value of KEY when KEY is set (status 0),
# status 1 otherwise. KEY is checked first: it reaches eval.
env_to() {
  is_key "$2" || return 1
  eval "[ -n \"\${$2+x}\" ]" || return 1
  eval "$1=\${$2}"
}

# setting_to VAR KEY: VAR becomes the value the page loaded from the web
# root's settings, or else the appliance's own /ips/setup/.config or
# .version.
setting_to() {
  eval "$1=''"
  if is_key "$2"; then
    if env_to "$1" "$2"; then
      web_whole_to "$1" "$2"
      return 0
    fi
  else
    # A device's key ("IP_eth0.5") is no shell name, and sh drops it from
    # its environment: it is read from the web root's settings file.
    is_device_key "$2" || return 0
    _cgot=""
    conf_get_to "$1" ./.config "$2"
    [ -z "$_cgot" ] || return 0
  fi
  conf_get_to "$1" /ips/setup/.version "$2"
  eval "[ -n \"\$$1\" ]" || conf_get_to "$1" /ips/setup/.config "$2"
}

# web_whole_to VAR KEY: VAR (the value the page loaded) becomes KEY's value
# in the web root's settings read whole, when that file has a line longer
# than the page program reads (2047 characters: the program loads such a
# line cut, and its value must never be shown as the setting or saved
# back). Each value read so is kept for the rest of the script.
web_whole_to() {
  if [ -z "${_wwl:-}" ]; then
    _wwl=0
    [ -r ./.config ] && LC_ALL=C awk 'length > 2047 { f = 1; exit } END { exit !f }' ./.config && _wwl=1
  fi
  [ "$_wwl" = 1 ] || return 0
  if eval "[ -z \"\${_wwv_$2+x}\" ]"; then
    conf_get_to _wwv ./.config "$2"
    [ -n "$_cgot" ] || eval "_wwv=\$$1"
    eval "_wwv_$2=\$_wwv"
  fi
  eval "$1=\$_wwv_$2"
}

# setting KEY: setting_to, printed with a line feed.
setting() {
  setting_to _sv "$1"
  printf '%s\n' "$_sv"
}

# conf_get_to VAR FILE KEY: VAR becomes the value of KEY in a settings file
# as the programs' loader reads it: the last line "WORD KEY=value" wins;
# lines that begin with a blank or "#" are skipped; one double quote at each
# end of the value goes.
conf_get_to() {
  eval "$1=''"
  # The cache keeps shell names only: a device's key is read from the file.
  case ${_ccon:-}:$2 in 1:/ips/setup/.config | 1:/ips/setup/.version) ! is_key "$3" || { conf_cached_to "$@"; return 0; } ;; esac
  [ -r "$2" ] || return 0
  _cgv="" _cgot=""
  while IFS= read -r _cl || [ -n "$_cl" ]; do
    case $_cl in ' '* | '#'*) continue ;; *[' 	']*) ;; *) continue ;; esac
    _ce=${_cl#"${_cl%%[' 	']*}"}
    _ce=${_ce#"${_ce%%[!' 	']*}"}
    case $_ce in "$3="*) ;; *) continue ;; esac
    _ce=${_ce#"$3="}
    while :; do case $_ce in *' ') _ce=${_ce% } ;; *) break ;; esac; done
    _cgv=$_ce _cgot=1
  done <"$2"
  [ -n "$_cgot" ] || return 0
  _cgv=${_cgv#\"}
  eval "$1=\${_cgv%\\\"}"
}

# The shell's read takes a file a byte at a time: reading the appliance's
# settings once per value made a row of the settings page cost thousands of
# system calls. A script that only shows settings turns on the cache:
# each of the two files is then read once, when first asked, and every
# value kept. A script that saves settings leaves it off.

# conf_cache_on: the cache on for the rest of this script.
conf_cache_on() { _ccon=1; }

# conf_cached_to VAR FILE KEY: conf_get_to from the cache.
conf_cached_to() {
  case $2 in */.config) _ccn=c ;; *) _ccn=v ;; esac
  eval "_ccl=\${_ccl_$_ccn:-}"
  if [ -z "$_ccl" ]; then
    eval "_ccl_$_ccn=1"
    if [ "$_ccn" = c ] && conf_sourced "$2"; then
      :
    elif [ -r "$2" ]; then
      while IFS= read -r _cl || [ -n "$_cl" ]; do
        case $_cl in ' '* | '#'*) continue ;; *[' 	']*) ;; *) continue ;; esac
        _ce=${_cl#"${_cl%%[' 	']*}"}
        _ce=${_ce#"${_ce%%[!' 	']*}"}
        case $_ce in *=*) ;; *) continue ;; esac
        _ck=${_ce%%=*}
        is_key "$_ck" || continue
        _ce=${_ce#*=}
        while :; do case $_ce in *' ') _ce=${_ce% } ;; *) break ;; esac; done
        eval "_cc${_ccn}_$_ck=\$_ce"
      done <"$2"
    fi
  fi
  _cgot=""
  is_key "$3" || return 0
  eval "[ -n \"\${_cc${_ccn}_$3+x}\" ]" || return 0
  _cgot=1
  eval "_cgv=\$_cc${_ccn}_$3"
  _cgv=${_cgv#\"}
  eval "$1=\${_cgv%\\\"}"
}

# conf_sourced FILE: the cache's values of FILE (the appliance's settings)
# taken from their copy as shell assignments, /ips/tmp/.config.sh: "." reads
# a file in blocks. The copy counts while it is newer than FILE; otherwise
# it is made again by one awk, and kept only when FILE did not change while
# it was read. Status 1 when there is no such copy (FILE is then read line
# by line): a copy owned by another user, or none that can be made.
# (test's -nt: dash and bash have it.)
# shellcheck disable=SC3013,SC1090
conf_sourced() {
  _csf=/ips/tmp/.config.sh
  if [ ! -h "$_csf" ] && [ -O "$_csf" ] && [ "$_csf" -nt "$1" ]; then
    . "$_csf"
    return 0
  fi
  [ -r "$1" ] && [ -d /ips/tmp ] && [ -w /ips/tmp ] || return 1
  _cst=/ips/tmp/.config.sh.$$
  # The mark's time is before the read: FILE newer than it changed meanwhile.
  : >"$_cst.mark" 2>/dev/null || return 1
  LC_ALL=C awk '
    !/^[ #]/ && /[ \t]/ {
      e = $0; sub(/^[^ \t]*[ \t]+/, "", e)
      k = e; sub(/=.*/, "", k)
      if (k !~ /^[A-Za-z0-9_]+$/ || index(e, "=") == 0) next
      v = substr(e, length(k) + 2); sub(/ +$/, "", v)
      gsub(/\047/, "\047\\\047\047", v)
      printf "_ccc_%s=\047%s\047\n", k, v
    }' "$1" >"$_cst" 2>/dev/null &&
    [ "$_cst.mark" -nt "$1" ] && mv -f "$_cst" "$_csf" 2>/dev/null
  rm -f "$_cst" "$_cst.mark"
  [ ! -h "$_csf" ] && [ -O "$_csf" ] && [ "$_csf" -nt "$1" ] || return 1
  . "$_csf"
}

# conf_get FILE KEY: conf_get_to, printed with a line feed (nothing when
# KEY is not set).
conf_get() {
  _cgot=""
  conf_get_to _cgr "$1" "$2"
  [ -z "$_cgot" ] || printf '%s\n' "$_cgr"
}

# label_to VAR KEY DEFAULT: VAR becomes a label the page loaded, or DEFAULT.
label_to() {
  env_to "$1" "$2" || eval "$1=\$3"
}

# label KEY DEFAULT: a label the page loaded, or DEFAULT.
label() {
  label_to _lv "$1" "$2"
  printf '%s\n' "$_lv"
}

# field NAME: a request field of QUERY_STRING, with every character that is
# not a letter, a digit, a dot, a dash or an underscore dropped.
field() {
  field_to _fv "$1"
  printf '%s\n' "$_fv"
}

# field_to VAR NAME: VAR becomes the field NAME as field prints it.
field_to() {
  _fr="$QUERY_STRING&" _fv=""
  while [ -n "$_fr" ]; do
    _ff=${_fr%%&*}
    _fr=${_fr#*&}
    case $_ff in "$2="*) _fv=${_ff#"$2="}; break ;; esac
  done
  while :; do
    case $_fv in *[!A-Za-z0-9._-]*) ;; *) break ;; esac
    _fp=${_fv%%[!A-Za-z0-9._-]*}
    _fv=${_fv#"$_fp"}
    _fv=$_fp${_fv#?}
  done
  eval "$1=\$_fv"
}

# load_labels CODE: exports the labels of page code CODE (and those tagged
# "*") from the label file of the request's language, for the pages of the
# web root that no page frame loads.
load_labels() {
  lng=$(field lang)
  lng=${lng%"${lng#??}"}
  case $lng in '' | *[!a-z]*) lng=en ;; esac
  [ -r "./$lng/env" ] || lng=en
  [ -r "./$lng/env" ] || return 0
  # One awk reads the file (the shell reads a byte at a time); the values
  # come single-quoted, so the shell takes them as text.
  eval "$(LS_CODE=$1 LC_ALL=C awk '
    function q(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
    { tag = $0; sub(/[ \t].*/, "", tag)
      if (tag != "*" && index(tag, ENVIRON["LS_CODE"]) != 1) next
      rest = substr($0, length(tag) + 1); sub(/^[ \t]+/, "", rest)
      key = rest; sub(/=.*/, "", key)
      # Label keys only ("_" and capitals, as the programs load them).
      if (key !~ /^_[A-Z0-9_]*[A-Z0-9][A-Z0-9_]*$/ || key ~ /^_POSIX/) next
      val = rest; if (index(rest, "=")) val = substr(rest, index(rest, "=") + 1)
      printf "export %s=%s\n", key, q(val) }' "./$lng/env")"
}

# first_line_to VAR FILE: VAR becomes the first line of FILE without its
# carriage returns (empty when FILE cannot be read).
first_line_to() {
  _fl1=""
  [ -r "$2" ] && { IFS= read -r _fl1 || :; } <"$2"
  case $_fl1 in *[[:cntrl:]]*)
    [ -n "${ls_cr:-}" ] || ls_cr=$(printf '\r')
    while :; do case $_fl1 in *"$ls_cr"*) _fl1=${_fl1%%"$ls_cr"*}${_fl1#*"$ls_cr"} ;; *) break ;; esac; done ;;
  esac
  eval "$1=\$_fl1"
}

# host_name_to VAR N: VAR becomes the display name of host N ("" when it
# has none).
host_name_to() {
  eval "$1=''"
  is_number "$2" || return 0
  # A save in progress reads its own staged name.
  stored_path_to _hnp "/ips/nam/$2"
  first_line_to "$1" "$_hnp"
}

# host_addr_to VAR N: VAR becomes the address of host N as the shapers match
# it: its alias address (/ips/ali/N-ip) when it has one, else the network
# followed by N for a machine of the LAN, else "-".
host_addr_to() {
  eval "$1='-'"
  is_number "$2" || return 0
  first_line_to _hadr "/ips/ali/$2-ip"
  _hadr=${_hadr#"${_hadr%%[! ]*}"}
  _hadr=${_hadr%%[ ]*}
  if [ -z "$_hadr" ]; then
    [ "$2" -le 254 ] || return 0
    setting_to _hadr SUBNET
    _hadr=$_hadr$2
  fi
  eval "$1=\$_hadr"
}

# host_name N: the display name of host N, printed (nothing when it has none).
host_name() {
  is_number "$1" && [ -r "/ips/nam/$1" ] && { host_name_to _hn "$1"; printf '%s\n' "$_hn"; }
}

# host_limit_to VAR N DIR: VAR becomes the rate the shapers give host N in
# direction DIR (qos.in or qos.out), kilobytes per second: the first word of
# its limit line /ips/DIR/N; without one the shapers' default, 10 in and 5
# out; never below 1.
host_limit_to() {
  _hl=""
  if is_number "$2"; then
    first_line_to _hl "/ips/$3/$2"
    _hl=${_hl#"${_hl%%[! ]*}"}
    _hl=${_hl%% *}
  fi
  if [ -z "$_hl" ]; then
    _hl=5
    [ "$3" = qos.in ] && _hl=10
  fi
  _hl=${_hl%%[!0-9]*}
  [ -n "$_hl" ] && [ "$_hl" -ge 1 ] 2>/dev/null || _hl=1
  eval "$1=\$_hl"
}

# host_limit N DIR: host_limit_to, printed.
host_limit() {
  host_limit_to _hlv "$1" "$2"
  printf '%s\n' "$_hlv"
}

# demo_rate N SALT LIMIT: a plausible figure for the demo, below LIMIT and
# moving with the clock (the sample appliance measures nothing).
demo_rate() {
  n=$1; is_number "$n" || n=0
  m=$(date +%M); m=${m#0}
  lim=$3; is_number "$lim" && [ "$lim" -gt 0 ] || lim=100
  printf '%s\n' $(( (n * 37 + m * 13 + $2 * 7) % (lim / 2 + 1) ))
}

# cgi_head TITLE: the CGI header and the head of a page of its own.
cgi_head() {
  printf 'Content-type: text/html\n\n'
  printf '<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0 Transitional//EN">\n<html><head>\n'
  printf '<link rel="stylesheet" type="text/css" media="all" href="styles/style2.css" />\n'
  printf '<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-2" />\n'
  printf '<title>wy %s</title>\n' "$(html "$1")"
}

# head_row "KEY default"...: a row of bold column captions, each the label
# KEY or its default text.
head_row() {
  printf '<tr class=table11>'
  for k in "$@"; do
    label_to _hr "${k%% *}" "${k#* }"
    html_to _hr "$_hr"
    printf '<td align=center><b>%s</b></td>' "$_hr"
  done
  printf '</tr>\n'
}

# save_row COLUMNS: the last row of a setup table, its submit button.
save_row() {
  printf '<tr class=table11><td colspan=%s align=center>' "$1"
  save_button
  printf '</td></tr>\n</table>\n'
}

# save_button: the submit button of a setup form.
save_button() {
  label_to _sb _SAVE Save
  html_to _sb "$_sb"
  save_token setup
  printf '<input type=submit class=button value="%s">' "$_sb"
}

# ---- Requests of the apply pages ------------------------------------------
# A form arrives as the raw QUERY_STRING (a GET query, or the form-encoded
# body of a POST). Each field is cut out on its own and only then decoded,
# so that "&", "=" and line feeds inside a value stay part of it. Values are
# only ever used quoted; what reaches a file or a command is checked first.

# qs_field NAME: the decoded value of the first field NAME ("+" is a blank,
# %XX a byte; carriage returns and NUL bytes dropped). Status 1 when absent.
qs_field() {
  qs_field_to _qf "$1" || return 1
  printf '%s' "$_qf"
}

# qs_field_to VAR NAME: qs_field into VAR (status 1, VAR empty, when the
# request has no such field).
qs_field_to() {
  [ "${_qs_for-}" = "${QUERY_STRING-}" ] && [ -n "${_qs_n:-}" ] || qs_load
  # A name of letters, digits, "_" and "-" is looked up by its own variable
  # (a form of the router page has a field per host, and each is looked up).
  case $2 in
    '' | *[!A-Za-z0-9_-]*) ;;
    *)
      qs_key_to _qke "$2"
      eval "_qi=\${_qx_$_qke-}"
      if [ -n "$_qi" ]; then eval "$1=\$_qv_$_qi"; return 0; fi
      eval "$1="
      return 1 ;;
  esac
  _qi=1
  while [ "$_qi" -le "$_qs_n" ]; do
    eval "_qnm=\$_qn_$_qi"
    if [ "$_qnm" = "$2" ]; then
      eval "$1=\$_qv_$_qi"
      return 0
    fi
    _qi=$((_qi + 1))
  done
  eval "$1="
  return 1
}

# qs_key_to VAR NAME: VAR becomes the field name NAME (letters, digits, "_"
# and "-") as a part of a variable name: "_" written "_5f", "-" "_2d".
qs_key_to() {
  _qk=$2 _qo=""
  while :; do
    case $_qk in *[_-]*) ;; *) break ;; esac
    _qp=${_qk%%[_-]*}
    _qk=${_qk#"$_qp"}
    case $_qk in _*) _qo="${_qo}${_qp}_5f" ;; *) _qo="${_qo}${_qp}_2d" ;; esac
    _qk=${_qk#?}
  done
  eval "$1=\$_qo\$_qk"
}

# qs_names: the names of the request's fields, one a line, in their order;
# only names of letters, digits, "_" and "-" (no form of ours has others).
qs_names() {
  [ "${_qs_for-}" = "${QUERY_STRING-}" ] && [ -n "${_qs_n:-}" ] || qs_load
  [ -z "$_qs_names" ] || printf '%s\n' "$_qs_names"
}

# qs_load: the request's fields decoded once, by one awk, into shell
# variables (a field looked up is then no program of its own): the Nth
# distinct name in _qn_N with its first value in _qv_N, _qs_n of them, and
# qs_names' list in _qs_names. awk gives every text single-quoted, so the
# shell takes it as text.
qs_load() {
  for _qk in ${_qs_keys-}; do unset "_qx_$_qk"; done
  eval "$(LS_Q=${QUERY_STRING-} LC_ALL=C awk "$qs_awk"'
    function q(s) { gsub(/\047/, "\047\\\047\047", s); return "\047" s "\047" }
    BEGIN { n = split(ENVIRON["LS_Q"], f, "&"); k = 0; names = ""; keys = ""
      for (i = 1; i <= n; i++) {
        eq = index(f[i], "="); name = dec(eq ? substr(f[i], 1, eq - 1) : f[i])
        if (name in seen) continue
        seen[name] = 1
        k++
        printf "_qn_%d=%s\n_qv_%d=%s\n", k, q(name), k, q(dec(eq ? substr(f[i], eq + 1) : ""))
        if (name ~ /^[A-Za-z0-9_-]+$/) {
          names = names (names == "" ? "" : "\n") name
          key = name; gsub(/_/, "_5f", key); gsub(/-/, "_2d", key)
          printf "_qx_%s=%d\n", key, k
          keys = keys " " key
        }
      }
      printf "_qs_n=%d\n_qs_names=%s\n_qs_keys=%s\n", k, q(names), q(keys) }')"
  _qs_for=${QUERY_STRING-}
}

# The percent decoder shared by qs_field and qs_names.
qs_awk='
  function dec(s,   out, i, c, h) {
    gsub(/\+/, " ", s); out = ""
    for (i = 1; i <= length(s); i++) {
      c = substr(s, i, 1)
      if (c == "%" && substr(s, i + 1, 2) ~ /^[0-9A-Fa-f][0-9A-Fa-f]$/) {
        h = index("0123456789abcdef", tolower(substr(s, i + 1, 1))) * 16 + index("0123456789abcdef", tolower(substr(s, i + 2, 1))) - 17
        i += 2
        if (h == 0 || h == 13) continue
        c = sprintf("%c", h)
      }
      out = out c
    }
    return out
  }'

# ---- Saving ---------------------------------------------------------------
# A file is never rewritten in place: the new content goes to a temporary
# file in the same directory, which is then renamed over the old one, so a
# reader (a page, a generator) sees the old file or the new one, whole.

# write_with FILE COMMAND ARGS...: FILE becomes the output of COMMAND; on a
# failure the old FILE stays as it was and the status is 1. Writers of one
# FILE take turns (a lock file beside it), so two requests that each change
# a line of it keep both changes. While a save is staged (stage_on) the
# output goes to the staged copy instead, and an argument naming FILE
# itself reads the staged copy.
write_with() {
  if [ -n "${_stage:-}" ] && stage_slot "$1"; then
    _wf=$1 _wslot=$_stage/$_stage_n _wself=
    shift
    _wa=$#
    while [ "$_wa" -gt 0 ]; do
      if [ "$1" = "$_wf" ]; then stored_path_to _wp "$_wf"; set -- "$@" "$_wp"; _wself=1; else set -- "$@" "$1"; fi
      shift
      _wa=$((_wa - 1))
    done
    # A command that reads the file itself, or a second write, goes beside
    # the staged copy first: a failed command leaves it as it was.
    if [ -n "$_wself" ] || [ -e "$_wslot" ]; then
      "$@" >"$_wslot.new" && mv -f "$_wslot.new" "$_wslot" || return 1
    else
      "$@" >"$_wslot" || { rm -f "$_wslot"; return 1; }
    fi
    stage_gone "$_stage_n" ""
    return 0
  fi
  write_stored "$@"
}

# write_stored FILE COMMAND ARGS...: write_with into FILE itself.
write_stored() {
  undo_keep "$1"
  case $1 in */*) _wd=${1%/*} ;; *) _wd=. ;; esac
  [ -n "$_wd" ] || _wd=/
  [ -d "$_wd" ] || mkdir -p "$_wd" || return 1
  if command -v flock >/dev/null 2>&1; then
    (flock -w 20 9 || exit 1; write_now "$@") 9>>"$_wd/.${1##*/}.lock"
  else
    write_now "$@"
  fi
}

# write_now FILE COMMAND ARGS...: write_with without the turn.
# The new content is written beside the file, named after it and this
# process (writers of one file take turns, and only this site's user writes
# in its directories), and renamed into place with the file's mode.
write_now() {
  _wf=$1
  shift
  _wm=$(stat -c %a "$_wf" 2>/dev/null) || _wm=644
  case $_wf in */*) _wt=${_wf%/*}/.${_wf##*/}.$$ ;; *) _wt=.$_wf.$$ ;; esac
  [ -n "${_wf%/*}" ] || _wt=/.${_wf##*/}.$$
  _wch=1
  if [ -e "$_wt" ] || [ -L "$_wt" ]; then rm -f "$_wt"; fi
  # Made with the file's mode where a mask gives it (no execute bits), else
  # readable by this user alone until it has the file's mode.
  [ -n "${_umask0:-}" ] || _umask0=$(umask)
  case $_wm in
    [0246][0246][0246]) umask "$((6 - ${_wm%??}))$((6 - ${_wm#?}/10%10))$((6 - ${_wm#??}))"; _wch= ;;
    *) umask 077 ;;
  esac
  "$@" >"$_wt"
  _wst=$?
  umask "$_umask0"
  if [ "$_wst" -eq 0 ] && { [ -z "$_wch" ] || chmod "$_wm" "$_wt"; } && mv -f "$_wt" "$_wf"; then return 0; fi
  rm -f "$_wt"
  return 1
}

# ---- Staging a save --------------------------------------------------------
# A save is proved before anything is stored: the apply scripts call
# stage_on once their values passed the checks; from then on write_with and
# remove_files change a staged copy of the files (in the request's own
# directory), conclude proves the settings with the staged files in place
# (stage_check) and only then stores them all (stage_store). A refused save
# leaves every file as it was.
#   $_stage/list   the files, one a line, in the order first written
#   $_stage/N      the new content of the Nth file
#   $_stage_gone   the numbers of the files it removes (" 2 5 ")

# stage_on: the request's saves are staged from here on. A second request
# with the same form (its field tok, issued with the page) answers at once
# and saves nothing; requests that save take turns from here to the end of
# their apply.
stage_on() {
  # A browser that gives up on the answer must not stop a save half way.
  trap '' PIPE
  save_token_use || exit 0
  running_on "$(label _APPLY_RUNNING 'Checking and applying the new settings ...')"
  if command -v flock >/dev/null 2>&1 && mkdir -p /ips/tmp 2>/dev/null; then
    exec 7>>/ips/tmp/.save.lock
    # Another save's turn: said, and waited for at most two minutes.
    if ! flock -n 7; then
      printf '%s<br>\n' "$(html "$(label _APPLY_WAITING 'Another save is being checked and applied; this one waits its turn (at most 120 seconds).')")"
      if ! flock -w "${LS_SAVE_WAIT:-120}" 7; then
        running_off
        printf '<span class=red><b>%s</b></span><br>\n' "$(html "$(label _APPLY_GAVE_UP 'Not saved: another save kept the settings busy for more than 120 seconds. Nothing was changed; send the form again.')")"
        save_token_free
        finish 1
        exit 0
      fi
    fi
  fi
  _stage=$(mktemp -d "${TMPDIR:-/tmp}/lanshaper-stage.XXXXXX") || { _stage=""; return 0; }
  _stage_n=0 _stage_count=0 _stage_paths=""
  : >"$_stage/list"
  trap 'rm -rf "$_stage" ${_undo:+"$_undo"}' EXIT
}

# stage_slot FILE: $_stage_n becomes FILE's number in the staged list
# (added when new). The pages' own notes (/ips/tmp) are never staged.
stage_slot() {
  case $1 in /ips/tmp/*) return 1 ;; esac
  stage_find "$1" && return 0
  printf '%s\n' "$1" >>"$_stage/list"
  _stage_paths="$_stage_paths$1
"
  _stage_count=$((_stage_count + 1))
  _stage_n=$_stage_count
  # Until written, the staged file is the stored one: neither N nor N.gone
  # (a file that is not there is staged as gone).
  [ -f "$1" ] || stage_gone "$_stage_n" 1
}

# stage_gone N [1 | ""]: the Nth staged file is removed (1) or not (""); with
# N alone, status 0 when it is removed.
stage_gone() {
  if [ $# -eq 1 ]; then
    case ${_stage_gone- } in *" $1 "*) return 0 ;; esac
    return 1
  fi
  case ${_stage_gone:= } in *" $1 "*) _stage_gone="${_stage_gone%%" $1 "*} ${_stage_gone#*" $1 "}" ;; esac
  [ -z "$2" ] || _stage_gone="$_stage_gone$1 "
}

# stage_find FILE: _stage_n becomes FILE's number in the staged list
# (status 1, empty, when it has none). Looked up by the shell itself: a save
# stages a few files and looks them up often.
stage_find() {
  _stage_n="" _sfi=0 _sfr=${_stage_paths-}
  while [ -n "$_sfr" ]; do
    _sfi=$((_sfi + 1))
    _sfp=${_sfr%%"
"*}
    _sfr=${_sfr#*"
"}
    if [ "$_sfp" = "$1" ]; then _stage_n=$_sfi; return 0; fi
  done
  return 1
}

# stored_path_to VAR FILE: VAR becomes the file to read for FILE as this
# request has it: its staged copy when the request staged FILE (a path that
# does not exist when it removed FILE), else FILE.
stored_path_to() {
  eval "$1=\$2"
  [ -n "${_stage:-}" ] && [ -n "${_stage_paths-}" ] || return 0
  _spk=$_stage_n
  if stage_find "$2" && { [ -e "$_stage/$_stage_n" ] || stage_gone "$_stage_n"; }; then
    eval "$1=\$_stage/\$_stage_n"
  fi
  _stage_n=$_spk
}

# stage_root: the tree the shapers read with LS_ROOT, the staged files in
# place: $_stage/root/ips and ip2; each directory without a staged file
# is a link to the stored one.
stage_root() {
  _sr=$_stage/root
  [ ! -e "$_sr" ] || rm -rf "$_sr"
  _sl=$_stage_paths
  # The directories that hold a staged file, made with the root in one go.
  set -- "$_sr/ips" "$_sr/ip2"
  _sds=" " _sfr=$_stage_paths
  while [ -n "$_sfr" ]; do
    _sf=${_sfr%%"
"*}
    _sfr=${_sfr#*"
"}
    case $_sf in /ips/*/* | /ip2/*/*) ;; *) continue ;; esac
    _sd=${_sf%/*}
    case $_sds in *" $_sd "*) continue ;; esac
    _sds="$_sds$_sd "
    set -- "$@" "$_sr$_sd"
  done
  mkdir -p "$@" || return 1
  stage_links "$_sr/ips" /ips
  stage_links "$_sr/ip2" /ip2
  for _sd in $_sds; do stage_links "$_sr$_sd" "$_sd"; done
  _sn=0 _sfr=$_stage_paths
  while [ -n "$_sfr" ]; do
    _sf=${_sfr%%"
"*}
    _sfr=${_sfr#*"
"}
    _sn=$((_sn + 1))
    case $_sf in /ips/* | /ip2/*) ;; *) continue ;; esac
    if [ -f "$_stage/$_sn" ]; then cp "$_stage/$_sn" "$_sr$_sf" || return 1
    elif ! stage_gone "$_sn" && [ -e "$_sf" ]; then ln -s "$_sf" "$_sr$_sf" || return 1; fi
  done
}

# stage_links DIR FROM: links in DIR to every entry of the directory FROM
# but the staged files and the directories that hold one ($_sl, the staged
# list), all in one ln.
stage_links() {
  _sld=$1 _slf=$2
  set --
  for _se in "$_slf"/* "$_slf"/.[!.]*; do
    [ -e "$_se" ] || [ -L "$_se" ] || continue
    case "
$_sl" in *"
$_se/"* | *"
$_se
"*) continue ;; esac
    set -- "$@" "$_se"
  done
  [ $# -eq 0 ] || ln -s "$@" "$_sld/"
}

# stage_check STEPS: the staged settings proved for the STEPS about to be
# applied: the shaping's kernel check and both directions' dry run on the
# staged tree. Status 1 with the refusals in $_stage/refused when they
# would be refused.
stage_check() {
  case " $1 " in *" shape "* | *" all "*) ;; *) return 0 ;; esac
  _scmd=${LS_CHECK:-$(dirname "${LS_APPLY:-/usr/lib/lanshaper/lanshaper-apply}")/lanshaper-apply}
  [ -x "$_scmd" ] && stage_root || return 0
  "$_scmd" --check "$_stage/root" >"$_stage/refused" 2>&1 7>&-
  # 1: refused; 2: the command could not check (the apply then says more).
  [ $? -ne 1 ]
}

# stage_store: every staged file stored (each renamed into place, its old
# state kept for the undo); status 1 when one could not be written.
stage_store() {
  [ -n "${_stage:-}" ] || return 0
  _sn=0 _sok=0
  while IFS= read -r _sf; do
    _sn=$((_sn + 1))
    if [ -f "$_stage/$_sn" ]; then
      write_stored "$_sf" cat "$_stage/$_sn" || _sok=1
    elif stage_gone "$_sn" && [ -e "$_sf" ]; then
      undo_keep "$_sf"
      rm -f "$_sf" || _sok=1
    fi
  done <"$_stage/list"
  return "$_sok"
}

# save_token [KIND]: the hidden field tok of a form that saves, a token this
# site issues for a form of KIND (settings, setup or profile; setup when not
# given): a save is taken only with a token the site issued for its form,
# and only once with the same values, so that a form sent twice (a double
# click, a repeated request) is applied once.
save_token() {
  token_issue_to _tok "${1:-setup}"
  [ -z "$_tok" ] || printf '<input type=hidden name=tok value="%s">' "$_tok"
}

# token_issue_to VAR KIND: VAR becomes a new token for a form of KIND, kept
# in /ips/tmp/.issued ("TOKEN KIND" per line, the last 1000); empty when
# none can be made or kept.
token_issue_to() {
  eval "$1=''"
  _ti=""
  [ -r /proc/sys/kernel/random/uuid ] && read -r _ti </proc/sys/kernel/random/uuid
  [ -n "$_ti" ] && mkdir -p /ips/tmp 2>/dev/null || return 0
  (flock -w 20 9 || exit 1
   { tail -n 999 /ips/tmp/.issued 2>/dev/null; printf '%s %s\n' "$_ti" "$2"; } >/ips/tmp/.issued.new &&
     mv -f /ips/tmp/.issued.new /ips/tmp/.issued) 9>>/ips/tmp/.tokens.lock 2>/dev/null || return 0
  eval "$1=\$_ti"
}

# token_check KIND: the request carries a token (field tok) this site issued
# for a form of KIND; otherwise the answer says so, saves nothing, and the
# status is 1. A form forged elsewhere, or posted without its page, has none.
token_check() {
  qs_field_to _tk tok || _tk=""
  case $_tk in *[!0-9a-f-]*) _tk="" ;; esac
  [ ${#_tk} -le 40 ] || _tk=""
  [ -n "$_tk" ] && grep -qxF -e "$_tk $1" /ips/tmp/.issued 2>/dev/null && return 0
  printf '<b>%s</b><br>\n' "$(html "$(label _APPLY_NO_TOKEN 'This form did not come from a page of this site, or its page is too old: nothing was saved. Open the page again and save from it.')")"
  finish 1
  return 1
}

# save_token_use: takes the request's token (field tok, one this site issued
# for the form: token_check, the form's kind in token_kind) with the values
# it carries, once; status 1, with the answer said, when the token is not
# the site's or the same form with the same values came before: it is being
# applied or was applied. The same form with other values (back on the
# page, a value changed) is a new save. Kept in /ips/tmp/.tokens ("TOKEN
# DIGEST" per line, the last 500), which requests change in turns.
save_token_use() {
  token_check "${token_kind:-setup}" || return 1
  _tok=$_tk
  save_digest >/dev/null
  _tok="$_tok $_digest"
  mkdir -p /ips/tmp 2>/dev/null
  if (flock -w 20 9 || exit 0
      ! grep -qxF -e "$_tok" /ips/tmp/.tokens 2>/dev/null || exit 1
      { tail -n 499 /ips/tmp/.tokens 2>/dev/null; printf '%s\n' "$_tok"; } >/ips/tmp/.tokens.new &&
        mv -f /ips/tmp/.tokens.new /ips/tmp/.tokens) 9>>/ips/tmp/.tokens.lock; then
    _tok_taken=$_tok
    return 0
  fi
  _tok_taken=""
  printf '<b>%s</b><br>\n' "$(html "$(label _APPLY_TWICE 'This form was sent twice: the same change is already being applied, or was applied. Nothing more was done.')")"
  finish 1
  return 1
}

# save_token_free: the request's token may be used again (its save stored
# nothing: the corrected form can be sent once more).
save_token_free() {
  [ -n "${_tok_taken:-}" ] || return 0
  (flock -w 20 9 || exit 0
   grep -vxF -e "$_tok_taken" /ips/tmp/.tokens >/ips/tmp/.tokens.new
   mv -f /ips/tmp/.tokens.new /ips/tmp/.tokens) 9>>/ips/tmp/.tokens.lock
  _tok_taken=""
}

# ---- Taking a save back ----------------------------------------------------
# Every file a request stores or removes is first copied into the request's
# own undo directory, so that a save the apply refused can be taken back and
# what is stored is what is in force.

# undo_keep FILE: keeps FILE as it is now (or that it is missing), once per
# request and file.
undo_keep() {
  case $1 in /ips/tmp/*) return 0 ;; esac  # the pages' own notes
  if [ -z "${_undo:-}" ]; then
    _undo=$(mktemp -d "${TMPDIR:-/tmp}/lanshaper-undo.XXXXXX") || { _undo=""; return 0; }
    _undo_n=0
    trap 'rm -rf "$_undo" ${_stage:+"$_stage"}' EXIT
  fi
  case ${_undo_paths-} in *"
$1
"*) return 0 ;; esac
  _undo_n=$((_undo_n + 1))
  _undo_paths="${_undo_paths:-
}$1
"
  printf '%s\n' "$1" >>"$_undo/list"
  [ ! -f "$1" ] || cp -p "$1" "$_undo/$_undo_n"
}

# remove_files FILE...: removes the files, each kept for the undo first
# (while a save is staged: removed from the staged copy).
remove_files() {
  for _rf do
    if [ -n "${_stage:-}" ] && stage_slot "$_rf"; then
      [ ! -e "$_stage/$_stage_n" ] || rm -f "$_stage/$_stage_n"
      stage_gone "$_stage_n" 1
    else
      undo_keep "$_rf"
      rm -f "$_rf"
    fi
  done
}

# undo_all: every file this request wrote or removed is put back as it was;
# status 1 when there was nothing to put back.
undo_all() {
  [ -n "${_undo:-}" ] && [ -f "$_undo/list" ] || return 1
  _un=0
  while IFS= read -r _uf; do
    _un=$((_un + 1))
    if [ -f "$_undo/$_un" ]; then write_now "$_uf" cat "$_undo/$_un"; else rm -f "$_uf"; fi
  done <"$_undo/list"
}

# conf_put FILE [KEY VALUE]...: FILE with every line of each KEY set to its
# VALUE (the line's first word kept), and "export KEY=\"VALUE\"" added for a
# KEY it did not have. Values hold no line feed.
conf_put() {
  _cf=$1
  shift
  _cpairs=""
  while [ $# -ge 2 ]; do
    _cpairs="$_cpairs$1=$2
"
    shift 2
  done
  [ -e "$_cf" ] || _cf=/dev/null
  LS_PAIRS=$_cpairs LC_ALL=C awk '
    BEGIN { n = split(ENVIRON["LS_PAIRS"], p, "\n")
      for (i = 1; i < n; i++) { eq = index(p[i], "="); k[i] = substr(p[i], 1, eq - 1); v[i] = substr(p[i], eq + 1) } }
    !/^[ #]/ && /[ \t]/ {
      w = $0; sub(/[ \t].*/, "", w); e = substr($0, length(w) + 1); sub(/^[ \t]+/, "", e)
      for (i = 1; i < n; i++)
        if (index(e, k[i] "=") == 1) { print w " " k[i] "=\"" v[i] "\""; done[i] = 1; next } }
    { print }
    END { for (i = 1; i < n; i++) if (!done[i]) print "export " k[i] "=\"" v[i] "\"" }' "$_cf"
}

# put_settings [KEY VALUE]...: saves checked values, all at once, in the
# appliance's settings /ips/setup/.config and, for the keys that the web
# root's .config names too, in that one as well (the pages load it over the
# other). Status 1 when a file could not be written.
put_settings() {
  write_with /ips/setup/.config conf_put /ips/setup/.config "$@" || return 1
  # Each pair is taken from the front and put back at the end when the web
  # root's file has its key; after one round only those are left.
  _pn=$(($# / 2))
  while [ "$_pn" -gt 0 ]; do
    _pk=$1 _pv=$2
    shift 2
    if conf_has ./.config "$_pk"; then set -- "$@" "$_pk" "$_pv"; fi
    _pn=$((_pn - 1))
  done
  [ $# -eq 0 ] || write_with ./.config conf_put ./.config "$@"
}

# conf_has FILE KEY: the settings file sets KEY.
conf_has() {
  [ -r "$1" ] && LS_KEY=$2 LC_ALL=C awk '
    /^[ #]/ || !/[ \t]/ { next }
    { e = $0; sub(/^[^ \t]*[ \t]+/, "", e); if (index(e, ENVIRON["LS_KEY"] "=") == 1) found = 1 }
    END { exit !found }' "$1"
}

# ---- Reporting on the apply pages -----------------------------------------

# ---- Saying what was done, in the page's language -------------------------
# Every answer names a setting by its label and a host by its name; the
# texts are labels of the apply pages (page code SE), English by default.

# fill_to VAR TEMPLATE ARG...: VAR becomes TEMPLATE with each "%s" replaced
# by the next ARG.
fill_to() {
  _fvar=$1 _ft=$2 _fo=""
  shift 2
  while :; do
    case $_ft in *%s*) ;; *) break ;; esac
    _fo="$_fo${_ft%%"%s"*}${1-}"
    _ft=${_ft#*"%s"}
    [ $# -eq 0 ] || shift
  done
  eval "$_fvar=\$_fo\$_ft"
}

# say_to VAR KEY DEFAULT ARG...: VAR becomes the label KEY (or DEFAULT)
# filled with the ARGs.
say_to() {
  _svar=$1
  label_to _stpl "$2" "$3"
  shift 3
  fill_to "$_svar" "$_stpl" "$@"
}

# setting_label_to VAR KEY: the label of a setting of the settings page
# (the key itself when it has none).
setting_label_to() {
  case $2 in
    TCP_TOUT_EST) _slk=_SET_TOUT_EST ;;
    CONNTRACK_MAX) _slk=_SET_CONNTR_MAX ;;
    OURDEV) _slk=_SET_LOC_INT ;;
    ADR) _slk=_SET_LOC_ADD ;;
    ANYDEV) _slk=_SET_ANY_DEV ;;
    PPP) _slk=_SET_PPP_TYP ;;
    ANYIP) _slk=_SET_ANY_IP ;;
    TOTAL_LIMITS) _slk=_SET_TOT_LIM ;;
    CONNLIMIT_IN) _slk=_SET_CONN_IN ;;
    CONNLIMIT_OUT) _slk=_SET_CONN_OUT ;;
    KEEP_DEFAULTROUTE) _slk=_SET_KEEP_DROUTE ;;
    IPS_INIT) _slk=_SET_IPS ;;
    QOS_INIT) _slk=_SET_QOS ;;
    QOS_RRD_INIT) _slk=_SET_RRD ;;
    QOS_LOG) _slk=_SET_LOG_PAC ;;
    QOS_BAND_IN) _slk=_SET_IN_BAND ;;
    QOS_BAND_OUT) _slk=_SET_OUT_BAND ;;
    QOS_MAX_IN) _slk=_SET_IN_MAX ;;
    QOS_MAX_OUT) _slk=_SET_OUT_MAX ;;
    MENU_FLAT) _slk=_SET_MENU_COMPACT ;;
    LOG_SCA) _slk=_SET_LOG_SCALE ;;
    LAN_SYN_FLO) _slk=_SET_LAN_SYN ;;
    WAN_SYN_FLO) _slk=_SET_WAN_SYN ;;
    LAN_PIN_DEA) _slk=_SET_LAN_PIN ;;
    WAN_PIN_DEA) _slk=_SET_WAN_PIN ;;
    LAN_LIM_UDP) _slk=_SET_LAN_UDP ;;
    WAN_LIM_UDP) _slk=_SET_WAN_UDP ;;
    *) _slk=_SET_$2 ;;
  esac
  label_to "$1" "$_slk" "$2"
}

# setting_value_to VAR KEY VALUE: VALUE of setting KEY as the page shows it
# (the choice's text for a choice, "off", "on" or "mode N" for a mode).
setting_value_to() {
  case $2:$3 in
    STR_ALG:0) eval "$1='Knutt-Pratt-Morris'"; return ;;
    STR_ALG:1) eval "$1='Boyer-Moore'"; return ;;
    QOS_BRIDGE:0) eval "$1=router"; return ;;
    QOS_BRIDGE:1) eval "$1=bridge"; return ;;
    RSY_DAILY:0) label_to "$1" _RSY_HOURLY hourly; return ;;
    RSY_DAILY:1) label_to "$1" _RSY_DAILY daily; return ;;
    RSY_DAILY:2) label_to "$1" _RSY_OFF off; return ;;
  esac
  case $2 in
    PPP | SQUID | IMQ | QOS_INIT | QOS_RRD_INIT | QOS3 | QOS_HTB | QOS_HFSC | IPS_LAN2 | IPS_DHCP2 | \
      TOTAL_LIMITS | KEEP_DEFAULTROUTE | IPS_INIT | QOS_LOG | MENU_ACTIVE | MENU_60 | MENU_FLAT | LOG_SCA | \
      QNAMES | FQNAMES)
      case $3 in
        0) label_to "$1" _SET_OFF off ;;
        1) label_to "$1" _SET_ON on ;;
        *) label_to _svm _SET_MODE mode; eval "$1=\"\$_svm \$3\"" ;;
      esac ;;
    *) eval "$1=\$3" ;;
  esac
}

# host_text_to VAR N: host N as an answer names it: its display name, or
# "host N" ("group N" above 254) when it has none.
host_text_to() {
  host_name_to "$1" "$2"
  eval "[ -n \"\$$1\" ]" && return 0
  if is_number "$2" && [ "$2" -gt 254 ]; then
    say_to "$1" _MSG_GROUP 'group %s' "$2"
  else
    say_to "$1" _MSG_HOST 'host %s' "$2"
  fi
}

# reason_to VAR REASON: a check's reason (check_kind's $why, in English) in
# the page's language.
reason_to() {
  _rr=$2 _rk="" _ra=""
  case $_rr in
    "not a forwarding line (T|U[ADDRESS]-PORT=TARGET-TARGETPORT): "*)
      reason_to _rsub "${_rr#*: }"
      say_to "$1" _WHY_FORWARD_BECAUSE 'not a forwarding line (T|U[ADDRESS]-PORT=TARGET-TARGETPORT): %s' "$_rsub"
      return ;;
    "not one of the choices "*) _rk=_WHY_CHOICE _ra=${_rr#not one of the choices } ;;
    "holds characters outside the character set of the page: "*) _rk=_WHY_CHARSET _ra=${_rr#*: } ;;
    "not a number") _rk=_WHY_NUMBER ;;
    "not a port (1-65535)") _rk=_WHY_PORT ;;
    "not a mask length (0-32)") _rk=_WHY_MASK ;;
    "not a host number (1-254)") _rk=_WHY_HOSTNR ;;
    "not an address (a.b.c.d)") _rk=_WHY_ADDRESS ;;
    "not the first three numbers of an address, each followed by a dot") _rk=_WHY_SUBNET ;;
    "not a device name") _rk=_WHY_DEVICE ;;
    "not a list of device names") _rk=_WHY_DEVICES ;;
    "not a list of addresses (a.b.c.d or a.b.c.d/bits)") _rk=_WHY_ADDRESSES ;;
    "not a size (WIDTHxHEIGHT)") _rk=_WHY_SIZE ;;
    "not a list of entries [T|U|I]PORT[:ADDRESS]") _rk=_WHY_GROUP ;;
    "not a forwarding line (T|U[ADDRESS]-PORT=TARGET-TARGETPORT)") _rk=_WHY_FORWARD ;;
    "the address is not a.b.c.d") _rk=_WHY_FW_ADDRESS ;;
    "the port is not a port or FROM:TO") _rk=_WHY_FW_PORT ;;
    "the target is not a.b.c.d") _rk=_WHY_FW_TARGET ;;
    "the target port is not a port or FROM-TO") _rk=_WHY_FW_TPORT ;;
    "holds a control character or a line feed") _rk=_WHY_CNTRL_LF ;;
    "longer than 32 characters") _rk=_WHY_LONG32 ;;
    "not a limit (RATE [B] [I] [GUARANTEED])") _rk=_WHY_LIMIT ;;
    "holds a control character") _rk=_WHY_CNTRL ;;
    "holds a backslash, \$ or a back quote") _rk=_WHY_SHELL ;;
    "a double quote is not closed") _rk=_WHY_QUOTE_OPEN ;;
    "a double quote stands inside an item") _rk=_WHY_QUOTE_IN ;;
    "may not be empty") _rk=_WHY_EMPTY ;;
    "a host needs a name") _rk=_WHY_NEEDS_NAME ;;
    "not a setting of this page") _rk=_WHY_NOT_SETTING ;;
    "more than 1000 lines") _rk=_WHY_LINES ;;
    "longer than 1000 characters") _rk=_WHY_LONG1000 ;;
    "not a host field") _rk=_WHY_NOT_HOST ;;
    "not a list of these pages") _rk=_WHY_NOT_LIST ;;
    "the running kernel lacks what the "*" shaper needs: "*)
      _ra=${_rr#the running kernel lacks what the }
      say_to "$1" _WHY_KERNEL_LACKS "the running kernel lacks what the %s shaper needs: %s" "${_ra%% shaper needs: *}" "${_ra#* shaper needs: }"
      return ;;
    "the shaping would give the kernel a rate of 0, which it refuses") _rk=_WHY_ZERO_RATE ;;
    "the shaping would give the kernel a command it refuses: "*) _rk=_WHY_BAD_COMMAND _ra=${_rr#*: } ;;
    "the settings file could not be written" | *" could not be written") _rk=_WHY_WRITE _rr="the file could not be written" ;;
  esac
  if [ -n "$_rk" ]; then
    say_to "$1" "$_rk" "$_rr" "$_ra"
  else
    eval "$1=\$_rr"
  fi
}

# refuse WHAT REASON [FIELD]: one refused value on the page: WHAT names it
# (a label, a host's name), REASON is a check's reason. The form field FIELD
# lets the page's script show the message beside the field.
refuse() {
  reason_to _rfr "$2"
  html_to _rfw "$1"
  html_to _rfr "$_rfr"
  # Character references ("&#8364;", digits only) show as the character.
  while :; do
    case $_rfr in *'&amp;#'[0-9]*';'*) ;; *) break ;; esac
    _rfr="${_rfr%%'&amp;#'*}&#${_rfr#*'&amp;#'}"
  done
  html_to _rff "${3:-}"
  printf '<span class=red data-field="%s"><b>%s</b>: %s</span><br>\n' "$_rff" "$_rfw" "$_rfr"
  # shellcheck disable=SC2034  # read by the apply script
  refused=1
}

# say TEXT: one line of what a save did; conclude shows the lines and
# leaves them for the next view of the page.
said=""
say() {
  said="$said$1
"
}

# apply_steps STEP...: re-applies what reads the saved settings with the
# appliance's apply command and shows its report; status 1 when a step
# failed. The command is $LS_APPLY, or lanshaper-apply where the package
# installs it.
apply_steps() {
  _acmd=${LS_APPLY:-/usr/lib/lanshaper/lanshaper-apply}
  if [ ! -x "$_acmd" ]; then
    printf '<pre>failed: %s (the apply command %s is missing)</pre>\n' "$(html "$*")" "$(html "$_acmd")"
    return 1
  fi
  # The save turn (descriptor 7) stays with this script, not with what the
  # apply may leave running.
  _aout=$("$_acmd" "$@" 2>&1 7>&-)
  _ast=$?
  # tc's warnings ("quantum of class ... is big") are advice, not failures:
  # they stay in the service's log, not on the page.
  # applied: the steps that applied, joined by ", ".
  printf '<pre align=left>'
  applied=""
  while IFS= read -r _al; do
    case $_al in
      Warning:* | *'Consider r2q change'*) continue ;;
      "applied: "*) _ap=${_al#applied: }; applied="$applied${applied:+, }$_ap" ;;
    esac
    case $_al in
      failed:*) html_to _al "$_al"; printf '<span class=red>%s</span>\n' "$_al" ;;
      *) html_to _al "$_al"; printf '%s\n' "$_al" ;;
    esac
  done <<END
$_aout
END
  printf '</pre>\n'
  return "$_ast"
}

# running_on TEXT / running_off: the line that says the save is being
# checked and applied; it stands on the page (the answer streams) until the
# apply has answered.
running_on() {
  html_to _rt "$1"
  printf '<div id=running><b>%s</b></div>\n' "$_rt"
}
running_off() {
  printf '<script type="text/javascript">var r = document.getElementById("running"); if (r) r.parentNode.removeChild(r);</script>\n'
}

# nothing_saved: the end of a page that refused a field.
nothing_saved() {
  save_token_free
  printf '%s<br>\n' "$(html "$(label _APPLY_NOTHING 'Nothing was saved.')")"
  finish 1
}

# stage_refused CHANGED: the staged save would be refused: the refusals in
# words, under the label of the first changed field; nothing is stored.
# They name what the page set in $refuse_what, else what it said it saved.
stage_refused() {
  # shellcheck disable=SC2086  # the field names, one a word
  _sff=$(printf '%s\n' $1 | sed -n '1{s/^[-+]//;p;}')
  _sw=${refuse_what:-}
  [ -n "$_sw" ] || while IFS= read -r _sl; do
    [ -n "$_sl" ] && _sw="$_sw${_sw:+; }$_sl"
  done <<END
$said
END
  # One line per reason: every class with a rate of 0 is one reason.
  sed -e 's/^refused: a zero rate: .*/a zero rate/' \
      -e 's/^refused, shell characters in command : /a command it refuses: /' \
      -e 's/^refused: //' "$_stage/refused" | awk 'NF && !seen[$0]++' >"$_stage/reasons"
  while IFS= read -r _sl; do
    case $_sl in
      'a zero rate') _sl="the shaping would give the kernel a rate of 0, which it refuses" ;;
      'a command it refuses: '*) _sl="the shaping would give the kernel ${_sl}" ;;
    esac
    refuse "$_sw" "$_sl" "$_sff"
  done <"$_stage/reasons"
  nothing_saved
}

# conclude CHANGED STEPS: the end of a page that saved the fields CHANGED
# (blank-separated): names them, proves the staged save (stage_check),
# stores it, applies the STEPS (all, or shape, filter, forward, firewall;
# each once, in that order) and ends with RES. The lines said stand in bold,
# plain where the page set said_plain.
conclude() {
  if [ -z "$1" ]; then
    # The same request as the last save that applied (a form sent twice
    # without its token): said so.
    save_digest >/dev/null
    _last=""
    [ ! -r /ips/tmp/.last-save ] || read -r _last </ips/tmp/.last-save
    if [ "$_digest" = "$_last" ]; then
      printf '<b>%s</b><br>\n' "$(html "$(label _APPLY_AGAIN 'This change was applied already (the same form was sent again); nothing more was done.')")"
    else
      printf '%s<br>\n' "$(html "$(label _APPLY_SAME 'Nothing changed.')")"
    fi
    running_off
    finish 0 ""
    return
  fi
  status=0 applied="" todo=$2 _cchanged=$1
  set --
  # Each step once, in the apply's own order ("all" alone holds them all);
  # the list is the apply command's (--steps), beside the one the pages call.
  _csteps=$("${LS_CHECK:-$(dirname "${LS_APPLY:-/usr/lib/lanshaper/lanshaper-apply}")/lanshaper-apply}" --steps 2>/dev/null 7>&-) ||
    _csteps=$todo
  case " $todo " in *" all "*) _csteps=all ;; esac
  # shellcheck disable=SC2086  # the step names, one a word
  for _cs in $_csteps; do
    case " $todo " in *" $_cs "*) ;; *) continue ;; esac
    case " $* " in *" $_cs "*) ;; *) set -- "$@" "$_cs" ;; esac
  done
  [ -n "${_stage:-}" ] || running_on "$(label _APPLY_RUNNING 'Checking and applying the new settings ...')"
  # What was saved, in words; the fields' names where a script said nothing.
  [ -n "$said" ] || say "$(label _APPLY_SAVED 'Saved:')$_cchanged"
  if [ -n "${_stage:-}" ]; then
    if ! stage_check "$*"; then
      running_off
      stage_refused "$_cchanged"
      return
    fi
    if ! stage_store; then
      running_off
      undo_all
      refuse "$(label _MSG_SETTINGS 'The settings')" "the settings file could not be written"
      save_token_free
      finish 1
      return
    fi
  fi
  _cw=""
  while IFS= read -r _cnl; do
    [ -n "$_cnl" ] || continue
    html_to _ch "$_cnl"
    if [ -n "${said_plain:-}" ]; then printf '%s<br>\n' "$_ch"; else printf '<b>%s</b><br>\n' "$_ch"; fi
    _cw="$_cw${_cw:+; }$_cnl"
  done <<END
$said
END
  if [ $# -gt 0 ]; then apply_steps "$@" || status=1; fi
  running_off
  # The apply refused the new settings and the previous ones are in force:
  # the files go back to them too.
  case $status:$_aout in
    1:*"not applied; the previous settings are in force"* | 1:*"not applied; the settings were refused"*)
      if undo_all; then
        save_token_free
        printf '<span class=red><b>%s</b></span><br>\n' "$(html "$(label _APPLY_UNDONE 'Not applied: the saved values were taken back, the previous settings are in force.')")"
        finish 1
        return
      fi ;;
  esac
  summary=$_cw
  [ -z "$applied" ] || summary="$summary; $(label _APPLY_APPLIED 'applied:') $applied"
  [ -z "${_stage:-}" ] || write_with /ips/tmp/.last-save save_digest 2>/dev/null
  finish "$status" "$summary"
}

# save_digest: a digest of the request's fields (its token left out).
save_digest() {
  if [ -z "${_digest:-}" ] || [ "$_digest_for" != "${QUERY_STRING-}" ]; then
    _digest=$(printf '%s&' "$QUERY_STRING" | sed 's/\(^\|&\)tok=[^&]*//g' | md5sum)
    _digest=${_digest%% *} _digest_for=${QUERY_STRING-}
  fi
  printf '%s\n' "$_digest"
}

# finish STATUS SUMMARY: the RES element of the apply pages (0: applied, the
# page goes back at once) and, when applied, SUMMARY left in /ips/tmp/NAM
# for the next settings view to show. A refusal that names its field is
# left for the form too (the browser's session storage): back on the form,
# it stands beside the field.
finish() {
  if [ "$1" = 0 ]; then
    [ -z "$2" ] || write_with /ips/tmp/NAM printf '%s\n' "$2" 2>/dev/null
  else
    printf '<script type="text/javascript">try { var o = {}, s = document.querySelectorAll("span[data-field]"); for (var i = 0; i < s.length; i++) if (s[i].getAttribute("data-field")) o[s[i].getAttribute("data-field")] = s[i].textContent; sessionStorage.setItem("lsrefused", JSON.stringify({u: document.referrer, n: o})); } catch (e) {}</script>\n'
    printf '<input type=button class=button value="%s" onclick="history.back()">\n' "$(html "$(label _BACK Back)")"
  fi
  printf '<input type=hidden name=RES value=%s>\n' "$1"
}

# ---- What a setting does on this system -----------------------------------

# shaper_in_use_to VAR: VAR becomes the shaper the settings choose, as the
# apply command chooses it (hfsc, htb, cbq, or off): SHAPER when set; else
# QOS_HTB on gives htb, else QOS_HFSC on gives hfsc; both switched off gives
# off; neither set gives htb. The switches live in /ips/setup/.config.
shaper_in_use_to() {
  env_to _sh SHAPER || conf_get_to _sh /ips/setup/.config SHAPER
  case $_sh in
    hfsc | htb | cbq) ;;
    *) conf_get_to _sh_htb /ips/setup/.config QOS_HTB
       conf_get_to _sh_hfsc /ips/setup/.config QOS_HFSC
       if switch_on "$_sh_htb"; then _sh=htb
       elif switch_on "$_sh_hfsc"; then _sh=hfsc
       elif [ -n "$_sh_htb$_sh_hfsc" ]; then _sh=off
       else _sh=htb; fi ;;
  esac
  eval "$1=\$_sh"
}

# switch_on VALUE: a switch's value that is on (digits, not 0).
switch_on() { case $1 in '' | 0 | *[!0-9]*) return 1 ;; esac; }

# switch_shown_to VAR KEY: VAR becomes the value the page shows for the
# shaper switch KEY (QOS_HTB or QOS_HFSC): its stored mode when its shaper
# runs (1 when that is unset), else 0.
switch_shown_to() {
  shaper_in_use_to _ss
  _sv=0
  case $2:$_ss in
    QOS_HTB:htb | QOS_HFSC:hfsc)
      conf_get_to _sv /ips/setup/.config "$2"
      case $_sv in '' | 0 | *[!0-9]*) _sv=1 ;; esac ;;
  esac
  eval "$1=\$_sv"
}

# switch_shown KEY: switch_shown_to, printed.
switch_shown() {
  switch_shown_to _swv "$1"
  printf '%s\n' "$_swv"
}

# not_applied_to VAR KEY: VAR becomes why the setting KEY takes no effect on
# this system, in the page's language; empty when it does.
not_applied_to() {
  _na="" _nk="" _nx=""
  case $2 in
    IPS_DAYS) _nk=_NA_DAYS _na="Not used: the graphs keep a fixed history." ;;
    RSY_DAILY) _nk=_NA_UPDATE _na="Not used: updates come as Debian packages (apt)." ;;
    IPS_LAN2 | IPS_DHCP2) _nk=_NA_LAN2 _na="Not used: a second network and its DHCP server are set up in the system, not here." ;;
    PPP) _nk=_NA_PPP _na="Not used: the outside connection is set up in the system, not here." ;;
    KEEP_DEFAULTROUTE) _nk=_NA_ROUTE _na="Not used: this appliance does not change routes." ;;
    SQUID_HIT_TOS) _nk=_NA_TOS _na="Not used: cache hits are not marked; the shaping uses only the cache port." ;;
    IPS_INIT | QOS_INIT | QOS_RRD_INIT) _nk=_NA_START _na="Not used: at every start the service applies all stored settings, and the graphs are collected every minute." ;;
    BAND100) _nk=_NA_BAND100 _na="Not used: the graphs scale to the band in and out." ;;
    LOG_SCA | QNAMES | FQNAMES | SMA_RES) _nk=_NA_VIEW _na="Not used by these pages." ;;
    CONNTRACK_MAX | TCP_TOUT_EST)
      # Kernel settings: the site's service may not change them; shown when
      # the kernel holds another value than the setting.
      setting_to _nv "$2"
      case $2 in
        CONNTRACK_MAX) _nd=net.netfilter.nf_conntrack_max ;;
        *) _nd=net.netfilter.nf_conntrack_tcp_timeout_established ;;
      esac
      _nnow=""
      [ -r "/proc/sys/net/netfilter/${_nd#net.netfilter.}" ] && read -r _nnow < "/proc/sys/net/netfilter/${_nd#net.netfilter.}"
      case $_nv in '' | 0) ;; "$_nnow") ;; *)
        _nk=_NA_SYSCTL _na="Not applied: the site's service may not change kernel settings; set it in /etc/sysctl.d/ as"
        _nx=" $_nd=$_nv ($_nnow)" ;;
      esac ;;
    CONNLIMIT_IN | CONNLIMIT_OUT | LIMIT_IN | LIMIT_OUT | LIMIU_IN | LIMIU_OUT)
      setting_to _nv TOTAL_LIMITS
      case $_nv in '' | 0 | *[!0-9]*) _nk=_NA_TOTAL _na="Not applied while \"Limits for every host\" is off." ;; esac ;;
    QOS_HTB | QOS_HFSC)
      env_to _nv SHAPER || conf_get_to _nv /ips/setup/.config SHAPER
      case $_nv in hfsc | htb | cbq) _nk=_NA_SHAPER _na="Not used: the setting SHAPER of /ips/setup/.config chooses the shaper:" _nx=" $_nv" ;; esac ;;
  esac
  [ -z "$_nk" ] || label_to _na "$_nk" "$_na"
  [ -z "$_nk" ] || _na="$_na$_nx"
  eval "$1=\$_na"
}

# not_applied_row KEY: the reason of not_applied_to beside a field, in red;
# nothing for a setting that takes effect.
not_applied_row() {
  not_applied_to _nar "$1"
  [ -z "$_nar" ] && return 0
  html_to _nar "$_nar"
  printf '<br><small class=red>%s</small>' "$_nar"
}

# The request's fields are decoded once, here, for every lookup after.
[ -z "${QUERY_STRING:-}" ] || qs_load

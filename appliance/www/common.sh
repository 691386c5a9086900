# Sourced by the sample scripts of the web root (never run on its own).
# Arguments and request fields are only ever used quoted, checked against
# the characters they may hold, and written into the page escaped.

. ./show.sh   # esc: HTML escaping of standard input

# is_key WORD: a settings or label key (letters, digits, underscores).
is_key() {
  case $1 in '' | *[!A-Za-z0-9_]*) return 1 ;; esac
}

# is_object WORD: a host address or number (digits and dots only).
is_object() {
  case $1 in '' | *[!0-9.]*) return 1 ;; esac
}

# is_number WORD: digits only.
is_number() {
  case $1 in '' | *[!0-9]*) return 1 ;; esac
}

# html TEXT: TEXT escaped for the page, without a line feed.
html() {
  printf '%s' "$1" | esc
}

# setting KEY: the value the page loaded from the web root's settings, or
# else the appliance's own /ips/setup/.config or .version ("export KEY=value"
# lines).
setting() {
  is_key "$1" || return 0
  if printenv "$1" 2>/dev/null; then return 0; fi
  for f in /ips/setup/.config /ips/setup/.version; do
    [ -r "$f" ] && sed -n "s/^export $1=\"\{0,1\}\([^\"]*\)\"\{0,1\}\$/\1/p" "$f"
  done | tail -n 1
}

# label KEY DEFAULT: a label the page loaded, or DEFAULT.
label() {
  is_key "$1" && printenv "$1" 2>/dev/null || printf '%s\n' "$2"
}

# field NAME: a request field of QUERY_STRING, with every character that is
# not a letter, a digit, a dot, a dash or an underscore dropped.
field() {
  printf '%s\n' "$QUERY_STRING" | tr '&' '\n' | sed -n "s/^$1=//p" | head -n 1 |
    tr -cd 'A-Za-z0-9._-'
}

# load_labels CODE: exports the labels of page code CODE (and those tagged
# "*") from the label file of the request's language, for the pages of the
# web root that no page frame loads.
load_labels() {
  lng=$(field lang | cut -c1-2)
  case $lng in '' | *[!a-z]*) lng=en ;; esac
  [ -r "./$lng/env" ] || lng=en
  [ -r "./$lng/env" ] || return 0
  while IFS= read -r line; do
    tag=${line%%[ 	]*}
    case $tag in "$1"* | '*') ;; *) continue ;; esac
    rest=${line#"$tag"}
    rest=${rest#"${rest%%[! 	]*}"}
    key=${rest%%=*}
    is_key "$key" && export "$key=${rest#*=}"
  done < "./$lng/env"
}

# host_name N: the display name of host N ("" when it has none).
host_name() {
  is_number "$1" && [ -r "/ips/nam/$1" ] && head -n 1 "/ips/nam/$1" | tr -d '\r'
}

# host_limit N DIR: the first word of the host's limit line in /ips/DIR/N
# (kilobytes per second), or the whole band of the direction.
host_limit() {
  lim=""
  is_number "$1" && [ -r "/ips/$2/$1" ] && lim=$(head -n 1 "/ips/$2/$1" | cut -d' ' -f1)
  case $lim in '' | *[!0-9]*)
    if [ "$2" = qos.in ]; then lim=$(setting QOS_BAND_IN); else lim=$(setting QOS_BAND_OUT); fi ;;
  esac
  is_number "$lim" || lim=0
  printf '%s\n' "$lim"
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
    printf '<td align=center><b>%s</b></td>' "$(html "$(label "${k%% *}" "${k#* }")")"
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
  printf '<input type=submit class=button value="%s">' "$(html "$(label _SAVE Save)")"
}

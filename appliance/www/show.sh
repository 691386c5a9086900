# shellcheck shell=sh
# Sourced by the sample scripts: prints what the page handed over, the
# script's name and arguments, then the request, the settings and the labels
# found in its environment, one NAME=value line each, escaped for HTML.
args="$*"  # the script's own arguments (this file is sourced)
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
show() {
  printf '%s\n' "script $0 $args" | esc
  env | LC_ALL=C sort |
    grep -E '^(REQUEST_METHOD|QUERY_STRING|QUERY_STRING2|CONTENT_TYPE|CONTENT_LENGTH|charset|lang|QVERSION|_[A-Z0-9_]+)=' |
    esc
}

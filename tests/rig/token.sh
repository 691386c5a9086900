# shellcheck shell=sh
# Sourced by the tests that post to the apply scripts themselves (never run
# on its own): the token a page of the site would have issued for the form,
# made by the pages' own helper, in the web root that is the current
# directory.

# issue_token KIND: a token issued for a form of KIND (settings, setup,
# profile), printed.
issue_token() {
  # shellcheck disable=SC2154  # token_issue_to assigns it through eval
  (. ./common.sh >/dev/null 2>&1 && token_issue_to _it "$1" && printf '%s' "$_it")
}

# token_kind_of SCRIPT: the kind of form whose save SCRIPT takes.
token_kind_of() {
  case $1 in
    *setupall/x.sh) echo settings ;;
    *web-profile-apply.sh) echo profile ;;
    *) echo setup ;;
  esac
}

# with_token SCRIPT QUERY: QUERY as the form of SCRIPT's page sends it, with
# a token issued for it; a QUERY that names its own tok (even an empty one)
# is left as it is.
with_token() {
  case "&$2" in *'&tok='*) printf '%s' "$2"; return ;; esac
  printf '%s%stok=%s' "$2" "${2:+&}" "$(issue_token "$(token_kind_of "$1")")"
}

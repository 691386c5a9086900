#!/bin/sh
# shellcheck disable=SC2154  # the variables it reads are set by the helpers it sources
# Settings page, apply: every setting the form sent is checked for its kind.
# When all are sound the changed ones are saved and what reads them is
# applied again; one refused value saves nothing.
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh

# kind KEY: what a setting of the settings page may hold (nothing for a key
# that cannot be changed here), by the rules the apply service checks too.
kind() {
  setting_kind "$1"
  printf '%s\n' "$kind"
}

# required KEY: a setting the shaping cannot do without, never emptied.
required() {
  case $1 in SUBNET | SMASK | ADR | OURDEV | ANYDEV | QOS_BAND_IN | QOS_BAND_OUT) ;; *) return 1 ;; esac
}

# steps KEY: what must be applied again when KEY changed.
steps() {
  case $1 in
    ANYDEV) echo shape filter forward firewall ;;
    ANYIP) echo shape forward ;;
    QOS_BRIDGE) echo shape filter ;;
    STR_ALG) echo filter ;;
    SUBNET | SMASK | ADR | OURDEV | LANDEV | QOS_BAND_IN | QOS_BAND_OUT | \
      IMQ | QOS3 | QOS_HTB | QOS_HFSC | QOS_DEFAULT_CLASS | QOS_MARK_COMPAT | QOS_SHARED_BAND | \
      QOS_IFB | QOS_DEFAULT_RATE_IN | QOS_DEFAULT_CEIL_IN | QOS_DEFAULT_RATE_OUT | \
      QOS_DEFAULT_CEIL_OUT) echo shape ;;
    BLACK_IP | ADMIN_IP1 | LAN_SYN_FLO | WAN_SYN_FLO | LAN_PIN_DEA | WAN_PIN_DEA | LAN_LIM_UDP | \
      WAN_LIM_UDP | TOTAL_LIMITS | CONNLIMIT_IN | CONNLIMIT_OUT | LIMIT_IN | LIMIT_OUT | LIMIU_IN | \
      LIMIU_OUT | QOS_MAX_IN | QOS_MAX_OUT | QOS_LOG | CONNTRACK_MAX | TCP_TOUT_EST) echo firewall ;;
  esac
}

# value KEY: the field of KEY, its blanks and line feeds made single blanks.
value() {
  v=$(qs_field "$1" | tr -s ' \t\n' '   ')
  v=${v# }
  printf '%s\n' "${v% }"
}

# stored KEY VALUE: the settings files already give KEY the VALUE: the web
# root's .config where it names KEY (the pages read that one first), and
# /ips/setup/.config where it names KEY or the web root's does not.
stored() {
  # The shaper switches show which shaper runs: unchanged when the field
  # says what they show.
  case $1 in QOS_HTB | QOS_HFSC) [ "$(switch_shown "$1")" = "$2" ]; return ;; esac
  if conf_has ./.config "$1"; then
    [ "$(conf_get ./.config "$1")" = "$2" ] || return 1
    ! conf_has /ips/setup/.config "$1" && return 0
  fi
  conf_has /ips/setup/.config "$1" && [ "$(conf_get /ips/setup/.config "$1")" = "$2" ]
}

# sound KEY VALUE: a value of the right form that the kernel would still
# refuse is refused here, under the field's label ($what): a band of 0
# gives the shaping trees a rate of 0.
sound() {
  case $1 in QOS_BAND_IN | QOS_BAND_OUT) ;; *) return 0 ;; esac
  [ "$2" -ge 1 ] 2>/dev/null && return 0
  refuse "$what" "must be at least 1 kB/s (the kernel refuses a rate of 0)" "$1"
}

refused=""
names=$(qs_names)
# First every value is checked; nothing is saved unless all pass.
while IFS= read -r key; do
  is_key "$key" || continue
  case $key in [a-z]*) continue ;; esac  # lang and the page's own fields
  k=$(kind "$key")
  setting_label_to what "$key"
  if [ -z "$k" ]; then refuse "$what" "not a setting of this page" "$key"; continue; fi
  v=$(value "$key")
  # An empty field leaves an unset setting unset, and empties a set one.
  if [ -z "$v" ]; then
    [ -z "$(conf_get /ips/setup/.config "$key")" ] || ! required "$key" || refuse "$what" "may not be empty" "$key"
    continue
  fi
  if check_kind "$k" "$v"; then sound "$key" "$v"; else refuse "$what" "$why" "$key"; fi
done <<END
$names
END

[ -z "$refused" ] || { nothing_saved; exit 0; }
# From here the save is staged: proved before anything is stored (with the
# token the settings page issued for its form).
# shellcheck disable=SC2034  # read by stage_on in common.sh
token_kind=settings
stage_on

changed="" todo=""
set --
while IFS= read -r key; do
  is_key "$key" && [ -n "$(kind "$key")" ] || continue
  value=$(value "$key")
  stored "$key" "$value" && continue
  # Unset reads as empty, and as 0 where a mode is chosen (the shaper
  # switches: as they show).
  if [ -z "$(conf_get /ips/setup/.config "$key")" ] && [ "${key#QOS_H}" = "$key" ]; then
    case $value:$(kind "$key") in :* | 0:mode:*) continue ;; esac
  fi
  set -- "$@" "$key" "$value"
  changed="$changed $key"
  setting_label_to what "$key"
  if [ -z "$value" ]; then
    say_to line _MSG_CLEARED '%s cleared' "$what"
  else
    setting_value_to shown "$key" "$value"
    say_to line _MSG_SET '%s set to %s' "$what" "$shown"
  fi
  say "$line"
  todo="$todo $(steps "$key")"
done <<END
$names
END
# All changed settings go into the file in one rename.
if [ $# -gt 0 ] && ! put_settings "$@"; then
  refuse "$(label _MSG_SETTINGS 'The settings')" "the settings file could not be written"
  finish 1
  exit 0
fi
conclude "$changed" "$todo"

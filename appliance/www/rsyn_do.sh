#!/bin/sh
# Software update: the appliance's software comes as a system package, so
# the page names the release in use and how a newer one is installed; it
# fetches nothing and changes nothing itself.
# shellcheck source-path=SCRIPTDIR
. ./common.sh
version=$(setting QVERSION)
[ -n "$version" ] || version=$(label _UNKNOWN unknown)
printf '%s <b>%s</b><br>\n' "$(html "$(label _RELEASE 'Release in use:')")" "$(html "$version")"
printf '%s<br>\n' "$(html "$(label _HOW_UPDATE 'A newer release is installed as the system package lanshaper, with the system'"'"'s package tool.')")"

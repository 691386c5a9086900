#!/bin/sh
# One setting of the settings page: setup2.sh KEY LABEL [LAST [DEFAULT]]: a choice of numbered modes
# (setupall/rows.sh has the row and says more).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
# shellcheck source-path=SCRIPTDIR
. ./setupall/rows.sh
mode_row "$@"

#!/bin/sh
# One setting of the settings page, an on/off choice with a line saying
# what it does: setup4.sh KEY LABEL-KEY LABEL DESCRIPTION-KEY DESCRIPTION
# (setupall/rows.sh has the row and says more).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
# shellcheck source-path=SCRIPTDIR
. ./setupall/rows.sh
switch_row "$@"

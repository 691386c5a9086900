#!/bin/sh
# One setting of the settings page: setup1.sh KEY LABEL [SIZE [NUMBER]]: a text field
# (setupall/rows.sh has the row and says more).
# shellcheck source-path=SCRIPTDIR/..
. ./common.sh
# shellcheck source-path=SCRIPTDIR
. ./setupall/rows.sh
text_row "$@"

#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The last day of the whole traffic, each direction against its band.
. ./graph.sh
totals_view d
nav

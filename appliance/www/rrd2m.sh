#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The last hour of the whole traffic, each direction against its band.
. ./graph.sh
totals_view h
nav

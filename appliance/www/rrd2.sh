#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The day graph of the request's object X, or of the totals without X.
. ./graph.sh
object_view d
nav

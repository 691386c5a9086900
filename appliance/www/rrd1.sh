#!/bin/sh
# shellcheck source-path=SCRIPTDIR
# The live graph (the host list bar's small graph, reloaded every minute):
# the last hour of the request's object X, or of the totals without X.
. ./graph.sh
object_view h
nav

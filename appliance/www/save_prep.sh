#!/bin/sh
# The saved profiles, as options of the profile saving form.
# shellcheck source-path=SCRIPTDIR
. ./profiles.sh
profile_options

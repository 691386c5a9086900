#!/bin/sh
# The saved profiles, as options of the profile loading form.
. ./profiles.sh
profile_options

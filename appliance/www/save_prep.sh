#!/bin/sh
# The saved profiles, as options of the profile saving form.
. ./profiles.sh
profile_options

#!/usr/bin/env bash
# Runs a Windows program under the test tree's private Wine prefix with no
# display, bounded in time. Usage: wine_run.sh <prefix> <program.exe> [args...]
set -u
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
exec timeout 180 wine "$@"

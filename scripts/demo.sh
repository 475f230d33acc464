#!/usr/bin/env bash
# Sets up, builds, converts the project's demo ROM into a Windows executable
# and starts the result under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
"$root/build/bin/recomp-velmora" "$root/build/linux/roms/demo.gba" -o "$root/out/demo.exe"

export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
status=0
(unset DISPLAY; timeout 300 wine "$root/out/demo.exe") || status=$?
wineserver -k 2>/dev/null || true
echo "demo: $root/out/demo.exe ran under Wine and exited with status $status"
exit $status

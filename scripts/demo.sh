#!/usr/bin/env bash
# Sets up, builds, converts the project's demo ROM into a Windows executable,
# runs it headless under Wine and leaves its picture and sound in out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
out=$root/out
mkdir -p "$out"
cd "$out"
"$root/build/bin/recomp-velmora" "$root/build/linux/roms/demo.gba" -o "$out/demo.exe"

export WINEPREFIX="$root/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
status=0
(unset DISPLAY; timeout 300 wine "$out/demo.exe" --headless-frames 600 --dump-ppm demo.ppm --dump-wav demo.wav) ||
  status=$?
wineserver -k 2>/dev/null || true
[ $status -eq 0 ] || { echo "demo: the converted game exited with status $status" >&2; exit $status; }
convert demo.ppm demo.png
echo "demo: $out/demo.exe ran 600 frames under Wine; picture $out/demo.png, sound $out/demo.wav"

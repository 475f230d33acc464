#!/usr/bin/env bash
# Converts the demo and measures the frame pacing over 600 frames: natively,
# or with --wine the Windows build under Wine (in a private prefix made on
# first use), where the interactive loop's timer and sleep behaviour applies.
# Usage: bench/pacing/pacing_bench.sh [--wine] [frames]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=0
if [ "${1:-}" = "--wine" ]; then wine=1; shift; fi
frames=${1:-600}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$root/build/bin/recomp-velmora" "$root/build/linux/roms/demo.gba" -o "$scratch/demo.exe" > /dev/null
if [ $wine -eq 0 ]; then
  exec "$root/build/linux/bench/pacing/pacing_bench" "$scratch/demo.exe" "$frames"
fi
export WINEPREFIX=$root/build/wineprefix-bench WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || wineboot -i > /dev/null 2>&1
cp "$root/build/windows/bench/pacing/pacing_bench.exe" "$scratch/"
cd "$scratch" && wine pacing_bench.exe demo.exe "$frames"

#!/usr/bin/env bash
# Converts the demo and measures the frame pacing over 600 frames.
# Usage: bench/pacing/pacing_bench.sh [build-dir] [frames]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
frames=${2:-600}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin=$(sed -n 's/^VELMORA_BIN_DIR:PATH=//p' "$build/CMakeCache.txt")
"$bin/recomp-velmora" "$build/roms/demo.gba" -o "$scratch/demo.exe" > /dev/null
"$build/bench/pacing/pacing_bench" "$scratch/demo.exe" "$frames"

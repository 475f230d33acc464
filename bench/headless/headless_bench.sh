#!/usr/bin/env bash
# Headless speed: each ROM runs 3600 frames with translation on and off on the
# native runtime (one core); prints frames per second and the ratio.
# Usage: bench/headless/headless_bench.sh [build-dir] [frames]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/linux}
frames=${2:-3600}
bin=$root/build/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fps() { sed -n 's/.*frames in [0-9.]* ms (\([0-9.]*\) FPS).*/\1/p' "$1"; }

printf '%-14s %12s %12s %7s\n' ROM "recomp FPS" "interp FPS" ratio
for rom in "$build"/roms/*.gba; do
  name=$(basename "$rom" .gba)
  "$bin/recomp-velmora" "$rom" -o "$scratch/$name.exe" > /dev/null
  (cd "$scratch" && taskset -c 0 "$bin/velmora-runtime" --bundle "$name.exe" --headless-frames "$frames" > "$name.on")
  (cd "$scratch" && taskset -c 0 "$bin/velmora-runtime" --bundle "$name.exe" --headless-frames "$frames" --no-recomp > "$name.off")
  on=$(fps "$scratch/$name.on")
  off=$(fps "$scratch/$name.off")
  ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%-14s %12s %12s %7s\n' "$name" "$on" "$off" "$ratio"
done

#!/usr/bin/env bash
# Size, memory and start-up of converted executables over every guest ROM we
# have: the ROMs built from tests/roms, the conformance ROMs and the homebrew
# games under /work/shared (skipped with a message where absent).
# Per ROM it prints the ROM's size, the bundle's size and its ratio to the ROM,
# the peak resident memory of a 600-frame headless run and the time to the
# first frame (a one-frame headless run, the best of three). A final line
# gives the start-up of a 4 MiB ROM (the largest one padded to 4 MiB).
# Usage: bench/size/size_bench.sh [bin-dir] [roms-dir] [frames]
#   bin-dir  holds recomp-velmora (default build/bin); pass another tree's
#            bin folder for side-by-side figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin}
roms=${2:-$root/build/linux/roms}
frames=${3:-600}
shared=${VLM_SHARED_DIR:-/work/shared}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

list=()
for f in "$roms"/*.gba; do [ -e "$f" ] && list+=("$f"); done
for dir in "$shared/conformance" "$shared/games"; do
  if [ -d "$dir" ]; then
    while IFS= read -r f; do list+=("$f"); done < <(find "$dir" -name '*.gba' | sort)
  else
    echo "# $dir is absent: its ROMs are skipped" >&2
  fi
done

# The bundle's length from the trailer at the end of the executable.
bundle_length() {
  tail -c 24 "$1" | od -An -t u8 -j 8 -N 8 | tr -d ' '
}

# Milliseconds of the fastest of three one-frame runs.
first_frame_ms() {
  local best=999999 t0 t1 ms
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$1" --headless-frames 1 > /dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}

printf '%-28s %10s %11s %7s %9s %8s\n' rom rom_bytes bundle_bytes ratio peak_MiB start_ms
total_rom=0; total_bundle=0; worst_ratio=0; worst_peak=0
for rom in "${list[@]}"; do
  name=$(basename "$rom" .gba)
  exe="$scratch/$name"
  "$bin/recomp-velmora" "$rom" --target linux -o "$exe" > /dev/null
  rs=$(stat -c %s "$rom")
  bs=$(bundle_length "$exe")
  peak_kb=$( ( /usr/bin/time -f '%M' "$exe" --headless-frames "$frames" > /dev/null ) 2>&1 | tail -1)
  start=$(first_frame_ms "$exe")
  ratio=$(awk -v b="$bs" -v r="$rs" 'BEGIN { printf "%.2f", b / r }')
  peak=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  printf '%-28s %10d %11d %7s %9s %8d\n' "$name" "$rs" "$bs" "$ratio" "$peak" "$start"
  total_rom=$((total_rom + rs)); total_bundle=$((total_bundle + bs))
  worst_ratio=$(awk -v a="$worst_ratio" -v b="$ratio" 'BEGIN { print (b > a) ? b : a }')
  worst_peak=$(awk -v a="$worst_peak" -v b="$peak" 'BEGIN { print (b > a) ? b : a }')
  rm -f "$exe"
done
echo "# all: rom $total_rom bytes, bundles $total_bundle bytes; worst ratio $worst_ratio; worst peak $worst_peak MiB"

# Start-up of a 4 MiB ROM: the largest one padded with zero bytes.
big=$(ls -S "${list[@]}" | head -1)
cp "$big" "$scratch/big4m.gba"
truncate -s 4M "$scratch/big4m.gba"
"$bin/recomp-velmora" "$scratch/big4m.gba" --target linux -o "$scratch/big4m" > /dev/null
echo "# 4 MiB ROM ($(basename "$big") padded): bundle $(bundle_length "$scratch/big4m") bytes, first frame $(first_frame_ms "$scratch/big4m") ms"

#!/usr/bin/env bash
# Converts each ROM given and compares it frame by frame with libmgba under
# each key schedule, one "[Compare]" line per ROM and schedule on standard
# output; the pictures of each first difference go under OUT/<rom>/<n>/.
#   bench/compare/compare_all.sh OUT rom.gba...
# CONVERTER and COMPARE name the programs (default: this tree's build/bin and
# build/linux/bench/compare); FRAMES the frames per run (default 3600).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
converter="${CONVERTER:-$root/build/bin/recomp-velmora}"
compare="${COMPARE:-$root/build/linux/bench/compare/velmora-compare}"
frames="${FRAMES:-3600}"
if [ $# -lt 2 ]; then
  echo "usage: $0 OUT rom.gba..." >&2
  exit 2
fi
out="$1"
shift
mkdir -p "$out"
# No keys, and a walk through a typical title screen and menu.
schedules=("-" "START@90-95,A@150-155,START@240-245,A@330-335,RIGHT@400-430,A@500-505,DOWN@600-620,A@700-705,B@800-805")
count=0
for rom in "$@"; do
  count=$((count + 1))
  name="$(basename "$rom" .gba)"
  dir="$out/$name"
  mkdir -p "$dir"
  echo "[$count/$#] $name" >&2
  if ! "$converter" "$rom" --target linux -o "$dir/$name" >"$dir/convert.log" 2>&1; then
    echo "[Compare] $name | not converted (see $dir/convert.log)"
    continue
  fi
  n=0
  for schedule in "${schedules[@]}"; do
    n=$((n + 1))
    args=(--frames "$frames" --out "$dir/$n")
    [ "$schedule" != "-" ] && args+=(--press "$schedule")
    "$compare" "$dir/$name" "${args[@]}" || echo "[Compare] $name | schedule $n failed"
  done
done

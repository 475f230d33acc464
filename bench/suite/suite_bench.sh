#!/usr/bin/env bash
# The hardware test suite (../shared/conformance/mgba-suite/suite.gba): every
# group on our runtime translated and interpreted, and in libmgba, as one
# table; --failures also lists each run's failing subtests.
#   bash bench/suite/suite_bench.sh [--failures] [--rom path/suite.gba]
# (VELMORA_SUITE_ROM also names the ROM.)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rom="${VELMORA_SUITE_ROM:-$root/../shared/conformance/mgba-suite/suite.gba}"
failures=()
while [ $# -gt 0 ]; do
  case "$1" in
    --failures) failures=(--failures); shift ;;
    --rom) rom="$2"; shift 2 ;;
    *) echo "usage: $0 [--failures] [--rom suite.gba]" >&2; exit 2 ;;
  esac
done
if [ ! -f "$rom" ]; then
  echo "SKIP: no suite ROM at $rom"
  exit 0
fi
bin="$root/build/linux/bench/suite"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/build/bin/recomp-velmora" "$rom" -o "$work/suite.exe" --target linux > "$work/convert.log"
"$bin/suite_runner" "$work/suite.exe" "${failures[@]}" > "$work/ours.txt" || true
"$bin/suite_runner" "$work/suite.exe" --no-recomp "${failures[@]}" > "$work/interp.txt" || true
if [ -x "$bin/suite_peer" ]; then
  "$bin/suite_peer" "$rom" "${failures[@]}" > "$work/peer.txt" || true
else
  echo "(libmgba-dev not installed: no peer column)" > "$work/peer.txt"
fi
# Group lines have the count in columns 20-29; subtest lines are indented.
counts() { grep -v '^ ' "$1" | cut -c20-29; }
paste -d' ' <(grep -v '^ ' "$work/ours.txt" | cut -c1-18) <(counts "$work/ours.txt") <(counts "$work/interp.txt") \
  <(counts "$work/peer.txt")
if [ ${#failures[@]} -gt 0 ]; then
  for run in ours interp peer; do
    echo
    echo "== failing subtests: $run"
    cat "$work/$run.txt"
  done
fi

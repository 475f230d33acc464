#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out=$root/build/fuzz
mkdir -p "$out"
cxx="clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root"

build() {
  local name=$1; shift
  echo "fuzz: building $name"
  $cxx -o "$out/$name" "$@"
}

# Each target lists its source files (globs relative to the repository) in
# tests/fuzz/<target>.sources.
targets=()
for list in "$root"/tests/fuzz/*.sources; do
  name=$(basename "$list" .sources)
  sources=()
  while read -r pattern; do
    [ -n "$pattern" ] && sources+=($root/$pattern)
  done < "$list"
  build "$name" "${sources[@]}"
  targets+=("$name")
done

status=0
for target in "${targets[@]}"; do
  corpus=$out/corpus_$target
  mkdir -p "$corpus"
  echo "fuzz: running $target for ${seconds}s"
  # Crash files land in the scratch folder, never in the source tree.
  (cd "$out" && "./$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 "$corpus" > "$out/$target.log" 2>&1) || status=1
  grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY' "$out/$target.log" || true
done
[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: findings, see $out/*.log"
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets through the fuzz preset (clang-14 with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each for a bounded
# time, several at once. Exits 1 when any target reports a finding.
# Usage: scripts/fuzz.sh [seconds per target, default 15] [target...]
#   JOBS: targets run at the same time (default: the number of cores)
#   IMGUI_DIR: where Dear ImGui is, as for scripts/build.sh
# Corpora are kept in build/fuzz/corpus/<target>; logs and crash files are
# written to build/fuzz/runs/<target>/, never into the source tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-15}
shift || true
jobs=${JOBS:-$(nproc)}
cd "$root"

mkdir -p "$root/build"
extra=()
[ -n "${IMGUI_DIR:-}" ] && extra+=("-DIMGUI_DIR=$IMGUI_DIR")
cmake --preset fuzz "${extra[@]}" > "$root/build/configure-fuzz.log" 2>&1 || { cat "$root/build/configure-fuzz.log"; exit 1; }
cmake --build --preset fuzz -j "$jobs"
out=$root/build/fuzz

# One line per target: its name and its program.
names=() programs=()
while read -r name program; do
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    names+=("$name") programs+=("$program")
  fi
done < "$out/fuzz_targets.txt"
[ ${#names[@]} -gt 0 ] || { echo "fuzz: no such target: $*" >&2; exit 1; }

run_target() {
  local name=$1 program=$2
  local run=$out/runs/$name corpus=$out/corpus/$name
  local dict=$root/tests/fuzz/$name.dict
  rm -rf "$run"
  mkdir -p "$run" "$corpus"
  local args=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  [ -f "$dict" ] && args+=(-dict="$dict")
  if (cd "$run" && "$program" "${args[@]}" "$corpus" > "$run/log.txt" 2>&1); then
    echo "fuzz: $name: no findings ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$run/log.txt" | grep -o '[0-9]*$') runs)"
  else
    touch "$run/finding"
    echo "fuzz: $name: FINDING, see $run/log.txt"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$run/log.txt" | head -5 || true
  fi
}

echo "fuzz: running ${#names[@]} targets for ${seconds}s each, $jobs at a time"
for i in "${!names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "${names[$i]}" "${programs[$i]}" &
done
wait
status=0
for name in "${names[@]}"; do
  [ ! -e "$out/runs/$name/finding" ] || status=1
done
[ $status -eq 0 ] && echo "fuzz: no findings" || echo "fuzz: findings, see $out/runs/*/log.txt"
exit $status

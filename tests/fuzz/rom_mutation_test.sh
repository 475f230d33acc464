#!/usr/bin/env bash
# Mutated games: ROMs (the games in /work/shared/games when present, and our
# own guest ROMs) with random bytes of their code changed (rom_mutate), each
# converted and run headless for a number of frames. The console has no
# fault, so the runtime must finish every run: exit status 0 with its report
# of all the frames; a host signal is a crash, a run over its time limit a
# hang. The converter must never crash either.
# Usage: rom_mutation_test.sh <bin-dir> <rom_mutate> <scratch> <runs> <rom>... [--wine <prefix>]
#   SEED: the first run's seed (default 1); JOBS: runs at once (default 2);
#   FRAMES: frames per run (default 120); LIMIT: seconds per run (default 60).
set -u
bin=$1 mutate=$2 scratch=$3 runs=$4
shift 4
roms=() wine_prefix=""
while [ $# -gt 0 ]; do
  case $1 in
    --wine) wine_prefix=$2; shift 2 ;;
    *) [ -f "$1" ] && roms+=("$1"); shift ;;
  esac
done
games=/work/shared/games
if [ -d "$games" ]; then
  for g in "$games"/*.gba; do roms+=("$g"); done
else
  echo "note: $games not found: mutating our own ROMs only"
fi
[ ${#roms[@]} -gt 0 ] || { echo "SKIP: no ROM to mutate"; exit 77; }
seed=${SEED:-1} jobs=${JOBS:-2} frames=${FRAMES:-120} limit=${LIMIT:-60}

if [ -n "$wine_prefix" ]; then
  command -v wine > /dev/null || { echo "SKIP: wine not found"; exit 77; }
  export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
fi
rm -rf "$scratch" && mkdir -p "$scratch" || exit 1

# One run: its outcome (ok, crash, hang, convert-crash, convert-failed,
# short) in $scratch/<n>/outcome, the details beside it.
run_one() {
  local n=$1 rom=${roms[$(( $1 % ${#roms[@]} ))]}
  local dir=$scratch/$n
  mkdir -p "$dir"
  local s=$((seed + n))
  "$mutate" "$rom" "$dir/game.gba" "$s" > "$dir/mutation.txt" || { echo convert-failed > "$dir/outcome"; return; }
  local exe=$dir/game target=(--target linux) program
  if [ -n "$wine_prefix" ]; then exe=$dir/game.exe target=(); fi
  timeout "$limit" "$bin/recomp-velmora" "$dir/game.gba" "${target[@]}" -o "$exe" > "$dir/convert.txt" 2>&1
  local status=$?
  if [ $status -ne 0 ]; then
    if [ $status -ge 124 ]; then echo convert-crash > "$dir/outcome"; else echo convert-failed > "$dir/outcome"; fi
    return
  fi
  if [ -n "$wine_prefix" ]; then program=(wine "$exe"); else program=("$exe"); fi
  timeout -k 5 "$limit" "${program[@]}" --headless-frames "$frames" > "$dir/run.txt" 2>&1
  status=$?
  if [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo hang > "$dir/outcome"
  elif [ $status -ne 0 ]; then
    echo "crash $status" > "$dir/outcome"
  elif ! grep -q "\[Headless\] ROM: .*| $frames frames in" "$dir/run.txt"; then
    echo short > "$dir/outcome"
  else
    echo ok > "$dir/outcome"
    rm -f "$exe" "$dir/game.gba"  # keep only what a failure needs
  fi
}

start=$(date +%s)
for ((n = 0; n < runs; n++)); do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$n" &
  if [ $((n % 100)) -eq 99 ]; then echo "rom mutation: $((n + 1)) of $runs started"; fi
done
wait
[ -n "$wine_prefix" ] && wineserver -k 2> /dev/null

count() { grep -l "^$1" "$scratch"/*/outcome 2> /dev/null | wc -l; }
ok=$(count ok) crash=$(count crash) hang=$(count hang) short=$(count short)
convert_crash=$(count convert-crash) convert_failed=$(count convert-failed)
echo "rom mutation: $runs runs of ${#roms[@]} ROMs, $frames frames each, $(($(date +%s) - start)) s:" \
     "$ok completed, $crash host crashes, $hang hangs, $short ended early," \
     "$convert_crash converter crashes, $convert_failed refused by the converter"
bad=0
for f in "$scratch"/*/outcome; do
  case $(cat "$f") in
    ok) ;;
    *) bad=1; d=$(dirname "$f"); echo "FAIL: run $(basename "$d"): $(cat "$f") ($(cat "$d/mutation.txt")), see $d" ;;
  esac
done
exit $bad

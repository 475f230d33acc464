#!/usr/bin/env bash
# Headless speed of our runtime against the libmgba peer (bench/peer) on the
# same ROMs in one run. Each ROM is converted, then runs of our runtime
# (translated), our runtime with --no-recomp (interpreted) and the peer take
# turns on one core; the table shows the median frames per second of each,
# their ratios, the interpreter's share of the guest instructions after the
# first second, and the peak memory of the translated runtime. Then the
# translator's own speed on each ROM (bench/translation/translate_speed), the
# drawing cost per line of each kind of scene (the scene_* guest ROMs, ours
# and the peer's) and the 16 MiB conversion benchmark (bench/converter).
# README.md ("Benchmarks") explains each column.
#
# Usage: bench/speed/speed_bench.sh [--frames N] [--runs N] [--roms a,b,...] [--core N] [--build DIR] [--no-scenes]
#   --frames  frames per run (default 3600)
#   --runs    runs of each kind per ROM, the median is shown (default 3)
#   --roms    comma-separated names (default: demo,bench_cpu,arm,thumb,mode7,tilemap_scene,iwram_decoder
#             and the games of ../shared/games); a name is a game of ../shared/games, a guest ROM
#             of the build (build/linux/roms/<name>.gba) or a ROM of ../shared/conformance
#             (arm and thumb are those of gba-tests); "all" adds every guest and conformance ROM
#   --core    the processor every run is pinned to (default 0)
#   --build   the linux build tree (default build/linux)
#   --no-scenes  leave out the drawing cost per scene
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
frames=3600
runs=3
core=0
build=$root/build/linux
shared=${VELMORA_SHARED:-$root/../shared}
conformance=${VELMORA_CONFORMANCE:-$shared/conformance/gba-tests}
games=${VELMORA_GAMES:-$shared/games}
game_names=AASExample,AASDemo,Galaxulon,SpaceRocks,basketball,battlecity,chiken3d,gba3d,gvsave
roms=demo,bench_cpu,arm,thumb,mode7,tilemap_scene,iwram_decoder,$game_names
scenes=1
scene_kinds=(text affine bitmap objects blend windows)
first_second=60  # frames
lines_per_frame=160

usage() { sed -n '/^# Usage/,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit "${1:-0}"; }
positive() { [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "speed_bench: $1 needs a positive number, not '$2'" >&2; exit 2; }; }
while [ $# -gt 0 ]; do
  case $1 in
    --frames) positive "$1" "${2-}"; frames=$2; shift 2 ;;
    --runs) positive "$1" "${2-}"; runs=$2; shift 2 ;;
    --roms) [ -n "${2-}" ] || usage 2; roms=$2; shift 2 ;;
    --core) [[ ${2-} =~ ^[0-9]+$ ]] || usage 2; core=$2; shift 2 ;;
    --build) [ -d "${2-}" ] || { echo "speed_bench: no build tree '${2-}'" >&2; exit 2; }; build=$(cd "$2" && pwd); shift 2 ;;
    --no-scenes) scenes=; shift ;;
    -h|--help) usage ;;
    *) echo "speed_bench: unknown option '$1'" >&2; usage 2 ;;
  esac
done
[ "$frames" -gt "$first_second" ] || { echo "speed_bench: --frames must exceed $first_second (the first second)" >&2; exit 2; }

bin=$root/build/bin
converter=$bin/recomp-velmora
runtime=$bin/velmora-runtime
peer=$build/bench/peer/velmora-peer
convert_bench=$build/bench/converter/convert_bench
translate_speed=$build/bench/translation/translate_speed
for tool in "$converter" "$runtime"; do
  [ -x "$tool" ] || { echo "speed_bench: $tool is missing; run scripts/build.sh first" >&2; exit 1; }
done
if [ ! -x "$peer" ]; then
  echo "speed_bench: no peer ($peer; install libmgba-dev and rebuild): peer columns left empty"
  peer=
fi
timer=/usr/bin/time
[ -x "$timer" ] || { echo "speed_bench: $timer missing (Debian package time): no peak memory"; timer=; }
pin=(taskset -c "$core")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The ROMs of ../shared/conformance by name (arm and thumb: those of gba-tests).
declare -A conformance_roms=()
if [ -d "$shared/conformance" ]; then
  while IFS= read -r f; do
    name=$(basename "$f" .gba)
    [ -n "${conformance_roms[$name]-}" ] || conformance_roms[$name]=$f
  done < <(find "$shared/conformance" -name '*.gba' | sort)
fi
for name in arm thumb; do conformance_roms[$name]=$conformance/$name/$name.gba; done

rom_path() {  # rom_path <name>: the ROM file (which may not exist)
  if [[ ,$game_names, == *,$1,* ]]; then echo "$games/$1.gba"
  elif [ -f "$build/roms/$1.gba" ]; then echo "$build/roms/$1.gba"
  elif [ -n "${conformance_roms[$1]-}" ]; then echo "${conformance_roms[$1]}"
  else echo "$build/roms/$1.gba"
  fi
}

if [ "$roms" = all ]; then
  roms=demo,bench_cpu,arm,thumb,mode7,tilemap_scene,iwram_decoder,$game_names
  for name in $(ls "$build"/roms/*.gba 2> /dev/null | xargs -n 1 basename | sed 's/\.gba$//') "${!conformance_roms[@]}"; do
    [[ ,$roms, == *,$name,* ]] || roms=$roms,$name
  done
fi

field() { sed -n "s/.*$1 \([0-9.]*\).*/\1/p" "$2" | head -n 1; }          # the number after a label
fps_of() { sed -n 's/.*frames in [0-9.]* ms (\([0-9.]*\) FPS).*/\1/p' "$1" | head -n 1; }
ms_of() { sed -n 's/.*frames in \([0-9.]*\) ms.*/\1/p' "$1" | head -n 1; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print ""; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { tr ' ' '\n' | grep . | sort -g | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b <= 0) print "-"; else printf "%.2f", a / b }'; }
or_dash() { [ -n "$1" ] && echo "$1" || echo -; }

ours() {  # ours <exe> <frames> <out> [options]: one headless run of our runtime
  local exe=$1 n=$2 out=$3; shift 3
  (cd "$scratch" && "${pin[@]}" "$runtime" --bundle "$exe" --headless-frames "$n" "$@" > "$out")
}

printf '%-14s %10s %10s %10s %8s %8s %9s %9s\n' ROM "ours FPS" "interp FPS" "peer FPS" ours/peer ours/int "int share" "peak MiB"
summary=$scratch/summary
: > "$summary"
measured=()  # ROM files of the table, for the translator's speed
IFS=, read -r -a names <<< "$roms"
for name in "${names[@]}"; do
  rom=$(rom_path "$name")
  if [ ! -f "$rom" ]; then
    echo "$name: skipped ($rom not found)"
    continue
  fi
  exe=$scratch/$name.exe
  if ! "$converter" "$rom" -o "$exe" > "$scratch/$name.convert" 2>&1; then
    echo "$name: skipped (conversion failed, see below)"; tail -n 5 "$scratch/$name.convert"
    continue
  fi
  measured+=("$rom")
  on=() off=() other=() rss=()
  for ((i = 1; i <= runs; ++i)); do
    if [ -n "$timer" ]; then
      (cd "$scratch" && "$timer" -v -o "$scratch/$name.time" "${pin[@]}" "$runtime" --bundle "$exe" \
        --headless-frames "$frames" > "$scratch/$name.on") || echo "$name: translated run failed" >&2
      rss+=("$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$scratch/$name.time")")
    else
      ours "$exe" "$frames" "$scratch/$name.on" || echo "$name: translated run failed" >&2
    fi
    on+=("$(fps_of "$scratch/$name.on")")
    ours "$exe" "$frames" "$scratch/$name.off" --no-recomp || echo "$name: interpreted run failed" >&2
    off+=("$(fps_of "$scratch/$name.off")")
    if [ -n "$peer" ]; then
      "${pin[@]}" "$peer" "$rom" --frames "$frames" > "$scratch/$name.peer" 2> /dev/null && other+=("$(fps_of "$scratch/$name.peer")")
    fi
  done
  # Interpreted instructions after the first second: what the interpreter ran
  # in the translated run, against every instruction the --no-recomp run ran
  # over the same frames (the same guest program, so the same instructions).
  ours "$exe" "$first_second" "$scratch/$name.on1" || :
  ours "$exe" "$first_second" "$scratch/$name.off1" --no-recomp || :
  share=$(awk -v a="$(field 'Fallback instrs:' "$scratch/$name.on")" -v a1="$(field 'Fallback instrs:' "$scratch/$name.on1")" \
              -v b="$(field 'Fallback instrs:' "$scratch/$name.off")" -v b1="$(field 'Fallback instrs:' "$scratch/$name.off1")" \
              'BEGIN { if (b - b1 > 0) printf "%.2f%%", 100 * (a - a1) / (b - b1); else print "-" }')
  our_fps=$(echo "${on[*]}" | median)
  int_fps=$(echo "${off[*]}" | median)
  peer_fps=$(echo "${other[*]-}" | median)
  peak=-
  if [ ${#rss[@]} -gt 0 ]; then
    peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }')
  fi
  vs_peer=$(ratio "$our_fps" "$peer_fps")
  vs_int=$(ratio "$our_fps" "$int_fps")
  printf '%-14s %10s %10s %10s %8s %8s %9s %9s\n' "$name" "$our_fps" "$int_fps" "$(or_dash "$peer_fps")" \
    "$vs_peer" "$vs_int" "$share" "$peak"
  echo "$name $vs_peer $vs_int ${share%\%} $peak" >> "$summary"
done

echo
echo "$runs runs of $frames frames each on core $core, alternating ours / interpreted / peer; medians shown."

# The translator's own speed: guest instructions translated per second.
rates=$scratch/rates
: > "$rates"
if [ -x "$translate_speed" ] && [ ${#measured[@]} -gt 0 ]; then
  echo
  echo "translator speed (guest instructions translated per second, M):"
  printf '%-16s %10s %10s\n' ROM converter run-time
  "${pin[@]}" "$translate_speed" "${measured[@]}" 2> /dev/null |
    sed -n 's/^\([^:]*\)\.gba: .*converter \([0-9.]*\) M.*run-time \([0-9.]*\) M.*/\1 \2 \3/p' |
    while read -r name conv rt; do printf '%-16s %10s %10s\n' "$name" "$conv" "$rt"; echo "$conv $rt" >> "$rates"; done
  echo "median: converter $(cut -d' ' -f1 "$rates" | median) M/s, run-time $(cut -d' ' -f2 "$rates" | median) M/s"
fi

# Drawing cost per line: each scene ROM against the same program in forced
# blank, ours (translated) and the peer's, in turns. A difference of two
# frame times magnifies what a loaded machine adds to either, so each kind
# takes the fastest of its runs.
scene_rows=$scratch/scenes
: > "$scene_rows"
if [ -n "$scenes" ] && [ -f "$build/roms/scene_blank.gba" ]; then
  echo
  echo "drawing cost per line (ns; a scene's fastest frame time less that of the same program in forced blank, / $lines_per_frame):"
  printf '%-10s %10s %10s %10s\n' scene ours peer peer/ours
  declare -A ours_ms=() peer_ms=()
  for kind in blank "${scene_kinds[@]}"; do
    rom=$build/roms/scene_$kind.gba
    exe=$scratch/scene_$kind.exe
    "$converter" "$rom" -o "$exe" > /dev/null 2>&1 || { echo "scene_$kind: conversion failed"; continue; }
    mine=() theirs=()
    for ((i = 1; i <= runs; ++i)); do
      ours "$exe" "$frames" "$scratch/scene.on" && mine+=("$(ms_of "$scratch/scene.on")")
      if [ -n "$peer" ]; then
        "${pin[@]}" "$peer" "$rom" --frames "$frames" > "$scratch/scene.peer" 2> /dev/null && theirs+=("$(ms_of "$scratch/scene.peer")")
      fi
    done
    ours_ms[$kind]=$(echo "${mine[*]-}" | fastest)
    peer_ms[$kind]=$(echo "${theirs[*]-}" | fastest)
  done
  per_line() { awk -v a="$1" -v b="$2" -v n="$((frames * lines_per_frame))" 'BEGIN { if (a == "" || b == "") print "-"; else printf "%.0f", (a - b) * 1e6 / n }'; }
  for kind in "${scene_kinds[@]}"; do
    mine=$(per_line "${ours_ms[$kind]-}" "${ours_ms[blank]-}")
    theirs=$(per_line "${peer_ms[$kind]-}" "${peer_ms[blank]-}")
    printf '%-10s %10s %10s %10s\n' "$kind" "$mine" "$theirs" "$(ratio "$theirs" "$mine")"
    echo "$kind $mine $theirs" >> "$scene_rows"
  done
fi

echo
if [ -x "$convert_bench" ]; then
  conversion=$("${pin[@]}" "$convert_bench" --benchmark_filter=BM_WholeConversion --benchmark_format=csv 2> /dev/null |
               awk -F, '$1 ~ /BM_WholeConversion/ && $3 != "" { printf "%.1f", $3 }')
  echo "16 MiB ROM conversion (bench/converter, whole converter): $(or_dash "$conversion") ms"
else
  conversion=
  echo "16 MiB ROM conversion: $convert_bench not built"
fi

# The targets, from the table above.
awk -v conversion="$conversion" -v median_peer="$(cut -d' ' -f2 "$summary" | grep -v '^-$' | median)" '
  function judge(ok) { return ok ? "met" : "NOT met" }
  { n++; if ($2 != "-" && ($2 + 0 < 2.0)) peerlow = peerlow " " $1 "(" $2 ")"; if ($2 == "-") nopeer = 1
    if ($3 != "-" && $3 + 0 < 1.0) intlow = intlow " " $1 "(" $3 ")"
    if ($4 != "-" && $4 + 0 >= 2.0) sharehigh = sharehigh " " $1 "(" $4 "%)"
    if ($5 != "-" && $5 + 0 >= 256) memhigh = memhigh " " $1 "(" $5 ")" }
  END {
    if (n == 0) exit
    print "targets: ours/peer >= 2.0 on every ROM: " (nopeer ? "no peer figures" : judge(peerlow == "")) (peerlow == "" ? "" : ", below:" peerlow)
    print "         median ours/peer >= 3.0: " (median_peer == "" ? "no peer figures" : judge(median_peer + 0 >= 3.0) " (" median_peer ")")
    print "         translated never slower than interpreted (ours/int >= 1.0): " judge(intlow == "") (intlow == "" ? "" : ", below:" intlow)
    print "         interpreter share after the first second < 2%: " judge(sharehigh == "") (sharehigh == "" ? "" : ", above:" sharehigh)
    print "         peak memory < 256 MiB: " judge(memhigh == "") (memhigh == "" ? "" : ", above:" memhigh)
    print "         16 MiB conversion < 1 s: " (conversion == "" ? "not measured" : judge(conversion + 0 < 1000))
    print "         (translated >= 3x interpreted on compute-bound code: see ours/int for bench_cpu and iwram_decoder)"
  }' "$summary"

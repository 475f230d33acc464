#!/usr/bin/env bash
# Converts a guest ROM, runs it headless with translation on and off, and
# checks that both give the expected final picture and the same sound. The
# Windows program under Wine and the Linux program must also give the native
# developer runtime's sound, byte for byte.
# Usage: picture_check.sh <native|wine|linux> <rom.gba> <frames> <expected.ppm> <bin-dir> <wine-prefix> <scratch>
#        [converter option...]
set -u
host=$1 rom=$2 frames=$3 expected=$4 bin=$5 prefix=$6 scratch=$7
shift 7
options=("$@")
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$scratch" && cd "$scratch" || exit 1
"$bin/recomp-velmora" "$rom" "${options[@]}" -o game.exe > convert.txt 2>&1 || { cat convert.txt; fail "conversion failed"; }
if [ "$host" = linux ]; then
  "$bin/recomp-velmora" "$rom" "${options[@]}" --target linux -o game > convert-linux.txt 2>&1 ||
    { cat convert-linux.txt; fail "conversion for Linux failed"; }
fi

run() {  # run <tag> [extra options]
  local tag=$1; shift
  local args=(--headless-frames "$frames" --dump-ppm "$tag.ppm" --dump-wav "$tag.wav" "$@")
  if [ "$tag" = reference ] || [ "$host" = native ]; then
    timeout 300 "$bin/velmora-runtime" --bundle ./game.exe "${args[@]}" > "$tag.out" 2> "$tag.err"
  elif [ "$host" = wine ]; then
    "$here/wine_run.sh" "$prefix" ./game.exe "${args[@]}" > "$tag.out" 2> "$tag.err"
  else
    timeout 300 ./game "${args[@]}" > "$tag.out" 2> "$tag.err"
  fi
  local status=$?
  [ $status -eq 0 ] || { cat "$tag.err"; fail "$tag run exited with $status"; }
  grep -q '^\[Headless\] ROM: ' "$tag.out" || { cat "$tag.out"; fail "$tag: no headless report"; }
}

run recomp
run interp --no-recomp
cmp -s recomp.ppm "$expected" || fail "picture with translation differs from $expected (see $scratch/recomp.ppm)"
cmp -s interp.ppm "$expected" || fail "interpreted picture differs from $expected (see $scratch/interp.ppm)"
cmp -s recomp.wav interp.wav || fail "sound differs between translated and interpreted runs"
grep -q 'Native calls: 0 ' interp.out || fail "--no-recomp still called translated code"
if [ "$host" != native ]; then
  run reference
  cmp -s recomp.wav reference.wav || fail "sound differs from the native developer runtime's"
fi
echo "PASS: $(basename "$rom") $host"

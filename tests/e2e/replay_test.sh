#!/usr/bin/env bash
# A play session recorded with --record and played back with --replay gives
# the identical picture and sound: the keypad ROM (the keys are replayed: the
# picture is the one held keys give, not the black one of no keys) and the
# clock ROM (replayed a second or more later, with the player's save and clock
# file changed since, it reads the recorded start's time and save).
# Usage: replay_test.sh <linux|wine> <bin-dir> <keypad.gba> <clock.gba> <scratch> [wine-prefix]
set -u
host=$1 bin=$2 keypad_rom=$3 clock_rom=$4 scratch=$5 prefix=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

run() {  # run <game> args...: the converted game headless
  local game=$1; shift
  if [ "$host" = wine ]; then
    "$here/wine_run.sh" "$prefix" "./$game.exe" "$@"
  else
    timeout 120 "./$game" "$@"
  fi
}

convert() {  # convert <rom> <game>
  local out=$2
  if [ "$host" = wine ]; then out=$2.exe; else set -- "$1" "$2" --target linux; fi
  "$bin/recomp-velmora" "$1" -o "$out" "${@:3}" > "convert-$2.txt" 2>&1 || { cat "convert-$2.txt"; fail "conversion of $1"; }
}

check_session() {  # check_session <game> <frames> <press>
  local game=$1 frames=$2 press=$3
  run "$game" --headless-frames "$frames" --press "$press" --record "$game.vrec" \
      --dump-ppm "$game-rec.ppm" --dump-wav "$game-rec.wav" > "$game-rec.out" 2>&1 || { cat "$game-rec.out"; fail "$game: recording run"; }
  [ -s "$game.vrec" ] || fail "$game: no recording written"
  if [ "$game" = clock ]; then
    sleep 1.5
    { printf '\x5a'; head -c 65535 /dev/zero; } > clock.sav  # the ROM's mark: the clock was set before
    cp clock.sav clock.sav.before
  fi
  run "$game" --headless-frames "$frames" --replay "$game.vrec" \
      --dump-ppm "$game-play.ppm" --dump-wav "$game-play.wav" > "$game-play.out" 2>&1 || { cat "$game-play.out"; fail "$game: replay run"; }
  cmp -s "$game-rec.ppm" "$game-play.ppm" || fail "$game: the replay's picture differs from the recording's"
  cmp -s "$game-rec.wav" "$game-play.wav" || fail "$game: the replay's sound differs from the recording's"
  if [ "$game" = clock ]; then
    cmp -s clock.sav clock.sav.before || fail "clock: the replay changed the player's save"
  fi
}

convert "$keypad_rom" keys
convert "$clock_rom" clock
check_session keys 60 A@20-40
run keys --headless-frames 60 --dump-ppm keys-none.ppm > keys-none.out 2>&1 || fail "keys: run without keys"
cmp -s keys-rec.ppm keys-none.ppm && fail "keys: the held keys changed nothing, so the test proves nothing"
check_session clock 90 A@1-2

# A recording of another game, and a file that is no recording, are refused by name.
run keys --headless-frames 5 --replay clock.vrec > other.out 2>&1 && fail "a recording of another game was replayed"
grep -q "recorded with another game" other.out || { cat other.out; fail "no reason given for another game's recording"; }
run keys --headless-frames 5 --replay keys-rec.ppm > bad.out 2>&1 && fail "a picture was replayed"
grep -q "not a recording" bad.out || { cat bad.out; fail "no reason given for a file that is no recording"; }
run keys --headless-frames 5 --record x.vrec --replay keys.vrec > both.out 2>&1; [ $? = 2 ] || fail "--record with --replay was not refused"
echo "PASS"

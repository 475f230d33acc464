#!/usr/bin/env bash
# The Windows converter started from Explorer under Wine, on a private X
# server: double-clicked (no arguments) it keeps its console window open
# until a key is pressed; with a ROM dropped on it (one argument) it writes
# the game next to the ROM, whatever the current folder, and again waits for
# a key before its window closes. (What it prints then is checked by the
# driver's unit tests.)
# Usage: converter_console_test.sh <bin-dir> <demo.gba> <wine-prefix> <scratch-dir>
# Exits 77 (skipped) when a tool is missing.
set -u
bin=$1 rom=$2 prefix=$3 scratch=$4
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid="" converter_pid=""

cleanup() {
  if [ -n "$converter_pid" ] && kill -0 "$converter_pid" 2>/dev/null; then kill "$converter_pid" 2>/dev/null; fi
  timeout 30 wineserver -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls `command...` every 0.2 s for at most `seconds`.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

for tool in Xvfb xdotool xdpyinfo wine wineserver wineboot winepath; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found"; exit 77; }
done

rm -rf "$scratch"
mkdir -p "$scratch/roms" "$scratch/elsewhere"
cd "$scratch" || exit 1
cp "$rom" roms/dropped.gba
"$bin/recomp-velmora" roms/dropped.gba -o native.exe > native.txt 2>&1 || { cat native.txt; fail "native conversion failed"; }

for n in $(seq 70 199); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset > xvfb.log 2>&1 &
  xvfb_pid=$!
  if wait_for 10 xdpyinfo -display ":$n"; then export DISPLAY=":$n"; break; fi
  kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no X server could be started"
timeout 120 wineboot -i > wineboot.log 2>&1
timeout 60 wineserver -w

console_window() { xdotool search --onlyvisible --name 'recomp-velmora' | head -1; }

# Starts the converter as Explorer does (a console of its own) with the given
# arguments from the current folder, and sets converter_pid.
start_converter() {
  wine start /wait /unix "$bin/recomp-velmora.exe" "$@" > "$scratch/start.txt" 2>&1 &
  converter_pid=$!
}

# The converter must still be waiting after `seconds`, then end after a key
# press in its window with status `want`.
expect_wait_then_close() {
  local seconds=$1 want=$2
  wait_for 30 console_window || fail "no console window appeared"
  sleep "$seconds"
  kill -0 "$converter_pid" 2>/dev/null || fail "the console window closed without a key press"
  xdotool key --window "$(console_window)" Return 2>/dev/null
  wait_for 20 sh -c "! kill -0 $converter_pid" || fail "a key press did not close the window"
  wait "$converter_pid"
  local status=$?
  converter_pid=""
  [ $status -eq "$want" ] || fail "exit status $status, expected $want"
}

# Double-clicked: no arguments.
start_converter
expect_wait_then_close 2 1
echo "-- no arguments: the window stayed open until a key was pressed"

# A ROM dropped on it: Explorer passes its full Windows path; the current folder is another one.
dropped=$(winepath -w "$scratch/roms/dropped.gba" 2>/dev/null)
[ -n "$dropped" ] || fail "winepath gave no Windows path"
cd elsewhere || exit 1
start_converter "$dropped"
wait_for 60 test -e ../roms/dropped.exe || fail "no executable next to the dropped ROM"
expect_wait_then_close 1 0
cd .. || exit 1
cmp -s roms/dropped.exe native.exe || fail "the dropped ROM's executable differs from the native converter's"
[ -z "$(ls -A elsewhere)" ] || fail "files written into the current folder: $(ls -A elsewhere)"
echo "PASS: started from Explorer, the converter explains itself, converts a dropped ROM beside it and waits for a key"

#!/usr/bin/env bash
# The player's files when the system says no: a full disk, a save the player
# may not read, folders where files should be, two copies of one game, and
# picture and sound dumps that cannot be written. Run on the converted Linux
# program or, with --wine, on the Windows program under Wine.
# Usage: files_test.sh <case> <bin-dir> <demo.gba> <scratch-dir> [--wine <prefix>]
# Exits 77 (skipped) when the case cannot be set up here.
set -u
case_name=$1 bin=$2 rom=$3 scratch=$4
wine_prefix=""
[ "${5:-}" = "--wine" ] && wine_prefix=$6
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
mounted="" game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill -KILL "$game_pid" 2>/dev/null
  [ -n "$mounted" ] && umount -l "$mounted" 2>/dev/null
}
trap cleanup EXIT

rm -rf "$scratch" && mkdir -p "$scratch/game" && cd "$scratch" || exit 1
if [ -n "$wine_prefix" ]; then
  command -v wine >/dev/null || skip "wine not found"
  "$bin/recomp-velmora" "$rom" -o demo.exe > convert.txt 2>&1 || { cat convert.txt; fail "conversion failed"; }
  export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  exe=demo.exe program=(wine ./demo.exe)
  # Wine's text for the system's error, and Windows' own.
  disk_full='\(Disk full\|There is not enough space on the disk\)'
else
  "$bin/recomp-velmora" "$rom" --target linux -o demo > convert.txt 2>&1 || { cat convert.txt; fail "conversion failed"; }
  exe=demo program=(./demo)
  disk_full="No space left on device"
fi
cp "$exe" game/

# A small memory disk at game/ holding the program and nothing more.
small_disk() {
  local kib=$(( $(stat -c %s "$exe") / 1024 + 1600 ))
  mount -t tmpfs -o size=${kib}k tmpfs game 2>/dev/null || skip "cannot mount a tmpfs here (needs root)"
  mounted=$scratch/game
  cp "$exe" game/ || fail "the program does not fit the small disk"
}
fill_disk() { dd if=/dev/zero of=game/filler bs=4k 2>/dev/null; sync; }
free_disk() { rm -f game/filler; }
# Waits at most $1 seconds for `grep -q $2 $3`.
wait_for_text() {
  local end=$((SECONDS + $1))
  until grep -q -- "$2" "$3" 2>/dev/null; do [ $SECONDS -lt $end ] || return 1; sleep 0.2; done
}
# The interactive Linux program with no display (SDL's dummy drivers); a
# TERM signal reaches it as a request to close.
start_interactive() {
  rm -f game_out.txt game_err.txt
  (cd game && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy exec ./demo > ../game_out.txt 2> ../game_err.txt) &
  game_pid=$!
}
stop_interactive() {
  kill -TERM "$game_pid"
  wait "$game_pid"
  local status=$?
  game_pid=""
  return $status
}

case $case_name in
  dumps)
    # Dumps to a folder that does not exist: the path and the reason, status 1.
    (cd game && timeout 120 "${program[@]}" --headless-frames 2 --dump-ppm absent/shot.ppm --dump-wav absent/run.wav \
       > ../out.txt 2> ../err.txt)
    status=$?
    [ $status -eq 1 ] || { cat err.txt; fail "status $status, expected 1"; }
    grep -q '^\[Headless\] ROM:' out.txt || fail "no headless report"
    tr -d '\r' < err.txt > err_lf.txt
    for what in "picture to absent/shot.ppm" "sound to absent/run.wav"; do
      grep -q "^\[ERROR\] Cannot write the $what: ." err_lf.txt || { cat err_lf.txt; fail "no error naming the $what"; }
    done
    ;;

  disk-full)
    # The test hook writes the save, state slot 1 and the settings once on a
    # full disk: each is reported with the system's reason and where it would
    # have gone, the earlier files stay, status 1; with space, all are written.
    small_disk
    (cd game && timeout 120 "${program[@]}" --headless-frames 1 --write-files 1 > /dev/null 2>&1) || fail "first write failed"
    for f in demo.sav demo.ss1 recomp_config.ini; do cp "game/$f" "old_$f"; done
    fill_disk
    (cd game && timeout 120 "${program[@]}" --headless-frames 1 --write-files 2 > ../out.txt 2> ../err.txt)
    status=$?
    [ $status -eq 1 ] || { cat err.txt; fail "status $status on a full disk, expected 1"; }
    tr -d '\r' < err.txt > err_lf.txt
    for f in demo.sav demo.ss1 recomp_config.ini; do
      grep -q "^\[ERROR\] Not saved: .*$f could not be written ($disk_full" err_lf.txt || { cat err_lf.txt; fail "no exit report for $f"; }
      cmp -s "game/$f" "old_$f" || fail "$f changed on a full disk"
    done
    ls game/*.tmp > /dev/null 2>&1 && fail "temporary files left on the full disk: $(ls game/*.tmp)"
    free_disk
    (cd game && timeout 120 "${program[@]}" --headless-frames 1 --write-files 2 > /dev/null 2> ../err2.txt) ||
      { cat err2.txt; fail "writing after freeing the disk failed"; }
    cmp -s game/demo.sav old_demo.sav && fail "demo.sav not written after freeing the disk"
    ;;

  disk-full-interactive)
    # The running game's battery save on a full disk: reported, kept, written
    # once space is free; a save still failing at exit is said plainly, status 1.
    small_disk
    fill_disk
    start_interactive
    wait_for_text 30 "Could not save .*demo.sav: $disk_full" game_err.txt || { cat game_err.txt; fail "no report of the failed save"; }
    [ -e game/demo.sav ] && fail "a save appeared on a full disk"
    free_disk
    wait_for_text 10 "Saved .*demo.sav after all" game_err.txt || { cat game_err.txt; fail "the save was not written once space was free"; }
    [ "$(head -c 4 game/demo.sav | od -An -tx1 | tr -d ' \n')" = "01000000" ] || fail "demo.sav does not hold the boot counter"
    stop_interactive
    [ $? -eq 0 ] || { cat game_err.txt; fail "exit status $? after a saved run"; }
    # Again with the disk full until the end: the exit says what was not saved.
    rm -f game/demo.sav
    fill_disk
    start_interactive
    wait_for_text 30 "Could not save .*demo.sav" game_err.txt || { cat game_err.txt; fail "no report of the failed save"; }
    stop_interactive
    status=$?
    [ $status -eq 1 ] || { cat game_err.txt; fail "exit status $status with an unsaved battery save, expected 1"; }
    grep -q "^\[ERROR\] Not saved: .*demo.sav could not be written ($disk_full)" game_err.txt || { cat game_err.txt; fail "no exit report"; }
    ;;

  disk-full-window)
    # The notice of a failing save in the window of the Linux program on a
    # private X server: shown while the disk is full, gone once the save is written.
    [ -z "$wine_prefix" ] || skip "the window case runs the Linux program"
    for tool in Xvfb xdotool xwd convert xdpyinfo; do command -v $tool > /dev/null || skip "$tool not found"; done
    small_disk
    for n in $(seq 200 299); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset > xvfb.log 2>&1 &
      xvfb_pid=$!
      for _ in $(seq 50); do xdpyinfo -display ":$n" > /dev/null 2>&1 && break; sleep 0.2; done
      if xdpyinfo -display ":$n" > /dev/null 2>&1; then export DISPLAY=":$n"; break; fi
      kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null; xvfb_pid=""
    done
    [ -n "${xvfb_pid:-}" ] || fail "no X server could be started"
    trap 'cleanup; kill $xvfb_pid 2>/dev/null' EXIT
    fill_disk
    rm -f game_out.txt game_err.txt
    (cd game && SDL_AUDIODRIVER=dummy exec ./demo > ../game_out.txt 2> ../game_err.txt) &
    game_pid=$!
    wait_for_text 30 "Could not save .*demo.sav" game_err.txt || { cat game_err.txt; fail "no report of the failed save"; }
    window=$(xdotool search --name "Duskmoor: Velmora" | head -1)
    [ -n "$window" ] || fail "no game window"
    # The failing-save notice sits above the bottom notice, centred: a dark
    # box with light text in the 960 x 640 client area, until the save is written.
    region=400x30+280+525
    dark() {
      xwd -silent -id "$window" -out shot.xwd && convert shot.xwd -crop $region +repage -colorspace gray -threshold 30% \
        -format '%[fx:1-mean]' info:
    }
    sleep 3  # past the start-up notice's time; the failing-save notice stays
    shown=$(dark)
    cp shot.xwd shown.xwd
    awk -v d="$shown" 'BEGIN { exit !(d > 0.5) }' || fail "no notice in the window while the save fails (dark share $shown)"
    free_disk
    wait_for_text 10 "Saved .*demo.sav after all" game_err.txt || { cat game_err.txt; fail "the save was not written"; }
    sleep 1
    gone=$(dark)
    awk -v d="$gone" -v s="$shown" 'BEGIN { exit !(d < s - 0.3) }' || fail "the notice stayed after the save (dark share $gone, $shown before)"
    echo "-- dark share of the notice region: $shown while the save fails, $gone after it was written"
    stop_interactive || fail "exit status $?"
    ;;

  unreadable-save)
    # A save the player may not read is never overwritten; the saves go to demo.sav.new.
    runner=$(command -v setpriv) || skip "setpriv not found"
    [ "$(id -u)" -eq 0 ] || skip "not root: cannot run as another user"
    chmod 777 game
    head -c 65536 /dev/urandom > game/demo.sav
    chmod 000 game/demo.sav
    cp game/demo.sav original.sav
    as_nobody() { (cd game && setpriv --reuid=65534 --regid=65534 --clear-groups "$@"); }
    as_nobody timeout 120 ./demo --headless-frames 1 --write-files 1 > out.txt 2> err.txt
    status=$?
    [ $status -eq 0 ] || { cat err.txt; fail "status $status"; }
    grep -q "^\[ERROR\] Cannot read the battery save .*demo.sav: Permission denied. It is left as it is; this game's saves go to .*demo.sav.new" err.txt ||
      { cat err.txt; fail "no report of the unreadable save"; }
    cmp -s game/demo.sav original.sav || fail "the unreadable save was changed"
    [ "$(stat -c %s game/demo.sav.new)" -eq 65536 ] || fail "no demo.sav.new written"
    # The interactive run with a settings file and a state slot it may not
    # read: both reported, the settings kept aside as they were, no abort.
    printf 'window_scale=2\n' > game/recomp_config.ini
    head -c 1000 /dev/urandom > game/demo.ss3
    chmod 000 game/recomp_config.ini game/demo.ss3
    rm -f game_err.txt
    (cd game && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=/tmp \
       exec setpriv --reuid=65534 --regid=65534 --clear-groups ./demo > ../game_out.txt 2> ../game_err.txt) &
    game_pid=$!
    wait_for_text 30 "Cannot read the state file" game_err.txt || { cat game_err.txt; fail "no report of the unreadable slot"; }
    sleep 2  # the report comes before the window; a close request needs the window's library
    stop_interactive
    status=$?
    [ $status -eq 0 ] || { cat game_err.txt; fail "interactive exit status $status"; }
    grep -q "Cannot read the state file .*demo.ss3: Permission denied" game_err.txt || { cat game_err.txt; fail "slot report"; }
    grep -q "Cannot read the settings file .*recomp_config.ini: it cannot be read: Permission denied. It is kept as .*recomp_config.ini.bad" game_err.txt ||
      { cat game_err.txt; fail "settings report"; }
    [ "$(cat game/recomp_config.ini.bad)" = "window_scale=2" ] || fail "the unreadable settings were not kept as they were"
    head -1 game/recomp_config.ini | grep -q "^# Velmora" || fail "no new settings file"
    [ "$(stat -c %s game/demo.ss3)" -eq 1000 ] || fail "the unreadable slot was changed"
    ;;

  folders)
    # Folders where the settings file and a state slot should be: reported,
    # no abort; the settings folder is kept aside and a new file written.
    mkdir game/recomp_config.ini game/demo.ss2
    touch game/recomp_config.ini/inside game/demo.ss2/inside
    if [ -n "$wine_prefix" ]; then
      # The Windows program reads the state slots in the test hook.
      (cd game && timeout 120 "${program[@]}" --headless-frames 1 --write-files 1 > /dev/null 2> ../err.txt)
      status=$?
      tr -d '\r' < err.txt > err_lf.txt
      grep -q "Cannot read the state file .*demo.ss2" err_lf.txt || { cat err_lf.txt; fail "no report of the slot folder"; }
      [ $status -eq 1 ] || { cat err_lf.txt; fail "status $status, expected 1 (settings cannot replace a folder)"; }
      [ -f game/recomp_config.ini/inside ] && [ -f game/demo.ss2/inside ] || fail "a folder was touched"
    else
      start_interactive
      sleep 2
      stop_interactive
      status=$?
      [ $status -eq 0 ] || { cat game_err.txt; fail "exit status $status"; }
      grep -q "Cannot read the state file .*demo.ss2: Is a directory" game_err.txt || { cat game_err.txt; fail "no report of the slot folder"; }
      grep -q "Cannot read the settings file .*recomp_config.ini: it cannot be read: Is a directory. It is kept as .*recomp_config.ini.bad" game_err.txt ||
        { cat game_err.txt; fail "no report of the settings folder"; }
      [ -f game/recomp_config.ini.bad/inside ] || fail "the settings folder was not kept aside"
      head -1 game/recomp_config.ini | grep -q "^# Velmora" || fail "no new settings file"
      [ -f game/demo.ss2/inside ] || fail "the slot folder was touched"
    fi
    ;;

  planted-link)
    # Links planted where the program's temporary files go, pointing at a
    # file of someone else's: the file stays as it was, the saves are written.
    printf 'not yours' > victim
    if [ -n "$wine_prefix" ]; then
      # Windows process ids under Wine are small multiples of 4: a link for each.
      for ((id = 4; id <= 4096; id += 4)); do
        for f in demo.sav demo.ss1 recomp_config.ini; do ln -s ../victim "game/$f.$id.tmp"; done
      done
      (cd game && timeout 120 "${program[@]}" --headless-frames 1 --write-files 1 > /dev/null 2> ../err.txt)
    else
      # The program keeps the shell's process id through exec, so the links
      # sit exactly at its temporary names.
      (cd game && exec sh -c 'for f in demo.sav demo.ss1 recomp_config.ini; do ln -s ../victim "$f.$$.tmp"; done
                               exec timeout 120 ./demo --headless-frames 1 --write-files 1' > /dev/null 2> ../err.txt)
    fi
    status=$?
    [ $status -eq 0 ] || { cat err.txt; fail "status $status"; }
    [ "$(cat victim)" = "not yours" ] || fail "a write went through a planted link"
    for f in demo.sav demo.ss1 recomp_config.ini; do
      [ -f "game/$f" ] && [ ! -L "game/$f" ] || fail "$f was not written as a file of its own"
    done
    ;;

  two-copies)
    # A second copy starting while the first writes never removes the first's
    # temporary files: the first reports no failed write.
    (cd game && exec "${program[@]}" --headless-frames 1 --write-files 100000 > /dev/null 2> ../first_err.txt) &
    first=$!
    # Until the first copy is writing (Wine takes a while to start it).
    wait_for_text 60 . game/recomp_config.ini || fail "the first copy wrote nothing"
    for i in 1 2 3 4 5 6; do
      (cd game && timeout 120 "${program[@]}" --headless-frames 1 > /dev/null 2>&1) || fail "second copy $i failed"
    done
    kill -KILL "$first" 2>/dev/null
    wait "$first" 2>/dev/null
    grep -q "ERROR" first_err.txt && { cat first_err.txt; fail "the first copy's writes failed while the second started"; }
    ;;

  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name${wine_prefix:+ (wine)}"

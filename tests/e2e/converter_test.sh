#!/usr/bin/env bash
# End-to-end checks of the converter's file handling.
#   kill: conversions of a 32 MiB ROM killed at random moments never leave a
#     damaged executable (the output is absent or complete) nor any temporary
#     ROM copy; what they leave (their part files) is removed by the next
#     conversion to the same output. With --wine, the Windows converter.
#   disk-full: on a full disk the conversion fails with the system's reason,
#     the executable already there stays as it was and no part file is left.
#   unprivileged: run as an unprivileged user, an unreadable ROM and a
#     folder without write permission are reported with the system's reason.
# Usage: converter_test.sh kill <bin-dir> <demo.gba> <scratch-dir> <kills> [--wine <prefix>]
#        converter_test.sh disk-full <bin-dir> <demo.gba> <scratch-dir>
#        converter_test.sh unprivileged <bin-dir> <demo.gba> <scratch-dir>
set -u
case_name=$1 bin=$2 rom=$3 scratch=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch/tmp" && cd "$scratch" || exit 1
export TMPDIR=$scratch/tmp

case $case_name in
  kill)
    kills=$5
    converter=("$bin/recomp-velmora")
    delay_min=0 delay_span=200
    if [ "${6:-}" = "--wine" ]; then
      command -v wine >/dev/null || { echo "SKIP: wine not found"; exit 77; }
      export WINEPREFIX=$7 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      unset DISPLAY
      converter=(wine "$bin/recomp-velmora.exe")
      # Wine takes a while to start the program before it reads anything.
      delay_min=200 delay_span=500
    fi
    cp "$rom" big.gba && truncate -s 32M big.gba
    "${converter[@]}" big.gba -o reference.exe > convert.txt 2>&1 || { cat convert.txt; fail "conversion failed"; }
    left=0
    RANDOM=${SEED:-$$}
    for ((i = 1; i <= kills; i++)); do
      "${converter[@]}" big.gba -o out.exe > /dev/null 2>&1 &
      pid=$!
      delay=$((delay_min + RANDOM % delay_span))
      sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      if [ -e out.exe ]; then cmp -s out.exe reference.exe || fail "kill $i after $delay ms: out.exe is damaged"; fi
      ls out.exe.part-* > /dev/null 2>&1 && left=$((left + 1))
      if [ -n "${WINEPREFIX:-}" ]; then
        copies=$(find "$WINEPREFIX/drive_c/users" -name 'vlm_recomp*' 2>/dev/null)
        [ -z "$copies" ] || fail "kill $i: temporary ROM copies left: $copies"
      else
        [ -z "$(ls -A tmp)" ] || fail "kill $i: temporary files in TMPDIR: $(ls -A tmp)"
      fi
    done
    # Wine's processes of the killed conversions must be gone before their ids count as free.
    [ -n "${WINEPREFIX:-}" ] && timeout 60 wineserver -w
    "${converter[@]}" big.gba -o out.exe > convert.txt 2>&1 || { cat convert.txt; fail "the conversion after the kills failed"; }
    cmp -s out.exe reference.exe || fail "the conversion after the kills wrote another file"
    ls out.exe.part-* > /dev/null 2>&1 && fail "part files remain after a conversion: $(ls out.exe.part-*)"
    echo "PASS: $kills kills, the output always absent or complete; $left kills left a part file, removed by the next conversion"
    ;;
  disk-full)
    mkdir full
    mount -t tmpfs -o size=2m tmpfs full 2>/dev/null || { echo "SKIP: cannot mount a small tmpfs"; exit 77; }
    trap 'umount "$scratch/full"' EXIT
    printf 'the previous executable' > full/game.exe
    "$bin/recomp-velmora" "$rom" -o full/game.exe > out.txt 2> err.txt
    status=$?
    [ $status -eq 1 ] || fail "status $status on a full disk"
    printf '[ERROR] Failed while writing output executable: full/game.exe: No space left on device\n' | cmp -s - err.txt ||
      { cat err.txt; fail "full-disk message"; }
    [ "$(cat full/game.exe)" = "the previous executable" ] || fail "the previous executable changed"
    [ "$(ls -A full)" = game.exe ] || fail "files left on the full disk: $(ls -A full)"
    echo "PASS: a full disk is reported and the previous executable kept"
    ;;
  unprivileged)
    [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null || { echo "SKIP: needs root and setpriv to drop privileges"; exit 77; }
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    # A folder of its own under /tmp, so no parent of the build tree has to be open to the user.
    work=$(mktemp -d /tmp/vlm_converter_unprivileged_XXXXXX) || fail "no private folder"
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work" && cd "$work" || exit 1
    cp "$bin/recomp-velmora" . && chmod 755 recomp-velmora
    mkdir locked && cp "$rom" locked.gba && chmod 600 locked.gba && chmod 555 locked
    cp "$rom" readable.gba && chmod 644 readable.gba
    as_nobody ./recomp-velmora locked.gba -o /dev/null/x > out.txt 2> err.txt
    status=$?
    [ $status -eq 1 ] || fail "unreadable ROM: status $status"
    printf '[ERROR] Could not open ROM file: locked.gba: Permission denied\n' | cmp -s - err.txt || { cat err.txt; fail "unreadable ROM message"; }
    as_nobody ./recomp-velmora readable.gba -o locked/game.exe > out.txt 2> err.txt
    status=$?
    [ $status -eq 1 ] || fail "read-only folder: status $status"
    printf '[ERROR] Failed to create output executable: locked/game.exe: Permission denied\n' | cmp -s - err.txt ||
      { cat err.txt; fail "read-only folder message"; }
    [ -z "$(ls -A locked)" ] || fail "something was written into the read-only folder"
    echo "PASS: unprivileged failures name the system's reason"
    ;;
  *) fail "unknown case $case_name" ;;
esac

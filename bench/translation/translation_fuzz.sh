#!/usr/bin/env bash
# The long differential run of the translators (tests/fuzz/translation_diff.h)
# on the linux tree: random ARM and Thumb cases through the fast tier, the
# baseline tier, run-time translation, the interpreter and Unicorn for the
# given time; prints the cases and instructions of each set, or the first
# finding shrunk to its shortest sequence (exit status 1).
# Usage: bench/translation/translation_fuzz.sh [seconds, default 600] [seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$root/build/linux/tests/fuzz/translation_fuzz
[ -x "$program" ] || { echo "translation_fuzz: build the linux tree first (scripts/build.sh)" >&2; exit 1; }
exec "$program" "${1:-600}" "${2:-1}"

#!/usr/bin/env bash
# Sets up, builds both trees and runs every test (unit, guest ROMs, Wine end-to-end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$root"
status=0
ctest --preset linux -j "${JOBS:-$(nproc)}" "$@" || status=$?
# Wine leaves a server per prefix behind; end ours so nothing outlives the run.
WINEPREFIX="$root/build/wineprefix" wineserver -k 2>/dev/null || true
exit $status

#!/usr/bin/env bash
# Builds the Windows tree (runtime and converter .exe) and then the native tree
# (converter, native runtime, tests), leaving the four programs in build/bin/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

extra=()
[ -n "${IMGUI_DIR:-}" ] && extra+=("-DIMGUI_DIR=$IMGUI_DIR")
jobs=${JOBS:-$(nproc)}

cmake --preset windows "${extra[@]}" > build-windows.log 2>&1 || { cat build-windows.log; exit 1; }
cmake --build --preset windows -j "$jobs"
cmake --preset linux "${extra[@]}" > build-linux.log 2>&1 || { cat build-linux.log; exit 1; }
cmake --build --preset linux -j "$jobs"
rm -f build-windows.log build-linux.log
echo "build: programs in $root/build/bin"

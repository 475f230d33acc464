#!/usr/bin/env bash
# Builds the Windows tree (runtime and converter .exe) and then the native tree
# (converter, native runtime, tests), leaving the four programs in build/bin/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

extra=()
[ -n "${IMGUI_DIR:-}" ] && extra+=("-DIMGUI_DIR=$IMGUI_DIR")
jobs=${JOBS:-$(nproc)}

mkdir -p build
cmake --preset windows "${extra[@]}" > build/configure-windows.log 2>&1 || { cat build/configure-windows.log; exit 1; }
cmake --build --preset windows -j "$jobs"
cmake --preset linux "${extra[@]}" > build/configure-linux.log 2>&1 || { cat build/configure-linux.log; exit 1; }
cmake --build --preset linux -j "$jobs"
echo "build: programs in $root/build/bin"

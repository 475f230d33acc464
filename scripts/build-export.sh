#!/usr/bin/env bash
# Builds a runnable program from a folder of exported C++ sources
# (recomp-velmora <rom.gba> --emit-cpp <export-dir>) and the runtime's core,
# through the CMake project in cmake/export.
#
# Usage: scripts/build-export.sh <export-dir> <output-program> [cmake options...]
#   The options go to the configure step, e.g. -DCMAKE_BUILD_TYPE=Debug or
#   -DVELMORA_EXPORT_LTO=ON.
#   BUILD_DIR  build tree, kept for later rebuilds (default: <output-program>.build)
#   JOBS       parallel compile jobs (default: all processors)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 <export-dir> <output-program> [cmake options...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
export_dir=$1 output=$2
shift 2
if [ ! -f "$export_dir/recomp_table.cpp" ] || [ ! -f "$export_dir/embedded_rom.bin" ]; then
  echo "[ERROR] $export_dir holds no exported sources (recomp_table.cpp, embedded_rom.bin)" >&2
  exit 1
fi
export_dir=$(cd "$export_dir" && pwd)
build=${BUILD_DIR:-$output.build}
jobs=${JOBS:-$(nproc)}
generator=()
command -v ninja > /dev/null && generator=(-G Ninja)

mkdir -p "$build" "$(dirname "$output")"
log="$build/build-export.log"
if ! cmake -S "$root/cmake/export" -B "$build" "${generator[@]}" \
      -DEXPORT_DIR="$export_dir" -DVELMORA_SOURCE_DIR="$root" "$@" > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if ! cmake --build "$build" --target velmora-export -j "$jobs" >> "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
cp "$build/velmora-export" "$output"
echo "build-export: $output"

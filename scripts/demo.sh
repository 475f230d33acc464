#!/usr/bin/env bash
# Sets up, builds, and converts the project's demo ROM into a Windows executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
mkdir -p "$root/out"
cd "$root/out"
"$root/build/bin/recomp-velmora" "$root/build/linux/roms/demo.gba" -o "$root/out/demo.exe"
echo "demo: $root/out/demo.exe"

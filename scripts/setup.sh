#!/usr/bin/env bash
# Installs every build and test dependency from Debian's packages and fetches the
# Dear ImGui sources into the cache folder. Safe to run again: it only does what is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELMORA_CACHE:-$root/.cache}
imgui_version=1.90.1+ds-1
imgui_dir=$cache/imgui-1.90.1

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 wine
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi
  xvfb x11-apps xauth xdotool libgl1-mesa-dri imagemagick
  clang-14 libclang-rt-14-dev libunicorn-dev libmgba-dev time
  libsdl2-dev libxxhash-dev libstb-dev
  dpkg-dev xz-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Dear ImGui comes from Debian's source package, fetched through a private sources
# list so the machine's apt configuration stays untouched.
if [ -z "${IMGUI_DIR:-}" ] && [ ! -f "$imgui_dir/imgui.h" ]; then
  apt_dir=$cache/apt
  mkdir -p "$apt_dir/lists/partial"
  uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt configuration" >&2; exit 1; }
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main" > "$apt_dir/sources.list"
  opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-" -o "Dir::State::Lists=$apt_dir/lists")
  apt-get "${opts[@]}" -qq update
  (cd "$cache" && apt-get "${opts[@]}" -qq source --download-only "imgui=$imgui_version")
  tar -C "$cache" -xf "$cache/imgui_1.90.1+ds.orig.tar.xz"
  [ -f "$imgui_dir/imgui.h" ] || { echo "setup: Dear ImGui sources missing after download" >&2; exit 1; }
fi
echo "setup: done"

#!/usr/bin/env bash
# Owns the machine set-up: installs the Debian packages the build, the tests and the tools need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libopenmpt-dev libpng-dev
  libgtest-dev googletest libbenchmark-dev
  xvfb openbox xdotool wmctrl x11-utils imagemagick sox ffmpeg
  clang-format clang libclang-rt-14-dev
  heroes-sound-tracks
)

# The browser build and its tests (make web, make test): Emscripten, Node.js and Chromium, all Debian's.
packages+=(emscripten nodejs chromium)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "lumetra needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

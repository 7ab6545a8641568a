#!/usr/bin/env bash
# Owns the machine set-up: installs the Debian packages the build, the tests and the tools need.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsdl2-dev libopenmpt-dev libpng-dev
  libgtest-dev googletest libbenchmark-dev
  xvfb openbox xdotool wmctrl x11-utils imagemagick sox ffmpeg
  clang-format clang libclang-rt-14-dev clang-tidy cppcheck
  heroes-sound-tracks
)

# `deps.sh windows` (make windows, and the wine run in make test): the mingw-w64 cross compiler with posix
# threads and its binutils (scripts/third_party/build.sh installs what else it needs to build SDL2 and
# libopenmpt), and wine to run the program.
windows_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64)
if [ "${1:-}" = windows ]; then packages+=("${windows_packages[@]}"); fi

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

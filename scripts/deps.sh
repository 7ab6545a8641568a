#!/usr/bin/env bash
# shellcheck disable=SC2034  # the sets below are read by name (declare -n)
# Owns the machine set-up: the Debian packages each command needs, in named sets, installed when missing.
#   deps.sh SET...   e.g. `deps.sh run` for `make run`, `deps.sh test` for `make test`
# As root it installs what is missing; otherwise it prints the one apt-get line to run and fails.
set -euo pipefail

# Building and running the disk: a compiler, CMake, SDL2, libopenmpt, libpng. Nothing more.
run=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev)
# `make package`: CPack reads the binary's libraries with `file` (dpkg-shlibdeps comes with build-essential).
package=(file)
# `make video`: the encoder.
video=(ffmpeg)
# `make test`: the test and benchmark libraries, the virtual desktop the end-to-end runs use, the tools
# that look at pictures and sound, the checkers of the install and the package, the sanitizer and fuzzer
# runtimes, a sound server the exit is tested against (started privately, then frozen), and packages of
# modules people made: the sound tests play them when they are there, and music-figures measures ours
# beside them.
test=(
  git libgtest-dev googletest libbenchmark-dev
  xvfb openbox xdotool wmctrl x11-utils imagemagick sox pulseaudio
  lintian desktop-file-utils appstream
  clang-format clang libclang-rt-14-dev clang-tidy cppcheck
  heroes-sound-tracks tecnoballz-data
)

# `make windows`, and the wine run in `make test`: the mingw-w64 cross compiler with posix threads and its
# binutils (scripts/third_party/build.sh installs what else it needs to build SDL2 and libopenmpt), and wine
# to run the program.
windows=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev wine wine64)

# `make web`, and the browser tests in `make test`: Emscripten, Node.js to serve the site and drive the
# browser, and Chromium to run it, all Debian's.
web=(emscripten nodejs chromium)

# What each set asked for on the command line brings in: the tests also build, package, film and cross-build
# the disk; the Windows build is checked with the test tools.
includes() {
  case "$1" in
    run) echo run ;;
    package) echo run package ;;
    video) echo run video ;;
    windows) echo run test windows ;;
    web) echo run web ;;
    test) echo run package video test windows web ;;
    *)
      echo "deps.sh: unknown set '$1' (run, package, video, windows, web, test)" >&2
      exit 2
      ;;
  esac
}

[ $# -gt 0 ] || set -- run
wanted=()
for set_name in "$@"; do
  lists=$(includes "$set_name") || exit 2
  for list in $lists; do
    declare -n members="$list"
    wanted+=("${members[@]}")
    unset -n members
  done
done

missing=()
for p in "${wanted[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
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

#!/usr/bin/env bash
# shellcheck disable=SC2034  # the sets below are read by name (declare -n)
# Owns the machine set-up: the Debian packages each command needs, in named sets, installed when missing.
#   deps.sh SET...   e.g. `deps.sh run` for `make run`, `deps.sh check` for `make check`
# As root it installs what is missing; otherwise it prints the one apt-get line to run and fails. Several at
# once (`make -j`) take turns.
set -euo pipefail

# Building and running the disk: a compiler, CMake, SDL2, libopenmpt, libpng, and sd-bus (libsystemd) for the
# desktop's media controls. Nothing more.
run=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev libsystemd-dev)
# `make package`: CPack reads the binary's libraries with `file` (dpkg-shlibdeps comes with build-essential).
package=(file)
# `make video`: the encoder.
video=(ffmpeg)
# `make check`, and every build with the tests: the test and benchmark libraries, and the sound readers
# the tests call (sox; ffprobe comes with the video set); Node.js for the static server's own test; the
# soundfont modgen takes recorded instruments from, since the content test makes the modules again; a session
# bus for the media controls' own test.
check=(libgtest-dev googletest libbenchmark-dev sox nodejs fluid-soundfont-gm dbus-daemon)
# `make lint` and `make format`.
lint=(git clang clang-tidy clang-format cppcheck)
# The rest of `make test`: the virtual desktop the end-to-end runs use, a sound server they start privately
# (and freeze), a media-controls client and a bus monitor for their own session bus, the tools that look at
# pictures, the checkers of the install and the package, the fuzzer runtime, wine to run the Windows
# program, packages of modules people made (the sound tests play them when they are there, and
# music-figures measures ours beside them), and what the twice-built release's comparison uses: git to
# clone, the locale definitions to build in another locale, and diffoscope (its minimal form, without the
# hundreds of megabytes it recommends) with the readers it calls for the zip and for plain bytes.
test=(
  xvfb openbox xdotool wmctrl x11-utils imagemagick pulseaudio playerctl dbus-bin
  lintian desktop-file-utils appstream
  libclang-rt-14-dev wine wine64
  heroes-sound-tracks tecnoballz-data
  git locales diffoscope-minimal unzip xxd
)

# `make windows`: CMake, the mingw-w64 cross compiler with posix threads and its binutils, and Info-ZIP's
# zip for the zip (scripts/third_party/build.sh installs what else it needs to build SDL2 and libopenmpt).
# Its wine run in `make test` asks for the test set as well.
windows=(cmake make pkg-config g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev zip)

# `make web`, and the browser tests in `make test`: Emscripten, Node.js to serve the site and drive the
# browser, Chromium to run it, WebKitGTK's WebDriver (with its MiniBrowser and GStreamer; its tests run on the
# test set's virtual desktop and sound server) to run it in WebKit as well, and brotli for the site's
# pre-compressed copies (gzip is always there), all Debian's.
web=(emscripten nodejs chromium webkit2gtk-driver brotli)

# What each set asked for on the command line brings in: the tests also build, package and lint the disk
# (the Windows and browser builds ask for their own sets).
includes() {
  case "$1" in
    run) echo run ;;
    package) echo run package ;;
    video) echo run video ;;
    check) echo run video check ;;
    lint) echo run video check lint ;;
    test) echo run package video check lint test ;;
    windows) echo windows ;;
    web) echo run web ;;
    *)
      echo "deps.sh: unknown set '$1' (run, package, video, check, lint, test, windows, web)" >&2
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

missing_packages() {
  missing=()
  for p in "${wanted[@]}"; do
    [[ " ${missing[*]} " == *" $p "* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
}
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "lumetra needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

# One install at a time; what another one installed meanwhile is not asked for again.
exec {lock}>"${TMPDIR:-/tmp}/lumetra-deps.lock"
flock "$lock"
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

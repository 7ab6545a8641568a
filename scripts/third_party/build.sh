#!/usr/bin/env bash
# Owns the static third-party libraries of the browser and Windows builds: fetches Debian's own source
# packages, builds them for the target and installs them into a prefix, reusing a finished build when one
# made by this same script from the same sources with the same toolchain exists (in the prefix or the cache).
#
#   scripts/third_party/build.sh web PREFIX       libopenmpt for Emscripten (-fexceptions)
#   scripts/third_party/build.sh windows PREFIX   SDL2 and libopenmpt for x86_64-w64-mingw32 (posix threads)
#
# Environment:
#   LUMETRA_CACHE       shared cache (default ${XDG_CACHE_HOME:-$HOME/.cache}/lumetra); "off" disables it
#   LUMETRA_3P_WORK     keep the sources and build trees in this directory instead of a temporary one
#   LUMETRA_3P_JOBS     parallel jobs (default: nproc)
#   LUMETRA_3P_REBUILD  1 = ignore the prefix and the cache, build anew
set -euo pipefail

# The Debian source packages, pinned: the stamp names them, so a prefix or cache entry made from other
# sources is never taken for this one. Bumping a version here rebuilds everywhere.
readonly LIBOPENMPT_SRC=libopenmpt LIBOPENMPT_DEB=0.6.9-1
readonly SDL2_SRC=libsdl2 SDL2_DEB=2.26.5+dfsg-1

readonly HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly ROOT="$(cd "$HERE/../.." && pwd)"
readonly TOOLCHAIN="$ROOT/cmake/toolchains/mingw-w64.cmake"
readonly STAMP_NAME=lumetra-third-party.stamp
readonly MINGW=x86_64-w64-mingw32

say() { printf '[third_party] %s\n' "$*"; }
die() {
  printf '[third_party] error: %s\n' "$*" >&2
  exit 1
}
usage() {
  echo "usage: $0 web|windows PREFIX" >&2
  exit 2
}
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

[ $# -eq 2 ] || usage
readonly TARGET="$1"
case "$TARGET" in web | windows) ;; *) usage ;; esac
[ -n "$2" ] || usage
PREFIX="$(realpath -m -- "$2")"
readonly PREFIX
[ "$PREFIX" != / ] || die "refusing to use / as the prefix"

CACHE="${LUMETRA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumetra}"
[ "$CACHE" = off ] || CACHE="$(realpath -m -- "$CACHE")/third-party"
readonly CACHE
readonly JOBS="${LUMETRA_3P_JOBS:-$(nproc)}"

# What each target needs: Debian packages (the toolchain's and the tools'), the source packages, and the
# files whose presence says an install finished.
case "$TARGET" in
  web)
    TOOL_PACKAGES=(emscripten make dpkg-dev autotools-dev)
    STAMP_PACKAGES=(emscripten clang-14 lld-14 binaryen llvm-14)
    SOURCES=("$LIBOPENMPT_SRC=$LIBOPENMPT_DEB")
    PRODUCTS=(lib/libopenmpt.a lib/pkgconfig/libopenmpt.pc include/libopenmpt/libopenmpt.hpp)
    ;;
  windows)
    TOOL_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev cmake make dpkg-dev autotools-dev)
    STAMP_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      mingw-w64-x86-64-dev cmake)
    SOURCES=("$SDL2_SRC=$SDL2_DEB" "$LIBOPENMPT_SRC=$LIBOPENMPT_DEB")
    PRODUCTS=(lib/libSDL2.a lib/libSDL2main.a lib/pkgconfig/sdl2.pc lib/cmake/SDL2/SDL2Config.cmake
      include/SDL2/SDL.h lib/libopenmpt.a lib/pkgconfig/libopenmpt.pc include/libopenmpt/libopenmpt.hpp)
    ;;
esac

# The stamp: everything a build depends on, as text. A prefix is up to date only if its stamp is equal.
package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo none; }
make_stamp() {
  echo "lumetra third-party libraries"
  echo "target $TARGET"
  echo "script $(cat "$HERE/build.sh" "$TOOLCHAIN" | sha256sum | cut -c1-16)"
  local s
  for s in "${SOURCES[@]}"; do echo "source ${s%%=*} ${s#*=}"; done
  local p
  for p in "${STAMP_PACKAGES[@]}"; do echo "toolchain $p $(package_version "$p")"; done
}
STAMP="$(make_stamp)"
readonly STAMP
readonly KEY="$(printf '%s\n' "$STAMP" | sha256sum | cut -c1-16)"

complete() { # DIR: holds a finished build with this very stamp
  [ -f "$1/$STAMP_NAME" ] && [ "$(cat "$1/$STAMP_NAME")" = "$STAMP" ] || return 1
  local f
  for f in "${PRODUCTS[@]}"; do [ -e "$1/$f" ] || return 1; done
}

# Puts the finished build FROM into DEST, which must be empty, missing, or (stamp file present) an earlier
# or interrupted build of ours. The stamp says "incomplete" until everything else is in place, so an
# interrupted copy is never taken for a complete one, yet is still known as ours.
replace_with() {
  local from="$1" dest="$2"
  if [ -e "$dest" ] && [ -n "$(ls -A "$dest")" ] && [ ! -f "$dest/$STAMP_NAME" ]; then
    die "$dest is neither empty nor a build of this script; not touching it"
  fi
  if [ -e "$dest" ]; then
    echo incomplete >"$dest/$STAMP_NAME"
    find "$dest" -mindepth 1 -maxdepth 1 ! -name "$STAMP_NAME" -exec rm -rf {} +
  else
    mkdir -p "$dest"
    echo incomplete >"$dest/$STAMP_NAME"
  fi
  find "$from" -mindepth 1 -maxdepth 1 ! -name "$STAMP_NAME" -exec cp -a {} "$dest/" \;
  cp "$from/$STAMP_NAME" "$dest/$STAMP_NAME"
}

if [ "${LUMETRA_3P_REBUILD:-0}" != 1 ] && complete "$PREFIX"; then
  say "$TARGET: $PREFIX is up to date"
  exit 0
fi
# Said now rather than after a build of many minutes.
if [ -e "$PREFIX" ] && { [ ! -d "$PREFIX" ] || { [ -n "$(ls -A "$PREFIX")" ] && [ ! -f "$PREFIX/$STAMP_NAME" ]; }; }; then
  die "$PREFIX is neither empty nor a build of this script; not touching it"
fi

# One build of a target at a time per cache (CI jobs and a developer's shell may share it).
if [ "$CACHE" != off ] && mkdir -p "$CACHE" 2>/dev/null && [ -w "$CACHE" ]; then
  exec 9>"$CACHE/$TARGET.lock"
  flock 9
  if [ "${LUMETRA_3P_REBUILD:-0}" != 1 ] && complete "$PREFIX"; then
    say "$TARGET: $PREFIX is up to date"
    exit 0
  fi
  readonly CACHED="$CACHE/$TARGET-$KEY"
  if [ "${LUMETRA_3P_REBUILD:-0}" != 1 ] && complete "$CACHED"; then
    start=$SECONDS
    replace_with "$CACHED" "$PREFIX"
    touch "$CACHED"
    say "$TARGET: copied from the cache $CACHED to $PREFIX in $(elapsed $((SECONDS - start)))"
    exit 0
  fi
else
  [ "$CACHE" = off ] || say "cache $CACHE is not writable; building without it"
  readonly CACHED=
fi

# --- the tools ------------------------------------------------------------------------------------------

as_root_hint() { [ "$(id -u)" -eq 0 ] && echo "" || echo "sudo "; }

missing=()
for p in "${TOOL_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The $TARGET libraries need these Debian packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # The stamp names toolchain versions, and they may just have changed.
  exec bash "$0" "$@"
fi

# --- the sources ----------------------------------------------------------------------------------------

# deb-src stanzas for every enabled "deb" stanza of the deb822 files given (that has no deb-src yet).
deb822_sources() {
  awk '
    function flush() {
      if (n && types ~ /(^| )deb( |$)/ && types !~ /deb-src/ && enabled != "no") {
        print "Types: deb-src"
        for (i = 1; i <= n; i++) print lines[i]
        print ""
      }
      n = 0; types = ""; enabled = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0; next }
    /^Enabled:/ { enabled = tolower($2) }
    { lines[++n] = $0 }
    END { flush() }
  ' "$@"
}
# deb-src lines for the one-line "deb" entries of the files given.
oneline_sources() { sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$@"; }

readonly SRC_SOURCES=/etc/apt/sources.list.d/lumetra-deb-src.sources
readonly SRC_LIST=/etc/apt/sources.list.d/lumetra-deb-src.list

sources_known() {
  local s
  for s in "${SOURCES[@]}"; do
    apt-cache showsrc --only-source "${s%%=*}" 2>/dev/null | grep -qx "Version: ${s#*=}" || return 1
  done
}

if ! sources_known; then
  deb822_files=() list_files=()
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$SRC_SOURCES" ] && deb822_files+=("$f")
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$SRC_LIST" ] && list_files+=("$f")
  done
  new822="$( ((${#deb822_files[@]})) && deb822_sources "${deb822_files[@]}" || true)"
  newlist="$( ((${#list_files[@]})) && oneline_sources "${list_files[@]}" || true)"
  if [ "$(id -u)" -ne 0 ]; then
    {
      echo "apt does not know the source packages ${SOURCES[*]}."
      echo "Enable Debian's source packages (deb-src) as root with these commands, then run this again:"
      echo
      if [ -n "$new822" ]; then
        echo "sudo tee $SRC_SOURCES >/dev/null <<'EOF'"
        printf '%s\n' "$new822"
        echo "EOF"
      fi
      [ -z "$newlist" ] || printf 'echo %q | sudo tee %s\n' "$newlist" "$SRC_LIST"
      echo "sudo apt-get update"
    } >&2
    exit 1
  fi
  if [ -n "$new822" ] || [ -n "$newlist" ]; then
    say "enabling deb-src ($SRC_SOURCES)"
    [ -z "$new822" ] || printf '%s\n' "$new822" >"$SRC_SOURCES"
    [ -z "$newlist" ] || printf '%s\n' "$newlist" >"$SRC_LIST"
  fi
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  if ! sources_known; then
    echo "Debian's archive does not offer ${SOURCES[*]}; what it has:" >&2
    for s in "${SOURCES[@]}"; do apt-cache showsrc --only-source "${s%%=*}" | grep '^Version:' >&2 || true; done
    die "update the pinned versions at the top of $0"
  fi
fi

if [ -n "${LUMETRA_3P_WORK:-}" ]; then
  WORK="$(realpath -m -- "$LUMETRA_3P_WORK")/$TARGET"
  rm -rf "$WORK"
  mkdir -p "$WORK"
else
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/lumetra-3p-$TARGET.XXXXXX")"
  trap 'rm -rf "$WORK"' EXIT
fi
readonly WORK STAGE="$WORK/stage" LOGS="$WORK/logs"
# The work directory has a made-up name; the libraries' own assertions would carry it (__FILE__) into the
# programs linked with them. Written as "." instead.
readonly PATH_MAP="-ffile-prefix-map=$WORK=."
mkdir -p "$STAGE" "$LOGS"

# Runs a step with its output in a log; on failure shows the end of the log and keeps the work tree.
step() {
  local name="$1"
  shift
  local start=$SECONDS rc
  # Not "if ! step": a function run as a condition would ignore set -e and go on after a failed command.
  set +e
  (
    set -e
    "$@"
  ) >"$LOGS/$name.log" 2>&1
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    tail -n 40 "$LOGS/$name.log" >&2
    trap - EXIT
    die "$name failed; the log is $LOGS/$name.log"
  fi
  say "$TARGET: $name $(elapsed $((SECONDS - start)))"
}

fetch_sources() {
  cd "$WORK"
  # As root, apt drops to the _apt user to download, which cannot write a private temporary directory.
  local sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(-o APT::Sandbox::User=root)
  apt-get "${sandbox[@]}" source -q "${SOURCES[@]}"
}
step fetch fetch_sources

srcdir() { # the unpacked tree of a source package
  local d
  for d in "$WORK/$1"-*/; do
    [ -d "$d" ] && { echo "${d%/}"; return; }
  done
  die "no unpacked tree for $1 in $WORK"
}

# --- the builds -----------------------------------------------------------------------------------------

# libopenmpt's decoding core only: no codecs (the modules are PCM), no player, examples, tests or docs.
readonly LIBOPENMPT_OPTIONS=(
  --disable-shared --enable-static
  --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc
  --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile
  --without-pulseaudio --without-portaudio --without-portaudiocpp --without-sdl2 --without-sndfile
  --without-flac
)

# The source's config.sub (2018) knows neither emscripten nor every newer triplet; Debian's own package
# builds replace it the same way (dh_update_autotools_config).
update_autotools_config() {
  cp /usr/share/misc/config.sub /usr/share/misc/config.guess build-aux/
}

# A program that links these libraries statically ships their notices: upstream's licence and Debian's
# copyright file, from the source tree in the current directory.
install_licenses() {
  install -D -m 644 "$2" "$STAGE/share/licenses/$1/$(basename "$2")"
  install -D -m 644 debian/copyright "$STAGE/share/licenses/$1/copyright"
}

build_libopenmpt_web() {
  cd "$(srcdir libopenmpt)"
  update_autotools_config
  # No -g: the archive would be many times larger for nothing the browser build uses. -fexceptions: a
  # damaged module makes the decoder throw, and the program must be able to catch it.
  emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$STAGE" "${LIBOPENMPT_OPTIONS[@]}" \
    CFLAGS="-O2 $PATH_MAP" CXXFLAGS="-O2 -fexceptions $PATH_MAP" LDFLAGS="-fexceptions" PKG_CONFIG_LIBDIR="$STAGE/lib/pkgconfig"
  emmake make -j"$JOBS"
  emmake make install
  install_licenses libopenmpt LICENSE
}

build_sdl2_windows() {
  local src
  src="$(srcdir libsdl2)"
  cmake -S "$src" -B "$WORK/build-sdl2" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DLUMETRA_THIRD_PARTY_PREFIX="$STAGE" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG $PATH_MAP" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG $PATH_MAP" \
    -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_CCACHE=OFF -DSDL_WERROR=OFF
  cmake --build "$WORK/build-sdl2" -j "$JOBS"
  cmake --install "$WORK/build-sdl2"
  cd "$src"
  install_licenses SDL2 LICENSE.txt
}

build_libopenmpt_windows() {
  cd "$(srcdir libopenmpt)"
  update_autotools_config
  ./configure --host=$MINGW --prefix="$STAGE" "${LIBOPENMPT_OPTIONS[@]}" \
    CC=$MINGW-gcc-posix CXX=$MINGW-g++-posix AR=$MINGW-ar RANLIB=$MINGW-ranlib NM=$MINGW-nm \
    STRIP=$MINGW-strip CFLAGS="-O2 $PATH_MAP" CXXFLAGS="-O2 $PATH_MAP" CXXSTDLIB_PCLIBSPRIVATE="-lstdc++" \
    PKG_CONFIG_LIBDIR="$STAGE/lib/pkgconfig" PKG_CONFIG_PATH=
  make -j"$JOBS"
  make install
  install_licenses libopenmpt LICENSE
}

# Makes the prefix fit for a static link from anywhere: .pc files that locate themselves and list the
# private dependencies as public ones (there is no shared library to hide them behind), and no libtool
# archives, scripts or manuals that name the directory the build happened in.
finish_prefix() {
  rm -rf "$STAGE/bin" "$STAGE/share/man" "$STAGE/share/doc" "$STAGE/share/aclocal"
  find "$STAGE" -name '*.la' -delete
  find "$STAGE" -mindepth 1 -type d -empty -delete
  local pc
  for pc in "$STAGE"/lib/pkgconfig/*.pc; do
    awk -v stage="$STAGE" '
      /^prefix=/ { print "prefix=${pcfiledir}/../.."; next }
      /^Libs\.private:/ { sub(/^Libs\.private:[ \t]*/, ""); privlibs = privlibs " " $0; next }
      /^Requires\.private:/ { sub(/^Requires\.private:[ \t]*/, ""); privreq = privreq " " $0; next }
      { gsub(stage, "${prefix}"); lines[++n] = $0 }
      END {
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^Libs:/ && privlibs ~ /[^ ]/) lines[i] = lines[i] privlibs
          if (lines[i] ~ /^Requires:/ && privreq ~ /[^ ]/) { lines[i] = lines[i] privreq; privreq = "" }
          print lines[i]
        }
        if (privreq ~ /[^ ]/) print "Requires:" privreq
      }
    ' "$pc" >"$pc.new"
    mv "$pc.new" "$pc"
  done
  local leftover
  leftover="$(grep -rl -F -- "$WORK" "$STAGE" || true)"
  [ -z "$leftover" ] || die "these installed files still name the build directory: $leftover"
}

start=$SECONDS
case "$TARGET" in
  web)
    # Debian's emscripten 3.1.6 finds its JS modules through NODE_PATH, and its node-detection code
    # mistakes a node with a global fetch() for a browser.
    export NODE_PATH=/usr/share/nodejs
    export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
    # The system libraries come prebuilt; a build that needed another variant or a port must fail here
    # rather than compile or fetch one.
    export EM_FROZEN_CACHE=1
    step libopenmpt build_libopenmpt_web
    ;;
  windows)
    step SDL2 build_sdl2_windows
    step libopenmpt build_libopenmpt_windows
    ;;
esac
finish_prefix
printf '%s\n' "$STAMP" >"$STAGE/$STAMP_NAME"
complete "$STAGE" || die "the build finished without installing all of: ${PRODUCTS[*]}"
say "$TARGET: built in $(elapsed $((SECONDS - start)))"

if [ -n "$CACHED" ]; then
  # Into the cache under a temporary name first: a reader sees a complete entry or none.
  tmp="$CACHE/.incoming-$TARGET-$KEY.$$"
  if replace_with "$STAGE" "$tmp" 2>/dev/null; then
    rm -rf "$CACHED"
    mv "$tmp" "$CACHED"
    # Keep the three most recently used builds of this target.
    ls -1dt "$CACHE/$TARGET"-* 2>/dev/null | tail -n +4 | while read -r old; do rm -rf "$old"; done
    say "$TARGET: stored in the cache $CACHED"
  else
    rm -rf "$tmp"
    say "could not store the build in the cache $CACHE"
  fi
fi
replace_with "$STAGE" "$PREFIX"
say "$TARGET: installed into $PREFIX"

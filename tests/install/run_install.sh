#!/usr/bin/env bash
# Owns the checks of what a user installs: `cmake --install` into a temporary prefix (and that prefix moved
# elsewhere), and the Debian package unpacked with dpkg-deb. Each installed program is started from another
# directory, as a desktop menu or a terminal elsewhere would start it, in a virtual X server, and must find
# its modules and play them. Prints what it measures; exits non-zero on the first failure.
#   run_install.sh BUILD_DIR VERSION APP_ID
# APP_ID is the AppStream id (cmake/Release.cmake) that names the launcher, the icon and the metadata.
set -uo pipefail

build=$(realpath "$1")
version=$2
id=$3
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run


start_desktop
export SDL_AUDIODRIVER=disk

# Width and height of a PNG, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3*256+$4 "x" $7*256+$8}'; }

# The files an installed tree must hold under PREFIX.
check_tree() {
  local prefix=$1
  [ -x "$prefix/bin/lumetra" ] || fail "no $prefix/bin/lumetra"
  local mods
  mods=$(find "$prefix/share/lumetra/mods" -name '*.mod' | wc -l)
  [ "$mods" = 10 ] || fail "$mods modules under $prefix/share/lumetra/mods, not 10"
  for size in 16 32 48 64 128 256; do
    local icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ -f "$icon" ] || fail "no $icon"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
  done
  local desktop="$prefix/share/applications/$id.desktop" metainfo="$prefix/share/metainfo/$id.metainfo.xml"
  desktop-file-validate "$desktop" || fail "the .desktop entry does not validate"
  grep -q '^Exec=lumetra$' "$desktop" || fail "the .desktop entry does not start lumetra"
  grep -qx "Icon=$id" "$desktop" || fail "the .desktop entry does not show the icon $id"
  # The metadata validates without a single remark, pedantic ones included.
  local appstream
  appstream=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "AppStream metadata: $appstream"
  echo "$appstream" | grep -qE '^[EWIP]:' && fail "AppStream metadata: $appstream"
  grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
  grep -q "<binary>lumetra</binary>" "$metainfo" || fail "the metadata does not provide the binary lumetra"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata does not name release $version"
  echo "AppStream $id: $appstream"
  local man
  man=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/lumetra.1.gz" 2>&1 >/dev/null)
  [ -z "$man" ] || fail "the manual page has warnings: $man"
  grep -q "^License: Expat" "$prefix/share/doc/lumetra/copyright" || fail "no code licence in the copyright file"
  grep -q "^License: CC-BY-4.0" "$prefix/share/doc/lumetra/copyright" || fail "no content licence in the copyright file"
}

# The command line, which needs no display.
check_command_line() {
  local binary=$1 out code
  out=$("$binary" --version) || fail "--version failed"
  [ "$out" = "lumetra $version" ] || fail "--version says '$out'"
  out=$("$binary" --help) || fail "--help failed"
  echo "$out" | grep -q -- '--windowed' || fail "--help does not mention --windowed"
  # What could not be written was not shown: a failure, not a success.
  "$binary" --version >/dev/full 2>/dev/null && fail "--version into a full disk exits 0"
  "$binary" --help >/dev/full 2>/dev/null && fail "--help into a full disk exits 0"
  "$binary" --frobnicate >/dev/null 2>"$work/usage.err"
  code=$?
  [ "$code" = 2 ] || fail "an unknown option gives status $code, not 2"
  grep -q "unknown option --frobnicate" "$work/usage.err" || fail "no message for an unknown option"
  echo "command line: --version, --help, a bad option (status 2): ok"
}

# Starts BINARY [ARGS] from an empty directory; sets $app and $window once its window shows.
start_elsewhere() {
  mkdir -p "$work/elsewhere"
  rm -f "$work/audio.raw"
  (cd "$work/elsewhere" && SDL_DISKAUDIOFILE="$work/audio.raw" exec "$@") >"$work/out.log" 2>"$work/err.log" &
  app=$!
  pids+=("$app")
  wait_until -p "$app" 5 window_shown '^lumetra$' || fail "no window from $1 ($(cat "$work/err.log"))"
}

# The music is heard: the disk driver's file holds sound, after the two seconds of black.
hears_music() { wait_until -p "$app" 8 sound_in "$work/audio.raw"; }
# Whether FILE's first 2 MB hold 64 bytes that are not zero.
sound_in() { [ "$(head -c 2000000 "$1" 2>/dev/null | tr -d '\0' | head -c 64 | wc -c)" -ge 64 ]; }

# Ends $app with SIGTERM or a window close and expects status 0.
stop() {
  if [ "$1" = term ]; then kill -TERM "$app"; else wmctrl -c lumetra || fail "wmctrl could not close the window"; fi
  await_exit "$(ms_now)" 4
  [ "$code" = 0 ] || fail "status $code after $1 ($(cat "$work/err.log"))"
}

# The installed program, started from an empty directory, finds its modules and plays them.
check_runs_elsewhere() {
  local binary=$1 how=$2
  start_elsewhere "$binary"
  hears_music || fail "$binary plays nothing from another directory ($(cat "$work/err.log"))"
  grep -q "Could not load music" "$work/err.log" && fail "$binary did not find its modules"
  stop "$how"
  echo "$binary from another directory: window, music, status 0 after $how"
}

# README's advice for a machine without sound, as it is written: SDL_AUDIODRIVER=disk and no more, which
# writes sdlaudio.raw into the working folder. Started from a folder of their own by root and by a user who
# cannot write the prefix, the program plays into that file there, never moving into its installed data
# (it once did, and wrote the file there as root and failed to open its sound device as a user).
check_disk_advice() {
  local prefix=$1 user folder
  chmod 755 "$work" # the user reaches the installed program
  for user in root nobody; do
    folder="$work/home-$user"
    mkdir -p "$folder"
    chown "$user" "$folder"
    local as=()
    [ "$user" = root ] || as=(setpriv --reuid="$user" --regid=nogroup --clear-groups)
    (cd "$folder" && exec "${as[@]}" "$prefix/bin/lumetra") >"$work/out.log" 2>"$work/err.log" &
    app=$!
    pids+=("$app")
    wait_until -p "$app" 5 window_shown '^lumetra$' || fail "no window as $user ($(cat "$work/err.log"))"
    wait_until -p "$app" 8 sound_in "$folder/sdlaudio.raw" ||
      fail "as $user, no sound in sdlaudio.raw in the working folder ($(cat "$work/err.log"))"
    [ "$(readlink "/proc/$app/cwd")" = "$folder" ] || fail "as $user the program moved to $(readlink "/proc/$app/cwd")"
    stop term
    [ "$(ls -A "$prefix/share/lumetra")" = mods ] ||
      fail "the program wrote into its installed data: $(ls -A "$prefix/share/lumetra")"
    echo "SDL_AUDIODRIVER=disk as $user: sdlaudio.raw in the folder it was started from, nothing in the prefix"
  done
}

window_size() { xdotool getwindowgeometry "$1" | awk '/Geometry/ {print $2}'; }
window_is() { [ "$(window_size "$window")" = "$1" ]; }
# Whether the 960x720 window in the middle of the 1280x960 screen shows the disk, not black.
shows_the_disk() {
  window_is 960x720 || return 1
  import -window root "$work/shot.png" 2>/dev/null || fail "no screenshot"
  [ "$(convert "$work/shot.png" -crop 960x720+160+120 -format '%[fx:maxima]' info:)" != 0 ]
}

echo "== cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
check_tree "$work/prefix"
check_command_line "$work/prefix/bin/lumetra"
check_runs_elsewhere "$work/prefix/bin/lumetra" term

echo "== the same prefix, moved"
mv "$work/prefix" "$work/moved"
check_runs_elsewhere "$work/moved/bin/lumetra" close
check_disk_advice "$work/moved"

echo "== --windowed, then Alt+Enter"
start_elsewhere "$work/moved/bin/lumetra" --windowed
# Past the black pause the disk shows in the window.
wait_until -p "$app" 8 shows_the_disk ||
  fail "a --windowed start shows a window of $(window_size "$window"), not 960x720 showing the disk"
xdotool windowactivate --sync "$window" 2>/dev/null
# One xdotool run holds the keys for 100 ms, so a busy machine cannot stretch or shrink the press.
xdotool keydown alt keydown Return sleep 0.1 keyup Return keyup alt
wait_until 2 window_is 1280x960 || fail "Alt+Enter left the window at $(window_size "$window")"
stop term
echo "--windowed: a 960x720 window showing the disk; Alt+Enter: the whole 1280x960 screen; status 0"

echo "== the Debian package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
deb="$work/package/lumetra_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb")"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libsdl2-2.0-0 libopenmpt0 libstdc++6; do
  echo "$depends" | grep -q "$library (" || fail "the package does not depend on $library"
done
lintian --pedantic "$deb" >"$work/lintian.log" 2>&1
sed 's/^/lintian: /' "$work/lintian.log" | grep -v 'running with root privileges'
grep -q '^E:' "$work/lintian.log" && fail "lintian reports errors"
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
check_tree "$work/root/usr"
# The metadata, the launcher and the icons together, as a software centre reads the installed system.
appstream=$(appstreamcli validate-tree --no-net --pedantic "$work/root" 2>&1) || fail "AppStream tree: $appstream"
echo "$appstream" | grep -qE '^[EWIP]:' && fail "AppStream tree: $appstream"
echo "AppStream tree of the package: $appstream"
check_command_line "$work/root/usr/bin/lumetra"
check_runs_elsewhere "$work/root/usr/bin/lumetra" close

echo "install and package: all checks passed"

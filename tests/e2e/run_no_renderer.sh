#!/usr/bin/env bash
# Owns the check of a display the program cannot draw on: the real lumetra on a virtual X server of 8 bits
# per pixel, where SDL can make no renderer. It must say so and end with status 1, as without a display,
# rather than play its music to a black screen and end with 0 as it once did. Exits non-zero on the first
# failure.
#   run_no_renderer.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run

start_desktop 1280x960 8
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

spawn_lumetra "$root"
wait_until -p "$app" 10 box_shown || fail "no message box captioned 'I say:' ($(cat "$work/err.log"))"
grep -q "cannot draw into the window" "$work/err.log" || fail "stderr does not say why: $(cat "$work/err.log")"
grep -q "CreateWindowEx Failed" "$work/err.log" || fail "no 'CreateWindowEx Failed' on stderr"
window_shown '^lumetra$' && fail "the program's window is on the desktop"
[ -e "$work/audio.raw" ] && fail "the music started"
asked=$(ms_now)
xdotool windowactivate --sync "$box" key Return 2>/dev/null
await_exit "$asked" 5
echo "8-bit display: $(grep -o 'cannot draw into the window.*' "$work/err.log"); the box answered -> exit $code"
[ "$code" = 1 ] || fail "exit status $code on a display without a renderer"

echo "no renderer: all checks passed"

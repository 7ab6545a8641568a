#!/usr/bin/env bash
# Owns the checks of the keyboard against the end: the real lumetra in a virtual X server, sent 2,000 key
# presses as fast as the X server takes them and then asked to end, which it must do at once (each press
# was once a queued message the program took one a frame: 33 s after 2,000); and a tap of Escape too short
# to be down when the keyboard is read, which must still start the closing sequence. Prints what it
# measures; exits non-zero on the first failure.
#   run_key_flood.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run

start_desktop
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# Starts lumetra from the repository and waits until its main loop runs; sets $app and $window.
start() {
  rm -f "$work/audio.raw"
  start_lumetra "$root"
  # Past the two seconds of black: the sound device has opened, and SDL's disk driver made its file.
  wait_until -p "$app" 10 test -s "$work/audio.raw" || fail "the music never started ($(cat "$work/err.log"))"
  xdotool windowactivate --sync "$window" 2>/dev/null
}

# 2,000 presses of the letters, which the program reads but does nothing with, so only the queue is tried.
flood=()
for _ in $(seq 77); do flood+=(a b c d e f g h i j k l m n o p q r s t u v w x y z); done
flood=("${flood[@]:0:2000}")

echo "== 2,000 key presses, then a request to end"
for how in close TERM; do
  start
  sent=$(ms_now)
  xdotool key --delay 0 "${flood[@]}" 2>/dev/null
  echo "2,000 presses sent in $(($(ms_now) - sent)) ms"
  asked=$(ms_now)
  if [ "$how" = close ]; then wmctrl -c lumetra || fail "wmctrl could not close the window"; else kill -TERM "$app"; fi
  await_exit "$asked" 5
  echo "$how after 2,000 presses -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how behind a flood of keys"
done

# xdotool's key is a press and a release back to back: the keyboard is never down when the program looks.
echo "== a tap of Escape shorter than a frame"
start
asked=$(ms_now)
xdotool key Escape
await_exit "$asked" 12
echo "Escape tapped -> the closing sequence, exit $code after ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after a tap of Escape"

echo "key flood: all checks passed"

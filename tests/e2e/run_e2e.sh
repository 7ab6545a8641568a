#!/usr/bin/env bash
# Owns the end-to-end checks: the real lumetra in a virtual X server with a small window manager, driven
# and watched from outside as a person would. Prints its measurements; exits non-zero on the first failure.
#   run_e2e.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run


start_desktop

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$work/audio.raw"

# Starts lumetra in $1 (its working directory); sets $app and waits for its window.
start() { start_lumetra "$1" 5; }


# Whether $app has put in its own handlers for SIGINT, SIGTERM and SIGHUP (bits 2, 15 and 1 of SigCgt).
catches_quit_signals() {
  # Until it has become lumetra, $app is the shell that started it, which catches those signals too.
  [ "$(readlink "/proc/$app/exe" 2>/dev/null)" = "$binary" ] || return 1
  local key value
  while read -r key value; do
    [ "$key" = "SigCgt:" ] || continue
    local mask=$(( 16#$value ))
    (( (mask >> 1) & 1 && (mask >> 14) & 1 && mask & 1 )) && return 0
    return 1
  done <"/proc/$app/status" 2>/dev/null
  return 1
}

# Asks $app to end: a signal name (TERM, INT, HUP) or "close" for the window manager's close of window $2.
ask_to_end() {
  if [ "$1" = close ]; then wmctrl -i -c "$2" || fail "wmctrl could not close the window"; else kill -"$1" "$app"; fi
}

# Processes under $1, and theirs: a box may run in processes of its own.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done
}

# Whether any of the given processes is still alive (a zombie only waits for its reaper).
any_alive() {
  local pid
  for pid in "$@"; do
    local state
    state=$(ps -o stat= -p "$pid" 2>/dev/null) || continue
    [[ "$state" == Z* ]] || return 0
  done
  return 1
}

black_screen() {
  import -window root "$work/shot.png" 2>/dev/null || fail "no screenshot"
  [ "$(convert "$work/shot.png" -format '%[fx:maxima]' info:)" = "0" ]
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# The sound device opens once the pause is over, and SDL's disk driver then creates its file: the main loop
# runs. (Remove the file before the start.)
music_started() { wait_until -p "$app" 10 test -s "$work/audio.raw" || fail "the music never started ($(cat "$work/err.log"))"; }

echo "== start-up, black pause, window close"
start "$root"
# Within the two seconds of the pause, whatever the machine's load.
wait_until -p "$app" 1.5 black_screen || { cp "$work/shot.png" "${TMPDIR:-/tmp}/lumetra-e2e-shot.png"; fail "the screen was not black in the pause after the window appeared"; }
echo "screen black in the pause: yes"
music_started
before=$(cpu_ticks "$app")
sleep 3 # not a wait for anything: the span the figure is taken over
after=$(cpu_ticks "$app")
hz=$(getconf CLK_TCK)
echo "cpu over 3 s of running: $(( (after - before) * 100 / (3 * hz) ))%"
asked=$(ms_now)
wmctrl -c lumetra || fail "wmctrl could not close the window"
await_exit "$asked"
echo "window close -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after a window close"

echo "== SIGTERM"
rm -f "$work/audio.raw"
start "$root"
music_started
asked=$(ms_now)
kill -TERM "$app"
await_exit "$asked"
echo "SIGTERM -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after SIGTERM"

echo "== no display at all"
(cd "$root" && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work" "$binary") >"$work/out.log" 2>"$work/err.log"
code=$?
echo "without a display -> exit $code: $(grep -o 'CreateWindowEx Failed' "$work/err.log")"
[ "$code" = 1 ] || fail "exit status $code without a display"
grep -q "CreateWindowEx Failed" "$work/err.log" || fail "no 'CreateWindowEx Failed' on stderr"

# Start-up reads no window messages, by design; a request to end from outside must still end it at once,
# before the music starts (SDL's disk driver creates its file only when the sound device opens).
echo "== asked to end during the black pause"
for how in TERM INT HUP close; do
  rm -f "$work/audio.raw"
  start "$root" # its window is up: the program is in its start-up, which reads no messages
  asked=$(ms_now)
  ask_to_end "$how" "$window"
  await_exit "$asked"
  echo "$how during the pause -> exit $code in ${took} ms, music: $( [ -s "$work/audio.raw" ] && echo started || echo none)"
  [ "$code" = 0 ] || fail "exit status $code after $how during the pause"
  [ -s "$work/audio.raw" ] && fail "the music started after $how during the pause"
  # Held until the pause ends, as it once was, the request takes more than a second.
  [ "$took" -lt 1000 ] || fail "$how during the pause took ${took} ms to end the program"
done

# The handlers are in from main()'s first line: a signal as soon as the process catches them ends it
# cleanly, and SIGHUP (the terminal closed) is a request to end like SIGTERM, not an abrupt death.
echo "== a signal in the first milliseconds"
rm -f "$work/audio.raw"
spawned=$(ms_now)
spawn_lumetra "$root"
wait_until -p "$app" -i 0 5 catches_quit_signals || fail "lumetra never caught SIGINT, SIGTERM and SIGHUP"
caught=$(( $(ms_now) - spawned ))
asked=$(ms_now)
kill -HUP "$app"
await_exit "$asked"
echo "handlers in ${caught} ms after the spawn; SIGHUP then -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after an early SIGHUP"
[ -s "$work/audio.raw" ] && fail "the music started after an early SIGHUP"

echo "== a missing module: the message box on the desktop"
mkdir -p "$work/empty"
# Answered by its button, closed by the window manager, or the process asked to end: each closes the box
# (and whatever processes show it) and ends the program with status 1, the message already on stderr.
for how in Return close TERM INT HUP; do
  spawn_lumetra "$work/empty"
  wait_until -p "$app" 5 box_shown || fail "no message box captioned 'I say:' ($(cat "$work/err.log"))"
  xdotool search --onlyvisible --name '^lumetra$' >/dev/null 2>&1 && fail "the program's window is still there"
  grep -q "Could not load music" "$work/err.log" || fail "no 'Could not load music' on stderr"
  helpers=$(descendants "$app")
  asked=$(ms_now)
  if [ "$how" = Return ]; then
    xdotool windowactivate --sync "$box" key --window "$box" Return 2>/dev/null
  else
    ask_to_end "$how" "$box"
  fi
  await_exit "$asked"
  echo "message box 'Could not load music', $how -> exit $code in ${took} ms"
  [ "$code" = 1 ] || fail "exit status $code after $how at the fatal message box"
  wait_until 2 box_gone || fail "the box is still on the desktop after $how"
  # shellcheck disable=SC2086
  any_alive $helpers && fail "the box's processes outlived the program after $how"
done

echo "e2e: all checks passed"

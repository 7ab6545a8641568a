#!/usr/bin/env bash
# Owns the checks of the end against a sound output that stops answering: the real lumetra playing into a
# PulseAudio server of the run's own, frozen (SIGSTOP) mid-run or while the device opens, or killed; and
# into SDL's disk driver writing to a pipe whose reader has stopped. Whatever the output does, a request to
# end ends the program with status 0, and a second signal ends it at once. Once the window went and the
# process stayed until the server was let go on. Prints what it measures; exits non-zero on the first failure.
#   run_frozen_sound.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/sound_server.sh"
begin_run
before_cleanup() { thaw_all; }

start_desktop
start_sound_server

# Starts lumetra from the repository; sets $app and $window once its window shows.
start() { start_lumetra "$root"; }

# Starts lumetra and waits until its music plays steadily: its stream is connected to the server, and the
# sink has played down the first second it took at once.
start_playing() {
  start
  wait_until -p "$app" 10 sound_playing || fail "lumetra never played into the sound server ($(cat "$work/err.log"))"
  wait_until -p "$app" 10 sink_settled || fail "the sink still holds ${held:-?} us of lumetra's music"
}

# Asks $app to end: a signal name, "close" (the window manager's close) or "Escape" (held for 100 ms, so the
# closing sequence runs first).
ask_to_end() {
  case $1 in
    close) wmctrl -c lumetra || fail "wmctrl could not close the window" ;;
    Escape) xdotool windowactivate --sync "$window" keydown Escape sleep 0.1 keyup Escape ;;
    *) kill -"$1" "$app" ;;
  esac
}

said() { grep -q "$1" "$work/err.log"; }
# Whether $app has taken signal number $1: it is no longer pending for the process.
taken() {
  local pending
  pending=$(awk '/^ShdPnd:/ {print $2}' "/proc/$app/status" 2>/dev/null) || return 1
  [ -n "$pending" ] && (( (16#$pending >> ($1 - 1) & 1) == 0 ))
}

echo "== the sound server frozen mid-run"
for how in TERM INT HUP close Escape; do
  start_playing
  freeze_sound_server
  asked=$(ms_now)
  ask_to_end "$how"
  # Escape first plays the closing sequence (a few seconds), then ends as the others do.
  await_exit "$asked" "$([ "$how" = Escape ] && echo 12 || echo 2)"
  thaw_sound_server
  echo "frozen server, $how -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how with the sound server frozen"
  said "the sound device did not close in time" || fail "nothing on stderr said the sound device was given up on"
done

echo "== a second signal"
start_playing
freeze_sound_server
asked=$(ms_now)
kill -TERM "$app"
# The second only once the first was taken: two pending at once would be taken lowest first, INT before TERM.
wait_until -p "$app" -i 0 1 taken 15 || fail "TERM was never taken"
kill -INT "$app"
await_exit "$asked"
thaw_sound_server
echo "frozen server, TERM, then INT once it was taken -> exit $code in ${took} ms"
[ "$code" = $((128 + 2)) ] || fail "status $code after a second signal, not that of SIGINT's default action"

echo "== the sound server frozen before the device opens"
for how in TERM close; do
  start
  freeze_sound_server
  # The two seconds of black are over: the program waits on the device's open, its connection in the frozen
  # server's queue.
  wait_until -p "$app" 10 caller_waits || fail "lumetra never tried to open its sound device"
  asked=$(ms_now)
  ask_to_end "$how"
  await_exit "$asked"
  thaw_sound_server
  echo "server frozen before the music, $how -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how while the device opened"
done

# A sink that is not yet at low latency takes a second of music from a new stream at once; closing in order
# would wait for it to be heard.
echo "== the first second of music"
for how in TERM close; do
  start
  wait_until -p "$app" -i 0.01 10 sound_playing || fail "lumetra never played into the sound server"
  held=$(sink_holds)
  asked=$(ms_now)
  ask_to_end "$how"
  await_exit "$asked"
  echo "$how as the music began, the sink holding $((${held:-0} / 1000)) ms of it -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how in the first second of music"
done

echo "== the sound server killed mid-run"
start_playing
kill -KILL "$sound_server"
{ wait "$sound_server"; } 2>/dev/null # without the shell's word on how it ended
wait_until -p "$app" 3 said "the sound device has gone" || fail "nothing on stderr said the music has stopped"
ended "$app" && fail "the program ended with its sound server"
asked=$(ms_now)
kill -TERM "$app"
await_exit "$asked"
echo "server killed: said so on stderr, played on; TERM -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after TERM without a sound server"
sound_server=""

echo "== SDL's disk driver, its reader stopped"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.pipe"
mkfifo "$SDL_DISKAUDIOFILE"
# Whether the reader has taken a second of sound from the pipe (176,400 bytes): the music plays. (The first
# bytes may come from a first opening of the device at start-up.)
reader_took_sound() { awk '/^rchar:/ {exit !($2 > 176400)}' "/proc/$reader/io" 2>/dev/null; }
# Whether a thread of $app waits in a write to the pipe: it is full.
writes_wait() {
  local fd
  for fd in "/proc/$app/fd/"*; do
    [ "$(readlink "$fd")" = "$SDL_DISKAUDIOFILE" ] || continue
    # The write system call (1) on that descriptor, as /proc shows a thread's current call.
    grep -qs "^1 $(printf '0x%x' "${fd##*/}") " "/proc/$app/task/"*/syscall && return 0
  done
  return 1
}
for how in TERM close; do
  cat "$SDL_DISKAUDIOFILE" >/dev/null &
  reader=$!
  pids+=("$reader")
  start
  wait_until -p "$app" 15 reader_took_sound || fail "no music reached the pipe"
  freeze "$reader"
  wait_until -p "$app" 5 writes_wait || fail "the disk driver's writes never waited on the full pipe"
  asked=$(ms_now)
  ask_to_end "$how"
  await_exit "$asked"
  thaw "$reader"
  kill "$reader" 2>/dev/null
  echo "disk driver, reader stopped, $how -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how with the disk driver's reader stopped"
done

echo "frozen sound: all checks passed"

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

# Starts lumetra and waits until its music has played for a second: its stream is connected to the server.
start_playing() {
  start
  wait_until -p "$app" 10 sound_playing || fail "lumetra never played into the sound server ($(cat "$work/err.log"))"
  sleep 1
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
sleep 0.02
kill -INT "$app"
await_exit "$asked"
thaw_sound_server
echo "frozen server, TERM then INT 20 ms later -> exit $code in ${took} ms"
[ "$code" = $((128 + 2)) ] || fail "status $code after a second signal, not that of SIGINT's default action"

echo "== the sound server frozen before the device opens"
for how in TERM close; do
  start
  freeze_sound_server
  sleep 3 # the two seconds of black are over: the program waits on the device's open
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
  sleep 0.2
  asked=$(ms_now)
  ask_to_end "$how"
  await_exit "$asked"
  echo "$how 0.2 s into the music -> exit $code in ${took} ms"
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
for how in TERM close; do
  cat "$SDL_DISKAUDIOFILE" >/dev/null &
  reader=$!
  pids+=("$reader")
  start
  sleep 3.5 # the music has started
  freeze "$reader"
  sleep 1 # the pipe is full: the driver's writes wait
  asked=$(ms_now)
  ask_to_end "$how"
  await_exit "$asked"
  thaw "$reader"
  kill "$reader" 2>/dev/null
  echo "disk driver, reader stopped, $how -> exit $code in ${took} ms"
  [ "$code" = 0 ] || fail "exit status $code after $how with the disk driver's reader stopped"
done

echo "frozen sound: all checks passed"

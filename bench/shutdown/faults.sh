#!/usr/bin/env bash
# Owns the end-time figures under faults: the real lumetra in a virtual X server, asked to end while its
# sound output misbehaves or behind a flood of keys, round after round, timed from outside (from the request
# to the process being gone). A run still going after LIMIT seconds is killed and counted as "never".
# Prints every run, the medians and the machine's load.
#   faults.sh LUMETRA REPO_ROOT [ROUNDS] [CASE...]
# Cases (all by default):
#   running       SIGTERM 3 s into the music, PulseAudio answering (the yardstick)
#   first-second  SIGTERM 0.2 s after the music's stream connected to PulseAudio
#   frozen        SIGTERM with the PulseAudio server stopped (SIGSTOP) mid-run
#   disk-stuck    SIGTERM with SDL's disk driver writing into a pipe whose reader has stopped
#   keys          a window close after 2,000 key presses
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
rounds=${3:-5}
shift $(($# < 3 ? $# : 3))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(running first-second frozen disk-stuck keys)
limit=${LIMIT:-10}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/desktop.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/sound_server.sh"
begin_run
before_cleanup() { thaw_all; }

start_desktop
start_sound_server

start() { start_lumetra "$root"; }

# Times the end after "$@" asks for it; sets $took (ms, or "never").
time_end() {
  local asked
  asked=$(ms_now)
  "$@"
  if wait_until -i 0.005 "$limit" ended "$app"; then
    took=$(($(ms_now) - asked))
  else
    took=never
    kill -KILL "$app"
  fi
  wait "$app" 2>/dev/null
}

terminate() { kill -TERM "$app"; }
close_window() { wmctrl -c lumetra; }

flood=()
for _ in $(seq 77); do flood+=(a b c d e f g h i j k l m n o p q r s t u v w x y z); done
flood=("${flood[@]:0:2000}")

run_case() {
  case $1 in
    running)
      start
      wait_until -p "$app" 10 sound_playing
      sleep 3
      time_end terminate
      ;;
    first-second)
      start
      wait_until -p "$app" -i 0.01 10 sound_playing
      sleep 0.2
      time_end terminate
      ;;
    frozen)
      start
      wait_until -p "$app" 10 sound_playing
      sleep 1
      freeze_sound_server
      time_end terminate
      thaw_sound_server
      ;;
    disk-stuck)
      mkfifo "$work/sound.pipe" 2>/dev/null
      cat "$work/sound.pipe" >/dev/null &
      reader=$!
      pids+=("$reader")
      SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.pipe" start
      sleep 3.5
      freeze "$reader"
      sleep 1
      time_end terminate
      thaw "$reader"
      kill "$reader" 2>/dev/null
      ;;
    keys)
      SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start
      sleep 3
      xdotool windowactivate --sync "$window" 2>/dev/null
      xdotool key --delay 0 "${flood[@]}" 2>/dev/null
      time_end close_window
      ;;
  esac
}

median() { printf '%s\n' "$@" | sed 's/^never$/999999/' | sort -n | awk '{a[NR]=$1} END {m = a[int((NR + 1) / 2)]; print (m == 999999 ? "never" : m " ms")}'; }

echo "$(basename "$binary") ($binary), limit ${limit} s"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${cases[@]}"; do
  times=()
  for round in $(seq "$rounds"); do
    run_case "$name"
    times+=("$took")
  done
  echo "$name: ${times[*]} -> median $(median "${times[@]}")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

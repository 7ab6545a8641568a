#!/usr/bin/env bash
# Owns the checks of the desktop's media keys and media controls: the real lumetra in a virtual X server
# with a session bus of the run's own (dbus-daemon), driven by the keyboard's media keys (xdotool) and by
# playerctl as a desktop's media widget is, watched by screenshots, playerctl and the sound it writes; then
# clients and a bus that stop answering, and no session bus at all. Prints what it measures; exits non-zero
# on the first failure.
#   run_media.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run

start_desktop
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# A session bus of the run's own; sets $bus and DBUS_SESSION_BUS_ADDRESS.
start_bus() {
  rm -f "$work/bus"
  dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
  bus=$!
  pids+=("$bus")
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
  wait_until 5 test -S "$work/bus" || fail "dbus-daemon did not start ($(cat "$work/dbus.log"))"
}

# Starts lumetra from the repository and waits until its music plays; sets $app and $window.
start() {
  rm -f "$work/audio.raw"
  start_lumetra "$root"
  wait_until -p "$app" 10 test -s "$work/audio.raw" || fail "the music never started ($(cat "$work/err.log"))"
  xdotool windowactivate --sync "$window" 2>/dev/null
}

player() { playerctl -p lumetra "$@" 2>/dev/null; }
on_bus() { playerctl -l 2>/dev/null | grep -qx lumetra; }
told() { [ "$(player metadata xesam:title)" = "$1" ]; }
status_is() { [ "$(player status)" = "$1" ]; }
# Where the music is, in seconds, as the desktop reads it (from the sound output's own count).
position() { player position; }
# Whether $1 <= $2 <= $3 (decimal numbers).
within() { awk -v lo="$1" -v x="$2" -v hi="$3" 'BEGIN { exit !(lo <= x && x <= hi) }'; }
seconds_since() { awk -v t="$1" -v now="$(ms_now)" 'BEGIN { printf "%.3f", (now - t) / 1000 }'; }

# Processes the run stops (SIGSTOP) are let go on any end, or the cleanup would wait on them for ever.
stopped=()
before_cleanup() { [ ${#stopped[@]} = 0 ] || kill -CONT "${stopped[@]}" 2>/dev/null; }

# Whether title $1 (from 0) alone is drawn playing: the 1280x960 screen is the picture at scale 4, and the
# playing title's ink has a red (#E30000) that the bars swinging behind the list do not. The list's rows,
# 15 pixels apart and 13 high, are read in one pass: a picture a title would take ten.
playing_on_screen() {
  import -window root "$work/shot.png" 2>/dev/null || return 1
  local red
  red=($(convert "$work/shot.png" -sample 320x240 -crop 260x148+30+57 +repage -fill black +opaque '#E30000' \
    -fill white -opaque '#E30000' -colorspace gray -depth 8 gray:- | od -An -v -tu1 -w260 |
    awk '{ for (i = 1; i <= NF; ++i) if ((NR - 1) % 15 < 13 && $i > 127) ++red[int((NR - 1) / 15)] }
         END { for (t = 0; t < 10; ++t) printf "%d ", red[t] }'))
  [ ${#red[@]} = 10 ] || return 1
  local i
  for i in $(seq 0 9); do
    if [ "$i" = "$1" ]; then [ "${red[$i]}" -gt 100 ] || return 1; else [ "${red[$i]}" = 0 ] || return 1; fi
  done
}

# Whether title $1 (1 or 2) is the selected one: the middle of its first marker, which pulses about it, is
# white; on the screen at scale 4 each pixel is a 4x4 block.
selected() {
  local at=([1]="89 78" [2]="106 94") x y
  read -r x y <<<"${at[$1]}"
  import -window root "$work/sel.png" 2>/dev/null &&
    [ "$(convert "$work/sel.png" -crop "1x1+$((4 * x + 2))+$((4 * y + 2))" +repage -depth 8 txt:- | awk 'NR == 2 {print $2}')" = "(255,255,255)" ]
}

# Down, then Space held until the program has taken it (it takes no key for 200 ms after the Down), then
# until $1 holds.
down_and_play() {
  xdotool key Down 2>/dev/null
  wait_until -p "$app" -i 0.1 5 selected "$2" || fail "Down did not select title $2"
  xdotool keydown space 2>/dev/null
  wait_until -p "$app" -i 0.01 5 "${@:3}" || { xdotool keyup space; fail "Space did not play title $2 ($1)"; }
  xdotool keyup space 2>/dev/null
}

# The sound SDL's disk driver writes, in real time: whether its last quarter of a second is silent (or not),
# once at least half a second more than $1 bytes has been written.
bytes() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }
last_quarter_silent() {
  [ "$(bytes)" -ge $(($1 + 88200)) ] && [ "$(tail -c 44100 "$work/audio.raw" | tr -d '\0' | wc -c)" = 0 ]
}
last_quarter_sounds() {
  [ "$(bytes)" -ge $(($1 + 88200)) ] && [ "$(tail -c 44100 "$work/audio.raw" | tr -d '\0' | wc -c)" -gt 1000 ]
}

# media_key KEY: the key as the keyboard sends it, to the window that has the focus.
media_key() { xdotool key "$1" 2>/dev/null; }

echo "== the media keys"
start_bus
start
wait_until -p "$app" 5 on_bus || fail "lumetra is not among playerctl's players ($(playerctl -l 2>&1))"
wait_until -p "$app" 5 told "goldenglow 74" || fail "the playing title is not told: $(player metadata)"
status_is Playing || fail "status $(player status) while the music plays"
[ "$(player metadata xesam:album)" = lumetra ] || fail "album: $(player metadata xesam:album)"
first_length=$(player metadata mpris:length)
[ "${first_length:-0}" -gt 0 ] || fail "no length for the first title: $(player metadata)"
echo "on the bus as lumetra: $(player metadata --format '{{xesam:title}}, {{xesam:album}}, {{mpris:length}} us') $(player status)"

asked=$(ms_now)
media_key XF86AudioNext
wait_until -p "$app" -i 0.2 5 playing_on_screen 1 || fail "the next-track key did not play the second title"
told "birds go home" || fail "the next-track key: told $(player metadata xesam:title)"
length=$(player metadata mpris:length)
[ "${length:-0}" -gt 0 ] && [ "$length" != "$first_length" ] || fail "the second title's length: $length"
echo "next-track key: the second title red and told within $(($(ms_now) - asked)) ms"
media_key XF86AudioPrev
wait_until -p "$app" -i 0.2 5 playing_on_screen 0 || fail "the previous-track key did not play the first title"
wait_until -p "$app" 2 told "goldenglow 74" || fail "the previous-track key: told $(player metadata xesam:title)"
echo "previous-track key: the first title red"

at=$(bytes)
media_key XF86AudioPlay
wait_until -p "$app" 3 status_is Paused || fail "play/pause did not pause: $(player status)"
wait_until -p "$app" 5 last_quarter_silent "$at" || fail "the music went on after play/pause paused it"
# Paused, the place stays put while the output writes another half second of silence.
paused_at=$(position)
at=$(bytes)
wait_until -p "$app" 5 last_quarter_silent "$at" || fail "the music sounded while paused"
[ "$(position)" = "$paused_at" ] || fail "the place moved while paused: $paused_at, then $(position)"
at=$(bytes)
asked=$(ms_now)
media_key XF86AudioPlay
wait_until -p "$app" 3 status_is Playing || fail "play/pause did not resume: $(player status)"
wait_until -p "$app" 5 last_quarter_sounds "$at" || fail "no music after play/pause resumed it"
# Resumed where it stopped: on from the paused place by no more than the time since the key.
resumed_at=$(position)
within "$paused_at" "$resumed_at" "$(awk -v p="$paused_at" -v s="$(seconds_since "$asked")" 'BEGIN { print p + s }')" ||
  fail "resumed at $resumed_at s, paused at $paused_at s"
echo "play/pause: paused at ${paused_at} s, silent, the place kept; playing again from there (${resumed_at} s)"

at=$(bytes)
media_key XF86AudioStop
wait_until -p "$app" 3 status_is Stopped || fail "stop did not stop: $(player status)"
wait_until -p "$app" 5 last_quarter_silent "$at" || fail "the music went on after stop"
at=$(bytes)
asked=$(ms_now)
media_key XF86AudioPlay
wait_until -p "$app" 3 status_is Playing || fail "play/pause after stop did not play: $(player status)"
wait_until -p "$app" 5 last_quarter_sounds "$at" || fail "no music after play/pause after stop"
# A stop starts the music over: after it, no further in than the time since the key.
restarted_at=$(position)
within 0 "$restarted_at" "$(seconds_since "$asked")" || fail "played at $restarted_at s after a stop, not from the start"
echo "stop: stopped, silent; play/pause plays again from the start (${restarted_at} s)"

# Paused, a Space plays the chosen title and resumes: the listener asked for music.
media_key XF86AudioPlay
wait_until -p "$app" 3 status_is Paused || fail "play/pause did not pause: $(player status)"
at=$(bytes)
xdotool key space 2>/dev/null
wait_until -p "$app" 3 status_is Playing || fail "Space while paused did not play: $(player status)"
wait_until -p "$app" 5 last_quarter_sounds "$at" || fail "no music after Space while paused"
echo "Space while paused: playing"

echo "== the desktop's media controls"
asked=$(ms_now)
player next
wait_until -p "$app" -i 0.2 5 playing_on_screen 1 || fail "playerctl next did not play the second title"
wait_until -p "$app" 2 told "birds go home" || fail "playerctl next: told $(player metadata xesam:title)"
echo "playerctl next: the second title red and told within $(($(ms_now) - asked)) ms"
player previous
wait_until -p "$app" -i 0.2 5 playing_on_screen 0 || fail "playerctl previous did not play the first title"
for step in pause:Paused play:Playing play-pause:Paused play-pause:Playing stop:Stopped play:Playing; do
  player "${step%%:*}"
  wait_until -p "$app" 3 status_is "${step#*:}" || fail "playerctl ${step%%:*}: $(player status), not ${step#*:}"
done
echo "playerctl pause, play, play-pause, stop: each status as asked"

# A widget that follows the title is told of a switch as it happens.
playerctl -p lumetra --follow metadata xesam:title >"$work/follow.log" 2>/dev/null &
follower=$!
pids+=("$follower")
wait_until 5 test -s "$work/follow.log" || fail "playerctl --follow printed nothing"
followed() { [ "$(tail -n1 "$work/follow.log")" = "$1" ]; }
asked=$(ms_now)
down_and_play "followed" 1 followed "birds go home"
echo "a switch by Down and Space followed by a widget: \"$(tail -n1 "$work/follow.log")\", $(($(ms_now) - asked)) ms after the Down"
kill "$follower" 2>/dev/null

echo "== clients that stopped reading"
# A widget and a monitor whose processes are stopped: the bus keeps what it owes them; the disk plays on.
# Each is started as itself (not through a function, whose subshell would be what is stopped).
playerctl -p lumetra --follow metadata >"$work/stopped-follower.log" 2>&1 &
stopped_follower=$!
dbus-monitor --session >"$work/stopped-monitor.log" 2>&1 &
stopped_monitor=$!
pids+=("$stopped_follower" "$stopped_monitor")
# Each has said something once it is on the bus: the widget the title, the monitor the name it was given.
wait_until 5 test -s "$work/stopped-follower.log" || fail "the widget never joined the bus"
wait_until 5 test -s "$work/stopped-monitor.log" || fail "dbus-monitor never joined the bus"
stopped=("$stopped_follower" "$stopped_monitor")
kill -STOP "${stopped[@]}"
# Title 1 plays: the next three.
for title in 2 3 4; do
  media_key XF86AudioNext
  wait_until -p "$app" -i 0.2 5 playing_on_screen "$title" || fail "the next-track key did not play title $title beside stopped clients"
done
wait_until -p "$app" 2 told "tango orchard" || fail "told $(player metadata xesam:title) beside stopped clients"
asked=$(ms_now)
kill -TERM "$app"
await_exit "$asked"
echo "stopped clients: three titles played and told; SIGTERM -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after SIGTERM beside stopped clients"
kill -CONT "${stopped[@]}"
stopped=()

echo "== a bus that stopped"
start
wait_until -p "$app" 5 on_bus || fail "lumetra is not among playerctl's players"
stopped=("$bus")
kill -STOP "$bus"
media_key XF86AudioNext
wait_until -p "$app" -i 0.2 5 playing_on_screen 1 || fail "the next-track key did nothing while the bus was stopped"
down_and_play "the bus stopped" 2 playing_on_screen 2
asked=$(ms_now)
kill -TERM "$app"
await_exit "$asked"
echo "bus stopped: the keys play on; SIGTERM -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after SIGTERM with the bus stopped"
kill -CONT "$bus"
stopped=()

echo "== no session bus"
mkdir -p "$work/runtime"
(
  unset DBUS_SESSION_BUS_ADDRESS
  export XDG_RUNTIME_DIR="$work/runtime"
  start
  media_key XF86AudioNext
  wait_until -p "$app" -i 0.2 5 playing_on_screen 1 || fail "the next-track key did nothing without a session bus"
  asked=$(ms_now)
  kill -TERM "$app"
  await_exit "$asked"
  [ "$code" = 0 ] || fail "exit status $code without a session bus"
  # SDL's disk driver says where it writes; the disk itself has nothing to say.
  said=$(grep -v "CRITICAL" "$work/err.log")
  [ -z "$said" ] || fail "without a session bus it said: $said"
  echo "no session bus: the keys work, nothing said, exit $code"
) || exit 1

echo "media: all checks passed"

#!/usr/bin/env bash
# Owns the Windows figures of docs/PERFORMANCE.md: lumetra.exe under wine beside the Linux lumetra on the
# same virtual X screen -- CPU while the scene runs, the time from start to the first frames, and the
# spacing of the frames wine puts on the screen (wine's own trace of each 1024x768 copy to the window).
# Not a test: it prints figures. Needs a wine prefix made by run_wine.sh (KEEP=1) or any other.
#   figures.sh WINDOWS_BUILD_DIR LINUX_LUMETRA WINEPREFIX
set -uo pipefail

build=$(realpath "$1")
linux=$(realpath "$2")
export WINEPREFIX=$(realpath "$3")
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run
before_cleanup() { timeout 20 wineserver -k >/dev/null 2>&1; }
mkdir "$work/disk"
(cd "$work/disk" && cmake -E tar xf "$build/lumetra-win64.zip")
echo "lumetra.exe: $(stat -c %s "$build/lumetra.exe") bytes; lumetra-win64.zip: $(stat -c %s "$build/lumetra-win64.zip") bytes"

start_desktop 1024x768
export WINEDLLOVERRIDES="mscoree,mshtml=" SDL_RENDER_DRIVER=software ALSA_CONFIG_PATH="$work/asound.conf"
cat >"$ALSA_CONFIG_PATH" <<EOF
pcm.!default { type plug; slave { pcm "record"; format S16_LE; rate 44100; channels 2 } }
pcm.record { type file; slave.pcm "discard"; file "/dev/null"; format "raw" }
pcm.discard { type null }
EOF
timeout 60 wineboot >/dev/null 2>&1
hz=$(getconf CLK_TCK)
# Whether the scene runs whole: the curtain has opened to the screen's left edge, where the bars that swing
# across the whole width now show.
scene_shown() {
  import -window root "$work/shot.png" 2>/dev/null || return 1
  [ "$(convert "$work/shot.png" -crop 30x720+32+24 -format '%[fx:maxima]' info:)" != 0 ]
}
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
uptime_ms() { awk '{printf "%d", $1 * 1000}' /proc/uptime; }
# CPU of the processes $@ over 5 s of the running scene, in % of one core.
cpu() {
  local before=0 after=0 p
  for p in "$@"; do before=$((before + $(ticks "$p"))); done
  sleep 5 # not a wait for anything: the span the figure is taken over
  for p in "$@"; do after=$((after + $(ticks "$p"))); done
  echo $(((after - before) * 100 / (5 * hz)))
}

echo "== wine"
launched=$(uptime_ms)
started=$(date +%s%3N)
(cd "$work/disk" && WINEDEBUG=-all,+timestamp,+bitblt exec timeout 24 wine lumetra.exe) >/dev/null 2>"$work/trace.log" &
app=$!
wait_until -p "$app" 20 window_shown '^lumetra$' || fail "no window from lumetra.exe"
echo "window visible $(($(date +%s%3N) - started)) ms after the start"
wait_until -p "$app" -i 0.5 20 scene_shown || fail "lumetra.exe never showed its scene"
exe_pid=$(pgrep -n -x lumetra.exe)
echo "CPU: lumetra.exe $(cpu "$exe_pid")%"
echo "CPU: every wine process $(cpu $(pgrep -x '.*\.exe|wineserver64'))%"
wait "$app"
# Each present is one copy of the whole 1024x768 screen into the window; wine stamps it in seconds since
# the machine started, as /proc/uptime counts.
grep 'NtGdiStretchBlt.*dst.*log=0,0 1024x768' "$work/trace.log" | cut -d: -f1 |
  awk '{printf "%d\n", $1 * 1000}' >"$work/presents"
awk -v launched="$launched" 'NR == 1 {printf "first present %d ms after the start\n", $1 - launched}
  NR > 1 && $1 - prev > 500 {printf "first present after the black pause %d ms after the start\n", $1 - launched; go = 1}
  go && $1 - prev <= 500 {print $1 - prev > "/dev/stderr"}
  {prev = $1}' "$work/presents" 2>"$work/spacing"
sort -n "$work/spacing" | awk '{d[n++] = $1; s += $1} END {
  printf "frame spacing over %d frames: mean %.2f ms; 5th percentile %d, median %d, 95th %d, largest %d ms\n",
    n, s / n, d[int(n * 0.05)], d[int(n / 2)], d[int(n * 0.95)], d[n - 1]}'

for renderer in opengl software; do
  echo "== Linux, SDL's $renderer renderer"
  # SDL's disk driver into /dev/null: its ALSA driver often never finishes opening the file device above, and
  # the program then waits on a black screen.
  (cd "$work/disk" && SDL_RENDER_DRIVER=$renderer SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec timeout 20 "$linux") \
    >/dev/null 2>&1 &
  app=$!
  started=$(date +%s%3N)
  wait_until -p "$app" 20 window_shown '^lumetra$' || fail "no window from $linux"
  echo "window visible $(($(date +%s%3N) - started)) ms after the start"
  wait_until -p "$app" -i 0.5 20 scene_shown || fail "$linux never showed its scene"
  echo "CPU: $(cpu "$(pgrep -n -x lumetra)")%"
  wait "$app"
done

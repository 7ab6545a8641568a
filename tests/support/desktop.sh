# Owns what the scripted runs (end to end, install, wine, the shut-down and peer figures) stand on: a
# scratch folder that goes with every process they started, the one way they wait for something to happen
# (`wait_until`), the wait for a program to end, and a virtual desktop -- a virtual X server on a free
# display with a small window manager, as a person's session would have. Sourced.

# begin_run [FOLDER]: $work is FOLDER made afresh, or a new temporary folder; at exit the processes in
# $pids are ended and $work removed (kept with KEEP=1). A function `before_cleanup`, if the caller has one,
# runs first.
begin_run() {
  if [ $# -gt 0 ]; then
    work=$1
    rm -rf "$work"
    mkdir -p "$work"
  else
    work=$(mktemp -d)
  fi
  pids=()
  trap end_run EXIT
}

end_run() {
  if declare -F before_cleanup >/dev/null; then before_cleanup; fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}

fail() {
  echo "FAIL: $*"
  exit 1
}

ms_now() { date +%s%3N; }

# wait_until [-p PID] [-i SECONDS] LIMIT COMMAND [ARG...]: runs COMMAND, in this shell (so it may set
# variables), every -i seconds (default 0.05; 0: again at once) until it succeeds, and returns 0 then.
# Returns 1 once LIMIT seconds (a decimal number) have passed, or, with -p, once process PID has ended,
# each time after a last try of COMMAND. The limit is the clock's: a slow COMMAND does not stretch it.
wait_until() {
  local pid="" interval=0.05
  while [ $# -gt 0 ]; do
    case $1 in
      -p) pid=$2; shift 2 ;;
      -i) interval=$2; shift 2 ;;
      *) break ;;
    esac
  done
  # The clock in microseconds, read without starting a process.
  local whole=${1%%.*} fraction=000000
  [[ $1 == *.* ]] && fraction=${1#*.}000000
  local deadline=$((${EPOCHREALTIME/[.,]/} + 10#${whole:-0} * 1000000 + 10#${fraction:0:6}))
  shift
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/[.,]/}" -lt "$deadline" ] || { "$@" && return 0; return 1; }
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then "$@" && return 0; return 1; fi
    [ "$interval" = 0 ] || sleep "$interval"
  done
}

# ended PID: whether process PID, a child of this shell, has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }

# await_exit SINCE [SECONDS]: waits up to SECONDS (default 2) for the program in $app to end; sets $code and
# $took (ms since SINCE, a ms_now reading), or fails if it is still running.
await_exit() {
  local since=$1 limit=${2:-2}
  wait_until -i 0.005 "$limit" ended "$app"
  took=$(($(ms_now) - since))
  ended "$app" || fail "the program still running ${took} ms after being asked to end"
  wait "$app"
  code=$?
}

# spawn_lumetra DIR: starts $binary with DIR as its working folder, its output in $work/out.log and
# $work/err.log; sets $app.
spawn_lumetra() {
  (cd "$1" && exec "$binary") >"$work/out.log" 2>"$work/err.log" &
  app=$!
  pids+=("$app")
}

# start_lumetra DIR [SECONDS]: spawn_lumetra, then waits up to SECONDS (default 10) for its window; sets $app
# and $window.
start_lumetra() {
  spawn_lumetra "$1"
  wait_until -p "$app" "${2:-10}" window_shown '^lumetra$' || fail "no window titled lumetra ($(cat "$work/err.log"))"
}

# window_shown NAME: whether a visible window whose title matches the pattern NAME is on the desktop; sets
# $window to the first such.
window_shown() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [ -n "$window" ]
}

# box_shown: whether the program's message box (captioned "I say:") is on the desktop; sets $box to it. SDL
# names its message box in a way xdotool's search does not read; xwininfo does. box_gone: the opposite.
box_shown() {
  box=$(xwininfo -root -tree 2>/dev/null | awk '/"I say:"/ {print $1; exit}')
  [ -n "$box" ]
}
box_gone() { ! box_shown; }

# start_desktop [WIDTHxHEIGHT [DEPTH]]: starts both and exports DISPLAY; their logs go to $work. DEPTH is
# the screen's bits per pixel, 24 unless asked (8 is a palette display).
start_desktop() {
  local size=${1:-1280x960} depth=${2:-24}
  # Xvfb picks a free display itself and tells us which. It never resets: by default an X server starts
  # afresh when its last client leaves, and a client that comes just then (openbox after xdpyinfo) finds no
  # server to talk to.
  Xvfb -displayfd 3 -screen 0 "${size}x${depth}" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_until 5 test -s "$work/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  wait_until 5 xdpyinfo_quiet || fail "the X server on $DISPLAY does not answer"
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is there once it has said so on the root window.
  wait_until 5 wmctrl_quiet -m || fail "openbox did not start ($(cat "$work/openbox.log"))"
}

xdpyinfo_quiet() { xdpyinfo >/dev/null 2>&1; }
wmctrl_quiet() { wmctrl "$@" >/dev/null 2>&1; }

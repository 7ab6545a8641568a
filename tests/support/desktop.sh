# Owns what the scripted runs (end to end, install, wine, the shut-down and peer figures) stand on: a
# scratch folder that goes with every process they started, the wait for a program to end, and a virtual
# desktop -- a virtual X server on a free display with a small window manager, as a person's session would
# have. Sourced.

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

# await_exit SINCE [SECONDS]: waits up to SECONDS (default 2) for the program in $app to end; sets $code and
# $took (ms since SINCE, a ms_now reading), or fails if it is still running.
await_exit() {
  local since=$1 limit=${2:-2}
  for _ in $(seq $((limit * 200))); do kill -0 "$app" 2>/dev/null || break; sleep 0.005; done
  took=$(($(ms_now) - since))
  kill -0 "$app" 2>/dev/null && fail "the program still running ${took} ms after being asked to end"
  wait "$app"
  code=$?
}

# start_desktop [WIDTHxHEIGHT]: starts both and exports DISPLAY; their logs go to $work.
start_desktop() {
  local size=${1:-1280x960}
  # Xvfb picks a free display itself and tells us which.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  sleep 0.5
}

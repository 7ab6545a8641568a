# Owns the virtual desktop of the scripted runs (end to end, install, wine, shut-down and peer figures): a
# virtual X server on a free display, with a small window manager, as a person's session would have.
# Sourced; the caller has a scratch folder in `work`, an array `pids` its cleanup kills, and `fail`.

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

#!/usr/bin/env bash
# Owns the end-to-end checks: the real lumetra in a virtual X server with a small window manager, driven
# and watched from outside as a person would. Prints its measurements; exits non-zero on the first failure.
#   run_e2e.sh LUMETRA_BINARY REPO_ROOT
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
ms_now() { date +%s%3N; }

# Xvfb picks a free display itself and tells us which.
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

export SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$work/audio.raw"

# Starts lumetra in $1 (its working directory); sets $app and waits for its window.
start() {
  (cd "$1" && exec "$binary") >"$work/out.log" 2>"$work/err.log" &
  app=$!
  pids+=("$app")
  xdotool search --sync --onlyvisible --limit 1 --name '^lumetra$' >/dev/null 2>&1 &
  local finder=$!
  for _ in $(seq 100); do kill -0 "$finder" 2>/dev/null || break; sleep 0.05; done
  kill "$finder" 2>/dev/null
  xdotool search --onlyvisible --name "^lumetra$" >/dev/null 2>&1 || fail "no window titled lumetra ($(cat "$work/err.log"))"
}

# Waits for $app to end; sets $code and $took (ms since $1).
await_exit() {
  local since=$1
  for _ in $(seq 400); do kill -0 "$app" 2>/dev/null || break; sleep 0.005; done
  took=$(( $(ms_now) - since ))
  kill -0 "$app" 2>/dev/null && fail "lumetra still running ${took} ms after being asked to end"
  wait "$app"
  code=$?
}

black_screen() {
  import -window root "$work/shot.png" 2>/dev/null || fail "no screenshot"
  [ "$(convert "$work/shot.png" -format '%[fx:maxima]' info:)" = "0" ]
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

echo "== start-up, black pause, window close"
start "$root"
sleep 1
black_screen || { cp "$work/shot.png" "${TMPDIR:-/tmp}/lumetra-e2e-shot.png"; fail "screen not black one second after the window appeared"; }
echo "screen black after 1 s: yes"
sleep 2
before=$(cpu_ticks "$app")
sleep 3
after=$(cpu_ticks "$app")
hz=$(getconf CLK_TCK)
echo "cpu over 3 s of running: $(( (after - before) * 100 / (3 * hz) ))%"
asked=$(ms_now)
wmctrl -c lumetra || fail "wmctrl could not close the window"
await_exit "$asked"
echo "window close -> exit $code in ${took} ms"
[ "$code" = 0 ] || fail "exit status $code after a window close"

echo "== SIGTERM"
start "$root"
sleep 3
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

echo "== a missing module: the message box on the desktop"
mkdir -p "$work/empty"
(cd "$work/empty" && exec "$binary") >"$work/out.log" 2>"$work/err.log" &
app=$!
pids+=("$app")
box=""
for _ in $(seq 100); do
  # SDL names its message box in a way xdotool's search does not read; xwininfo does.
  box=$(xwininfo -root -tree 2>/dev/null | awk '/"I say:"/ {print $1; exit}')
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || fail "no message box captioned 'I say:' ($(cat "$work/err.log"))"
xdotool search --onlyvisible --name '^lumetra$' >/dev/null 2>&1 && fail "the program's window is still there"
grep -q "Could not load music" "$work/err.log" || fail "no 'Could not load music' on stderr"
asked=$(ms_now)
xdotool windowactivate --sync "$box" key --window "$box" Return 2>/dev/null
await_exit "$asked"
echo "message box 'Could not load music' answered -> exit $code"
[ "$code" = 1 ] || fail "exit status $code after a fatal error"

echo "e2e: all checks passed"

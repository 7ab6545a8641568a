#!/usr/bin/env bash
# Owns the shut-down measurement: the real lumetra in a virtual X server with a small window manager, asked
# to end by a window close and by SIGTERM, round after round, timed from outside (from the request to the
# process being gone), with SDL's disk audio driver; each run's captured sound is checked to end in silence
# without a step larger than the music's own. Prints every run and the medians.
#   measure.sh LUMETRA REPO_ROOT [ROUNDS]
set -uo pipefail

binary=$(realpath "$1")
root=$(realpath "$2")
rounds=${3:-5}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/desktop.sh"
begin_run

start_desktop
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# The end of the raw 16-bit stereo capture: how long it has been silent, the largest step between
# neighbouring samples in the 10 ms before the silence (where the ramp down is), and the peak level of the
# 100 ms of music before that, which a click (a cut instead of a ramp) would show as a step of its size.
ending() {
  python3 - "$work/audio.raw" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
s = struct.unpack('<%dh' % (len(d) // 2), d[:len(d) // 2 * 2])
last = max((i for i, v in enumerate(s) if v), default=-1)
ramp = s[max(0, last - 882):last + 3]
music = s[max(0, last - 882 - 8820):max(0, last - 882)]
step = max((abs(ramp[i] - ramp[i - 2]) for i in range(2, len(ramp))), default=0)
print("silent for its last %.0f ms, largest step in the ramp %d, music's peak before it %d" % (
    (len(s) - 1 - last) / 2 / 44.1, step, max((abs(v) for v in music), default=0)))
PY
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
close=()
term=()
for round in $(seq "$rounds"); do
  for how in close term; do
    (cd "$root" && exec "$binary") >/dev/null 2>&1 &
    app=$!
    pids+=("$app")
    wait_until -p "$app" 5 window_shown '^lumetra$' || fail "no window titled lumetra"
    sleep 3
    asked=$(ms_now)
    if [ "$how" = close ]; then wmctrl -c lumetra; else kill -TERM "$app"; fi
    await_exit "$asked" 4
    echo "round $round, $how: exit $code in $took ms; sound $(ending)"
    if [ "$how" = close ]; then close+=("$took"); else term+=("$took"); fi
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
echo "median: window close $(median "${close[@]}") ms, SIGTERM $(median "${term[@]}") ms"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

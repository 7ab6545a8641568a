#!/usr/bin/env bash
# Owns the whole-process CPU comparison: the running disk and the minimal SDL2 peer (peer.cpp), each in
# turn in the same virtual X server (1280x960, a small window manager), each measured from outside over the
# same stretch of its running, round after round. Prints every round and the medians.
#   compare.sh LUMETRA PEER REPO_ROOT [SECONDS] [ROUNDS]
# The disk plays its music through SDL's disk audio driver (to a file that is thrown away); the peer has
# no sound. `make bench-peer` runs it on the build tree.
set -uo pipefail

lumetra=$(realpath "$1")
peer=$(realpath "$2")
root=$(realpath "$3")
seconds=${4:-5}
rounds=${5:-3}
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/desktop.sh"
begin_run

start_desktop

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs a program (in `root`), lets it settle for $1 seconds, then prints its CPU use over `seconds` as a
# percentage of one core, and ends it.
measure() {
  local settle=$1
  shift
  (cd "$root" && exec "$@") >/dev/null 2>&1 &
  local app=$!
  pids+=("$app")
  sleep "$settle"
  local before after
  before=$(cpu_ticks "$app") || { echo "ended early"; return; }
  sleep "$seconds"
  after=$(cpu_ticks "$app") || { echo "ended early"; return; }
  kill -TERM "$app" 2>/dev/null
  wait "$app" 2>/dev/null
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.1f", 100 * t / hz / s}'
}

export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
disk=()
mini=()
for round in $(seq "$rounds"); do
  # The disk shows two seconds of black before it runs; both are measured once running.
  d=$(measure 4 "$lumetra")
  p=$(measure 2 "$peer" $((seconds + 10)))
  disk+=("$d")
  mini+=("$p")
  echo "round $round: lumetra $d %, peer $p % of one core over $seconds s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
dm=$(median "${disk[@]}")
pm=$(median "${mini[@]}")
echo "median: lumetra $dm %, peer $pm %, ratio $(awk -v d="$dm" -v p="$pm" 'BEGIN {printf "%.2f", d / p}')"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

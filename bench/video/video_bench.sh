#!/usr/bin/env bash
# Owns the video benchmark: `make video`'s tour (60 s) with the raw frames piped into the encoder, beside
# the same tour written as PNG files first and encoded from them; both against the tour's own length.
# Configured into the build as bench/video/video-bench; `make bench` runs it. RUNS=N for the best of N.
set -euo pipefail

capture="@CMAKE_BINARY_DIR@/lumetra-capture"
script="@CMAKE_SOURCE_DIR@/scripts/video.sh"
runs=${RUNS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# User + system seconds of every finished child of this shell so far (`times` run in this shell itself,
# not in a command substitution, whose children are its own).
children_cpu() {
  times >"$out/times"
  tail -n1 "$out/times" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for via in pipe png; do
  best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    children_cpu >"$out/before"
    start=$(date +%s%N)
    bash "$script" --capture "$capture" --out "$out/$via.mp4" --via "$via" >/dev/null
    end=$(date +%s%N)
    children_cpu >"$out/after"
    cpu=$(awk -v a="$(cat "$out/before")" -v b="$(cat "$out/after")" 'BEGIN { print b - a }')
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { print (b - a) / 1e9 }')
    if [ -z "$best_wall" ] || awk -v w="$wall" -v b="$best_wall" 'BEGIN { exit !(w < b) }'; then
      best_wall=$wall best_cpu=$cpu
    fi
  done
  length=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$out/$via.mp4")
  awk -v via="$via" -v w="$best_wall" -v c="$best_cpu" -v l="$length" -v n="$runs" -v size="$(stat -c %s "$out/$via.mp4")" \
    'BEGIN { printf "%-4s  %6.2f s wall (best of %d)  %6.2f s CPU  video %.2f s  %5.1fx real time  %d bytes\n",
             via, w, n, c, l, l / w, size }'
done

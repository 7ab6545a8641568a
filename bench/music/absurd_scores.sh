#!/usr/bin/env bash
# Owns modgen's figures under absurd scores: each score of tests/mods/absurd/ (and the disk's ten, for
# scale) compiled alone, timed from outside (wall clock and CPU) with its peak memory (GNU time), against the
# goals: every absurd score refused with status 1 and "file:line:" within 2 s and 200 MB. Prints a row a score and a verdict;
# exits 1 when a goal is missed.
#   absurd_scores.sh MODGEN [REPO_ROOT]     e.g. bench/music/absurd_scores.sh build/tools/modgen/modgen
set -uo pipefail
modgen=$(realpath "$1")
root=$(realpath "${2:-$(dirname "$0")/../..}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=0

run() {  # run NAME FILE: prints "seconds cpu-seconds peak-KB status first-line-of-stderr"
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/"
  /usr/bin/time -f '%e %U %S %M' -o "$work/$1.time" "$modgen" "$work/$1" "$work/$1/out" >/dev/null 2>"$work/$1.err"
  local status=$?
  read -r seconds user sys kb < <(tail -1 "$work/$1.time")  # after "Command exited with non-zero status"
  echo "$seconds $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $kb $status $(head -1 "$work/$1.err")"
}

printf '%-32s %7s %5s %8s %6s  %s\n' score seconds cpu "peak MB" status message
for score in "$root"/tests/mods/absurd/*.score; do
  name=$(basename "$score" .score)
  read -r seconds cpu kb status message < <(run "$name" "$score")
  mb=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
  verdict=""
  if [ "$status" != 1 ] || [[ "$message" != "$name.score:"[0-9]*": "* ]] ||
     awk -v s="$seconds" -v k="$kb" 'BEGIN { exit !(s > 2 || k > 200 * 1024) }'; then
    verdict="  MISSED"
    missed=1
  fi
  printf '%-32s %7s %5s %8s %6s  %s%s\n' "$name" "$seconds" "$cpu" "$mb" "$status" "${message:0:60}" "$verdict"
done
echo "-- the disk's scores, for scale"
for score in "$root"/tools/modgen/scores/*.score; do
  name=$(basename "$score" .score)
  read -r seconds cpu kb status _ < <(run "$name" "$score")
  printf '%-32s %7s %5s %8s %6s\n' "$name" "$seconds" "$cpu" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$status"
done
[ "$missed" = 0 ] && echo "every absurd score refused with file:line within 2 s and 200 MB" ||
  echo "a goal was missed (marked above)"
exit "$missed"

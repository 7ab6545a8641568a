#!/usr/bin/env bash
# Owns docs/music/*.png: a spectrogram of each of the ten modules' first pass, rendered by music-figures with
# the player's settings and drawn by sox (both channels mixed, 0-22 kHz, 90 dB of range), kept small in 48
# colours by ImageMagick.
#   spectrograms.sh BUILD_DIR [OUT_DIR]     e.g. bench/music/spectrograms.sh build docs/music
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-docs/music}
wav=$(mktemp -d)
trap 'rm -rf "$wav"' EXIT
mkdir -p "$out"
# The disk's tracks, in order: the first word of each line of the table that is neither a comment nor the
# start-up module's.
mapfile -t files < <(awk '!/^[ \t]*(#|$)/ && $1 != "startup" { print $1 }' data/tracks.txt)
names=()
for f in "${files[@]}"; do n=${f##*/}; names+=("${n%.mod}"); done
"$build/bench/music/music-figures" --wav "$wav" "${files[@]}" >/dev/null
for n in "${names[@]}"; do
  sox "$wav/$n.wav" -n remix 1,2 spectrogram -x 800 -y 200 -z 90 -t "$n" -o "$wav/$n.png"
  convert "$wav/$n.png" -strip -colors 48 "PNG8:$out/$n.png"
done
echo "spectrograms in $out"

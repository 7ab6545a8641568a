#!/usr/bin/env bash
# Owns `make video` and `make preview`: a scripted tour of the disk rendered by lumetra-capture in virtual
# time and encoded by ffmpeg. Picture and sound come from the same virtual clock (--rgb and --pcm share one
# time line from time 0), so they stay together to the frame.
#   video.sh --capture BIN --out FILE [--scale N] [--preview] [--via pipe|png] [--dir REPO]
# --via png writes every frame as a PNG first and encodes from the files; it is there to be measured against
# the pipe (bench/video), not to be used.
set -euo pipefail

capture=""
out=""
scale=2
preview=0
via=pipe
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: video.sh --capture BIN --out FILE [--scale N] [--preview] [--via pipe|png] [--dir REPO]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --capture) capture=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --scale) scale=${2:?}; shift 2 ;;
    --preview) preview=1; shift ;;
    --via) via=${2:?}; shift 2 ;;
    --dir) root=${2:?}; shift 2 ;;
    *) usage ;;
  esac
done
if [ -z "$capture" ] || [ -z "$out" ]; then usage; fi
[[ "$scale" =~ ^[1-9]$ ]] || { echo "video.sh: --scale takes a whole number from 1 to 9" >&2; exit 2; }
[ "$via" = pipe ] || [ "$via" = png ] || usage
[ -x "$capture" ] || { echo "video.sh: no capture program at $capture" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tour, in frame-clock milliseconds (the clock starts after the two seconds of black): the opening with
# the first track, down the list to play the fourth, the scroller faster, the sixth, the scroller slower,
# the last, back up to the third, faster again, the fourth, and Escape: the bands close, the music fades,
# and the program ends by itself at about 58 s of the frame clock, so the video is 60 s long.
tour="5000:down,5700:down,6400:down,7500:space,13000:left,13400:left"
tour+=",16000:down,16600:down,17500:space,23000:right,23400:right,23800:right"
tour+=",26000:down,26500:down,27000:down,27500:down,28500:space"
tour+=",34000:up,34400:up,34800:up,35200:up,35600:up,36000:up,36400:up,37500:space"
tour+=",43000:left,46000:down,47000:space,55000:escape"
seconds=60

# The preview: the first eight seconds after the black pause (the frame clock's first eight), at the
# picture's own size, as a looping lossless animated WebP: every frame's colours exact, 60 frames a second.
if [ "$preview" = 1 ]; then
  tour="4200:down,4800:space,6000:left"
  seconds=8
fi

raw_video=(-f rawvideo -pix_fmt rgb24 -video_size 320x240 -framerate 60)
raw_audio=(-f s16le -ar 44100 -ac 2)
# Whole-number scale, nearest neighbour. At an even scale every 2x2 block of the 4:2:0 picture is one of
# the disk's pixels, so its colour is kept whole. x264's fastest preset keeps the encode well ahead of real
# time on two cores (the slower presets cost 2-3x the time for these pictures); a constant quantizer of 24
# gives the same size and fidelity as CRF 20 (43.6 dB from the exact frames) for about 15 % less time.
# Tagged as the BT.601 matrix swscale converts with.
picture=(-vf "scale=iw*$scale:ih*$scale:flags=neighbor,format=yuv420p"
         -c:v libx264 -preset ultrafast -qp 24
         -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv)
# AAC at 192 kbit/s; the encoder's fast coder takes a third of the time of its default for no audible loss
# at this rate.
sound=(-c:a aac -aac_coder fast -b:a 192k)
ffmpeg=(ffmpeg -hide_banner -loglevel error -nostdin -y)

if [ "$preview" = 1 ]; then
  "$capture" --dir "$root" --seconds "$seconds" --keys "$tour" --rgb - |
    "${ffmpeg[@]}" "${raw_video[@]}" -i - -ss 2 \
      -c:v libwebp_anim -lossless 1 -compression_level 4 -loop 0 "$out"
  echo "wrote $out ($(stat -c %s "$out") bytes)"
  exit 0
fi

if [ "$via" = pipe ]; then
  # The frames go straight into one encoder and the samples into another, both while the disk runs; then
  # the two are put in one file as they are.
  exec 4> >("${ffmpeg[@]}" "${raw_audio[@]}" -i - "${sound[@]}" "$work/sound.m4a")
  sound_encoder=$!
  "$capture" --dir "$root" --seconds "$seconds" --keys "$tour" --rgb - --pcm /dev/fd/4 |
    "${ffmpeg[@]}" "${raw_video[@]}" -i - "${picture[@]}" "$work/picture.mp4"
  exec 4>&-
  wait "$sound_encoder"
  "${ffmpeg[@]}" -i "$work/picture.mp4" -i "$work/sound.m4a" -map 0:v -map 1:a -c copy -movflags +faststart "$out"
else
  # Every presented frame as a PNG and the sound as a WAV, then one encode from the files. The files carry
  # no times: frames are taken at 60 a second and the sound is moved by the two seconds of black.
  "$capture" --dir "$root" --seconds "$seconds" --keys "$tour" --png "$work/png" --wav "$work/audio.wav"
  "${ffmpeg[@]}" -framerate 60 -i "$work/png/%06d.png" -itsoffset 2 -i "$work/audio.wav" -map 0:v -map 1:a \
    "${picture[@]}" "${sound[@]}" -movflags +faststart "$out"
fi
echo "wrote $out ($(stat -c %s "$out") bytes)"

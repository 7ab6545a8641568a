#!/usr/bin/env bash
# Owns the checks of the Windows program: what lumetra-win64.zip holds, what lumetra.exe imports and
# carries, and the program itself under wine in a virtual X server, driven and watched from outside as a
# person would, its pictures compared with what lumetra-capture renders and its sound recorded through an
# ALSA file device. Prints its measurements; exits non-zero on the first failure.
#   run_wine.sh WINDOWS_BUILD_DIR LUMETRA_CAPTURE
# KEEP=1 keeps the work folder (WINDOWS_BUILD_DIR/wine-test) for a look.
set -uo pipefail

build=$(realpath "$1")
capture=$(realpath "$2")
exe="$build/lumetra.exe"
zip="$build/lumetra-win64.zip"
objdump=x86_64-w64-mingw32-objdump
source "$(dirname "${BASH_SOURCE[0]}")/../support/desktop.sh"
begin_run "$build/wine-test"
# wine's own processes end with their server; the server must be gone before the X server is.
before_cleanup() { [ -n "${WINEPREFIX:-}" ] && timeout 20 wineserver -k >/dev/null 2>&1; }


echo "== the package and the program file"
[ -f "$exe" ] && [ -f "$zip" ] || fail "no $exe or $zip (make windows)"
mkdir "$work/disk"
(cd "$work/disk" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
for f in lumetra.exe README.txt licenses/SDL2 licenses/libopenmpt licenses/mingw-w64-common; do
  [ -e "$work/disk/$f" ] || fail "the zip has no $f"
done
[ "$(find "$work/disk/mods" -name '*.mod' | wc -l)" = 10 ] || fail "the zip's mods folder does not hold the ten modules"
cmp -s "$exe" "$work/disk/lumetra.exe" || fail "the zip's lumetra.exe is not build-win/lumetra.exe"
echo "zip: lumetra.exe, 10 modules, README.txt, licences"

"$objdump" -p "$exe" >"$work/headers.txt" || fail "objdump cannot read $exe"
grep -q 'Subsystem.*(Windows GUI)' "$work/headers.txt" || fail "not a GUI program (a console window would open)"
# Only Windows' own libraries: SDL2, libopenmpt, libstdc++, libgcc and winpthread are inside the file.
system_dlls=" advapi32.dll comctl32.dll dinput8.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll "
system_dlls+="oleaut32.dll setupapi.dll shell32.dll user32.dll version.dll winmm.dll "
imports=$(awk '/DLL Name:/ {print tolower($3)}' "$work/headers.txt")
for dll in $imports; do
  [[ "$system_dlls" == *" $dll "* ]] || fail "lumetra.exe imports $dll, which Windows does not have"
done
echo "imports: $(echo $imports)"
# The resource types: 3 icon images, 14 the icon group, 16 the version record, 24 the manifest.
for type in 0x000003 0x00000e 0x000010 0x000018; do
  awk '/Resource Directory section/ {on = 1} on && /^[0-9a-f]+   Entry: ID:/ {sub(",", "", $4); print $4}' "$work/headers.txt" |
    grep -qx "$type" || fail "no resource of type $type"
done
grep -aq 'PerMonitorV2' "$exe" || fail "the manifest does not declare the program DPI-aware"
# The version record's strings are UTF-16: every other byte is zero.
tr -d '\0' <"$exe" >"$work/exe.txt"
grep -aq 'OriginalFilenamelumetra.exe' "$work/exe.txt" || fail "no version record naming lumetra.exe"
echo "resources: icon, version, manifest (DPI-aware); $(stat -c %s "$exe") bytes"

echo "== references from lumetra-capture"
# Down, Down, Space a second after the curtain has opened; every 7th frame, so that the frames taken as
# references catch the pulsing markers in different sizes.
keys="9000:down,9500:down,10000:space"
"$capture" --seconds 16 --keys "$keys" --png "$work/ref" --every 7 --wav "$work/ref.wav" \
  --log "$work/ref.tsv" --dir "$work/disk" >/dev/null || fail "lumetra-capture failed"

# The X server and a small window manager. Everything wine does happens inside this one server.
start_desktop 1024x768

# A fresh wine prefix under the build folder; no prompts for wine's .NET and HTML engines; SDL's software
# renderer (its Direct3D one under wine takes a whole core); sound into an ALSA file device that keeps
# exactly what was played, as 16-bit stereo at 44.1 kHz, the rate the program mixes at.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" SDL_RENDER_DRIVER=software
export ALSA_CONFIG_PATH="$work/asound.conf"
cat >"$ALSA_CONFIG_PATH" <<EOF
pcm.!default { type plug; slave { pcm "record"; format S16_LE; rate 44100; channels 2 } }
pcm.record { type file; slave.pcm "discard"; file "$work/audio.raw"; format "raw" }
pcm.discard { type null }
EOF
started=$(ms_now)
timeout 180 wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a prefix"
timeout 60 wineserver -w
echo "fresh wine prefix: $(($(ms_now) - started)) ms"

# Starts the program in $1 (the working directory); sets $app and $started.
start() {
  started=$(ms_now)
  (cd "$1" && exec timeout 90 wine "$work/disk/lumetra.exe") >"$work/out.log" 2>"$work/err.log" &
  app=$!
  pids+=("$app")
}
# A key held for 100 ms, in one xdotool run so a busy machine cannot stretch the hold: the program reads the
# keyboard as a state once per frame, and acts again on a key still down 200 ms later.
press() { xdotool keydown "$1" sleep 0.1 keyup "$1"; }
shot() { import -window root "$work/$1.png" 2>/dev/null || fail "no screenshot"; }

# The 320x240 picture in a root screenshot of 1024x768: scale 3, centred, black borders; false (and why, in
# $result) when the screenshot is not that.
unscale() {
  if [ "$(convert "$work/$1.png" -fill black -draw 'rectangle 32,24 991,743' -format '%[fx:maxima]' info:)" != 0 ]; then
    result="$1: the picture is not at scale 3 in the middle of a black screen"
    return 1
  fi
  convert "$work/$1.png" -crop 960x720+32+24 +repage -sample 320x240 "$work/$1-320.png"
}
# Whether the whole screen is black.
black() { shot black && [ "$(convert "$work/black.png" -format '%[fx:maxima]' info:)" = 0 ]; }
# One pixel of a picture as "(r,g,b)".
pixel() { convert "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- | awk 'NR == 2 {print $2}'; }
# Rows $2..$3 of a picture as one "r,g,b" per pixel.
pixels() { convert "$1" -crop "320x$(($3 - $2 + 1))+0+$2" +repage -depth 8 txt:- | awk 'NR > 1 {print $2}'; }
# Whether rows $2..$3 of screenshot $1 equal the references wherever these agree with each other and are
# not black: the static picture (the logo where it is opaque, the titles), without the stars that move
# behind it and the bars that swing behind it. Prints the pixels compared and those that differ.
static_rows_equal() {
  local shot=$1 from=$2 to=$3
  shift 3
  local columns=() i=0
  for ref in "$@"; do
    i=$((i + 1))
    pixels "$ref" "$from" "$to" >"$work/col.$i"
    columns+=("$work/col.$i")
  done
  pixels "$work/$shot-320.png" "$from" "$to" >"$work/col.shot"
  paste -d' ' "$work/col.shot" "${columns[@]}" | awk '
    { static = $2 != "(0,0,0)"; for (i = 3; i <= NF; i++) if ($i != $2) static = 0 }
    static { compared++; if ($1 != $2) differ++ }
    END { printf "%d %d\n", compared, differ; exit !(compared > 0 && differ == 0) }'
}
# The reference frame nearest to frame-clock time $1 ms.
ref_at() { printf '%s/ref/%06d.png' "$work" $(($1 * 60 / 1000 / 7 * 7)); }

# A recording's loudness every 20 ms (882 frames), one number a line.
envelope() {
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -t raw -e signed -b 16 -c 1 - remix 1,2 2>/dev/null |
    od -An -v -td2 -w2 | awk '{s += $1 * $1; n++} n == 882 {print sqrt(s / n); s = 0; n = 0}'
}
# How well envelope $2 (its first 250 values, 5 s) matches envelope $1 anywhere between values $3 and $4
# (0: the end): the best correlation, 1 for the same shape of loudness.
best_match() {
  awk -v from="$3" -v to="$4" -v len=250 'NR == FNR {a[n++] = $1; next} {b[m++] = $1}
    END {
      if (to == 0 || to > n) to = n
      for (i = 0; i < len; i++) mb += b[i] / len
      for (i = 0; i < len; i++) vb += (b[i] - mb) ^ 2
      best = -1
      for (l = from; l + len <= to; l++) {
        ma = 0; for (i = 0; i < len; i++) ma += a[l + i] / len
        va = 0; c = 0
        for (i = 0; i < len; i++) {d = a[l + i] - ma; va += d * d; c += d * (b[i] - mb)}
        if (va > 0 && vb > 0 && c / sqrt(va * vb) > best) best = c / sqrt(va * vb)
      }
      printf "%.2f\n", best
    }' "$1" "$2"
}

echo "== the disk, started from another folder, keys, Escape"
mkdir -p "$work/elsewhere"
start "$work/elsewhere"
wait_until -p "$app" 20 window_shown '^lumetra$' || fail "no window titled lumetra ($(tr -d '\r' <"$work/err.log"))"
echo "window after $(($(ms_now) - started)) ms"
# Within the two seconds of the pause, whatever the machine's load.
wait_until -p "$app" 1.5 black || fail "the screen was not black in the pause after the window appeared"
echo "screen black in the pause: yes"

# Whether the recording holds at least $1 bytes (176,400 a second).
recorded() { [ "$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)" -ge "$1" ]; }
# Enough of the first track to compare before the switch: 5 s (250 values of 20 ms), and a second more. The
# screen is left alone meanwhile: screenshots cost a busy machine what wine's sound may then miss.
wait_until -p "$app" 30 recorded $((6 * 176400)) || fail "the recording holds less than 6 s of the first track"

# The curtain has long opened: the logo is the capture's.
logo_shown() {
  shot logo && unscale logo && result=$(static_rows_equal logo 0 56 "$(ref_at 9000)" "$(ref_at 12000)" "$(ref_at 15000)")
}
wait_until -p "$app" -i 1 10 logo_shown ||
  fail "the logo differs from lumetra-capture's (pixels compared, differing: $result)"
echo "logo equals lumetra-capture's: $result pixels compared, differing"

# Whether title $1 (from 0) is the selected one: the middle of its first marker, which pulses about it, is
# white. The list panel lies at (30, 57) on the screen, the markers of titles 1 and 2 at (57, 19) and (74, 35)
# in it; on the 1024x768 screen each pixel is the 3x3 block at (32 + 3x, 24 + 3y).
selected() {
  local at=([1]="89 78" [2]="106 94") x y
  read -r x y <<<"${at[$1]}"
  shot selected && [ "$(pixel "$work/selected.png" $((32 + 3 * x + 1)) $((24 + 3 * y + 1)))" = "(255,255,255)" ]
}
# Whether the third title is drawn as lumetra-capture draws it playing: title rows 87..101, red.
third_playing() {
  shot switched && unscale switched || return 1
  result=$(static_rows_equal switched 87 101 "$(ref_at 11000)" "$(ref_at 11900)" "$(ref_at 12700)" \
    "$(ref_at 13600)" "$(ref_at 14500)" "$(ref_at 15300)") || return 1
  red=$(convert "$work/switched-320.png" -crop 320x15+0+87 +repage -fx 'r > 0.5 && g < 0.2 && b < 0.2' \
    -format '%[fx:mean * w * h]' info:)
  [ "${red%.*}" -gt 20 ]
}
switch_at=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
# Each key once the one before has acted: the program takes no key for 200 ms after an action.
press Down
wait_until -p "$app" -i 0.3 5 selected 1 || fail "Down did not select the second title"
press Down
wait_until -p "$app" -i 0.3 5 selected 2 || fail "a second Down did not select the third title"
press space
wait_until -p "$app" -i 0.5 10 third_playing ||
  fail "the third title is not as lumetra-capture draws it playing (pixels compared, differing: $result; red pixels: ${red:-none})"
echo "Down, Down, Space: the third title is red ($result pixels compared, differing)"
# Enough sound after the switch to compare: 5 s (250 values of 20 ms), and a little more.
seen_at=$(stat -c %s "$work/audio.raw" 2>/dev/null || echo 0)
wait_until -p "$app" 20 recorded $((seen_at + 6 * 176400)) || fail "the recording stopped growing after the switch"

# What was heard, against the capture's sound (which starts with the frame clock): before the switch the
# first track and not the third, after it the third and not the first. Loudness every 20 ms is compared
# rather than samples, since wine's audio path resamples.
envelope "$work/audio.raw" >"$work/heard.env"
envelope <(sox "$work/ref.wav" -t raw - 2>/dev/null) >"$work/ref.env"
switch_ms=$(awk -F'\t' 'NR > 1 && $6 == 2 {print $2; exit}' "$work/ref.tsv")
cp "$work/ref.env" "$work/track1.env"
tail -n +$((switch_ms / 20 + 1)) "$work/ref.env" >"$work/track3.env"
switched=$((switch_at / 3528)) # 20 ms of 16-bit stereo at 44.1 kHz
r1=$(best_match "$work/heard.env" "$work/track1.env" 0 "$switched")
r3=$(best_match "$work/heard.env" "$work/track3.env" 0 "$switched")
echo "sound before the switch: like the first track $r1, like the third $r3"
awk -v a="$r1" -v b="$r3" 'BEGIN {exit !(a >= 0.7 && a - b >= 0.3)}' || fail "the first track is not what was heard"
r1=$(best_match "$work/heard.env" "$work/track1.env" "$switched" 0)
r3=$(best_match "$work/heard.env" "$work/track3.env" "$switched" 0)
echo "sound after the switch: like the first track $r1, like the third $r3"
awk -v a="$r3" -v b="$r1" 'BEGIN {exit !(a >= 0.7 && a - b >= 0.3)}' || fail "the third track is not heard after the switch"

asked=$(ms_now)
press Escape
await_exit "$asked" 12
echo "Escape -> exit $code after ${took} ms (the closing sequence)"
[ "$code" = 0 ] || fail "exit status $code after Escape ($(tr -d '\r' <"$work/err.log"))"

echo "== without mods\\: the message box"
mkdir -p "$work/alone"
cp "$exe" "$work/alone/"
started=$(ms_now)
(cd "$work/alone" && exec timeout 60 wine ./lumetra.exe) >"$work/out.log" 2>"$work/err.log" &
app=$!
pids+=("$app")
wait_until -p "$app" 20 box_shown || fail "no message box captioned 'I say:' ($(tr -d '\r' <"$work/err.log"))"
echo "message box 'I say:' after $(($(ms_now) - started)) ms"
grep -q "Could not load music" "$work/err.log" || fail "no 'Could not load music' on stderr"
xdotool search --onlyvisible --name '^lumetra$' >/dev/null 2>&1 && fail "the program's window is still there"
asked=$(ms_now)
# Return through XTEST, to the box that has the focus, as a keyboard would send it: a key sent to the window
# itself (key --window) answers this box, but later boxes of the same wine session then close by themselves.
xdotool windowactivate --sync "$box" key Return 2>/dev/null
await_exit "$asked" 12
echo "'Could not load music' answered -> exit $code"
[ "$code" = 1 ] || fail "exit status $code after a fatal error"

source "$(dirname "${BASH_SOURCE[0]}")/unreadable_module.sh"

echo "windows: all checks passed"

# Owns the Windows program's reasons for a start-up module it cannot read, under wine: a file another
# program holds open sharing it with no one, a file whose permissions deny the read, and a missing file are
# each named as such on stderr, and the box says "Could not load music" as for any module that will not
# load. Sourced by run_wine.sh, with its desktop, its wine prefix, $work and the unpacked zip in $work/disk.

echo "== a start-up module that cannot be read: the reason on stderr, the box as ever"
x86_64-w64-mingw32-gcc -O2 -Wall -Werror -o "$work/hold_file.exe" "$(dirname "${BASH_SOURCE[0]}")/hold_file.c" ||
  fail "cannot build hold_file.exe"

# A copy of the disk in $work/$1 to spoil.
disk_copy() { mkdir -p "$work/$1" && cp -r "$work/disk/lumetra.exe" "$work/disk/mods" "$work/$1/"; }

# unreadable CASE REASON [COMMAND...]: the program started from $work/CASE (through COMMAND, when given)
# shows its box, says on stderr that it cannot play its first module and REASON, and ends with status 1
# when the box is answered.
unreadable() {
  local case=$1 reason=$2
  shift 2
  (cd "$work/$case" && exec "$@" timeout 60 wine ./lumetra.exe) >"$work/out.log" 2>"$work/err.log" &
  app=$!
  pids+=("$app")
  wait_until -p "$app" 20 box_shown || fail "$case: no message box captioned 'I say:' ($(tr -d '\r' <"$work/err.log"))"
  grep -q "Could not load music" "$work/err.log" || fail "$case: no 'Could not load music' on stderr"
  local said
  said=$(tr -d '\r' <"$work/err.log" | grep -m1 "cannot play")
  [[ "$said" == *"cannot play mods\\River.mod: $reason"* ]] || fail "$case: stderr says \"$said\", not \"$reason\""
  local asked
  asked=$(ms_now)
  xdotool windowactivate --sync "$box" key Return 2>/dev/null
  await_exit "$asked" 12
  [ "$code" = 1 ] || fail "$case: exit status $code after the box"
  echo "$case: \"$said\"; the box; status 1"
}

disk_copy missing
rm "$work/missing/mods/river.mod"
unreadable missing "no such file"

# Another program of the same wine session holds the module open, sharing it with no one.
disk_copy held
(cd "$work/held" && exec timeout 60 wine "$work/hold_file.exe" 'mods\river.mod') >"$work/hold.log" 2>&1 &
holder=$!
pids+=("$holder")
held() { grep -q held "$work/hold.log"; }
wait_until -p "$holder" 20 held || fail "hold_file.exe did not hold the module ($(tr -d '\r' <"$work/hold.log"))"
unreadable held "a sharing violation"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# Permissions that deny the read. Root reads whatever they say, so as root the program and a wine server of
# its own run without the capabilities that let it; the next server is the ordinary one again.
disk_copy denied
chmod 000 "$work/denied/mods/river.mod"
as_owner=()
if [ "$(id -u)" = 0 ]; then
  drop=-dac_override,-dac_read_search
  as_owner=(setpriv --inh-caps="$drop" --bounding-set="$drop")
  timeout 20 wineserver -k >/dev/null 2>&1
  timeout 20 wineserver -w
fi
unreadable denied "access denied" "${as_owner[@]}"
timeout 20 wineserver -k >/dev/null 2>&1
timeout 20 wineserver -w

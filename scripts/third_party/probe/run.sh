#!/usr/bin/env bash
# Owns the checks of a third-party prefix made by ../build.sh: builds the probes against it, runs them (node
# for web; wine under Xvfb for windows) and compares the rendered samples with Debian's native libopenmpt.
#
#   scripts/third_party/probe/run.sh web|windows PREFIX [OUTDIR]
#
# Needs: g++ and libopenmpt-dev (the reference), python3, and for windows wine and xvfb.
set -euo pipefail

[ $# -ge 2 ] || {
  echo "usage: $0 web|windows PREFIX [OUTDIR]" >&2
  exit 2
}
readonly TARGET="$1"
PREFIX="$(realpath -- "$2")"
OUT="$(realpath -m -- "${3:-${TMPDIR:-/tmp}/lumetra-3p-probe-$TARGET}")"
readonly PREFIX OUT
readonly HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readonly MODULE="$HERE/../../../mods/river.mod"
readonly MINGW=x86_64-w64-mingw32
mkdir -p "$OUT"
cd "$OUT"
cp "$MODULE" river.mod

fail=0
check() { # NAME COMMAND...: reports and remembers a failed check
  local name="$1"
  shift
  if "$@"; then echo "ok    $name"; else
    echo "FAIL  $name"
    fail=1
  fi
}

# The reference: the same probe against Debian's own libopenmpt.
g++ -std=c++17 -O2 -Wall -Wextra -Werror "$HERE/render.cpp" $(pkg-config --cflags --libs libopenmpt) -o render-native
./render-native river.mod native.f32 >native.txt

# Byte equality, or else the largest difference of any sample.
compare() {
  python3 - "$1" "$2" <<'EOF'
import array, sys
a, b = array.array('f'), array.array('f')
a.frombytes(open(sys.argv[1], 'rb').read())
b.frombytes(open(sys.argv[2], 'rb').read())
if len(a) != len(b):
    print(f"  {sys.argv[2]}: {len(b)} samples, the reference has {len(a)}")
    sys.exit(1)
diff = max((abs(x - y) for x, y in zip(a, b)), default=0.0)
peak = max((abs(x) for x in a), default=0.0)
same = a.tobytes() == b.tobytes()
print(f"  {sys.argv[2]}: {len(b)} samples, peak {peak:.4f}, " + ("identical" if same else f"max diff {diff:.3g}"))
sys.exit(0 if same else 1)
EOF
}

case "$TARGET" in
  web)
    export NODE_PATH=/usr/share/nodejs
    export NODE_OPTIONS="--no-experimental-fetch${NODE_OPTIONS:+ $NODE_OPTIONS}"
    export EM_FROZEN_CACHE=1
    em++ -std=c++17 -O2 -fexceptions -Wall -Wextra -Werror "$HERE/render.cpp" \
      $(PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" pkg-config --cflags --libs libopenmpt) \
      -lnodefs.js --preload-file river.mod@/river.mod -sALLOW_MEMORY_GROWTH=1 -o render.js
    ls -l render.js render.wasm render.data | awk '{print "  " $5 "\t" $9}'
    node render.js /river.mod /host/web.f32 | tee web.txt
    check "web render equals the native render" compare native.f32 web.f32
    check "web: damaged modules throw and are caught" grep -q "all checks held" web.txt
    ;;
  windows)
    export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=
    cxx=(x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror -static)
    "${cxx[@]}" "$HERE/render.cpp" $(pkg-config --cflags --libs libopenmpt) -o render.exe
    # -mconsole: a console program, so that its output reaches the terminal wine was started from.
    "${cxx[@]}" -mconsole "$HERE/window.cpp" $(pkg-config --cflags --libs sdl2 libopenmpt) -o window.exe
    for exe in render.exe window.exe; do
      cp $exe "${exe%.exe}-stripped.exe"
      $MINGW-strip "${exe%.exe}-stripped.exe"
      echo "  $exe $(stat -c %s $exe) bytes, stripped $(stat -c %s "${exe%.exe}-stripped.exe")"
    done
    $MINGW-objdump -p window.exe | grep 'DLL Name' | sed 's/^[[:space:]]*/  /' | tee dlls.txt
    # Windows' own DLLs only: a runtime DLL (libstdc++, libgcc, winpthread, SDL2) would have to ship.
    only_system_dlls() {
      ! grep -v -i -E 'DLL Name: (kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|advapi32|setupapi|shell32|msvcrt|rpcrt4|cfgmgr32|hid|dinput8|dxgi|uuid|ws2_32|bcrypt)\.dll$' dlls.txt
    }
    check "window.exe needs no DLL but Windows' own" only_system_dlls

    # Everything wine does happens inside one Xvfb: a wineserver started without a display keeps its
    # desktop display-less, and a window created later fails ("Couldn't create window").
    export WINEPREFIX="$OUT/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    cat >wine.sh <<'EOF'
timeout 120 wineboot -i >/dev/null 2>&1
timeout 60 wine render.exe river.mod windows.f32 2>/dev/null | tr -d '\r' >windows.txt
timeout 60 wine window.exe river.mod 6000 2>/dev/null | tr -d '\r' >window.txt &
sleep 4
import -window root screenshot.png 2>/dev/null || true
wait
wineserver -k 2>/dev/null || true
EOF
    xvfb-run -a -s "-screen 0 640x480x24" bash wine.sh
    sed 's/^/  /' windows.txt
    check "windows render equals the native render" compare native.f32 windows.f32
    check "windows: damaged modules throw and are caught" grep -q "all checks held" windows.txt
    sed 's/^/  /' window.txt
    check "window.exe opened its window and decoded" grep -q "drew [1-9]" window.txt
    ;;
  *)
    echo "unknown target $TARGET" >&2
    exit 2
    ;;
esac
[ $fail -eq 0 ] && echo "all probes passed ($OUT)" || echo "some probes failed ($OUT)"
exit $fail

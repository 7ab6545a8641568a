# Owns a sound server of the scripted runs' own: a PulseAudio daemon with a null sink, private to the run
# (its socket, cookie and state under $work, found through XDG_RUNTIME_DIR and HOME, which this exports), so
# that a run can freeze it, let it go on, or kill it without touching any other sound on the machine; and
# the freezing of any process a run stops. Sourced after desktop.sh and begin_run.

# start_sound_server: starts it, sets $sound_server (its pid, also in $pids) and SDL_AUDIODRIVER=pulseaudio.
start_sound_server() {
  mkdir -p "$work/pulse-run" "$work/pulse-home"
  chmod 700 "$work/pulse-run"
  export XDG_RUNTIME_DIR="$work/pulse-run" HOME="$work/pulse-home" SDL_AUDIODRIVER=pulseaudio
  # No configuration read (-n): a null sink and the local socket only, no cookie asked of clients, never
  # ending by itself when idle.
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L module-null-sink -L "module-native-protocol-unix auth-anonymous=1" >"$work/pulse.log" 2>&1 &
  sound_server=$!
  pids+=("$sound_server")
  wait_until -p "$sound_server" 10 pactl info >/dev/null 2>&1 ||
    fail "the sound server did not start ($(tail -n 3 "$work/pulse.log"))"
}

# Whether a program plays into the server: a stream is connected.
sound_playing() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
# How much of the stream, in microseconds, the sink holds and has not yet played. A new stream hands the sink
# a second or more at once; the sink plays it down to a few milliseconds, at which it then stays.
# sink_settled sets $held to it.
sink_holds() { pactl list sink-inputs 2>/dev/null | awk '/Sink Latency:/ {print $3; exit}'; }
sink_settled() { held=$(sink_holds); [ -n "$held" ] && [ "$held" -lt 100000 ]; }
# Whether a program is waiting for the server to take its connection (the server frozen, its socket's queue
# not empty).
caller_waits() {
  [ "$(ss -xlH 2>/dev/null | awk -v at="$XDG_RUNTIME_DIR/pulse/native" '$5 == at {print $3}')" -gt 0 ] 2>/dev/null
}

# A process stops answering (a stopped or hung daemon, a reader that no longer reads) until thawed. A stopped
# process takes SIGTERM only once it runs again, so a run's before_cleanup calls thaw_all.
stopped=()
freeze() {
  kill -STOP "$1"
  stopped+=("$1")
}
thaw() { kill -CONT "$1" 2>/dev/null; }
thaw_all() { for p in "${stopped[@]}"; do thaw "$p"; done; }
freeze_sound_server() { freeze "$sound_server"; }
thaw_sound_server() { thaw "$sound_server"; }

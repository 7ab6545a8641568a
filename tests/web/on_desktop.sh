#!/usr/bin/env bash
# Owns the setting a WebKit browser test runs in: a virtual desktop (WebKitGTK draws into a real window) and a
# sound server with a null sink (its sound goes through GStreamer to PulseAudio), both the test's own and
# gone with it (tests/support/).
#   on_desktop.sh COMMAND [ARG...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/desktop.sh
source "$here/../support/desktop.sh"
# shellcheck source=../support/sound_server.sh
source "$here/../support/sound_server.sh"

begin_run
start_desktop 1280x960
start_sound_server
# No accessibility bus or desktop portal to look for: there is no session around the test.
export NO_AT_BRIDGE=1 GTK_USE_PORTAL=0
"$@"

#!/usr/bin/env bash
# Runs a command on the throw-away desktop of with_desktop.sh with the openbox window manager
# running, as a player's desktop has one: it frames, places and moves the windows. Tells the
# command through VANTOR_TEST_WINDOW_MANAGER. Exits 77 (a skip for ctest) without openbox.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--on-desktop" ]; then
  command -v openbox >/dev/null || exit 77
  exec "$here/with_desktop.sh" "$here/with_window_manager.sh" --on-desktop "$@"
fi
shift
openbox --sm-disable >/dev/null 2>&1 &
openbox_pid=$!
trap 'kill "$openbox_pid" 2>/dev/null || true' EXIT
export VANTOR_TEST_WINDOW_MANAGER=1 SDL_VIDEODRIVER=x11
"$@"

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
# The command starts once openbox has taken the screen (it names its check window on the root): a
# window mapped in the moment before can wait for the window manager for good. Five seconds at most.
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    break
  fi
  sleep 0.05
done
export VANTOR_TEST_WINDOW_MANAGER=1 SDL_VIDEODRIVER=x11
"$@"

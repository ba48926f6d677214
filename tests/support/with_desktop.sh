#!/usr/bin/env bash
# Runs a command on a throw-away X display (Xvfb) inside a private D-Bus session, with GTK told
# to use the desktop portals and the C.UTF-8 locale in the environment, so that tests of the GTK
# thread (tray detection, folder picker, locale) see a desktop of their own. Exits 77 (a skip
# for ctest) when no display can be started here.
set -euo pipefail
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77
export LC_ALL=C.UTF-8 GTK_USE_PORTAL=1 VANTOR_TEST_DESKTOP=1 NO_AT_BRIDGE=1
exec xvfb-run -a -s "-nolisten tcp" dbus-run-session -- "$@"

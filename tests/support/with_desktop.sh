#!/usr/bin/env bash
# Runs a command on a throw-away X display (Xvfb) inside a private D-Bus session, with GTK told
# to use the desktop portals and a German locale in the environment (built here with localedef;
# C.UTF-8 when that can't be done), so that tests of the GTK thread (tray detection, folder
# picker, locale) see a desktop of their own. Exits 77 (a skip for ctest) when no display can be
# started here.
set -euo pipefail
command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null || exit 77
locales=$(mktemp -d)
trap 'rm -rf "$locales"' EXIT
if localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1; then
  export LOCPATH="$locales" LC_ALL=de_DE.UTF-8
else
  export LC_ALL=C.UTF-8
fi
export GTK_USE_PORTAL=1 VANTOR_TEST_DESKTOP=1 NO_AT_BRIDGE=1
xvfb-run -a -s "-nolisten tcp" dbus-run-session -- "$@"

#!/usr/bin/env bash
# Runs a command on a throw-away X display (Xvfb) inside a private D-Bus session, with GTK told
# to use the desktop portals and a German locale in the environment (built here with localedef;
# C.UTF-8 when that can't be done), so that tests of the GTK thread (tray detection, folder
# picker, locale) see a desktop of their own. Exits 77 (a skip for ctest) when no display can be
# started here.
set -euo pipefail
command -v Xvfb >/dev/null && command -v dbus-run-session >/dev/null || exit 77
locales=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$locales"
}
trap cleanup EXIT
if localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1; then
  export LOCPATH="$locales" LC_ALL=de_DE.UTF-8
else
  export LC_ALL=C.UTF-8
fi
export GTK_USE_PORTAL=1 VANTOR_TEST_DESKTOP=1 NO_AT_BRIDGE=1
# GTK's own chooser reads its settings through GSettings; kept in memory, so that no dconf
# service is started on the bus, which would outlive the session holding the test's output open.
export GSETTINGS_BACKEND=memory
# Xvfb picks a free display itself and writes its number once it listens: two tests starting
# at once never race for the same display, as they can with xvfb-run -a.
# -noreset: by default the server resets whenever its last client leaves, and a reset drops
# every connection still in its setup. A test polling with short-lived clients (xdotool) while
# the program under test opens the display would now and then see that open fail, more often
# on a loaded machine, and each reset also compiles the keymap again.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$locales/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 200); do
  if [ -s "$locales/display" ]; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then exit 77; fi
  sleep 0.05
done
[ -s "$locales/display" ] || exit 77
export DISPLAY=":$(head -n 1 "$locales/display")"
dbus-run-session -- "$@"

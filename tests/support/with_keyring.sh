#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked, throw-away GNOME keyring, so
# that tests can use the real Secret Service without touching the user's own keyring. Exits 77
# (a skip for ctest) when no keyring can be started here.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  printf vantor-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
  printf probe | secret-tool store --label=probe service vantor-probe user probe >/dev/null 2>&1 || exit 77
  VANTOR_SECRET_SERVICE=1 "$@"' with_keyring "$@"

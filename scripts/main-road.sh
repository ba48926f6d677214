#!/usr/bin/env bash
# Runs the launcher's main road in a visible window against the fake service and download host
# of the end-to-end test: sign in with the name and password printed below, press INSTALL and
# watch the progress, press PLAY to start the stand-in game, and press Enter here to end the
# game, which brings the launcher back. Everything the launcher writes stays in a temporary
# folder that is removed at the end.
#
#   scripts/main-road.sh [--data-mb N]     (N: size of the build's data file, default 256)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTOR_BUILD_DIR:-$root/build}
data_mb=256
if [[ ${1:-} == --data-mb && -n ${2:-} ]]; then
  data_mb=$2
fi

cmake -S "$root" -B "$build" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON >/dev/null
cmake --build "$build" --target vantor-launcher vantor_road_service vantor_fake_game

# The folder's name must not hold the road's password: the log redacts it wherever it appears.
work=$(mktemp -d "${TMPDIR:-/tmp}/vantor-main-road.XXXXXX")
service_pid=""
cleanup() {
  if [[ -n $service_pid ]]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap cleanup EXIT

# The stand-in game writes a line, then runs until the file "end-game" appears.
"$build/tests/vantor_road_service" --data-mb "$data_mb" "out:the stand-in game runs" "wait:$work/end-game" \
  >"$work/service.txt" &
service_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready$' "$work/service.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q '^ready$' "$work/service.txt" || { echo "the road service didn't start" >&2; exit 1; }
field() { awk -v k="$1" '$1 == k { print $2 }' "$work/service.txt"; }

# The launcher's home and a download speed limit that makes the progress easy to follow
# (8 MB/s). The game goes to the default folder under the temporary data home
# ($work/xdg-data/Programs/Vantor), which a first start offers to install into.
mkdir -p "$work/home/config" "$work/xdg" "$work/xdg-data"
cat >"$work/home/config/settings.json" <<EOF
{"speed_limit_kbps": 8192}
EOF

cat <<EOF
Sign in as "$(field login)" with the password "$(field password)", then INSTALL, then PLAY.
While the game runs, press Enter here to end it (it ends by itself after 20 s).
EOF
# A background job's standard input is /dev/null, so the Enter is read through a copy of ours.
exec 3<&0
(
  read -r _ <&3 || true
  touch "$work/end-game"
) &
ender_pid=$!

# No session bus: the sign-in stays out of the desktop's keyring (no keyring prompt either) and
# goes to the launcher's fallback file in the temporary home.
status=0
env VANTOR_API="$(field api)" SSL_CERT_FILE="$(field ca)" VANTOR_LAUNCHER_HOME="$work/home" \
  VANTOR_LAUNCHER_NO_SHORTCUTS=1 XDG_CONFIG_HOME="$work/xdg" XDG_DATA_HOME="$work/xdg-data" VANTOR_LAUNCHER_LOG_STDERR=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$build/src/main/vantor-launcher" || status=$?
kill "$ender_pid" 2>/dev/null || true
touch "$work/end-game"
exit "$status"

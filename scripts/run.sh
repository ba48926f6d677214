#!/usr/bin/env bash
# Installs what is needed, builds the launcher and starts it with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=${VANTOR_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON >/dev/null
cmake --build "$build" --target vantor-launcher
exec "$build/src/main/vantor-launcher" "$@"

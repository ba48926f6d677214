#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${VANTOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON >/dev/null
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600

#!/usr/bin/env bash
# clang-tidy 19 over the launcher's translation units in src/, in parallel, with the checks in
# .clang-tidy (faults, not style; warnings are errors). Needs a configured build folder for its
# compile commands.
#
#   bash scripts/tidy.sh [build folder, default build] [jobs, default nproc]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${2:-$(nproc)}
run-clang-tidy-19 -quiet -p "$build" -j "$jobs" "$PWD/src/.*\\.cpp$"

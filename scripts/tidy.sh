#!/usr/bin/env bash
# clang-tidy 22 with the checks in .clang-tidy (faults, not style; warnings are errors), in
# parallel, over the C++ sources of the launcher and of squadcomm. It takes the compile commands
# of a configured build folder, file by file: the build itself compiles batches of sources
# (VANTOR_UNITY), so a second configuration without batches is made inside it (no build).
#
#   bash scripts/tidy.sh [build folder] [jobs]               # every source file
#   bash scripts/tidy.sh --changed [build folder] [jobs]     # the test command's run: what changed
#   bash scripts/tidy.sh --self-test [build folder]          # the changed run's choice on planted histories
#
# "Changed" means: the sources that differ between the last landing (scripts/landing_base.py, as
# the tree records it) and the working tree, and each changed header through a source that
# includes it (scripts/tidy-changed.py says how and names every source checked); with no last
# landing in the clone (a shallow clone) every source is checked. clang-tidy 22 leaves the system
# headers' code unmatched: the whole tree costs about 4 CPU seconds a source, 15 to 20 minutes on
# two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=all
case "${1:-}" in
  --changed | --self-test)
    mode=${1#--}
    shift
    ;;
esac
build=${1:-build}
jobs=${2:-$(nproc)}
commands="$build/tidy-commands"
cmake -S . -B "$commands" -G Ninja -DVANTOR_UNITY=OFF >/dev/null
tidy=$(command -v run-clang-tidy-22 || true)
if [ -z "$tidy" ]; then
  echo "clang-tidy: run-clang-tidy-22 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
case "$mode" in
  changed) exec python3 scripts/tidy-changed.py "$commands" "$tidy" "$jobs" ;;
  self-test) exec python3 scripts/tidy-changed.py "$commands" "$tidy" --self-test ;;
esac
echo "clang-tidy: every source"
exec "$tidy" -quiet -p "$commands" -j "$jobs" "$PWD/(src|squadcomm/src)/.*\\.cpp$"

#!/usr/bin/env bash
# clang-tidy 19 with the checks in .clang-tidy (faults, not style; warnings are errors), in
# parallel, over the C++ sources of the launcher and of squadcomm. It takes the compile commands
# of a configured build folder, file by file: the build itself compiles batches of sources
# (VANTOR_UNITY), so a second configuration without batches is made inside it (no build).
#
#   bash scripts/tidy.sh [build folder] [jobs]            # every source file
#   bash scripts/tidy.sh --changed [build folder] [jobs]  # the test command's run: what changed
#
# "Changed" works as in the format check: the sources that differ between a base commit and the
# working tree, and the sources beside a changed header. The base is the last commit at which
# the whole tree was checked clean; set VANTOR_TIDY_BASE to check against another commit.
set -euo pipefail
cd "$(dirname "$0")/.."
changed=no
if [ "${1:-}" = "--changed" ]; then
  changed=yes
  shift
fi
build=${1:-build}
jobs=${2:-$(nproc)}
commands="$build/tidy-commands"
cmake -S . -B "$commands" -G Ninja -DVANTOR_UNITY=OFF >/dev/null
tidy=$(command -v run-clang-tidy-19 || true)
if [ -z "$tidy" ]; then
  echo "clang-tidy: run-clang-tidy-19 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if [ "$changed" = no ]; then
  exec "$tidy" -quiet -p "$commands" -j "$jobs" "$PWD/(src|squadcomm/src)/.*\\.cpp$"
fi

base=${VANTOR_TIDY_BASE:-57c8365}
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "clang-tidy: base $base is not in this clone (a shallow clone?); checking nothing"
  exit 0
fi
mapfile -t touched < <(git diff --name-only --diff-filter=d "$base" -- 'src/*' 'squadcomm/src/*' 'squadcomm/include/*')
declare -A files=()
for f in "${touched[@]}"; do
  case "$f" in
    *.cpp) [ -f "$f" ] && files["$f"]=1 ;;
    *.h)
      for c in "${f%.h}.cpp" "${f%.h}_linux.cpp" "squadcomm/src/$(basename "${f%.h}").cpp"; do
        [ -f "$c" ] && files["$c"]=1
      done
      ;;
  esac
done
# Generated sources and files the build leaves out have no compile command: skip them.
list=()
for f in "${!files[@]}"; do
  if grep -q "\"file\": \"$PWD/$f\"" "$commands/compile_commands.json"; then
    list+=("$PWD/$f")
  fi
done
if [ "${#list[@]}" -eq 0 ]; then
  echo "clang-tidy: no source changed since $base"
  exit 0
fi
echo "clang-tidy: ${#list[@]} sources changed since $base"
# run-clang-tidy takes regular expressions: anchor each path.
patterns=()
for f in "${list[@]}"; do
  patterns+=("^$(printf '%s' "$f" | sed 's/[.[\*^$()+?{|]/\\&/g')\$")
done
"$tidy" -quiet -p "$commands" -j "$jobs" "${patterns[@]}"

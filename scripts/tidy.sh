#!/usr/bin/env bash
# clang-tidy 19 with the checks in .clang-tidy (faults, not style; warnings are errors), in
# parallel, over the C++ sources of the launcher and of squadcomm. It takes the compile commands
# of a configured build folder, file by file: the build itself compiles batches of sources
# (VANTOR_UNITY), so a second configuration without batches is made inside it (no build).
#
#   bash scripts/tidy.sh [build folder] [jobs]            # every source file
#   bash scripts/tidy.sh --changed [build folder] [jobs]  # the test command's run: what changed
#
# "Changed" means: the sources that differ between the landing's base and the working tree, and
# the sources beside a changed header. The base comes from the history alone
# (scripts/landing_base.py: where the branches that landed last were started from), so at every
# landing the check covers what landed; with no base in the history (a shallow clone) every
# source is checked. Set VANTOR_TIDY_BASE to check against another commit. On two cores the whole
# tree takes about 20 to 28 minutes (9 to 14 CPU seconds a source), more than the rest of the
# test command together, hence the changed sources there. Either way the log names every source
# checked.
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
if [ "$changed" = yes ]; then
  base=${VANTOR_TIDY_BASE:-$(python3 scripts/landing_base.py)}
  if [ -z "$base" ] || ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
    echo "clang-tidy: no landing base in this history (a shallow clone?); checking every source"
    changed=no
  fi
fi
if [ "$changed" = no ]; then
  echo "clang-tidy: every source"
  exec "$tidy" -quiet -p "$commands" -j "$jobs" "$PWD/(src|squadcomm/src)/.*\\.cpp$"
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
  echo "clang-tidy: no source changed since $(git rev-parse --short "$base")"
  exit 0
fi
echo "clang-tidy: ${#list[@]} sources changed since $(git rev-parse --short "$base"):"
mapfile -t sorted < <(printf '%s\n' "${list[@]#"$PWD/"}" | sort)
printf '    %s\n' "${sorted[@]}"
# run-clang-tidy takes regular expressions: anchor each path.
patterns=()
for f in "${list[@]}"; do
  patterns+=("^$(printf '%s' "$f" | sed 's/[.[\*^$()+?{|]/\\&/g')\$")
done
"$tidy" -quiet -p "$commands" -j "$jobs" "${patterns[@]}"

#!/usr/bin/env bash
# Checks that the C++ files changed since a base commit are formatted as .clang-format says.
# "Changed" means: differing between the base and the working tree, so the check works the same
# on a clean clone in CI and in a worktree with uncommitted edits. The base is the commit that
# this check was introduced on (older files were written before the tool held them); set
# VANTOR_FORMAT_BASE to check against another commit, e.g. the branch you started from.
#
#   bash scripts/check-format.sh          # fails, naming the files, when one is off
#   bash scripts/check-format.sh --fix    # formats them in place
set -euo pipefail
cd "$(dirname "$0")/.."
base=${VANTOR_FORMAT_BASE:-c095903f}
format=$(command -v clang-format-19 || command -v clang-format-16 || command -v clang-format)
if ! git rev-parse --verify -q "$base^{commit}" >/dev/null; then
  echo "format check: base $base is not in this clone (a shallow clone?); checking nothing"
  exit 0
fi
mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- '*.h' '*.cpp' | sort -u)
existing=()
for f in "${files[@]}"; do
  if [ -f "$f" ]; then existing+=("$f"); fi
done
# One tool process per batch of files, the batches side by side: starting the tool once per
# file cost most of the check's time.
batch() {
  printf '%s\0' "${existing[@]}" | xargs -0 -r -n 40 -P "$(nproc)" "$format" "$@"
}
if [ "${1:-}" = "--fix" ]; then
  batch -i
else
  status=0
  report=$(batch --dry-run --Werror 2>&1) || status=$?
  mapfile -t bad < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" |
    sort -u)
  if [ "${#bad[@]}" -gt 0 ]; then
    printf 'not formatted (bash scripts/check-format.sh --fix): %s\n' "${bad[@]}"
    exit 1
  fi
  if [ "$status" -ne 0 ]; then
    echo "$report"
    echo "format check: the tool failed"
    exit 1
  fi
fi
echo "format check: ${#files[@]} changed files formatted"

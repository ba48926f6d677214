#!/usr/bin/env bash
# Builds the fuzz targets (clang-16, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds, starting from the seed corpus in fuzz/corpus.
# New inputs go to a scratch copy, so the seeds in the tree stay as they are.
#
#   bash scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${VANTOR_FUZZ_BUILD_DIR:-build-fuzz}
CXX=clang++-16 cmake -S fuzz -B "$build" -G Ninja >/dev/null
cmake --build "$build"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One target per core at a time; each target's findings and log stay its own.
fuzz_one() {
  local target=$1 status=0
  mkdir -p "$scratch/$target"
  cp fuzz/corpus/"$target"/* "$scratch/$target/"
  echo "fuzzing $target for ${seconds}s"
  mkdir -p "$scratch/$target-files"
  # The targets of the launcher's own records write each input to a file there.
  TMPDIR="$scratch/$target-files" ASAN_OPTIONS=detect_leaks=1 "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/$target-" "$scratch/$target" \
    >"$scratch/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$scratch/$target.log"
    echo "fuzz_$target failed; the input that broke it is in $build/$target-*"
    return "$status"
  fi
  grep -E "^stat::number_of_executed_units" "$scratch/$target.log" || true
}
export -f fuzz_one
export scratch build seconds
printf '%s\n' file_list install_state game_finding game_folder move_leftovers smbios_table voice_command relay_message |
  xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}

#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's wall time and CPU time go to the log, so that any CI run shows where its minutes
# went. The CPU time is this shell's and its finished children's (user and system, from
# /proc/$$/stat), so a step's figure holds every compiler and test process it waited for.
clock_ticks=$(getconf CLK_TCK)
cpu_ticks() {
  local stat
  stat=$(</proc/$$/stat)
  # The fields after the command name: utime, stime, cutime and cstime are the 12th to 15th.
  read -r -a stat <<<"${stat##*) }"
  echo $((stat[11] + stat[12] + stat[13] + stat[14]))
}
cpu_seconds() {
  awk -v t="$1" -v hz="$clock_ticks" 'BEGIN { printf "%.1f", t / hz }'
}
run_began=$SECONDS
run_cpu=$(cpu_ticks)
step_began=$SECONDS
step_cpu=$run_cpu
step_done() {
  local cpu
  cpu=$(cpu_ticks)
  echo "== $1 took $((SECONDS - step_began)) s wall, $(cpu_seconds $((cpu - step_cpu))) s CPU"
  step_began=$SECONDS
  step_cpu=$cpu
}

# The tests start from this shell's environment without its VANTOR_* variables (this script's own
# settings, VANTOR_ASAN among them, or a launcher setting left exported): the launcher reads
# some of them, and a few tests compare the game's whole VANTOR_* environment.
tests_env=(env)
for name in $(compgen -e); do
  if [[ $name == VANTOR_* ]]; then tests_env+=(-u "$name"); fi
done

bash scripts/install-deps.sh
step_done "install"
# Every include keeps to the module table; the check first proves it refuses a planted one.
python3 scripts/check-layering.py --self-test
python3 scripts/check-layering.py
# Each test file keeps its code in the namespace named after it, out of its batch neighbours'
# reach; the check first proves it refuses a planted unnamed namespace.
python3 scripts/check-batches.py --self-test
python3 scripts/check-batches.py
step_done "layering"
# The C++ files changed since the format check began are formatted by the tool.
bash scripts/check-format.sh
step_done "format"
# Test programs in batches of VANTOR_TEST_BATCH_SIZE files (tests/CMakeLists.txt; CI builds each
# program whole, .ci/run).
batching=(-DVANTOR_TEST_BATCH_SIZE="${VANTOR_TEST_BATCH_SIZE:-8}")
build=${VANTOR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON "${batching[@]}" >/dev/null
cmake --build "$build"
step_done "build"
# The checks of changed files look at every C++ file changed since the last landing, which the
# tree records (.ci/last-landing, written at each session's start by `scripts/landing_base.py
# --record BUILD`, which moves it only when these checks pass over the range it closes), whatever
# the history since; a clone that lacks it checks the whole tree. Each first proves on planted
# histories that it chooses and refuses planted faults.
# The batches hide a missing include: each changed file, and each unchanged one a changed header
# may have broken, compiles on its own too, with its target's flags.
python3 scripts/landing_base.py --self-test
python3 scripts/check-alone.py "$build" --self-test
python3 scripts/check-alone.py "$build"
step_done "each changed file alone"
# clang-tidy's fault checks over the changed sources, and each changed header through a source
# that includes it, each named in the log (scripts/tidy.sh without --changed checks every source).
bash scripts/tidy.sh --self-test "$build"
bash scripts/tidy.sh --changed "$build"
step_done "clang-tidy"
(cd "$build" && "${tests_env[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600)
step_done "tests"

# The threaded modules' tests (the engine, squadcomm, the voice module) once more under
# ThreadSanitizer, in a small build of their own. Address randomisation is switched off for the
# run: some kernels randomise more bits than the sanitizer's memory layout allows. Races wholly
# inside the test servers' prebuilt HTTP library are left out (tests/support/tsan.supp).
tsan=${VANTOR_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON -DVANTOR_TSAN_ENGINE=ON "${batching[@]}" >/dev/null
cmake --build "$tsan"
step_done "ThreadSanitizer build"
norandom=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom=(setarch "$(uname -m)" -R)
fi
tsan_suppressions="$PWD/tests/support/tsan.supp"
(cd "$tsan" && "${tests_env[@]}" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$tsan_suppressions" \
  "${norandom[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600)
step_done "ThreadSanitizer tests"

# The base, core and platform tests under AddressSanitizer and UndefinedBehaviorSanitizer, when
# asked for (VANTOR_ASAN=1): a third whole build, too long for CI's two cores.
if [ "${VANTOR_ASAN:-0}" = 1 ]; then
  asan=${VANTOR_ASAN_BUILD_DIR:-build-asan}
  cmake -S . -B "$asan" -G Ninja -DVANTOR_WERROR=ON -DVANTOR_TEST_KEYS=ON -DVANTOR_ASAN_CORE=ON "${batching[@]}" >/dev/null
  cmake --build "$asan"
  (cd "$asan" && "${tests_env[@]}" "${norandom[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600)
  step_done "AddressSanitizer build and tests"
fi

# A short run of the fuzz targets (the file-list and install-state readers) under
# AddressSanitizer; scripts/fuzz.sh runs them for longer.
bash scripts/fuzz.sh 5
step_done "fuzz build and runs"
echo "== the whole run took $((SECONDS - run_began)) s wall, $(cpu_seconds $(($(cpu_ticks) - run_cpu))) s CPU"

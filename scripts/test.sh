#!/usr/bin/env bash
# Runs the whole test suite three times: a normal build, a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and a build with ThreadSanitizer; each sanitizer must stay silent.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"

# run_suite <build dir> [<runner>...] -- [<cmake options>...]: builds, then runs CTest through the runner.
run_suite() {
  local build_dir="$1"
  shift
  local runner=()
  while [ "$1" != "--" ]; do
    runner+=("$1")
    shift
  done
  shift
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" --parallel "$jobs"
  "${runner[@]}" ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== normal build =="
run_suite build env --

echo "== sanitizer build (ASan + UBSan) =="
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  run_suite build-sanitize env -- -DQZSSO_SANITIZE=ON

echo "== thread sanitizer build (TSan) =="
# GCC 12's ThreadSanitizer expects the address layout of a kernel with less mmap randomisation
# than some kernels use; without randomisation its runtime starts everywhere. Where the container
# forbids that, the tests run as they are.
tsan_runner=(env)
if setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_runner=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" run_suite build-tsan "${tsan_runner[@]}" -- -DQZSSO_TSAN=ON

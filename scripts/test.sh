#!/usr/bin/env bash
# Runs the whole test suite twice: a normal build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that must stay silent.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"

run_suite() {
  local build_dir="$1"
  shift
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$build_dir" --parallel "$jobs"
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== normal build =="
run_suite build

echo "== sanitizer build (ASan + UBSan) =="
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_suite build-sanitize -DQZSSO_SANITIZE=ON

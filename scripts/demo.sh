#!/usr/bin/env bash
# Builds everything and runs the diagnostic tool against the sample installation in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$jobs"
exec build/sample-install/run-doctor.sh "$@"

#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer and runs them all.
# Exits non-zero when any step or any test fails. NORVIK_JOBS caps the parallel jobs
# (default: one per core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_TEST_BUILD_DIR:-$root/build-test}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=ON >/dev/null
jobs="${NORVIK_JOBS:-$(nproc)}"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$jobs"

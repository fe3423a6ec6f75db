#!/usr/bin/env bash
# Builds every test and fuzz program with AddressSanitizer and UndefinedBehaviorSanitizer, with
# warnings as errors, and runs every test. Exits non-zero when any step or any test fails.
# NORVIK_JOBS caps the parallel jobs (default: one per core).
# --release-check also builds the whole tree (tests and fuzz targets included) in Release with
# warnings as errors (in build-test/release: some warnings show only with optimisation).
# --clang-check also builds the whole tree with clang, which the fuzz build uses, warnings as
# errors (in build-test/clang). Both double the build time, so the plain test run, which CI
# makes, leaves them out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_TEST_BUILD_DIR:-$root/build-test}"
jobs="${NORVIK_JOBS:-$(nproc)}"
release_check=0
clang_check=0
for argument in "$@"; do
  case "$argument" in
    --release-check) release_check=1 ;;
    --clang-check) clang_check=1 ;;
    *) echo "usage: scripts/test.sh [--release-check] [--clang-check]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_SANITIZE=ON \
  -DNORVIK_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$jobs"
if [ "$release_check" = 1 ]; then
  cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNORVIK_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$build/release" -j "$jobs"
fi
if [ "$clang_check" = 1 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build/clang" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DNORVIK_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build "$build/clang" -j "$jobs"
fi
cd "$build"
# Tests labelled "long" (long runs of the suite's tests) are left out: ctest -L long runs them.
ctest --output-on-failure --timeout 600 -j "$jobs" -LE long

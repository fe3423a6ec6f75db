#!/usr/bin/env bash
# Builds the question-and-answer application in Release and starts it. Only the application and
# the libraries it links are built (no tests, fuzz targets or benchmark); arguments go to the
# application (for example --data DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_TESTS=OFF \
  -DNORVIK_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" --target norvik-qa
exec "$build/app/norvik-qa" "$@"

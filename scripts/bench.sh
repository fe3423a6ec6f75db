#!/usr/bin/env bash
# Builds the benchmark against SQLite in Release and runs it; arguments go to the benchmark
# (Google Benchmark's flags, such as --benchmark_filter=Lookup or --benchmark_repetitions=3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target table_bench
exec "$build/bench/table_bench" "$@"

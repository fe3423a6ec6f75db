#!/usr/bin/env bash
# Builds the system in Release and starts the application. Until the application exists it
# builds the engine, says what was built and where, and what to run next.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

app="$build/app/norvik-qa"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi

# Paths as the user would type them from the repository's root.
rel() { realpath --relative-to="$root" "$1"; }
line() { printf '  %-58s %s\n' "$1" "$2"; }
echo
echo "The question-and-answer application is not built yet (see \"What works today\" in README.md)."
echo "Built in Release, in $(rel "$build")/:"
for lib in $(find "$build" -path '*/CMakeFiles' -prune -o -name 'libnorvik_*.a' -print | sort); do
  line "$(rel "$lib")" "the library of $(realpath --relative-to="$build" "$(dirname "$lib")")/"
done
for program in "$build"/examples/*; do
  if [ -f "$program" ] && [ -x "$program" ]; then
    line "$(rel "$program")" "example program (examples/$(basename "$program").cpp)"
  fi
done
if [ -x "$build/bench/table_bench" ]; then
  line "$(rel "$build/bench/table_bench")" "benchmark against SQLite"
fi
echo
echo "Next:"
line "$(rel "$build")/examples/table_basics /tmp/norvik-example" "the example: a table, a transaction, finds"
line "bash scripts/bench.sh" "the benchmark against SQLite and its ratios"
line "bash scripts/test.sh" "every test (sanitizers, in build-test/)"
line "cmake --install $(rel "$build") --prefix <dir>" "the engine for find_package(Norvik)"

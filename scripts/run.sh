#!/usr/bin/env bash
# Builds the system in Release and starts the application. Until the application exists it
# builds the engine and lists what was built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

app="$build/app/norvik-qa"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "The desktop application is not built yet. The engine libraries are ready:"
find "$build/engine" -name 'libnorvik_*.a' -printf '  %P\n' | sort

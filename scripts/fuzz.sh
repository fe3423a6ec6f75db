#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs with AddressSanitizer and
# UndefinedBehaviorSanitizer, every engine library instrumented for coverage (build-fuzz), runs
# each target (or the named ones) on a scratch copy of its seed corpus, several at a time, and
# prints per target the executions, the coverage reached and the findings. Installs what the
# fuzz build needs (clang and its fuzzer and sanitizer runtimes) only when it is missing.
#
# Usage: scripts/fuzz.sh [-t SECONDS | -n RUNS] [-j JOBS] [-w WORKERS] [-o DIR] [-b] [TARGET...]
#   -t SECONDS  run each target this long (default 60)
#   -n RUNS     run each target this many inputs instead (shared among its workers)
#   -j JOBS     targets run at once, and build jobs (default: NORVIK_JOBS, else the cores)
#   -w WORKERS  libFuzzer processes per target (default 1), all on the target's one scratch
#               corpus, each taking up what the others found; a slow target's long run then
#               spreads over several cores. JOBS times WORKERS processes run at once.
#   -o DIR      where the scratch corpora, findings and logs go
#               (default build-fuzz/runs/<UTC time>)
#   -b          build only
#   TARGET      a target name (blob_chain_fuzz or blob_chain); default every target
# The tracked corpus folders (fuzz/corpus/<target>) are only read. A finding is kept as
# DIR/<target>/findings/<crash|leak|timeout|oom>-<hash>, the input that reproduces it with
#   build-fuzz/fuzz/<target> DIR/<target>/findings/<file>
# An input that took more than 10 s is kept beside them as slow-unit-<hash> and named in the
# result, but is no finding: a loaded machine makes them too.
# A target whose source has a line "// fuzz-max-len: N" gets inputs of at most N bytes (what it
# reads of an input at most, or where longer inputs only repeat work); libFuzzer's limit grows
# to 4096 bytes otherwise. A line
# "// fuzz-flags: -flag=value ..." adds libFuzzer flags of the target's own (-entropic=0 where
# libFuzzer's rare-feature bookkeeping cost more than the input itself).
# AddressSanitizer runs with a 16 MB quarantine unless ASAN_OPTIONS says otherwise: the default
# 256 MB made every input of the table targets fault in fresh pages, a third of their time.
# TMPDIR is a fresh folder in /dev/shm (removed at the end) unless NORVIK_FUZZ_KEEP_TMPDIR is set.
# Exits non-zero when a target has a finding or did not run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${NORVIK_JOBS:-$(nproc)}"
seconds=60
runs=""
workers=1
out=""
build_only=false
while getopts "t:n:j:w:o:bh" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    n) runs="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    w) workers="$OPTARG" ;;
    o) out="$OPTARG" ;;
    b) build_only=true ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# The targets: the named ones, or every fuzz/*_fuzz.cpp.
targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do
    t="${t%_fuzz}_fuzz"
    [ -f "$root/fuzz/$t.cpp" ] || { echo "no fuzz target $t (fuzz/$t.cpp)" >&2; exit 2; }
    targets+=("$t")
  done
else
  for f in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# What the build needs, installed only when missing. clang's libFuzzer and sanitizer runtimes
# are in a package of their own that installs without recommendations skip.
needs_ui=false
for t in "${targets[@]}"; do
  if grep -q '^// fuzz-libs:.*norvik_ui' "$root/fuzz/$t.cpp"; then needs_ui=true; fi
done
packages=(build-essential cmake ninja-build clang zlib1g-dev libicu-dev libssl-dev)
if $needs_ui; then packages+=(qt6-base-dev libgl-dev); fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
install_missing() {
  local missing=()
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}
install_missing "${packages[@]}"
clang_major="$(clang -dumpversion | cut -d. -f1)"
install_missing "libclang-rt-$clang_major-dev"

# The instrumented tree: optimised (-O2: the table targets ran 1.4-1.8 times as many inputs a
# second as at -O1) so that a run gets through many inputs, assertions on.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi
# The Qt layer stays in the tree once Qt is there, so that a run of other targets does not
# reconfigure it away.
ui=OFF
if $needs_ui || installed qt6-base-dev; then ui=ON; fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O2" -DCMAKE_CXX_FLAGS_DEBUG="-g -O2" \
  -DNORVIK_LIBFUZZER=ON -DNORVIK_SANITIZE=ON -DNORVIK_BUILD_TESTS=OFF \
  -DNORVIK_BUILD_BENCHMARKS=OFF -DNORVIK_BUILD_UI="$ui" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
if $build_only; then exit 0; fi

out="${out:-$build/runs/$(date -u +%Y%m%dT%H%M%SZ)}"
mkdir -p "$out"
echo "Runs in $out"

# One target: its corpus copied to the scratch folder, libFuzzer's new inputs added there. With
# several workers each runs its share of the inputs and writes log.<n>; each reloads the corpus
# folder every 10 seconds, so the workers build on each other's inputs (libFuzzer's default of
# every second looked through a corpus of 12,000 inputs for 8 % of a worker's time).
run_target() {
  local t="$1" dir="$out/$1"
  mkdir -p "$dir/corpus" "$dir/findings"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -r "$root/fuzz/corpus/$t/." "$dir/corpus/"; fi
  local limit=(-max_total_time="$seconds")
  if [ -n "$runs" ]; then limit=(-runs="$(( (runs + workers - 1) / workers ))"); fi
  local max_len
  max_len="$(sed -n 's|^// fuzz-max-len: *\([0-9]*\).*|\1|p' "$root/fuzz/$t.cpp" | head -1)"
  if [ -n "$max_len" ]; then limit+=(-max_len="$max_len"); fi
  local flags
  read -r -a flags <<<"$(sed -n 's|^// fuzz-flags: *||p' "$root/fuzz/$t.cpp" | head -1)"
  limit+=("${flags[@]}")
  if [ "$workers" -gt 1 ]; then limit+=(-reload=10); fi
  local w pids=() code=0
  for ((w = 1; w <= workers; w++)); do
    local log="$dir/log"
    if [ "$workers" -gt 1 ]; then log="$dir/log.$w"; fi
    "$build/fuzz/$t" "${limit[@]}" -seed="$((RANDOM * 32768 + RANDOM + w))" -timeout=30 \
      -rss_limit_mb=2560 -malloc_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/findings/" "$dir/corpus" >"$log" 2>&1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || code=$?; done
  echo "$code" >"$dir/exit"
}
export -f run_target
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=16}"
# The targets' scratch files (a backup to restore, a text to import) go to a folder in memory
# where there is one: rewriting and truncating them on disk cost as much as the input itself.
if [ -z "${NORVIK_FUZZ_KEEP_TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR="$(mktemp -d /dev/shm/norvik-fuzz.XXXXXX)"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
export out root build seconds runs workers
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {}'

# The table: executions and coverage from libFuzzer's final statistics and last status line.
status=0
printf '%-26s %12s %8s %8s %8s %9s  %s\n' target executions "exec/s" cov ft findings result
for t in "${targets[@]}"; do
  dir="$out/$t"
  logs=("$dir"/log "$dir"/log.*)
  logs=($(ls "${logs[@]}" 2>/dev/null || true))
  execs=0 speed=0 cov=0 ft=0
  for log in "${logs[@]}"; do
    n="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
    r="$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
    c="$(grep -o ' cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
    f="$(grep -o ' ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)"
    execs=$((execs + ${n:-0})) speed=$((speed + ${r:-0}))
    if [ "${c:-0}" -gt "$cov" ]; then cov="$c"; fi
    if [ "${f:-0}" -gt "$ft" ]; then ft="$f"; fi
  done
  if [ ${#logs[@]} -eq 0 ]; then execs="" speed="" cov="" ft=""; fi
  # An input slower than 10 s is kept as slow-unit-<hash>: worth a look, not a finding.
  findings="$(find "$dir/findings" -type f ! -name 'slow-unit-*' | wc -l)"
  slow="$(find "$dir/findings" -type f -name 'slow-unit-*' | wc -l)"
  code="$(cat "$dir/exit" 2>/dev/null || echo '?')"
  result=clean
  if [ "$findings" -gt 0 ]; then
    result="finding: $(ls "$dir/findings" | grep -v '^slow-unit-' | head -1)"
    status=1
  elif [ "$code" != 0 ]; then
    result="exit $code (see $dir/log)"
    status=1
  fi
  if [ "$slow" -gt 0 ]; then result="$result, $slow slow-unit file(s)"; fi
  printf '%-26s %12s %8s %8s %8s %9s  %s\n' "$t" "${execs:--}" "${speed:--}" "${cov:--}" \
    "${ft:--}" "$findings" "$result"
done
exit $status

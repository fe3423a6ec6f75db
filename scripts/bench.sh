#!/usr/bin/env bash
# Builds the benchmark against SQLite in Release and runs it; arguments go to the benchmark
# (Google Benchmark's flags, such as --benchmark_filter=Lookup or --benchmark_repetitions=3, and
# the workload's --records=N and --iterations=N; --records=A,B,... runs once per record count).
# The multi-process runs (--benchmark_filter=Mixed) take their sizes from
# NORVIK_BENCH_MIXED_RECORDS and NORVIK_BENCH_MIXED_OPERATIONS.
#
# With --profile OPERATION it profiles this engine's side of one operation instead, under
# callgrind with system-call counts and times, collecting only inside the timed call (the
# loading of the table is left out), and prints the costliest functions, inclusive. OPERATION
# is one of: insert, insert-each, lookup, secondary, range, scan, update, delete, optimise,
# add-index (the whole call of OptimizeTable or AddSecondaryIndex), verify and reindex (the
# whole RepairTable of a verify, or of a repair that rebuilds the indexes), filter, walk and
# walk-dataset (the table walked through a cursor or a dataset), the SELECT
# statements grouped, ordered, distinct, top and count, select (every SELECT statement;
# a later --benchmark_filter='^Select in sub-select/norvik' picks one), or write (the UPDATE,
# DELETE and INSERT ... SELECT statements; a later --benchmark_filter='^Update 1' picks one). The
# remaining arguments
# still go to the benchmark; unless they set --iterations, the run is cut to 1000 iterations
# (the SELECT statements keep their own counts). The full profile stays in build-release/profile/ for callgrind_annotate
# or kcachegrind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${NORVIK_RUN_BUILD_DIR:-$root/build-release}"

profile=""
if [[ "${1:-}" == "--profile" ]]; then
  profile="${2:?usage: bench.sh --profile OPERATION [benchmark flags]}"
  shift 2
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target table_bench
if [[ -z "$profile" ]]; then
  # --records=A,B,... sweeps the sizes: one run per record count, each with the other
  # arguments (e.g. --records=100000,1000000,10000000 --benchmark_filter=Filter).
  sizes=""
  rest=()
  for arg in "$@"; do
    if [[ "$arg" == --records=*,* ]]; then sizes="${arg#--records=}"; else rest+=("$arg"); fi
  done
  if [[ -z "$sizes" ]]; then
    exec "$build/bench/table_bench" "$@"
  fi
  IFS=',' read -ra counts <<<"$sizes"
  for count in "${counts[@]}"; do
    echo "=== $count records ==="
    "$build/bench/table_bench" "--records=$count" ${rest[@]+"${rest[@]}"}
  done
  exit 0
fi

# The benchmark of each operation and the engine target's call that its timing loop makes.
case "$profile" in
  insert)      filter='^Insert [0-9]+, one transaction/norvik'; call='*InsertInOneTransaction*' ;;
  insert-each) filter='^Insert [0-9]+, one write each/norvik';   call='*TNorvikTarget::Insert(*' ;;
  lookup)      filter='^Lookup by primary key/norvik';            call='*TNorvikTarget::FindById*' ;;
  secondary)   filter='^Lookup by secondary key.*/norvik';        call='*TNorvikTarget::FindByName*' ;;
  range)       filter='^Range scan.*/norvik';                     call='*TNorvikTarget::ScanCountRange*' ;;
  scan)        filter='^Full scan.*/norvik';                      call='*TNorvikTarget::ScanAll*' ;;
  update)      filter='^Update by primary key/norvik';            call='*TNorvikTarget::UpdateCount*' ;;
  delete)      filter='^Delete by primary key/norvik';            call='*TNorvikTarget::DeleteById*' ;;
  optimise)    filter='^Optimise.*/norvik';                       call='norvik::TDataCursor::OptimizeTable*' ;;
  add-index)   filter='^Add a secondary index.*/norvik';          call='norvik::TDataCursor::AddSecondaryIndex*' ;;
  verify)      filter='^Verify.*/norvik';                         call='norvik::TDataCursor::RepairTable*' ;;
  reindex)     filter='^Repair, indexes rebuilt.*/norvik';        call='norvik::TDataCursor::RepairTable*' ;;
  filter)      filter='^Filter: .*/norvik';                       call='*TNorvikFilterTarget::Filter*' ;;
  walk)        filter='^Walk .*cursor/norvik';                    call='*TEngineWalk::WalkCursor*' ;;
  walk-dataset) filter='^Walk .*dataset/norvik';                  call='*TEngineWalk::WalkDataSet*' ;;
  grouped)     filter='^Select grouped/norvik';                   call='*TNorvikSelectTarget::Select*' ;;
  ordered)     filter='^Select ordered.*/norvik';                 call='*TNorvikSelectTarget::Select*' ;;
  distinct)    filter='^Select distinct/norvik';                  call='*TNorvikSelectTarget::Select*' ;;
  top)         filter='^Select top.*/norvik';                     call='*TNorvikSelectTarget::Select*' ;;
  count)       filter='^Select count/norvik';                     call='*TNorvikSelectTarget::Select*' ;;
  select)      filter='^Select .*/norvik';                        call='*TNorvikSelectTarget::Select*' ;;
  write)       filter='^(Update|Delete|Insert select) .*/norvik';  call='*TNorvikSelectTarget::Write*' ;;
  *) echo "bench.sh: unknown operation '$profile'" >&2; exit 2 ;;
esac
command -v valgrind >/dev/null || { echo "bench.sh: the profile needs valgrind" >&2; exit 2; }

args=("$@")
if [[ " ${args[*]-} " != *" --iterations="* && "$call" != *SelectTarget* && "$call" != *Walk* ]]; then
  args+=(--iterations=1000)
fi
mkdir -p "$build/profile"
out="$build/profile/callgrind.$profile.out"
valgrind --tool=callgrind --collect-systime=nsec --collect-atstart=no \
  --toggle-collect="$call" --callgrind-out-file="$out" \
  "$build/bench/table_bench" --benchmark_filter="$filter" "${args[@]}"
# The frames above the timed call (main, the benchmark library) are left out of the listing.
callgrind_annotate --inclusive=yes --threshold=99 "$out" |
  grep -v -E 'libbenchmark|libc_start|below main|ld-linux|\?\?\?:main |_Function_handler|LambdaBenchmark|bench::\(anonymous namespace\)::(LookUp|RangeScan|FullScan|WriteEachOnce|Update|Delete|RunFilter|Optimise|AddIndex)' |
  head -60
echo "Profile: $out"

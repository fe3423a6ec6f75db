// Several processes on one table, on each database: 1, 2, 4 and 8 processes (each this program
// started again with --mixed-worker) open the same table, wait until all are ready, and then
// each runs the same number of operations of a mixed workload: reads by Id, inserts, updates
// and deletes, the records chosen at random from the loaded ones. The time is from the common
// start until the last process is done, so the ratio table shows the time of one operation of
// the whole run (the inverse of the throughput) on each database.
//
// Each process draws its operations from a seed of its own, so both databases get the same
// requests; their interleaving is the machine's. A read, update or delete of a record that is
// gone counts as done (missed); an update or delete that finds its record changed by another
// process between finding and writing it is run again, as SQLite's statement does both at
// once. An operation that fails (a lock not obtained, SQLITE_BUSY after the busy timeout)
// counts as failed, is reported beside the run and its error printed. This engine's sessions
// wait for record and table locks as long as SQLite's busy timeout; SQLite runs in WAL mode,
// one connection per process, with that busy timeout (sqlite_target.h).
//
// NORVIK_BENCH_MIXED_RECORDS sets the loaded records (default 10,000) and
// NORVIK_BENCH_MIXED_OPERATIONS the operations of each process of the 8-process run (default
// 2,000); the runs of fewer processes do as many operations in all, shared among them.
#pragma once

#include "bench/bench_workload.h"

namespace norvik::bench {

class TRatioReporter;

// The worker's side: Arguments are what follows --mixed-worker (database, directory, worker
// number, loaded records, operations). Prints "ready" when the table is open, waits for a
// byte on standard input, runs its operations and prints "<failed> <missed>".
int RunMixedWorker(int argc, char** argv);

void RegisterMultiProcessBenchmarks(TRatioReporter& reporter);

}  // namespace norvik::bench

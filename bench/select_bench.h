// The SELECT benchmark: the same statements on this engine (prepared once, then executed and
// their result read in each run) and on SQLite (a prepared statement stepped to its end), over
// a table Sales of RecordCount() records: Id (autoincrement primary key), Grp (Count modulo
// GROUP_COUNT), Amount (the workload's Count, indexed) and Name (the workload's Name), and a
// table Branch of BRANCH_COUNT records: Id (0 to BRANCH_COUNT - 1, primary key), Region (Id
// modulo REGION_COUNT) and Label (a Name of the workload); Sales joins Branch by Grp = Id.
// Each run sums its rows into a digest: integer columns by value, text columns by their first
// byte.
#pragma once

#include "bench/bench_workload.h"
#include "bench/ratio_reporter.h"

namespace norvik::bench {

inline constexpr int32_t GROUP_COUNT = 1000;
inline constexpr int32_t BRANCH_COUNT = 10000;
inline constexpr int32_t REGION_COUNT = 50;

// Registers one benchmark per statement and database, each run no more often than the flags
// allow; the databases live until the process ends.
void RegisterSelectBenchmarks(TRatioReporter& reporter, const TWorkloadFlags& flags);

}  // namespace norvik::bench

// The peak resident memory of one transaction that inserts many records, on each database:
// each runs in a process of its own (this program started again with
// --transaction-memory <database> <records>), so that nothing else of the run counts.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace norvik::bench {

// The child's side: inserts Records records of the workload in one transaction on the named
// database ("norvik" or "sqlite") and prints "<peak KiB> <resident KiB at start> <seconds>".
int RunTransactionMemory(const std::string& database, int32_t records);

// The parent's side: runs both children and prints their peaks as a small table. Records from
// NORVIK_BENCH_TRANSACTION_RECORDS (default 1,000,000; 0 skips it). A run that picked some
// benchmarks (Filtered) leaves it out unless that variable asks for it.
void ReportTransactionMemory(std::ostream& out, bool filtered);

}  // namespace norvik::bench

// The latency of each operation when several processes write one table at once: not a ratio
// row (SQLite is not run) but the distribution that a user of a shared table feels.
//
//   table_bench --writer-latency [processes] [seconds] [records]
//
// starts that many processes (default 8) on one table of this engine (default 10,000 records)
// for that long (default 10 s). Each runs a mixed workload with pessimistic locking, as the
// mixed-workload rows do (reads by Id 30 %, inserts 25 %, updates 20 %, deletes 10 %) and
// transactions of the whole database (15 %: two to six inserts and updates, half of them
// committed and half rolled back), timing every operation. The run prints the operations a
// second, the failed ones, the median, 99th percentile and longest latency of all operations,
// how many took longer than 100 ms, and the longest moment (to the 100 ms) in which no process
// finished any operation.
#pragma once

namespace norvik::bench {

int RunWriterLatency(int argc, char** argv);
// A worker of the run: directory, worker number, records, seconds. Prints "ready", waits for a
// byte on standard input, then prints one line per operation: the finish time and the latency
// in microseconds since the common start, and 0 or 1 for a failure; "end" last.
int RunLatencyWorker(int argc, char** argv);

}  // namespace norvik::bench

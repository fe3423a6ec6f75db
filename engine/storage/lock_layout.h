// Where the engine's byte-range locks lie. Every lock is taken far beyond the contents of its
// file, counted down from the top of the offset range, so that it never covers real data.
//
// Values of the engine object (set by Initialize): B = FFileLockByte = FRecordLockByte
// (0xFFFFFFFF, or 0x7FFFFFFFFFFFFFFF with large-file support), T = FTransLockByte = B - 0xFFFF,
// W = FReadLockByte = FWriteLockByte = T - 0x1000, M = FRecordLockRange (the largest record
// count), S = FSemaphoreLockByte = B - M.
//
// On the database lock file (t = table ID 1..4096, s = random slot 1..65534; ranges inclusive):
//
//   | Lock                            | First byte            | Length      |
//   |---------------------------------|-----------------------|-------------|
//   | lock-file read lock             | T + s - 1             | 1           |
//   | lock-file write lock            | T                     | 0xFFFF      |
//   | table read lock                 | W - t * 0xFFFF + s - 1| 1           |
//   | table write lock                | W - t * 0xFFFF        | 0xFFFF      |
//   | table transaction lock          | T - t                 | 1           |
//   | database transaction lock       | T - 0x1000            | 0x1000      |
//   | database transaction write lock | W - 0x0FFFF000        | 0x0FFFF000  |
//   | table gate                      | G - t                 | 1           |
//   | database gate                   | G - 0x1000            | 0x1000      |
//
// where G = W - 0x0FFFF000, the first byte of the database transaction write lock.
//
// On a table's data file (N = record number 1..M, k = semaphore number 1..1024):
//
//   | Lock                 | First byte                         | Length |
//   |----------------------|------------------------------------|--------|
//   | record lock          | B - N                              | 1      |
//   | table lock           | B - M                              | M      |
//   | semaphore lock       | S - k                              | 1      |
//   | waiting writer's mark| S - 1024 - 1 - (N - 1) mod 0x10000 | 1      |
//
// A waiting writer's mark says that a writer outside a transaction, holding record N (or
// another record of the same slot: N mod 0x10000), waits for the table's transaction byte. A
// transaction that holds that byte and finds record N locked and its slot marked is waiting
// for a writer that waits for it: it gives up the record at once (record_write_scopes.h), and
// its wait for the whole table at any mark. The marks lie below the semaphores, still above
// the largest data file (4,000,000,000 bytes without large-file support).
//
// The gates hand the entry locks over to writers that have waited long: a table's transaction
// byte taken by a writer or transaction that holds no transaction byte yet, and the database
// transaction lock. Their layout mirrors the transaction locks': the database gate covers every
// table's gate. A waiter for an entry lock that has waited long takes the lock's gate (one
// attempt, kept until its wait ends); a waiter for that entry lock that has waited less sees
// the gate held and waits without trying until it has waited long itself or its patience is
// spent (directory_locks.cpp). A waiter that already holds a transaction byte never looks at a
// gate. The gates are fairness, not exclusion: processes that do not know them stay correct.
//
// So a lock-file write lock covers every read slot; a table's write lock covers its own read
// slots and nothing of other tables; the database transaction lock covers every table's
// transaction byte and the transaction write lock every table's read and write range; the
// table lock covers every record byte; semaphores lie below all records and the waiting
// writers' marks below them.
#pragma once

#include <cstdint>

namespace norvik {

class TDataEngine;

struct TLockRange {
  int64_t Offset = 0;
  int64_t Length = 0;
};

// Random read slots are drawn from 1 to this.
inline constexpr int32_t LOCK_SLOT_COUNT = 65534;
inline constexpr int32_t MAX_NUM_TABLES = 4096;

TLockRange LockFileReadLockRange(const TDataEngine& engine, int32_t slot);
TLockRange LockFileWriteLockRange(const TDataEngine& engine);
TLockRange TableReadLockRange(const TDataEngine& engine, int32_t tableID, int32_t slot);
TLockRange TableWriteLockRange(const TDataEngine& engine, int32_t tableID);
TLockRange TableTransLockRange(const TDataEngine& engine, int32_t tableID);
TLockRange DatabaseTransLockRange(const TDataEngine& engine);
TLockRange DatabaseTransWriteLockRange(const TDataEngine& engine);
TLockRange TableGateRange(const TDataEngine& engine, int32_t tableID);
TLockRange DatabaseGateRange(const TDataEngine& engine);
TLockRange RecordLockRange(const TDataEngine& engine, int32_t recordNumber);
TLockRange TableLockRange(const TDataEngine& engine);
TLockRange SemaphoreLockRange(const TDataEngine& engine, int32_t semaphore);
// The slots of the waiting writers' marks.
inline constexpr int32_t WAITING_WRITER_SLOTS = 0x10000;
TLockRange WaitingWriterLockRange(const TDataEngine& engine, int32_t recordNumber);

}  // namespace norvik

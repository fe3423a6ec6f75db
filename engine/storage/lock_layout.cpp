/*
 * Works out the offset and length of each byte-range lock from the engine's base bytes and range
 * sizes, which must be set before these calls. It takes no lock and checks no argument, so table
 * IDs, slots and record numbers must lie in their ranges.
 */
#include "engine/storage/lock_layout.h"

#include "engine/storage/data_engine.h"

namespace norvik {

TLockRange LockFileReadLockRange(const TDataEngine& engine, int32_t slot) {
  return {engine.FTransLockByte + slot - 1, 1};
}

TLockRange LockFileWriteLockRange(const TDataEngine& engine) {
  return {engine.FTransLockByte, engine.FFileLockRange};
}

TLockRange TableReadLockRange(const TDataEngine& engine, int32_t tableID, int32_t slot) {
  // Slots count from 1, so slot 1 is the first byte of the table's write range and slot 65534
  // still lies inside its 0xFFFF bytes.
  return {engine.FReadLockByte - tableID * engine.FReadLockRange + slot - 1, 1};
}

TLockRange TableWriteLockRange(const TDataEngine& engine, int32_t tableID) {
  return {engine.FWriteLockByte - tableID * engine.FWriteLockRange, engine.FWriteLockRange};
}

TLockRange TableTransLockRange(const TDataEngine& engine, int32_t tableID) {
  return {engine.FTransLockByte - tableID, 1};
}

TLockRange DatabaseTransLockRange(const TDataEngine& engine) {
  return {engine.FTransLockByte - engine.FTransLockRange, engine.FTransLockRange};
}

TLockRange DatabaseTransWriteLockRange(const TDataEngine& engine) {
  return {engine.FWriteLockByte - engine.FTransWriteLockRange, engine.FTransWriteLockRange};
}

TLockRange TableGateRange(const TDataEngine& engine, int32_t tableID) {
  // Table 4096 lands on the first byte of the database gate, table 1 on its last.
  return {DatabaseTransWriteLockRange(engine).Offset - tableID, 1};
}

TLockRange DatabaseGateRange(const TDataEngine& engine) {
  return {DatabaseTransWriteLockRange(engine).Offset - engine.FTransLockRange,
          engine.FTransLockRange};
}

TLockRange RecordLockRange(const TDataEngine& engine, int32_t recordNumber) {
  return {engine.FRecordLockByte - recordNumber, 1};
}

TLockRange TableLockRange(const TDataEngine& engine) {
  return {engine.FRecordLockByte - engine.FRecordLockRange, engine.FRecordLockRange};
}

TLockRange SemaphoreLockRange(const TDataEngine& engine, int32_t semaphore) {
  return {engine.FSemaphoreLockByte - semaphore, 1};
}

// Records 65536 apart share a byte: records 1 and 65537 both give remainder 0.
TLockRange WaitingWriterLockRange(const TDataEngine& engine, int32_t recordNumber) {
  return {engine.FSemaphoreLockByte - engine.FSemaphoreLockRange - 1 -
              (recordNumber - 1) % WAITING_WRITER_SLOTS,
          1};
}

}  // namespace norvik

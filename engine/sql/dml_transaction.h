// TDmlTransaction: the implicit transaction of a statement that writes many rows (INSERT ...
// SELECT, UPDATE, DELETE). When the target's database is not in a transaction already, the
// statement starts one restricted to its target table and commits it every N rows written
// (COMMIT INTERVAL n, else as many rows as fit twice into the engine's data buffers, at most
// the buffer count); the final commit ends it. A statement inside the caller's transaction
// commits at intervals only when COMMIT INTERVAL was given, and never ends that transaction.
//
// Success: Finish() after the last row. Abort: Abandon() rolls back what was not committed.
// Failure: the destructor rolls back an own transaction that was not finished, so rows
// committed at earlier intervals stay written and the rest are taken back. An interval of 0
// means no intermediate commits.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace norvik {

class TDataCursor;
class TDataDirectory;

class TDmlTransaction {
 public:
  // Interval: the COMMIT INTERVAL value when IntervalSet, else ignored.
  TDmlTransaction(TDataDirectory& Directory, TDataCursor& Target, const std::string& TableName,
                  bool IntervalSet, int32_t Interval, bool Flush);
  ~TDmlTransaction();
  TDmlTransaction(const TDmlTransaction&) = delete;
  TDmlTransaction& operator=(const TDmlTransaction&) = delete;

  // The default interval for a record of RecordSize bytes under the engine's buffer settings.
  static int32_t DefaultInterval(int32_t RecordSize);

  // One more row written: commits at multiples of the interval. Returns the rows that count
  // as affected so far (in an own transaction only those committed).
  int32_t RowWritten();
  // Rows that may be written before the next commit, the row that commits included.
  int32_t RowsBeforeCommit() const {
    return FInterval > 0 ? FInterval - FWritten % FInterval : INT32_MAX;
  }
  // A run of Rows rows written, as RowWritten for each; the run reaches at most the next
  // commit (RowsBeforeCommit).
  int32_t RunWritten(int32_t Rows);
  // The last row is written: an own transaction is committed and ended.
  void Finish();
  // The statement was aborted: an own transaction's uncommitted rows are rolled back.
  void Abandon();

  // A statement about to write Rows rows in a transaction of its own, from a number of rows
  // on, takes the target's table lock for them when it is free at once, rather than a record
  // lock per row (TDataCursor::LockTableForTransaction).
  void LockTableForRows(int64_t Rows);

  bool OwnTransaction() const { return FOwn; }
  int32_t RowsWritten() const { return FWritten; }
  int32_t RowsCommitted() const { return FCommitted; }
  // The sentence that a failure at the next row adds to its error.
  std::string FailureNote() const;

 private:
  void Commit(bool Release);

  TDataDirectory& FDirectory;
  TDataCursor& FTarget;
  bool FOwn = false;
  bool FOpen = false;
  // 0: no intermediate commits.
  int32_t FInterval = 0;
  bool FFlush = false;
  int32_t FWritten = 0;
  int32_t FCommitted = 0;
};

}  // namespace norvik

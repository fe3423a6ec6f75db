// TDmlTransaction: the implicit transaction of a statement that writes many rows (INSERT ...
// SELECT, UPDATE, DELETE). When the target's database is not in a transaction already, the
// statement starts one restricted to its target table and commits it every N rows written
// (COMMIT INTERVAL n, else as many rows as fit twice into the engine's data buffers, at most
// the buffer count); the final commit ends it. A statement inside the caller's transaction
// commits at intervals only when COMMIT INTERVAL was given, and never ends that transaction;
// there the statement keeps the undo of the rows it writes (TStatementUndo), so that a failure
// or an abort takes back its own rows since its last commit and leaves the caller's earlier
// work alone (also in a caller's transaction that leaves the target out).
//
// Success: Finish() after the last row. Abort: Abandon() takes back what was not committed.
// Failure: TakeBack(error) at the failure, or else the destructor, takes back an unfinished
// statement's rows that were not committed, so rows committed at earlier intervals stay
// written and the rest are taken back. An interval of 0 means no intermediate commits.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "engine/sql/statement_undo.h"

namespace norvik {

class ENORVIKEngineError;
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
  // The statement was aborted: its uncommitted rows are rolled back (own transaction) or taken
  // back (the caller's).
  void Abandon();
  // The statement failed with Error at the next row: its uncommitted rows go as for Abandon,
  // and Error's note says what stayed. When the rows of a caller's transaction cannot be taken
  // back, that whole transaction is rolled back (and the note says so): it never goes on with
  // a part of the statement. Returns the rows that stay written.
  int32_t TakeBack(ENORVIKEngineError& Error);

  // The undo of the rows written in a caller's transaction; null in an own one (its rollback
  // takes the rows back).
  TStatementUndo* Undo() { return FOwn ? nullptr : &FUndo; }

  // A statement about to write Rows rows, from a number of rows on, takes the target's table
  // lock for them when it is free at once, rather than a record lock per row
  // (TDataCursor::LockTableForTransaction). The lock stays to the end of the transaction, the
  // statement's own or the caller's; a caller's transaction that already holds a record of the
  // target, or leaves the target out, keeps locking rows one by one.
  void LockTableForRows(int64_t Rows);

  bool OwnTransaction() const { return FOwn; }
  int32_t RowsWritten() const { return FWritten; }
  int32_t RowsCommitted() const { return FCommitted; }

 private:
  void Commit(bool Release);
  // Takes back a caller's transaction's rows; on failure rolls that transaction back and
  // returns the failure's text ("" when the rows went back).
  std::string UndoRows();

  TDataDirectory& FDirectory;
  TDataCursor& FTarget;
  bool FOwn = false;
  bool FOpen = false;
  // 0: no intermediate commits.
  int32_t FInterval = 0;
  bool FFlush = false;
  int32_t FWritten = 0;
  int32_t FCommitted = 0;
  TStatementUndo FUndo;
  // Finished, abandoned or taken back: the destructor has nothing to do.
  bool FEnded = false;
};

}  // namespace norvik

#include "engine/sql/dml_transaction.h"

#include <algorithm>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

// From this many rows on, a statement locks the table rather than each row: each record lock
// is a system call, and the kernel walks the list of the file's locks, which the kept locks
// make longer with every row. Other processes then wait to lock any record of the table until
// the transaction ends (the statement's own, or the caller's, which keeps the rows' locks to
// its end anyway), as they wait to write it anyway; fewer rows keep their own locks.
constexpr int64_t ROWS_FOR_TABLE_LOCK = 128;

}  // namespace

TDmlTransaction::TDmlTransaction(TDataDirectory& Directory, TDataCursor& Target,
                                 const std::string& TableName, bool IntervalSet, int32_t Interval,
                                 bool Flush)
    : FDirectory(Directory), FTarget(Target), FFlush(Flush), FUndo(Target) {
  FOwn = !Directory.GetInTransaction();
  if (IntervalSet)
    FInterval = std::max(Interval, 0);
  else if (FOwn)
    FInterval = DefaultInterval(Target.GetPhysicalRecordSize());
  if (!FOwn) return;
  Directory.StartTransaction(false, {TableName});
  FOpen = true;
}

TDmlTransaction::~TDmlTransaction() {
  if (!FOwn && !FEnded) {
    // A failure that did not pass through TakeBack: its error is the one the caller sees.
    UndoRows();
    return;
  }
  if (!FOpen) return;
  try {
    FDirectory.RollbackTransaction(false);
  } catch (const std::exception&) {
    // The error that ends the statement is the one the caller sees.
  }
}

int32_t TDmlTransaction::DefaultInterval(int32_t RecordSize) {
  const TDataEngine& engine = DataEngine();
  const int64_t fits = RecordSize > 0 ? int64_t{engine.FMaxDataBufferSize} * 2 / RecordSize : 1;
  return static_cast<int32_t>(
      std::max<int64_t>(std::min<int64_t>(fits, engine.FMaxDataBufferCount), 1));
}

void TDmlTransaction::Commit(bool Release) {
  FDirectory.CommitTransaction(FFlush, Release, false);
  FCommitted = FWritten;
  FUndo.Clear();
  if (!Release) FTarget.SynchLastUpdateStamps();
}

void TDmlTransaction::LockTableForRows(int64_t Rows) {
  if (Rows >= ROWS_FOR_TABLE_LOCK) FTarget.LockTableForTransaction();
}

int32_t TDmlTransaction::RowWritten() {
  return RunWritten(1);
}

int32_t TDmlTransaction::RunWritten(int32_t Rows) {
  FWritten += Rows;
  if (FInterval > 0 && Rows > 0 && FWritten % FInterval == 0) Commit(false);
  return FOwn ? FCommitted : FWritten;
}

void TDmlTransaction::Finish() {
  FEnded = true;
  FUndo.Clear();
  if (!FOpen) return;
  FOpen = false;
  FDirectory.CommitTransaction(FFlush, true, false);
  FCommitted = FWritten;
}

void TDmlTransaction::Abandon() {
  if (!FOwn && !FEnded) {
    FEnded = true;
    const std::string failure = UndoRows();
    if (!failure.empty()) {
      RaiseError(NORVIK_SQLEXEC,
                 {.Message = "The aborted statement's rows could not be taken back (" + failure +
                             "); the whole transaction was rolled back"});
    }
    return;
  }
  FEnded = true;
  if (!FOpen) return;
  FOpen = false;
  FDirectory.RollbackTransaction(false);
}

std::string TDmlTransaction::UndoRows() {
  FEnded = true;
  if (FUndo.Empty()) return "";
  try {
    FUndo.Undo();
    return "";
  } catch (const std::exception& e) {
    FUndo.Clear();
    try {
      FDirectory.RollbackTransaction(false);
    } catch (const std::exception&) {
      // The transaction's own rollback reports nothing more useful than the undo's failure.
    }
    return e.what();
  }
}

int32_t TDmlTransaction::TakeBack(ENORVIKEngineError& Error) {
  const std::string row = "Row " + std::to_string(FWritten + 1) + " of the statement failed; ";
  if (FOwn) {
    Error.AddNote(row + std::to_string(FCommitted) +
                  " rows committed before it stay written, the rest were rolled back.");
    return FCommitted;
  }
  const std::string failure = UndoRows();
  if (!failure.empty()) {
    Error.AddNote(row + "its rows could not be taken back (" + failure +
                  "), so the whole transaction was rolled back.");
    return 0;
  }
  Error.AddNote(row + std::to_string(FCommitted) +
                " rows committed before it stay written, the rest were taken back.");
  return FCommitted;
}

}  // namespace norvik

// Scopes of the table rebuilds (optimise, copy, alter): a cursor closed on every exit, the
// engine-opened BLOBs of a cursor freed on every exit, and the answers of one rebuild to the
// data-lost question. Their cleanup never raises: the rebuild's own outcome stands.
#pragma once

#include <exception>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/storage/data_directory.h"

namespace norvik {

class TCloseCursorScope {
 public:
  explicit TCloseCursorScope(TDataCursor& cursor) : FCursor(cursor) {}
  ~TCloseCursorScope() {
    try {
      FCursor.CloseCursor(true);
    } catch (...) {
      // The operation's own outcome stands.
    }
  }
  TCloseCursorScope(const TCloseCursorScope&) = delete;
  TCloseCursorScope& operator=(const TCloseCursorScope&) = delete;

 private:
  TDataCursor& FCursor;
};

// Closes a cursor whose progress and data-lost callbacks go on serving the operation that
// closes it.
inline void CloseKeepingCallbacks(TDataCursor& cursor) {
  const auto progressCallback = cursor.FProgressCallback;
  const auto dataLostCallback = cursor.FDataLostCallback;
  cursor.CloseCursor(true);
  cursor.FProgressCallback = progressCallback;
  cursor.FDataLostCallback = dataLostCallback;
}

class TSystemBlobsScope {
 public:
  explicit TSystemBlobsScope(TDataCursor& cursor) : FCursor(cursor) {}
  ~TSystemBlobsScope() {
    try {
      FCursor.FreeAllBlobs(false);
    } catch (...) {
      // Freeing the buffers of a failed step must not hide its failure.
    }
  }
  TSystemBlobsScope(const TSystemBlobsScope&) = delete;
  TSystemBlobsScope& operator=(const TSystemBlobsScope&) = delete;

 private:
  TDataCursor& FCursor;
};

// The writes of a rebuild into its new table, kept in transactions of the work directory
// that are written every so many records (Written) and at the end (Commit) instead of flushing
// every record; a rebuild that fails discards the new table, so what a transaction holds is
// rolled back unwritten.
class TBulkWriteScope {
 public:
  static constexpr int32_t RECORDS_PER_WRITE = 4096;

  TBulkWriteScope(TDataDirectory& directory, const std::string& tableName)
      : FDirectory(directory), FTableName(tableName) {
    FDirectory.StartTransaction(false, {FTableName});
  }
  ~TBulkWriteScope() {
    if (!FDirectory.GetInTransaction()) return;
    try {
      FDirectory.RollbackTransaction(false);
    } catch (...) {
      // The rebuild's own failure is the one reported.
    }
  }
  TBulkWriteScope(const TBulkWriteScope&) = delete;
  TBulkWriteScope& operator=(const TBulkWriteScope&) = delete;

  // One more record written.
  void Written() {
    if (++FRecords % RECORDS_PER_WRITE != 0) return;
    Commit();
    FDirectory.StartTransaction(false, {FTableName});
  }
  void Commit() { FDirectory.CommitTransaction(false, true, false); }

 private:
  TDataDirectory& FDirectory;
  std::string FTableName;
  int32_t FRecords = 0;
};

// Whether a failure of one record's step lies outside the record: the files could not be
// read or written, memory ran out, or the caller stopped the work. Such a failure ends the
// rebuild (the table stays as it was) instead of costing a record.
inline bool IsOperationFailure(const std::exception& error) {
  const auto* engineError = dynamic_cast<const ENORVIKEngineError*>(&error);
  if (!engineError) return true;
  const TErrorCode code = engineError->ErrorCode();
  return code == NORVIK_READERR || code == NORVIK_WRITEERR ||
         (code >= NORVIK_OSENOENT && code <= NORVIK_OSUNKNOWN);
}

// The data-lost answers of one alter, asked through the altered table's cursor. Until the
// callback says to stop asking, each loss is asked; afterwards the last answer applies. Without
// a callback every loss is accepted.
struct TDataLostAnswers {
  explicit TDataLostAnswers(TDataCursor& asker) : Asker(asker) {}
  // Whether the alter goes on after this loss.
  bool Ask(TDataLossCause cause, const std::string& contextInfo) {
    if (!StopAsking) Asker.DoDataLost(cause, contextInfo, ContinueAlter, StopAsking);
    return ContinueAlter;
  }

  TDataCursor& Asker;
  bool StopAsking = false;
  bool ContinueAlter = true;
};

}  // namespace norvik

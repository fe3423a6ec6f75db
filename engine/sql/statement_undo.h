// TStatementUndo: what one statement that writes many rows (INSERT ... SELECT, UPDATE, DELETE)
// changed in its target table inside a caller's transaction, kept so that a failure part-way
// takes back exactly the statement's own rows and leaves the transaction's earlier work as it
// was. The transaction holds its changes in the table's caches until the caller ends it, so its
// rollback can only take back all of them: the statement keeps its own undo instead, one entry
// per row written, and replays it backwards through the target's cursor.
//
// An entry is the row's physical record number (an insert: the record goes again), or its
// image as it was stored before the statement (an update: written back over the record; a
// delete: inserted again with its record ID), with the contents of its BLOB fields, which the
// record's own BLOB chains no longer hold once it is written or deleted. Each step of the
// replay returns the table to a state it had before, so no key check of the replay can fail
// on the statement's account; the replay fires no triggers and does not ask the error hook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik {

class TDataCursor;

class TStatementUndo {
 public:
  explicit TStatementUndo(TDataCursor& Target) : FTarget(Target) {}
  TStatementUndo(const TStatementUndo&) = delete;
  TStatementUndo& operator=(const TStatementUndo&) = delete;

  // A record was inserted; its buffer's header carries its physical number (nothing is kept
  // for a record that the error hook skipped: it has none).
  void NoteInserted(const uint8_t* RecordBuffer);
  // The stored image of a record (as read before the statement changed it), kept before the
  // record is written; then Kept() when the write succeeded. BlobFields: the physical numbers
  // of the BLOB fields whose contents to keep (the ones the statement may change).
  void KeepImage(const uint8_t* RecordBuffer, const std::vector<uint16_t>& BlobFields);
  void KeptUpdated() { Push(TKind::Updated); }
  void KeptDeleted() { Push(TKind::Deleted); }
  // The rows so far are committed and stay whatever happens next.
  void Clear();
  bool Empty() const { return FEntries.empty(); }
  // Takes every row back, the last written first; the undo is empty afterwards. A failure
  // leaves the table part-way and is raised: the caller's transaction must then be rolled back.
  void Undo();

 private:
  enum class TKind : uint8_t { Inserted, Updated, Deleted };
  struct TBlobValue {
    uint16_t Field = 0;
    std::string Bytes;
  };
  struct TEntry {
    TKind Kind = TKind::Inserted;
    int32_t RecordNumber = 0;
    std::vector<uint8_t> Image;
    std::vector<TBlobValue> Blobs;
  };

  void Push(TKind Kind);
  void UndoInsert(const TEntry& Entry, uint8_t* Record);
  void UndoUpdate(const TEntry& Entry, uint8_t* Record);
  void UndoDelete(const TEntry& Entry, uint8_t* Record);
  // Puts the kept contents of the BLOB fields into a record being written.
  void PutBlobs(const TEntry& Entry, uint8_t* Record, bool Update);
  // Moves the target onto a record by its physical number (the record must be there).
  void GoTo(int32_t RecordNumber);

  TDataCursor& FTarget;
  std::vector<TEntry> FEntries;
  // The image kept by KeepImage, until the write it precedes succeeds.
  TEntry FPending;
};

}  // namespace norvik

/*
 * Takes back the rows one statement has written by replaying a list of entries from its end. An
 * insert goes onto the list directly through NoteInserted. An update or delete takes two steps:
 * KeepImage fills FPending before the write, and KeptUpdated or KeptDeleted moves it to FEntries
 * afterwards, so a write that fails adds nothing to replay. Undo then works through the target
 * cursor itself, under scopes that set its order and silence its triggers and put both back when
 * they end.
 */
#include "engine/sql/statement_undo.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// The cursor in physical order, without its statement's filters, for the replay; its order
// back at every exit.
class TReplayOrderScope {
 public:
  explicit TReplayOrderScope(TDataCursor& Cursor) : FCursor(Cursor), FPrevious(Cursor.IndexPos()) {
    if (FPrevious != PHYSICAL_INDEX_POS) FCursor.SetIndexPos(PHYSICAL_INDEX_POS);
  }
  ~TReplayOrderScope() {
    // Destructors are noexcept by default, so an exception leaving this one would end the program,
    // even while a failed replay is already unwinding.
    try {
      if (FCursor.IndexPos() != FPrevious) FCursor.SetIndexPos(FPrevious);
    } catch (const std::exception&) {
      // The next execution sets the order it needs again.
    }
  }
  TReplayOrderScope(const TReplayOrderScope&) = delete;
  TReplayOrderScope& operator=(const TReplayOrderScope&) = delete;

 private:
  TDataCursor& FCursor;
  uint8_t FPrevious;
};

// New records keep the record ID their buffer carries, for a scope.
class TKeepRecordIDScope {
 public:
  explicit TKeepRecordIDScope(TDataCursor& Cursor)
      : FCursor(Cursor), FPrevious(Cursor.SuppressesRecordIDs()) {
    FCursor.SetSuppressRecordIDs(true);
  }
  ~TKeepRecordIDScope() { FCursor.SetSuppressRecordIDs(FPrevious); }
  TKeepRecordIDScope(const TKeepRecordIDScope&) = delete;
  TKeepRecordIDScope& operator=(const TKeepRecordIDScope&) = delete;

 private:
  TDataCursor& FCursor;
  bool FPrevious;
};

// The replay puts back what was there: no trigger fires for it and the error hook is not
// asked, for a scope.
class TQuietWritesScope {
 public:
  explicit TQuietWritesScope(TDataCursor& Cursor)
      : FCursor(Cursor), FPrevious(Cursor.SuppressesTriggers()) {
    FCursor.SetSuppressTriggers(true);
  }
  ~TQuietWritesScope() { FCursor.SetSuppressTriggers(FPrevious); }
  TQuietWritesScope(const TQuietWritesScope&) = delete;
  TQuietWritesScope& operator=(const TQuietWritesScope&) = delete;

 private:
  TDataCursor& FCursor;
  bool FPrevious;
};

}  // namespace

void TStatementUndo::NoteInserted(const uint8_t* RecordBuffer) {
  const int32_t number = TDataCursor::GetRecordNo(RecordBuffer);
  if (number <= 0) return;
  TEntry& entry = FEntries.emplace_back();
  entry.Kind = TKind::Inserted;
  entry.RecordNumber = number;
}

void TStatementUndo::KeepImage(const uint8_t* RecordBuffer,
                               const std::vector<uint16_t>& BlobFields) {
  FPending = TEntry{};
  // The number comes from the cursor and the image from the buffer, so the target must stand on
  // the very record that the buffer holds.
  FPending.RecordNumber = FTarget.GetPhysicalRecordNumber();
  FPending.Image.assign(RecordBuffer, RecordBuffer + FTarget.RecordSize());
  for (const uint16_t field : BlobFields) {
    TBlobValue& value = FPending.Blobs.emplace_back();
    value.Field = field;
    // Opened on a copy of the image, so that the record being edited keeps its field as read.
    std::vector<uint8_t> copy = FPending.Image;
    int32_t size = 0;
    FTarget.OpenBlob(field, copy.data(), BLOB_OPENREADONLY, true, true, size);
    value.Bytes.assign(static_cast<size_t>(std::max(size, 0)), '\0');
    int32_t actual = 0;
    try {
      if (size > 0) FTarget.GetBlob(field, copy.data(), 0, value.Bytes.data(), size, actual, true);
    } catch (...) {
      // The BLOB was opened on a local copy, so it is freed before the exception takes that copy
      // away.
      FTarget.FreeBlob(field, copy.data(), true, true);
      throw;
    }
    FTarget.FreeBlob(field, copy.data(), true, true);
    // Cut to what the read delivered: with size 100 and actual 80, 80 bytes are kept.
    value.Bytes.resize(static_cast<size_t>(std::max(actual, 0)));
  }
}

void TStatementUndo::Push(TKind Kind) {
  FPending.Kind = Kind;
  FEntries.push_back(std::move(FPending));
  // Moving leaves the old Kind and RecordNumber behind, so the slot is reset for the next image.
  FPending = TEntry{};
}

void TStatementUndo::Clear() {
  FEntries.clear();
  FPending = TEntry{};
}

void TStatementUndo::GoTo(int32_t RecordNumber) {
  uint8_t bookmark[4];
  PutInt32(bookmark, RecordNumber);
  if (!FTarget.SetToBookmark(bookmark, false, false))
    FTarget.RaiseCursorError(NORVIK_KEYORRECDELETED);
}

void TStatementUndo::PutBlobs(const TEntry& Entry, uint8_t* Record, bool Update) {
  for (const TBlobValue& value : Entry.Blobs) {
    // The image of a deleted record still has the BLOB field as it was stored before the delete;
    // it is cleared first so that the contents go in anew.
    if (!Update) FTarget.PutPhysicalField(value.Field, Record, nullptr);
    int32_t size = 0;
    FTarget.OpenBlob(value.Field, Record, BLOB_OPENREADWRITE, true, false, size);
    // An update writes into the record's present chain, so that is emptied first: 200 old bytes
    // put over 500 newer ones would otherwise leave 300 of them behind.
    if (Update) FTarget.TruncateBlob(value.Field, Record, 0, true);
    if (!value.Bytes.empty()) {
      FTarget.PutBlob(value.Field, Record, 0, value.Bytes.data(),
                      static_cast<int32_t>(value.Bytes.size()), true);
    }
  }
}

void TStatementUndo::UndoInsert(const TEntry& Entry, uint8_t* Record) {
  GoTo(Entry.RecordNumber);
  FTarget.GetCurrentRecord(Record, false);
  FTarget.DeleteRecord(Record, false);
}

void TStatementUndo::UndoUpdate(const TEntry& Entry, uint8_t* Record) {
  GoTo(Entry.RecordNumber);
  // An edit compares the stored record with the caller's copy: the copy is read first.
  FTarget.GetCurrentRecord(Record, false);
  FTarget.GetCurrentRecord(Record, true);
  try {
    // Every field as it was, but the BLOB fields, which keep the record's own chains (their
    // contents go back below).
    const uint16_t fields = FTarget.GetPhysicalFieldCount();
    for (uint16_t position = 1; position <= fields; ++position) {
      const TFieldDefinition& field = *FTarget.GetPhysicalFieldDefinitionByPos(position);
      if (field.DataType == TYPE_BLOB) continue;
      // Copies DataSize + 1 bytes from the field's offset, so a field of size 4 moves 5 bytes.
      std::memcpy(Record + field.Offset, Entry.Image.data() + field.Offset,
                  static_cast<size_t>(field.DataSize) + 1);
    }
    PutBlobs(Entry, Record, true);
    FTarget.ModifyRecord(Record, true, false);
  } catch (...) {
    // Gives up the edit before its BLOBs are freed, then passes the error on through Undo, which
    // stops with this entry still listed.
    FTarget.CancelRecord();
    FTarget.FreeAllBlobs(true);
    throw;
  }
  FTarget.FreeAllBlobs(true);
}

void TStatementUndo::UndoDelete(const TEntry& Entry, uint8_t* Record) {
  std::memcpy(Record, Entry.Image.data(), Entry.Image.size());
  TKeepRecordIDScope keepID(FTarget);
  try {
    PutBlobs(Entry, Record, false);
    FTarget.AppendRecord(Record, false);
  } catch (...) {
    FTarget.FreeAllBlobs(true);
    throw;
  }
  FTarget.FreeAllBlobs(true);
}

void TStatementUndo::Undo() {
  FPending = TEntry{};
  if (FEntries.empty()) return;
  TReplayOrderScope order(FTarget);
  TQuietWritesScope quiet(FTarget);
  std::vector<uint8_t> record(FTarget.RecordSize());
  // Going backwards matters when one row was written twice: values A, B, C go back from C to B and
  // then to A. An entry is removed only after its step succeeded, so on an exception it and the
  // older ones remain.
  while (!FEntries.empty()) {
    const TEntry& entry = FEntries.back();
    switch (entry.Kind) {
      case TKind::Inserted:
        UndoInsert(entry, record.data());
        break;
      case TKind::Updated:
        UndoUpdate(entry, record.data());
        break;
      case TKind::Deleted:
        UndoDelete(entry, record.data());
        break;
    }
    FEntries.pop_back();
  }
}

}  // namespace norvik

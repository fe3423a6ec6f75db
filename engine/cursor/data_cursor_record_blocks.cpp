// Record blocks: reading many records with their bookmarks in one call, and refreshing,
// adding, updating and deleting records given by bookmarks or a parameter buffer, each
// record's outcome in its own header instead of an exception.

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "engine/cursor/data_cursor.h"
#include "engine/library/error_codes.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

// Row Row (from 1) of a buffer of Size-byte entries.
uint8_t* RowOf(uint8_t* buffer, int32_t row, int32_t size) {
  // The product is taken in size_t, since a large block's offset may not fit 32 bits. Row 1 is at
  // offset 0, and row 3 of 100-byte entries at 200.
  return buffer + static_cast<size_t>(row - 1) * static_cast<size_t>(size);
}

// The outcome travels in the record's own header: the status byte, and the code in the place of
// the next free number. A copy or clear of the whole record wipes both, so callers mark a row only
// after they have filled it.
void MarkRow(uint8_t* record, uint8_t status, TErrorCode code) {
  TDataCursor::PutRecordStatus(record, status);
  SetRecordNextFreeNumber(record, code);
}

// A key count as far as it reaches into 32 bits.
int32_t ClampedSkip(int64_t keys) {
  // The bounds are applied while the value still has 64 bits: INT32_MIN - 1, from a read offset of
  // INT32_MIN, becomes INT32_MIN instead of wrapping to a large positive skip.
  return static_cast<int32_t>(std::clamp<int64_t>(keys, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The steps that the block operations are made of: a remote cursor's server takes them.
void CheckLocalBlock(const TDataCursor& cursor) {
  // The public block reads pass a remote cursor's call to Remote() before they reach a populate
  // step, so only a direct call of such a step on a remote cursor ends here.
  if (cursor.GetIsRemote()) cursor.RaiseLocalOnly("Filling a record block row by row");
}

}  // namespace

// --- Reading -------------------------------------------------------------------------------------

TErrorCode TDataCursor::PopulateRecordBlockForward(int32_t startRow, int32_t& numRecords,
                                                   uint8_t* recordsBuffer,
                                                   uint8_t* bookmarksBuffer) {
  // NumRecords is the last row to fill on entry and the last row filled on return. Each row steps
  // first and copies afterwards, so the cursor must stand on the record before the first one
  // wanted, and it ends on the last one copied.
  CheckLocalBlock(*this);
  const int32_t bookmarkSize = GetBookmarkSize();
  for (int32_t row = startRow; row <= numRecords; ++row) {
    StepToNextRecord();
    uint8_t* record = RowOf(recordsBuffer, row, FRecordSize);
    uint8_t* bookmark = RowOf(bookmarksBuffer, row, bookmarkSize);
    if (FEOF) {
      // The row that met the end is cleared and the rows after it keep what the caller had there.
      // With 50 rows asked for and 11 records left, row 12 is cleared and NumRecords becomes 11.
      std::memset(record, 0, FRecordSize);
      std::memset(bookmark, 0, bookmarkSize);
      numRecords = row - 1;
      return NORVIK_EOF;
    }
    std::memcpy(record, FCurrentRecord->GetBuffer(), FRecordSize);
    GetBookmark(bookmark);
  }
  // Holds only when the loop had no row to fill. The rows before StartRow count as filled already:
  // StartRow 5 with NumRecords 2 gives 4, and StartRow 1 with a negative count gives 0.
  if (startRow > numRecords) numRecords = std::max(startRow - 1, 0);
  return NORVIK_NONE;
}

// Rows are filled from the last one up while the cursor walks down, so the block reads in
// ascending order. The cursor ends on the record of row 1, from where another backward block
// continues.
TErrorCode TDataCursor::PopulateRecordBlockBackward(int32_t& numRecords, uint8_t* recordsBuffer,
                                                    uint8_t* bookmarksBuffer, bool shiftBuffers) {
  CheckLocalBlock(*this);
  numRecords = std::max(numRecords, 0);
  const int32_t bookmarkSize = GetBookmarkSize();
  TErrorCode result = NORVIK_NONE;
  int32_t row = numRecords;
  for (; row >= 1; --row) {
    StepToPriorRecord();
    uint8_t* record = RowOf(recordsBuffer, row, FRecordSize);
    uint8_t* bookmark = RowOf(bookmarksBuffer, row, bookmarkSize);
    if (FBOF) {
      std::memset(record, 0, FRecordSize);
      std::memset(bookmark, 0, bookmarkSize);
      result = NORVIK_BOF;
      // Leaving by break keeps Row at the row that found no record, which the count and the shift
      // below are worked out from.
      break;
    }
    std::memcpy(record, FCurrentRecord->GetBuffer(), FRecordSize);
    GetBookmark(bookmark);
  }
  // Rows Row + 1 .. NumRecords were filled (Row is 0 when all were).
  const int32_t filled = numRecords - std::max(row, 0);
  // With 10 rows asked for and 4 found, Row is 6 and rows 7 to 10 move to 1 to 4. With 7 found,
  // rows 4 to 10 move to 1 to 7 and overlap their target, hence memmove. Without ShiftBuffers the
  // filled rows stay at the end of the buffers and NumRecords gives only their count.
  if (filled < numRecords && shiftBuffers && filled > 0) {
    std::memmove(recordsBuffer, RowOf(recordsBuffer, row + 1, FRecordSize),
                 static_cast<size_t>(filled) * FRecordSize);
    std::memmove(bookmarksBuffer, RowOf(bookmarksBuffer, row + 1, bookmarkSize),
                 static_cast<size_t>(filled) * bookmarkSize);
  }
  numRecords = filled;
  return result;
}

TErrorCode TDataCursor::ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                             uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadFirstRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  // The populate step moves before it copies, so the cursor goes to the first record and then one
  // key back, in front of it. Starting on the first record itself would lose it from the block.
  GotoFirstIndexPosition();
  LoadCurrentRecord(READ_FORWARD);
  SkipIndexKeys(-1);
  LoadCurrentRecord(READ_BACKWARD);
  return PopulateRecordBlockForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

TErrorCode TDataCursor::ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                            uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadNextRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  // Continues from wherever the cursor stands. After a forward block that is its last row; after a
  // backward block it is row 1, so a next block then repeats records from the second row of that
  // block on.
  return PopulateRecordBlockForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

TErrorCode TDataCursor::ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                             uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadPriorRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  // The shift is asked for so that a block cut short by the beginning of the table still starts at
  // row 1, as forward blocks do.
  return PopulateRecordBlockBackward(numRecords, recordsBuffer, bookmarksBuffer, true);
}

TErrorCode TDataCursor::ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer,
                                            uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadLastRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  // The mirror of the first block: to the last record, then one key past it, so that the first
  // backward step lands on the last record.
  GotoLastIndexPosition();
  LoadCurrentRecord(READ_BACKWARD);
  SkipIndexKeys(1);
  LoadCurrentRecord(READ_FORWARD);
  return PopulateRecordBlockBackward(numRecords, recordsBuffer, bookmarksBuffer, true);
}

// Leaves the cursor where PopulateRecordBlockForward needs it, one record before ReadOffset. The
// two ways must agree on the position: by record number, or by walking index keys from the nearer
// end.
void TDataCursor::PositionBeforeRecord(int32_t readOffset, bool walkKeys) {
  // The record before ReadOffset; none (the crack before the first) from 1 down.
  const int64_t target = static_cast<int64_t>(readOffset) - 1;
  if (!walkKeys) {
    GotoRecordNumber(ClampedSkip(target));
    LoadCurrentRecord(READ_FORWARD);
    return;
  }
  const int64_t count = GetRecordCount();
  // No record has a number below 1, so every such target means the place in front of the first
  // record, reached as in ReadFirstRecordBlock.
  if (target < 1) {
    GotoFirstIndexPosition();
    LoadCurrentRecord(READ_FORWARD);
    SkipIndexKeys(-1);
    LoadCurrentRecord(READ_BACKWARD);
  } else if (target > count / 2) {
    // In the upper half the walk starts at the last record. With 1200 records and ReadOffset 1000
    // the target is 999, and a skip of 999 - 1200 = -201 leads from 1200 to 999. A target past the
    // count gives a positive skip beyond the last record, so the block comes out empty.
    GotoLastIndexPosition();
    LoadCurrentRecord(READ_BACKWARD);
    SkipIndexKeys(ClampedSkip(target - count));
    LoadCurrentRecord(READ_BACKWARD);
  } else {
    // In the lower half the walk starts at record 1, hence one key less than the target: with
    // ReadOffset 600 the target is 599 and the skip 598.
    GotoFirstIndexPosition();
    LoadCurrentRecord(READ_FORWARD);
    SkipIndexKeys(ClampedSkip(target - 1));
    LoadCurrentRecord(READ_FORWARD);
  }
}

TErrorCode TDataCursor::ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords,
                                                uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadAbsoluteRecordBlock(readOffset, numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  // Keys are walked only for a result set that has a source table; other cursors are positioned by
  // record number.
  PositionBeforeRecord(readOffset, FResultSet && FSourceTable);
  return PopulateRecordBlockForward(1, numRecords, recordsBuffer, bookmarksBuffer);
}

TErrorCode TDataCursor::ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer,
                                                bool resetPosition, int32_t& numRecords,
                                                uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().ReadBookmarkRecordBlock(readOffset, bookmarkBuffer, resetPosition, numRecords,
                                            recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  if (!MoveToBookmark(bookmarkBuffer, false)) {
    // A bookmark that finds no record gives an empty block with NORVIK_EOF, and neither buffer is
    // written.
    numRecords = 0;
    return NORVIK_EOF;
  }
  TErrorCode result = NORVIK_NONE;
  try {
    // ReadOffset counts from the bookmarked record, and the populate step adds one move itself.
    // From record 50, offset 1 skips nothing and starts at 51, offset 10 skips 9 keys to 59 and
    // starts at 60, and offset 0 goes one key back so that the block starts at 50.
    const int32_t skip = ClampedSkip(static_cast<int64_t>(readOffset) - 1);
    if (skip != 0) {
      SkipIndexKeys(skip);
      LoadCurrentRecord(skip > 0 ? READ_FORWARD : READ_BACKWARD);
    }
    // The populate step takes FEOF as the end of the block, so a flag left by the moves above is
    // not carried into it.
    FEOF = false;
    result = PopulateRecordBlockForward(1, numRecords, recordsBuffer, bookmarksBuffer);
  } catch (...) {
    // ResetPosition returns to the bookmarked record, not to where the cursor stood before the
    // call, and it does so after a failure as well as after a full block.
    if (resetPosition) MoveToBookmark(bookmarkBuffer, false);
    throw;
  }
  if (resetPosition) MoveToBookmark(bookmarkBuffer, false);
  return result;
}

// --- Refresh, add, update, delete
// ------------------------------------------------------------------

void TDataCursor::RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer,
                                     uint8_t* bookmarksBuffer) {
  if (GetIsRemote()) return Remote().RefreshRecordBlock(numRecords, recordsBuffer, bookmarksBuffer);
  TCursorReadScope scope(*this);
  const int32_t bookmarkSize = GetBookmarkSize();
  for (int32_t row = 1; row <= numRecords; ++row) {
    uint8_t* record = RowOf(recordsBuffer, row, FRecordSize);
    uint8_t* bookmark = RowOf(bookmarksBuffer, row, bookmarkSize);
    // Each row has its own try, so a record that fails is marked and the rows after it are still
    // refreshed.
    try {
      if (!MoveToBookmark(bookmark, false)) {
        // A record that is gone leaves a cleared row with only its outcome, so the caller cannot
        // take the old field values for current ones.
        std::memset(record, 0, FRecordSize);
        MarkRow(record, RECORD_DELETED, NORVIK_KEYORRECDELETED);
        continue;
      }
      LoadCurrentRecord(READ_CURRENT);
      std::memcpy(record, FCurrentRecord->GetBuffer(), FRecordSize);
      // Must follow the copy, which brings the stored record's header along with its fields.
      MarkRow(record, RECORD_VALID, NORVIK_NONE);
      GetBookmark(bookmark);
    } catch (...) {
      MarkRow(record, RECORD_ERROR, ConvertExceptionToCode(std::current_exception()));
    }
  }
}

// Sums the same entry sizes by which PutRecordBlockFields advances, expression fields included. If
// the two ever differed, fields would be read from the wrong offsets.
int32_t TDataCursor::GetRecordBlockParamSize() const {
  int32_t size = 0;
  for (const TFieldDefinition& field : FFieldDefinitions) {
    size += RecordBlockEntrySize(field, field.DataType == TYPE_BLOB);
  }
  return size;
}

// Each entry starts with a byte that is zero for null, followed by the value. A BLOB's entry holds
// a length and an index into Blobs instead. The entries are packed without alignment, so both
// numbers are copied out with memcpy.
void TDataCursor::PutRecordBlockFields(const uint8_t* paramRecordBuffer,
                                       const TRecordBlockBlobs& blobs, uint8_t* recordBuffer) {
  const uint8_t* entry = paramRecordBuffer;
  for (size_t position = 0; position < FFieldDefinitions.size(); ++position) {
    const TFieldDefinition& field = FFieldDefinitions[position];
    const uint16_t fieldNum = static_cast<uint16_t>(position + 1);
    const bool isBlob = field.DataType == TYPE_BLOB;
    const bool hasValue = entry[0] != 0;
    if (isBlob) {
      int32_t length = 0;
      uint32_t index = 0;
      std::memcpy(&length, entry + 1, 4);
      std::memcpy(&index, entry + 5, 4);
      std::span<const uint8_t> value;
      if (hasValue) {
        // The index names one of the call's values, whose length it must state.
        if (index >= blobs.size() || length < 0 ||
            blobs[index].size() != static_cast<size_t>(length)) {
          // An entry that claims a value of length 0 still needs an index that exists: with no
          // BLOBs in the call, index 0 already fails.
          RaiseError(NORVIK_UNCOMPRESS, Names());
        }
        value = blobs[index];
      }
      int32_t size = 0;
      // The old content is cut to nothing before the new is written, so a shorter value keeps no
      // tail of a longer one, and a null or empty value leaves the BLOB empty.
      OpenBlob(fieldNum, recordBuffer, BLOB_OPENREADWRITE, false, false, size);
      TruncateBlob(fieldNum, recordBuffer, 0, false);
      if (!value.empty()) {
        PutBlob(fieldNum, recordBuffer, 0, value.data(), static_cast<int32_t>(value.size()), false);
      }
    } else if (!field.ExpressionField) {
      PutField(fieldNum, recordBuffer, hasValue ? entry + 1 : nullptr);
    }
    // Advances for every field, also for an expression field whose entry was not stored; otherwise
    // all later fields would be read out of place.
    entry += RecordBlockEntrySize(field, isBlob);
  }
}

void TDataCursor::AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer,
                                 const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                 uint8_t* bookmarkBuffer) {
  if (GetIsRemote())
    return Remote().AddRecordBlock(recordsAdded, paramRecordBuffer, blobs, recordBuffer,
                                   bookmarkBuffer);
  recordsAdded = 0;
  try {
    // The inner try lets go of the BLOBs opened on the buffer before the outer one turns the
    // exception into the row's code. The success path lets go of them below.
    try {
      PutRecordBlockFields(paramRecordBuffer, blobs, recordBuffer);
      AppendRecord(recordBuffer, true);
    } catch (...) {
      CancelAllBlobs(recordBuffer);
      throw;
    }
    CancelAllBlobs(recordBuffer);
    MarkRow(recordBuffer, RECORD_VALID, NORVIK_NONE);
    GetBookmark(bookmarkBuffer);
    recordsAdded = 1;
  } catch (...) {
    const TErrorCode code = ConvertExceptionToCode(std::current_exception());
    try {
      CancelRecord();
    } catch (...) {
      // The record's own failure is what the row reports.
    }
    MarkRow(recordBuffer, RECORD_ERROR, code);
  }
}

void TDataCursor::UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer,
                                    const TRecordBlockBlobs& blobs, uint8_t* recordBuffer,
                                    uint8_t* bookmarkBuffer) {
  if (GetIsRemote())
    return Remote().UpdateRecordBlock(recordsUpdated, paramRecordBuffer, blobs, recordBuffer,
                                      bookmarkBuffer);
  recordsUpdated = 0;
  try {
    if (!SetToBookmark(bookmarkBuffer, false, false)) {
      std::memset(recordBuffer, 0, FRecordSize);
      MarkRow(recordBuffer, RECORD_DELETED, NORVIK_KEYORRECDELETED);
      return;
    }
    // Once this has succeeded the record is being edited, so both failure paths below call
    // CancelRecord before they pass the exception on to be reported in the row.
    GetCurrentRecord(recordBuffer, true);
    try {
      PutRecordBlockFields(paramRecordBuffer, blobs, recordBuffer);
    } catch (...) {
      CancelAllBlobs(recordBuffer);
      CancelRecord();
      throw;
    }
    try {
      ModifyRecord(recordBuffer, true, true, false);
    } catch (...) {
      CancelRecord();
      throw;
    }
    MarkRow(recordBuffer, RECORD_VALID, NORVIK_NONE);
    GetBookmark(bookmarkBuffer);
    recordsUpdated = 1;
  } catch (...) {
    MarkRow(recordBuffer, RECORD_ERROR, ConvertExceptionToCode(std::current_exception()));
  }
}

void TDataCursor::DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted,
                                    uint8_t* recordsBuffer, uint8_t* bookmarksBuffer) {
  if (GetIsRemote())
    return Remote().DeleteRecordBlock(numRecords, recordsDeleted, recordsBuffer, bookmarksBuffer);
  recordsDeleted = 0;
  const int32_t bookmarkSize = GetBookmarkSize();
  for (int32_t row = 1; row <= numRecords; ++row) {
    uint8_t* record = RowOf(recordsBuffer, row, FRecordSize);
    uint8_t* bookmark = RowOf(bookmarksBuffer, row, bookmarkSize);
    try {
      if (!SetToBookmark(bookmark, false, false)) {
        std::memset(record, 0, FRecordSize);
        MarkRow(record, RECORD_DELETED, NORVIK_KEYORRECDELETED);
        continue;
      }
      // The caller's copy of the record is handed on, so a row read before someone changed the
      // record fails here and is reported as an error instead of deleting the newer version.
      DeleteRecord(record, true);
      // A row already gone has the same status, RECORD_DELETED; the code tells them apart, and
      // only rows deleted here are counted.
      MarkRow(record, RECORD_DELETED, NORVIK_NONE);
      ++recordsDeleted;
    } catch (...) {
      MarkRow(record, RECORD_ERROR, ConvertExceptionToCode(std::current_exception()));
    }
  }
}

}  // namespace norvik

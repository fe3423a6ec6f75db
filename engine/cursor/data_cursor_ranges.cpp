// Key ranges of the active index, and the refresh of the range and the record set.
//
// A range is a begin and an end key of the active index (FBeginBuffer, FEndBuffer). Its
// extent is kept as the sequence numbers of its first and last key (FBeginSequenceNumber,
// FEndSequenceNumber), found by two descents that count the lower keys, so its record count
// and the logical record numbers inside it cost no walk over its keys. Without a range (and
// whenever the set is a bitmap) the extent is the whole index: 1 to the table's record count.

#include <cstring>
#include <exception>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace norvik {

void TDataCursor::SetBeginIndexRange(const uint8_t* keyBuffer) {
  FBeginBuffer.fill(0);
  std::memcpy(FBeginBuffer.data(), keyBuffer, FKeySize);
}

void TDataCursor::SetEndIndexRange(const uint8_t* keyBuffer) {
  FEndBuffer.fill(0);
  std::memcpy(FEndBuffer.data(), keyBuffer, FKeySize);
}

void TDataCursor::CancelRange() {
  // A remote cursor's range bounds are the server's.
  if (GetIsRemote()) {
    FRangeInEffect = false;
    return;
  }
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FBeginSequenceNumber = 1;
  FEndSequenceNumber = GetTotalRecordCount();
  FRangeInEffect = false;
}

void TDataCursor::UpdateRange() {
  ++FSetGeneration;
  if (!RangeApplies() || FFiltersInEffect) {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = GetTotalRecordCount();
    return;
  }
  if (CompareKeys(FBeginBuffer.data(), FEndBuffer.data(), FKeySize) > 0) {
    FBeginSequenceNumber = FEndSequenceNumber = 0;
    return;
  }
  while (true) {
    // The first key not below the begin key.
    int32_t begin = 0;
    TIndexWalk walk;
    if (DescendIndex(TScan{TScan::skBegin, FBeginBuffer.data()}, walk)) {
      begin = walk.Sequence;
      if (CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) < 0) {
        begin = GotoRightPage(walk) && CompareKeys(walk.Key(), FBeginBuffer.data(), FKeySize) >= 0
                    ? begin + 1
                    : 0;
      }
    }
    if (walk.Restart) continue;
    walk.Page.Release();
    // The last key not above the end key.
    int32_t end = 0;
    if (DescendIndex(TScan{TScan::skEnd, FEndBuffer.data()}, walk)) {
      end = walk.Sequence;
      if (CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) > 0) {
        end = GotoLeftPage(walk) && CompareKeys(walk.Key(), FEndBuffer.data(), FKeySize) <= 0
                  ? end - 1
                  : 0;
      }
    }
    if (walk.Restart) continue;
    FBeginSequenceNumber = begin;
    FEndSequenceNumber = end;
    return;
  }
}

// --- Setting and resetting -----------------------------------------------------------------------

void TDataCursor::SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount,
                           const uint8_t* endBuffer, int32_t endFieldCount) {
  if (GetIsRemote()) {
    return Remote().SetRange(keysProvided, beginBuffer, beginFieldCount, endBuffer, endFieldCount);
  }
  TCursorReadScope scope(*this);
  TKeyBuffer key{};
  // A key of the range: copied or built; only its leading fields count when fewer are given
  // (and always on a non-unique index, whose record ID is left out), the rest of the key taking
  // the lowest (begin) or highest (end) values. A missing key is the key of null fields.
  const auto rangeKey = [&](const uint8_t* source, int32_t fieldCount, bool high) {
    key.fill(0);
    if (FKeySize == 0) return key.data();
    if (!source) {
      const std::vector<uint8_t> nullFields(FRecordSize, 0);
      GetKeyValues(nullFields.data(), key.data());
      fieldCount = 0;
    } else if (keysProvided) {
      std::memcpy(key.data(), source, FKeySize);
    } else {
      GetKeyValues(source, key.data());
    }
    if ((source && fieldCount >= 1 && fieldCount < FKeyFieldCount) || !FKeyUnique) {
      const int32_t fields = fieldCount <= 0 ? FKeyFieldCount : fieldCount;
      const int32_t endByte = GetKeyFieldsLength(fields);
      if (high) {
        SetHighBytes(key.data(), endByte);
      } else {
        SetLowBytes(key.data(), endByte);
      }
    }
    return key.data();
  };
  SetBeginIndexRange(rangeKey(beginBuffer, beginFieldCount, false));
  SetEndIndexRange(rangeKey(endBuffer, endFieldCount, true));
  ActivateRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

void TDataCursor::ResetRange() {
  if (GetIsRemote()) return Remote().ResetRange();
  TCursorReadScope scope(*this);
  CancelRange();
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

// --- Refreshing the range and the set ------------------------------------------------------------

void TDataCursor::RefreshRangeAndFilters() {
  if (FIndexPos == NULL_INDEX_POS) return;
  UpdateRange();
  if (!FFiltersInEffect) return;
  UpdateAllFilters();
  RebuildFilterBitmap();
  RebuildFilterKeys();
}

void TDataCursor::RefreshRangeAndFilterUpdate(int32_t recordUpdated, const uint8_t* recordBuffer,
                                              const uint8_t* oldRecordBuffer) {
  TWrittenRecordScope written(*this);
  UpdateRange();
  if (!FFiltersInEffect) return;
  UpdateRecordInBitmap(recordUpdated, recordBuffer);
  RebuildFilterBitmap();
  UpdateRecordFilterKey(recordUpdated, recordBuffer, oldRecordBuffer);
}

void TDataCursor::RefreshRangeAndFilterDelete(int32_t recordDeleted, const uint8_t* recordBuffer) {
  TWrittenRecordScope written(*this);
  UpdateRange();
  if (!FFiltersInEffect) return;
  DeleteRecordInBitmap(recordDeleted);
  RebuildFilterBitmap();
  DeleteRecordFilterKey(recordBuffer);
}

void TDataCursor::RefreshRangeLeftAlone() {
  if (FFiltersInEffect) return;
  TWrittenRecordScope written(*this);
  UpdateRange();
}

TDataCursor::TWrittenRecordScope::~TWrittenRecordScope() {
  // The record is written: a failure of the upkeep must not make the write's error hook run the
  // write again.
  if (std::uncaught_exceptions() > FExceptions) FCursor.FWriteLeftChanges = true;
}

}  // namespace norvik

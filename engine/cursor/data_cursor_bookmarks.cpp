// Bookmarks: the identity of a position that a caller keeps and returns to. In index order it
// is the current key of the active index (FKeySize bytes; a non-unique key carries the record
// ID, so every record has its own), in physical order the 4-byte physical record number.

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

constexpr int32_t PHYSICAL_BOOKMARK_SIZE = 4;

}  // namespace

int32_t TDataCursor::GetBookmarkSize() const {
  return GetIsPhysicalNavigation() ? PHYSICAL_BOOKMARK_SIZE : FKeySize;
}

void TDataCursor::GetBookmark(uint8_t* bookmarkBuffer) const {
  // A remote cursor's position is the bookmark its server last sent.
  if (GetIsRemote()) {
    std::memcpy(bookmarkBuffer, FBookmarkBuffer.data(), GetBookmarkSize());
    return;
  }
  if (GetIsPhysicalNavigation()) {
    PutInt32(bookmarkBuffer, FCurRecordNumber);
    return;
  }
  if (const uint8_t* key = GetKey()) {
    std::memcpy(bookmarkBuffer, key, FKeySize);
  } else {
    std::memset(bookmarkBuffer, 0, FKeySize);
  }
}

void TDataCursor::ClearBookmark(uint8_t* bookmarkBuffer) const {
  std::memset(bookmarkBuffer, 0, GetBookmarkSize());
}

int TDataCursor::CompareBookmarks(const uint8_t* firstBuffer, const uint8_t* secondBuffer) const {
  if (GetIsPhysicalNavigation()) {
    return CompareNumbers(GetInt32(firstBuffer), GetInt32(secondBuffer));
  }
  return CompareKeys(firstBuffer, secondBuffer, FKeySize);
}

bool TDataCursor::SetToBookmark(const uint8_t* bookmarkBuffer, bool nearSet,
                                bool suppressChangeDetection) {
  if (GetIsRemote())
    return Remote().SetToBookmark(bookmarkBuffer, nearSet, suppressChangeDetection);
  TCursorReadScope scope(*this, !suppressChangeDetection);
  return MoveToBookmark(bookmarkBuffer, nearSet);
}

bool TDataCursor::MoveToBookmark(const uint8_t* bookmarkBuffer, bool nearSet) {
  // A jump, like a find: what follows the record is read ahead only once steps go there.
  FReadAheadRun = FIRST_READ_AHEAD_RUN;
  if (GetIsPhysicalNavigation()) {
    GotoPhysicalRecordNumber(GetInt32(bookmarkBuffer));
  } else {
    FindIndexKey(bookmarkBuffer, true, nearSet);
  }
  LoadCurrentRecord(READ_FORWARD);
  if (nearSet) return true;
  TKeyBuffer reached;
  GetBookmark(reached.data());
  return CompareBookmarks(reached.data(), bookmarkBuffer) == 0;
}

void TDataCursor::VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF) {
  if (FServerSynched) return;
  FBOF = wasBOF;
  FEOF = wasEOF;
  TKeyBuffer current;
  GetBookmark(current.data());
  if (CompareBookmarks(current.data(), bookmarkBuffer) != 0) {
    SetToBookmark(bookmarkBuffer, true, false);
  }
  FServerSynched = true;
}

void TDataCursor::SetToDataCursor(TDataCursor& sourceDataCursor) {
  if (GetIsRemote()) return Remote().SetToDataCursor(sourceDataCursor);
  TCursorReadScope scope(*this);
  bool reached = false;
  if (GetIsPhysicalNavigation()) {
    // Physical order knows a record by its number.
    const int32_t number = sourceDataCursor.GetPhysicalRecordNumber();
    GotoPhysicalRecordNumber(number);
    RefreshCurrentRecord(READ_CURRENT);
    reached = number != 0 && FCurRecordNumber == number && !(FBOF && FEOF);
  } else {
    TKeyBuffer key;
    GetKeyValues(sourceDataCursor.GetCurrentRecordBuffer(), key.data());
    const bool found = FindIndexKey(key.data(), false, false);
    RefreshCurrentRecord(READ_CURRENT);
    reached = found && CompareCurrentRecordToKey(key.data(), FKeySize);
  }
  if (!reached) RaiseCursorError(NORVIK_RECNOTFOUND);
}

}  // namespace norvik

// TDataSet: the ring of record buffers, navigation, resynchronisation and bookmarks.
//
// Buffers 0 .. FRecordCount - 1 hold records in the order of the data; buffer FRecordCount
// is free (the spare when the ring is full). Fetching the next record into a full ring drops
// the first record, fetching the prior record drops the last; both keep FActiveRecord on the
// record it was on when that record stays. The distance reported with deDataSetScroll is how
// many places the records moved towards the start of the ring (the data window moved that far
// towards the end of the data).

#include <algorithm>
#include <utility>

#include "platform/data/data_errors.h"
#include "platform/data/data_link.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"

namespace norvik {

namespace {

// Upper limit SetBufferCount clamps to, so a data link that shows more rows than this still gets a
// ring of 1024 records.
constexpr int kMaxBufferCount = 1024;

}  // namespace

// A positive Value gives Value + 1 buffers, the last being the spare; 0 frees them all. Only the
// ring is resized here: FRecordCount, FActiveRecord and FCurrentRecord are left alone, so a caller
// that shrinks must first bring them within the new size, as SetBufferCount does.
void TDataSet::SetBufListSize(int value) {
  const size_t wanted = value > 0 ? static_cast<size_t>(value) + 1 : 0;
  while (FBuffers.size() > wanted) {
    uint8_t* buffer = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(buffer);
  }
  // Reserving first means push_back can't fail for lack of memory after AllocRecordBuffer has
  // handed over a buffer, which would leak it.
  FBuffers.reserve(wanted);
  while (FBuffers.size() < wanted) FBuffers.push_back(AllocRecordBuffer());
  FBufferCount = value;
}

void TDataSet::SetBufferCount(int value) {
  value = std::clamp(value, 1, kMaxBufferCount);
  if (value == FBufferCount) return;
  if (value < FBufferCount) {
    // The active record stays: records before it go first, then those after it.
    const int dropped = std::max(0, FActiveRecord + 1 - value);
    // Each pass rotates the first record to the very end, where SetBufListSize frees it. With 5
    // full buffers, the active record at 4 and a new count of 3, dropped is 2: records 2 to 4
    // become 0 to 2 and the active index becomes 2.
    for (int i = 0; i < dropped; ++i) MoveBuffer(0, FBufferCount);
    FActiveRecord -= dropped;
    FRecordCount = std::min(FRecordCount - dropped, value);
    for (TDataSource* source : FDataSources) {
      for (TDataLink* link : source->FDataLinks) {
        // The links' windows are counted in ring indexes, so they shift with the records.
        link->FFirstRecord = std::max(0, link->FFirstRecord - dropped);
      }
    }
    // The cursor may stand on a record whose buffer is about to be freed; forgetting its index
    // makes the next fetch reposition.
    CursorPosChanged();
    SetBufListSize(value);
  } else {
    SetBufListSize(value);
    GetNextRecords();
  }
}

void TDataSet::UpdateBufferCount() {
  // Growing the ring also fetches records, which has to wait until the open is complete.
  if (!FInternalOpenComplete) return;
  int count = 1;
  for (const TDataSource* source : FDataSources) {
    for (const TDataLink* link : source->FDataLinks) count = std::max(count, link->FBufferCount);
  }
  SetBufferCount(count);
}

// Takes one buffer out and puts it back at newIndex, shifting those between by one place. Only
// pointers move, so record contents stay put. FCurrentRecord follows its buffer, but FActiveRecord
// is left to the caller.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  uint8_t* buffer = FBuffers[curIndex];
  // The cursor's record keeps its buffer.
  const int current = FCurrentRecord;
  if (newIndex == curIndex + 1 || curIndex == newIndex + 1) {
    // Neighbours (a ring of one record and the spare): they change places.
    FBuffers[curIndex] = FBuffers[newIndex];
    if (current == newIndex) FCurrentRecord = curIndex;
  } else if (curIndex < newIndex) {
    std::move(FBuffers.begin() + curIndex + 1, FBuffers.begin() + newIndex + 1,
              FBuffers.begin() + curIndex);
    if (current > curIndex && current <= newIndex) --FCurrentRecord;
  } else {
    std::move_backward(FBuffers.begin() + newIndex, FBuffers.begin() + curIndex,
                       FBuffers.begin() + curIndex + 1);
    if (current >= newIndex && current < curIndex) ++FCurrentRecord;
  }
  if (current == curIndex) FCurrentRecord = newIndex;
  FBuffers[newIndex] = buffer;
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// Does nothing when the cursor is already there, which keeps sequential fetches cheap. The index
// is stored only after the descendant's call succeeds, so an exception leaves the old one.
void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  uint8_t* buffer = FBuffers[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = index;
}

bool TDataSet::GetNextRecord() {
  // gmNext is relative to the cursor, so the cursor must first stand on the last record held,
  // wherever the last fetch left it.
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (GetRecord(FBuffers[FRecordCount], gmNext, true) != grOK) {
    // At the end of the data the cursor is no longer known to be on a buffered record.
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else if (FRecordCount == 1) {
    // A ring of one record: the record and the spare change places.
    std::swap(FBuffers[0], FBuffers[1]);
    FActiveRecord = 0;
  } else {
    // The fetched record slides from the spare to the last place and the dropped record's buffer
    // becomes the new spare. An active index of 0 stays 0 and so now names the following record.
    MoveBuffer(0, FRecordCount);
    FActiveRecord = std::max(0, FActiveRecord - 1);
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[FRecordCount], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The fetched record goes in front and the others move down one. In a full ring the old last
    // record lands in the spare place; otherwise the count grows to keep it.
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) ++FRecordCount;
    // In a full ring of 3 with the active record at 2, the index stays 2, since the record it
    // named has dropped out.
    FActiveRecord = std::min(FActiveRecord + 1, FRecordCount - 1);
  }
  FCurrentRecord = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    FBOF = true;
    DataEvent(deDataSetChange);
    throw;
  }
  // ActivateBuffers cleared the flag when the first record arrived, so it is set again here. With
  // no records, FEOF also remains true from ClearBuffers.
  FBOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    FEOF = true;
    DataEvent(deDataSetChange);
    throw;
  }
  FEOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  int moved = 0;
  if ((distance <= 0 || FEOF) && (distance >= 0 || FBOF)) return moved;
  // Both flags are cleared before trying, so FEOF or FBOF turns true only when a fetch finds no
  // further record, not on reaching the last or first one.
  FBOF = false;
  FEOF = false;
  int scrolled = 0;
  try {
    for (; distance > 0; --distance, ++moved) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
        continue;
      }
      const bool full = FRecordCount >= FBufferCount;
      if (!GetNextRecord()) {
        FEOF = true;
        break;
      }
      // While the ring is still filling, a new record is added at the end and the others keep
      // their places; only a full ring shifts.
      if (full) ++scrolled;
      FActiveRecord = FRecordCount - 1;
    }
    for (; distance < 0; ++distance, --moved) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
        continue;
      }
      if (!GetPriorRecord()) {
        FBOF = true;
        break;
      }
      // A prior record pushes the others down even when the ring isn't full, so it counts each
      // time.
      --scrolled;
      FActiveRecord = 0;
    }
  } catch (...) {
    // Moves made before the failure stand, so the links still have to hear of them.
    MoveEvent(deDataSetScroll, scrolled);
    throw;
  }
  MoveEvent(deDataSetScroll, scrolled);
  DoAfterScroll();
  return moved;
}

void TDataSet::Resync(TResyncMode mode) {
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(FBuffers[FRecordCount], gmCurrent, true) != grOK) {
      DatabaseError(SRecordNotFound, this);
    }
  } else if (GetRecord(FBuffers[FRecordCount], gmCurrent, false) != grOK &&
             GetRecord(FBuffers[FRecordCount], gmNext, false) != grOK &&
             GetRecord(FBuffers[FRecordCount], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Number of records wanted before the current one: with 5 buffers, rmCenter gives 2, otherwise
  // the active record keeps its row. FActiveRecord must be read before ActivateBuffers resets it.
  int before = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (before > 0 && GetPriorRecord()) --before;
    GetNextRecords();
    // Near the end of the data the following records may not fill the window, so earlier ones take
    // up the rest.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  // InternalRefresh and Resync work from the cursor, which may stand on another buffered record
  // after earlier fetches.
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    try {
      Resync({});
    } catch (...) {
      // The refresh's own failure is what the caller hears of.
    }
    throw;
  }
  Resync({});
  DoAfterRefresh();
}

void TDataSet::SetBlockReadSize(int value) {
  value = std::max(value, 0);
  if (value > 0) {
    CheckActive();
    if (FState != dsBlockRead) {
      CheckBrowseMode();
      SetState(dsBlockRead);
    }
  } else if (FState == dsBlockRead) {
    // The state must change before the event, so that the links catch up with the dataset already
    // in browse.
    SetState(dsBrowse);
    DataEvent(deDataSetChange);
  }
  FBlockReadSize = value;
}

// A record being inserted has the flag bfInserted and so no bookmark yet. The count is tested
// before the flag because ActiveBuffer returns null without records.
bool TDataSet::BookmarkAvailable() const {
  return (FState == dsBrowse || FState == dsBlockRead || FState == dsEdit || FState == dsInsert) &&
         FRecordCount > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable()) return {};
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  // A bookmark of another dataset (or of none) can't name a record here.
  if (bookmark.size() != static_cast<size_t>(FBookmarkSize)) DatabaseError(SRecordNotFound, this);
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // rmExact also forgets the old cursor index, which InternalGotoBookmark has made stale, and
  // raises if the record can't be read.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

}  // namespace norvik

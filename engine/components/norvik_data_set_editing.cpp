// TNORVIKDataSet: editing, inserting, posting, cancelling, deleting and refreshing through the
// cursor.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {

void TNORVIKDataSet::InternalInitRecord(uint8_t* buffer) {
  if (FHandle) FHandle->InitRecord(buffer);
}

void TNORVIKDataSet::InternalEdit() {
  if (!FHandle) return;
  uint8_t* buffer = ActiveBuffer();
  TErrorCode code = NORVIK_NONE;
  std::exception_ptr error;
  try {
    code = FHandle->GetCurrentRecord(buffer, true);
  } catch (...) {
    error = std::current_exception();
  }
  // The old values are the record as reread, whatever the read said.
  std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  if (error) std::rethrow_exception(error);
  FHandle->CheckError(code, {});
}

void TNORVIKDataSet::InternalPost() {
  TNORVIKBaseDataSet::InternalPost();
  if (!FHandle) return;
  if (State() == dsEdit) {
    FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  } else {
    FHandle->AppendRecord(ActiveBuffer(), true);
  }
}

void TNORVIKDataSet::InternalCancel() {
  if (!FHandle) return;
  if (State() == dsEdit) FHandle->CancelRecord();
  if (uint8_t* buffer = ActiveBuffer()) FHandle->CancelAllBlobs(buffer);
}

void TNORVIKDataSet::DoBeforeDelete() {
  if (uint8_t* buffer = ActiveBuffer(); buffer && !FOldRecordBuffer.empty()) {
    std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
  }
  TNORVIKBaseDataSet::DoBeforeDelete();
}

void TNORVIKDataSet::InternalDelete() {
  if (!FHandle) return;
  InternalCancel();
  FHandle->DeleteRecord(ActiveBuffer(), true);
}

void TNORVIKDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    // The table's cursor is read again and the copy refilled from it: changes are dropped.
    FCachedHandle->Refresh();
    FFieldLayouts.Clear();
    FHandle = FCachedHandle->GetCachedUpdatesCursor();
    return;
  }
  if (FHandle) FHandle->Refresh();
}

void TNORVIKDataSet::DoBeforeInsert() {
  // The new record takes the active one's place (or the buffers are refilled from the end)
  // before it starts; the record to copy is the one the user stood on.
  FCopyBookmark.clear();
  uint8_t* buffer = ActiveBuffer();
  if (FCopyOnAppend && FHandle && buffer && GetBookmarkFlag(buffer) == bfCurrent) {
    FCopyBookmark.assign(buffer + FBookmarkOfs, buffer + FBookmarkOfs + BookmarkSize());
  }
  TNORVIKBaseDataSet::DoBeforeInsert();
}

void TNORVIKDataSet::DoOnNewRecord() {
  const std::vector<uint8_t> bookmark = std::exchange(FCopyBookmark, {});
  if (FHandle) {
    uint8_t* buffer = ActiveBuffer();
    if (FCopyOnAppend && buffer && !bookmark.empty()) {
      CursorPosChanged();
      FHandle->SetToBookmark(bookmark.data(), false, false);
      FHandle->CloneCurrentRecord(buffer);
      std::memcpy(FOldRecordBuffer.data(), buffer, FRecordSize);
    } else {
      FHandle->ClearRecord(FOldRecordBuffer.data());
    }
  }
  TNORVIKBaseDataSet::DoOnNewRecord();
}

void TNORVIKDataSet::Post() {
  TNORVIKBaseDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TNORVIKDataSet::Cancel() {
  TNORVIKBaseDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

}  // namespace norvik

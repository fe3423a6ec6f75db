// TDataSet: editing. Edit, Insert, Append, Post, Cancel and Delete each run the before-event,
// the descendant's operation (asking the matching error event what to do with a database
// error), the state change and the after-event, in that order; a failure leaves the state as
// it was before the operation.

#include "engine/library/silent_abort.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

// Runs operation until it succeeds or the error is given up. Without a handler, action stays
// daFail and the original exception goes on to the caller; daAbort replaces it with EAbort, and
// any other action starts the loop again. Only EDatabaseError is put to the handler, so other
// exceptions leave at once.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Repeated on each try, because a failed attempt or the error handler may have moved the
      // underlying cursor.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (const EDatabaseError& error) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TDataSet::InternalPost() {
  CheckRequiredFields();
}

void TDataSet::InitRecord(uint8_t* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  if (FState == dsBlockRead) SetBlockReadSize(0);
  // With no record to edit this becomes an insert, so the insert events run and the edit events
  // don't.
  if (FRecordCount == 0) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  if (FState == dsBlockRead) SetBlockReadSize(0);
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The new record never was: back to browsing what was there.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Cleared after DoOnNewRecord, so defaults set by its handler don't count as changes:
  // CheckBrowseMode then cancels an otherwise untouched new record instead of posting it.
  FModified = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must be read before MoveBuffer, while the active place still holds the record that the new one
  // goes in front of.
  const TBookmark current = GetBookmark();
  // The spare buffer takes the active place; a full ring loses its last record.
  MoveBuffer(FRecordCount, FActiveRecord);
  uint8_t* buffer = ActiveBuffer() ? ActiveBuffer() : FBuffers[FActiveRecord];
  InitRecord(buffer);
  if (FRecordCount == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!current.empty()) {
    SetBookmarkData(buffer, current.data());
  }
  // With four buffers showing 1, 2, 3, 4 and record 3 active, the window becomes 1, 2, new, 3 and
  // the count stays 4.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  uint8_t* buffer = FBuffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  // The new record is alone in the ring at first; GetPriorRecords then fills in the records before
  // it.
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < FFields.Count(); ++i) FFields[i]->FreeBuffers();
}

void TDataSet::Post() {
  // Comes first so that the controls hand over pending input before required fields are checked.
  // It also raises when there is nothing to post; dsSetKey passes it but stops at the next line.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // A record being inserted was never stored, so deleting it is a cancel and no delete events run.
  if (FState == dsInsert || FState == dsSetKey) return Cancel();
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  if (FState == dsBlockRead) SetBlockReadSize(0);
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

// Ends a pending edit before a move or a new operation. A failed Post throws through here, so the
// caller doesn't go on and the record stays in its edit state.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  MoveEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) {
    DatabaseError(SNotEditing, this);
  }
  DataEvent(deUpdateRecord);
}

}  // namespace norvik

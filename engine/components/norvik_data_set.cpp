// TNORVIKDataSet: opening and closing, record buffers, fetching, counts and bookmarks.
#include "engine/components/norvik_data_set.h"

#include <algorithm>
#include <cstring>

#include "engine/components/engine_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/storage/md5.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

// Each record buffer carries an information block of this size, with the record number in its
// first four bytes and the bookmark flag at the offset below.
constexpr int kRecInfoSize = 8;
constexpr int kBookmarkFlagOffset = 4;
constexpr std::string_view SHandleError = "Error creating table handle";

bool FilterRecordCounts() {
  return EngineInstance().GetFilterRecordCounts();
}

// A filtered cursor, or a live SQL result over its source table.
bool CountsThroughFilters(const TDataCursor& cursor) {
  return cursor.FiltersInEffect() || (cursor.IsResultSet() && cursor.IsSourceTable());
}

}  // namespace

TNORVIKDataSet::TNORVIKDataSet(TComponent* owner) : TNORVIKBaseDataSet(owner) {}

TNORVIKDataSet::~TNORVIKDataSet() {
  Destroying();
  SetUpdateObject(nullptr);
  // Closes while this class's overrides still apply; once the base destructor runs, virtual calls
  // no longer reach them.
  Close();
}

// --- Opening and closing ------------------------------------------------------------------

void TNORVIKDataSet::OpenCursor(bool infoQuery) {
  TDataCursor* handle = CreateHandle();
  if (!handle) DatabaseError(SHandleError, this);
  // InternalInitFieldDefs and InternalOpen do nothing without FHandle, so it is set before the
  // base class goes on opening.
  FHandle = handle;
  // A result set is used but not owned. An empty FOwnedHandle later tells InternalClose to drop
  // the filters and DestroyHandle to leave the cursor open.
  if (!handle->IsResultSet()) FOwnedHandle.reset(handle);
  TNORVIKBaseDataSet::OpenCursor(infoQuery);
}

void TNORVIKDataSet::CloseCursor() {
  // The copy's changes go with it; the own cursor is the one to close.
  EndCachedUpdates();
  TNORVIKBaseDataSet::CloseCursor();
  // Comes after the base class's closing, because InternalClose still needs FHandle to drop
  // filters.
  if (FHandle) DestroyHandle();
  FHandle = nullptr;
  // Layouts are matched to a cursor by its address, and a later cursor could be created at the
  // same one.
  FFieldLayouts.Clear();
}

void TNORVIKDataSet::DestroyHandle() {
  if (FOwnedHandle) FOwnedHandle->CloseCursor(true);
  FOwnedHandle.reset();
}

void TNORVIKDataSet::DoBeforeClose() {
  const TDataSetState state = State();
  // Pending changes are discarded on closing, not posted.
  if (state == dsEdit || state == dsInsert || state == dsSetKey) Cancel();
  TNORVIKBaseDataSet::DoBeforeClose();
}

void TNORVIKDataSet::InternalInitFieldDefs() {
  InternalClearFieldDefs();
  if (!FHandle) return;
  for (uint16_t number = 1; number <= FHandle->FieldCount(); ++number) {
    const TFieldDefinition* definition = FHandle->GetFieldDefinition(number);
    // Hidden fields get no definition, but the others keep their engine numbers, so FieldNo may
    // have gaps.
    if (definition && !definition->Hidden) AddFieldDefinition(DecodeFieldDefinition(*definition));
  }
}

void TNORVIKDataSet::InternalOpen() {
  if (!FHandle) return;
  FRecordSize = FHandle->RecordSize();
  SetBookmarkSize(FHandle->GetBookmarkSize());
  FCanModify = !FHandle->IsReadOnly();
  // Marks the definitions as out of date so that Update reads them anew from this cursor.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetFieldDisplayLabels();
  SetFieldOrigins();
  // Computes the buffer offsets for the first time, because the old record buffer below needs
  // FRecBufSize. The record and bookmark sizes were read above, so they are not asked for again.
  InitBufferPointers(false);
  FOldRecordBuffer.assign(FRecBufSize, 0);
  AllocKeyBuffers();
  FHandle->SetRecordsToRead(FRemoteReadSize);
  PrepareCursor();
  // The index the descendant chose decides the bookmark size and the key fields.
  InitBufferPointers(true);
  GetIndexInfo();
  if (Filtered()) ActivateFilters();
  // Done last, so that reading starts at the beginning of the set with the index and the filters
  // in force.
  FHandle->SetToBegin();
}

void TNORVIKDataSet::InternalClose() {
  // The filters belong to the cursor. An owned cursor takes them along; one that outlives
  // the dataset (an SQL result) must not keep a callback into it.
  if (FHandle && !FOwnedHandle) DropFilters();
  FExprFilter = nullptr;
  FFuncFilter = nullptr;
  FInternalFiltered = false;
  FFieldLayouts.Clear();
  FreeKeyBuffers();
  FOldRecordBuffer.clear();
  BindFields(false);
  DestroyFields();
  FIndexFieldCount = 0;
  FKeySize = 0;
  FCanModify = false;
  FCaseInsIndex = false;
}

void TNORVIKDataSet::SetFieldDisplayLabels() {
  if (!FHandle || !FAutoDisplayLabels) return;
  for (TField* field : Fields()) {
    if (!HasEngineDefinition(field)) continue;
    const TFieldDefinition* definition =
        FHandle->GetFieldDefinition(static_cast<uint16_t>(field->FieldNo()));
    // A field without a description keeps the label it has.
    if (definition && !definition->Description.empty()) {
      field->SetDisplayLabel(definition->Description);
    }
  }
}

void TNORVIKDataSet::SetFieldOrigins() {
  if (!FHandle) return;
  for (TField* field : Fields()) {
    if (!HasEngineDefinition(field)) continue;
    const TFieldDefinition* definition =
        FHandle->GetFieldDefinition(static_cast<uint16_t>(field->FieldNo()));
    if (definition) field->SetOrigin(definition->FieldOrigin);
  }
}

void TNORVIKDataSet::SetAutoDisplayLabels(bool value) {
  if (value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = value;
  // Switching on relabels the fields of an open dataset at once. Switching off leaves the present
  // labels, since the call then returns early.
  SetFieldDisplayLabels();
}

// Values below 1 are ignored. On a closed dataset the size is only stored, and InternalOpen hands
// it to the cursor.
void TNORVIKDataSet::SetRemoteReadSize(int32_t value) {
  if (value < 1 || value == FRemoteReadSize) return;
  if (!Active()) {
    FRemoteReadSize = value;
  } else if (FHandle) {
    FRemoteReadSize = value;
    FHandle->SetRecordsToRead(value);
  }
}

void TNORVIKDataSet::SetBlockReadSize(int value) {
  TNORVIKBaseDataSet::SetBlockReadSize(value);
  // A block size of 0 reaches the base class but leaves the remote read size as it was.
  SetRemoteReadSize(value);
}

void TNORVIKDataSet::FlushBuffers() {
  CheckActive();
  if (!FHandle) return;
  // The engine's own buffers are flushed only for an exclusive cursor outside a transaction; the
  // operating system's are flushed in either case.
  if (FHandle->IsExclusive() && !FHandle->GetInTransaction()) {
    FHandle->FlushBuffers(true);
  }
  FHandle->FlushOSBuffers();
}

// --- Record buffers -----------------------------------------------------------------------

void TNORVIKDataSet::InitBufferPointers(bool getProps) {
  // Layouts hold offsets into the engine record, so they are dropped whenever the buffers are laid
  // out again.
  FFieldLayouts.Clear();
  if (!FHandle) return;
  if (getProps) {
    FRecordSize = FHandle->RecordSize();
    SetBookmarkSize(FHandle->GetBookmarkSize());
  }
  // The buffer holds the engine record, the calculated fields, the information block and the
  // bookmark, in that order. With a record of 100 bytes, 20 of calculated fields and a bookmark of
  // 12, the block starts at 120, the bookmark at 128, and the buffer takes 140.
  FRecInfoOfs = static_cast<uint16_t>(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = static_cast<uint16_t>(FRecInfoOfs + kRecInfoSize);
  FRecBufSize = static_cast<uint16_t>(FBookmarkOfs + BookmarkSize());
}

uint8_t* TNORVIKDataSet::AllocRecordBuffer() {
  // The empty parentheses zero the buffer. InitBufferPointers must have set the size before.
  return new uint8_t[FRecBufSize]();
}

void TNORVIKDataSet::FreeRecordBuffer(uint8_t*& buffer) {
  delete[] buffer;
  // The caller's pointer is cleared too, so freeing it again does nothing.
  buffer = nullptr;
}

void TNORVIKDataSet::GetBookmarkData(const uint8_t* buffer, uint8_t* data) const {
  std::memcpy(data, buffer + FBookmarkOfs, static_cast<size_t>(BookmarkSize()));
}

void TNORVIKDataSet::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + FBookmarkOfs, data, static_cast<size_t>(BookmarkSize()));
}

TBookmarkFlag TNORVIKDataSet::GetBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[FRecInfoOfs + kBookmarkFlagOffset]);
}

void TNORVIKDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  buffer[FRecInfoOfs + kBookmarkFlagOffset] = value;
}

int32_t TNORVIKDataSet::RecordNumberOf(const uint8_t* buffer) const {
  int32_t value;
  // Copied byte by byte, since the block's offset need not be aligned for an integer.
  std::memcpy(&value, buffer + FRecInfoOfs, sizeof value);
  return value;
}

void TNORVIKDataSet::SetRecordNumberOf(uint8_t* buffer, int32_t value) const {
  std::memcpy(buffer + FRecInfoOfs, &value, sizeof value);
}

void TNORVIKDataSet::ClearCalcFields(uint8_t* buffer) {
  std::memset(buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TNORVIKDataSet::InitRecord(uint8_t* buffer) {
  TNORVIKBaseDataSet::InitRecord(buffer);
  // The record is not in the table yet: it has number 0, and the flag makes GetCurrentRecord
  // refuse it.
  SetBookmarkFlag(buffer, bfInserted);
  SetRecordNumberOf(buffer, 0);
}

// --- Fetching -------------------------------------------------------------------------------

TErrorCode TNORVIKDataSet::ReadRecord(uint8_t* buffer, TGetMode getMode,
                                      std::exception_ptr& error) {
  // Turns an exception into an error code, so that GetRecord can treat the ends of the set and
  // real failures in one switch. The exception itself is kept in error, to be thrown again if the
  // caller wants it.
  try {
    switch (getMode) {
      case gmCurrent:
        return FHandle->GetCurrentRecord(buffer, false);
      case gmNext:
        return FHandle->GetNextRecord(buffer);
      case gmPrior:
        return FHandle->GetPriorRecord(buffer);
    }
  } catch (const std::exception& e) {
    error = std::current_exception();
    return ConvertExceptionToCode(e);
  }
  return NORVIK_OSUNKNOWN;
}

TGetResult TNORVIKDataSet::GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) {
  if (!FHandle) return grError;
  std::exception_ptr error;
  const TErrorCode code = ReadRecord(buffer, getMode, error);
  switch (code) {
    case NORVIK_NONE:
      // Only a successful read gets the current flag, calculated fields and a bookmark; at either
      // end just the record number is refreshed.
      SetBookmarkFlag(buffer, bfCurrent);
      SetRecordNumberOf(buffer, FHandle->GetRecordNumber());
      GetCalcFields(buffer);
      FHandle->GetBookmark(buffer + FBookmarkOfs);
      return grOK;
    case NORVIK_BOF:
      SetRecordNumberOf(buffer, FHandle->GetRecordNumber());
      return grBOF;
    case NORVIK_EOF:
      SetRecordNumberOf(buffer, FHandle->GetRecordNumber());
      return grEOF;
    case NORVIK_NOCURRREC:
      SetRecordNumberOf(buffer, FHandle->GetRecordNumber());
      // An empty set: a move runs off its end.
      if (getMode == gmNext) return grEOF;
      if (getMode == gmPrior) return grBOF;
      if (doCheck) FHandle->CheckError(code, {});
      return grError;
    default:
      if (doCheck) {
        // The failed read's own exception, with its message and names.
        if (error) std::rethrow_exception(error);
        // Reached when the read returned a code without throwing, so the cursor has to raise the
        // error.
        FHandle->CheckError(code, {});
      }
      return grError;
  }
}

// Runs fill with the cursor reading at least a screenful of records at a time, and restores the
// former size on return as well as on an exception. With 20 buffers, a size of 1 is raised to 20,
// while 50 stays 50.
template <typename TFill>
int TNORVIKDataSet::WithScreenRead(TFill fill) {
  if (!FHandle) return fill();
  const int32_t saved = FHandle->RecordsToRead();
  FHandle->SetRecordsToRead(std::max<int32_t>(BufferCount(), saved));
  try {
    const int count = fill();
    FHandle->SetRecordsToRead(saved);
    return count;
  } catch (...) {
    FHandle->SetRecordsToRead(saved);
    throw;
  }
}

int TNORVIKDataSet::GetNextRecords() {
  return WithScreenRead([this] { return TNORVIKBaseDataSet::GetNextRecords(); });
}

int TNORVIKDataSet::GetPriorRecords() {
  return WithScreenRead([this] { return TNORVIKBaseDataSet::GetPriorRecords(); });
}

bool TNORVIKDataSet::GetCurrentRecord(uint8_t* buffer) {
  if (!FHandle || !ActiveBuffer() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Earlier fetches may have left the cursor on another record, so it is first moved back to the
  // active one.
  UpdateCursorPos();
  return FHandle->GetCurrentRecord(buffer, false) == NORVIK_NONE;
}

void TNORVIKDataSet::InternalFirst() {
  if (FHandle) FHandle->SetToBegin();
}

void TNORVIKDataSet::InternalLast() {
  if (FHandle) FHandle->SetToEnd();
}

// --- Counts and numbers -------------------------------------------------------------------

int TNORVIKDataSet::GetRecordCount() {
  CheckActive();
  if (!FHandle) return 0;
  // With the engine's setting off, a filtered cursor reports its total count. GetFilterRecordCount
  // asks for the other count whatever the setting.
  if (!FilterRecordCounts() && CountsThroughFilters(*FHandle)) {
    return FHandle->GetTotalRecordCount();
  }
  return FHandle->GetRecordCount();
}

int TNORVIKDataSet::GetFilterRecordCount() {
  return FHandle ? FHandle->GetRecordCount() : 0;
}

bool TNORVIKDataSet::IsSequenced() {
  // With the setting off, an open cursor is enough; with it on, the cursor must also not count
  // through filters.
  if (!FilterRecordCounts()) return FHandle != nullptr;
  return FHandle && !CountsThroughFilters(*FHandle);
}

int TNORVIKDataSet::GetRecNo() {
  // While fields are being calculated, the record at hand is in the calculation buffer. The number
  // is the one GetRecord stored there, so the cursor is not asked.
  uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? RecordNumberOf(buffer) : 0;
}

void TNORVIKDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  // Asking for the present number ends here, without scroll events or a reload.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(value);
  Resync({rmCenter});
  DoAfterScroll();
}

int32_t TNORVIKDataSet::GetRecordID() {
  uint8_t* buffer = nullptr;
  // Gives 0 when there is no active record buffer.
  return GetActiveRecBuf(buffer) && buffer ? TDataCursor::GetRecordID(buffer) : 0;
}

std::string TNORVIKDataSet::GetRecordHash() {
  uint8_t* buffer = nullptr;
  if (!GetActiveRecBuf(buffer) || !buffer) return {};
  return MD5DigestToString(TDataCursor::GetRecordHash(buffer));
}

// --- Bookmarks ------------------------------------------------------------------------------

void TNORVIKDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  if (FHandle) FHandle->SetToBookmark(bookmark, false, false);
}

void TNORVIKDataSet::InternalSetToRecord(uint8_t* buffer) {
  // Uses the bookmark stored in the buffer, so the buffer must come from a successful GetRecord or
  // have had its bookmark set.
  InternalGotoBookmark(buffer + FBookmarkOfs);
}

int TNORVIKDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  if (!bookmark1.empty() && !bookmark2.empty()) {
    return FHandle ? FHandle->CompareBookmarks(bookmark1.data(), bookmark2.data()) : 0;
  }
  // Two empty bookmarks are equal, and an empty one sorts after one with a value.
  if (bookmark1.empty() == bookmark2.empty()) return 0;
  return bookmark1.empty() ? 1 : -1;
}

bool TNORVIKDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The size is checked first, because the cursor receives only a pointer and cannot tell how many
  // bytes lie behind it.
  if (!FHandle || bookmark.size() != static_cast<size_t>(BookmarkSize())) return false;
  // The check itself moves the cursor, so the base class is told that its position no longer
  // matches the active record.
  CursorPosChanged();
  return FHandle->SetToBookmark(bookmark.data(), false, false);
}

}  // namespace norvik

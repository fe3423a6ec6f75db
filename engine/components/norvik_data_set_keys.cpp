// TNORVIKDataSet: the current index, the key buffers (lookup key, range ends and their saved
// copies) and ranges on the cursor.
#include <cstring>

#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

// Holds the key buffers, each a record image with a field count and a Modified flag, and turns the
// kiRangeStart and kiRangeEnd pair into a range on the cursor. SetKeyBuffer and PostKeyBuffer
// bracket an interactive edit in dsSetKey, while SetKeyFields and SetLinkRanges fill buffers in
// one call; both ways write through FKeyBuffer. SetCursorRange then applies the pair and keeps
// copies in kiCurRangeStart and kiCurRangeEnd, by which it later knows whether anything changed.
constexpr std::string_view SNotEditingTable = "Table is not in edit or insert mode";
constexpr std::string_view SNoIndexFields = "No fields defined for the current index";

}  // namespace

void TNORVIKDataSet::GetIndexInfo() {
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  FKeySize = 0;
  FIndexFieldMap.fill(0);
  // Leaving here keeps the field count at 0, which makes SetKeyFields raise SNoIndexFields.
  if (!FHandle || FHandle->IsResultSet() || FHandle->IndexPos() >= INDEX_SLOT_COUNT) return;
  const TIndexDefinition& definition = FHandle->GetIndexDefinition(FHandle->IndexPos());
  FCaseInsIndex = definition.KeyCaseInsensitive;
  FIndexFieldCount = definition.KeyFieldCount;
  FIndexFieldMap = definition.KeyFields;
  FKeySize = definition.KeySize;
}

void TNORVIKDataSet::SwitchToIndex(const std::string& indexName) {
  ResetCursorRange();
  UpdateCursorPos();
  // If this throws, the index fields below still describe the old index, but the range is already
  // gone.
  if (FHandle) FHandle->SetIndexName(indexName);
  FKeySize = 0;
  FCaseInsIndex = false;
  FIndexFieldCount = 0;
  // The bookmark size follows the index: the buffers are made anew.
  const int count = BufferCount();
  ClearBuffers();
  SetBufListSize(0);
  InitBufferPointers(true);
  try {
    SetBufListSize(count);
  } catch (...) {
    // Without record buffers the dataset cannot stay open, so it is closed before the error goes
    // on.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  GetIndexInfo();
}

// --- Key buffers ----------------------------------------------------------------------------

TDataSetKeyBuffer& TNORVIKDataSet::InitKeyBuffer(TDataSetKeyBuffer& buffer) {
  buffer.Modified = false;
  buffer.FieldCount = 0;
  buffer.Data.assign(FRecordSize, 0);
  if (FHandle) FHandle->ClearRecord(buffer.Data.data());
  return buffer;
}

void TNORVIKDataSet::AllocKeyBuffers() {
  for (int i = 0; i < KEY_INDEX_COUNT; ++i) {
    InitKeyBuffer(FKeyBuffers[i]);
    InitKeyBuffer(FSaveKeyBuffers[i]);
  }
}

void TNORVIKDataSet::FreeKeyBuffers() {
  for (int i = 0; i < KEY_INDEX_COUNT; ++i) {
    FKeyBuffers[i] = {};
    FSaveKeyBuffers[i] = {};
  }
  FKeyBuffer = nullptr;
}

void TNORVIKDataSet::SaveKeyBuffers() {
  for (int i = 0; i < KEY_INDEX_COUNT; ++i) {
    FSaveKeyBuffers[i] = FKeyBuffers[i];
    FKeyBuffers[i].Modified = false;
    FKeyBuffers[i].FieldCount = 0;
    FKeyBuffers[i].Data.assign(FRecordSize, 0);
  }
}

void TNORVIKDataSet::RestoreKeyBuffers() {
  for (int i = 0; i < KEY_INDEX_COUNT; ++i) FKeyBuffers[i] = FSaveKeyBuffers[i];
  // The next SetCursorRange applies the range again.
  for (TKeyIndex index : {kiCurRangeStart, kiCurRangeEnd}) {
    FKeyBuffers[index].Modified = false;
    FKeyBuffers[index].FieldCount = 0;
    FKeyBuffers[index].Data.assign(FRecordSize, 0);
  }
}

void TNORVIKDataSet::CheckSetKeyMode() {
  if (State() != dsSetKey) DatabaseError(SNotEditingTable, this);
}

void TNORVIKDataSet::SetKeyBuffer(TKeyIndex keyIndex, bool clear) {
  CheckBrowseMode();
  FKeyBuffer = &FKeyBuffers[keyIndex];
  // Copied before the clearing, so a cancel also brings back what clear wiped out.
  FKeyBuffers[kiSave] = *FKeyBuffer;
  if (clear) InitKeyBuffer(*FKeyBuffer);
  SetState(dsSetKey);
  // The dataset's Modified flag serves the key buffer during the edit; PostKeyBuffer stores it
  // back on commit.
  SetModified(FKeyBuffer->Modified);
  DataEvent(deDataSetChange);
}

void TNORVIKDataSet::PostKeyBuffer(bool commit) {
  DataEvent(deCheckBrowseMode);
  if (commit) {
    FKeyBuffer->Modified = Modified();
  } else {
    *FKeyBuffer = FKeyBuffers[kiSave];
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

int32_t TNORVIKDataSet::GetKeyFieldCount() {
  CheckSetKeyMode();
  return FKeyBuffer->FieldCount;
}

void TNORVIKDataSet::SetKeyFieldCount(int32_t value) {
  CheckSetKeyMode();
  FKeyBuffer->FieldCount = value;
}

void TNORVIKDataSet::SetKeyFields(TKeyIndex keyIndex, const std::vector<TVariant>& values) {
  if (FIndexFieldCount == 0) DatabaseError(SNoIndexFields, this);
  TTempState temp(*this, dsSetKey);
  TDataSetKeyBuffer* previous = FKeyBuffer;
  // An edit begun by SetKeyBuffer may be open on another buffer, so its pointer is put back on
  // both ways out.
  FKeyBuffer = &InitKeyBuffer(FKeyBuffers[keyIndex]);
  try {
    for (size_t i = 0; i < values.size(); ++i) {
      // With more values than index fields this raises, leaving the buffer with FieldCount 0 and
      // Modified false.
      GetIndexField(static_cast<int>(i))->SetValue(values[i]);
    }
    FKeyBuffer->FieldCount = static_cast<int32_t>(values.size());
    FKeyBuffer->Modified = Modified();
  } catch (...) {
    FKeyBuffer = previous;
    throw;
  }
  FKeyBuffer = previous;
}

void TNORVIKDataSet::SetLinkRanges(const std::vector<TField*>& masterFields) {
  {
    TTempState temp(*this, dsSetKey);
    TDataSetKeyBuffer* previous = FKeyBuffer;
    FKeyBuffer = &InitKeyBuffer(FKeyBuffers[kiRangeStart]);
    // Marks the end as given, so SetCursorRange builds its key from the values and not from the
    // lowest bytes.
    FKeyBuffer->Modified = true;
    try {
      for (size_t i = 0; i < masterFields.size(); ++i) {
        GetIndexField(static_cast<int>(i))->SetValue(masterFields[i]->Value());
      }
    } catch (...) {
      FKeyBuffer = previous;
      throw;
    }
    FKeyBuffer->FieldCount = static_cast<int32_t>(masterFields.size());
    FKeyBuffer = previous;
  }
  // Equal ends keep just the records that match the master: a master ID of 4 gives the range 4 to
  // 4.
  FKeyBuffers[kiRangeEnd] = FKeyBuffers[kiRangeStart];
}

// --- Ranges ---------------------------------------------------------------------------------

bool TNORVIKDataSet::SetCursorRange() {
  if (!FHandle) return false;
  const TDataSetKeyBuffer& start = FKeyBuffers[kiRangeStart];
  const TDataSetKeyBuffer& end = FKeyBuffers[kiRangeEnd];
  // False tells the caller that the cursor's range was left alone.
  if (start == FKeyBuffers[kiCurRangeStart] && end == FKeyBuffers[kiCurRangeEnd]) return false;
  // An end that was not given is open: the lowest or highest key of the index (the cursor
  // would take the key of null fields, which closes the range at the nulls).
  TKeyBuffer startKey{};
  TKeyBuffer endKey{};
  if (start.Modified) {
    FHandle->GetKeyValues(start.Data.data(), startKey.data());
  } else {
    FHandle->FillAllLowBytes(startKey.data());
  }
  if (end.Modified) {
    FHandle->GetKeyValues(end.Data.data(), endKey.data());
  } else {
    FHandle->FillAllHighBytes(endKey.data());
  }
  // An open end passes 0 fields. A start of 3 with no end goes in as key 3 with 1 field, then high
  // bytes with 0.
  FHandle->SetRange(true, startKey.data(), start.Modified ? start.FieldCount : 0, endKey.data(),
                    end.Modified ? end.FieldCount : 0);
  // Copied after SetRange, so a throw there leaves the pairs unequal and the next call tries
  // again.
  FKeyBuffers[kiCurRangeStart] = start;
  FKeyBuffers[kiCurRangeEnd] = end;
  return true;
}

bool TNORVIKDataSet::ResetCursorRange() {
  // With no range in effect the buffers are kept, so ends set but not yet applied survive.
  if (!FHandle || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  for (TKeyIndex index : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) {
    // Wanted and applied ends become equal, so SetCursorRange does nothing until a new end is set.
    InitKeyBuffer(FKeyBuffers[index]);
  }
  return true;
}

}  // namespace norvik

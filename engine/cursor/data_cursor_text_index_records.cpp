// Full-text keys of whole records: each text-indexed field of the table (slot 31's key fields,
// in their order) gives the words of its value. A string field's value is its text up to the
// terminating zero; a memo field's is its whole BLOB value; a null field has no words.
//
// The record writes call Add, Modify and Remove for the record they write, before its BLOBs
// are posted: a changed memo value is then the open BLOB buffer whose handle the new image's
// field holds, and the old value still lies in the chain that the old image names. Table-wide
// builds (index rebuilds, repair) call Create and Verify for each stored record, whose memo
// values are read from their chains.

#include <cstring>
#include <optional>
#include <string_view>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"

namespace norvik {

namespace {

// Calls Visit(field, key field number) for each text-indexed field in key order until it
// answers false; false when it did.
template <typename Visit>
bool ForEachTextField(TDataCursor& cursor, Visit visit) {
  const TIndexDefinition& text = cursor.GetIndexDefinition(TEXT_INDEX_POS);
  for (const uint16_t number : text.KeyFields) {
    if (number == 0) break;
    const TFieldDefinition* field = cursor.GetPhysicalFieldDefinition(number);
    // The structure checks admit only existing string and memo fields.
    if (!field) cursor.RaiseCursorError(NORVIK_HEADERCORRUPT);
    const uint16_t keyNumber = cursor.FAlteringStructure ? field->FieldPos : field->FieldNum;
    if (!visit(*field, keyNumber)) return false;
  }
  return true;
}

// Whether the table has a full-text index: without one a record's write has no words to move
// (and needs no memo buffer to read them with).
bool HasTextFields(TDataCursor& cursor) {
  return cursor.GetIndexDefinition(TEXT_INDEX_POS).KeyFields[0] != 0;
}

// The text of a string field of a record; none when the field is null or no string field.
std::optional<std::string_view> StringText(const TFieldDefinition& field,
                                           const uint8_t* recordBuffer) {
  if (field.DataType != TYPE_ZSTRING) return std::nullopt;
  bool isBlank = false;
  TDataCursor::InternalGetField(field, recordBuffer, nullptr, isBlank);
  if (isBlank) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(recordBuffer + field.Offset + 1);
  return std::string_view(text, strnlen(text, field.DataSize));
}

bool IsMemo(const TFieldDefinition& field) {
  return field.DataType == TYPE_BLOB && field.SubType == SUBTYPE_MEMO;
}

std::string_view BufferText(const TByteBuffer& value) {
  return {reinterpret_cast<const char*>(value.data()), value.size()};
}

}  // namespace

bool TDataCursor::ReadStoredMemo(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                 TBlobBuffer& value) {
  bool isBlank = false;
  InternalGetField(field, recordBuffer, nullptr, isBlank);
  value.FBlockNumber = GetInt32(recordBuffer + field.Offset + 1);
  if (isBlank || value.FBlockNumber <= 0) return false;
  value.FFieldDefinition = &field;
  value.FSignature = GetInt32(recordBuffer + field.Offset + 5);
  TBlobReadResult result;
  while ((result = ReadBlobChain(FDataTable->GetBlobFile(), this, value)) ==
         TBlobReadResult::TableChanged) {
  }
  // A first block of another signature belongs to another value: this record has none there.
  return result == TBlobReadResult::Read;
}

TBlobBuffer* TDataCursor::ChangedMemo(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                      int32_t ownBlock) {
  TBlobBuffer* buffer = PostedBlobBuffer(field, recordBuffer);
  return buffer && (buffer->FIsDirty || buffer->FBlockNumber != ownBlock) ? buffer : nullptr;
}

void TDataCursor::AddTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  const int32_t recordID = GetRecordID(recordBuffer);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      AddTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
    } else if (const TBlobBuffer* memo =
                   IsMemo(field) ? PostedBlobBuffer(field, recordBuffer) : nullptr) {
      // A new record's memo has a value only where an open BLOB is posted with it.
      AddTextKeyValues(keyNumber, field.FieldName, BufferText(memo->FBuffer), recordID, recordNum);
    }
    return true;
  });
}

void TDataCursor::CreateTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  if (!HasTextFields(*this)) return;
  const int32_t recordID = GetRecordID(recordBuffer);
  TBlobBuffer memo(this);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      AddTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
    } else if (IsMemo(field) && ReadStoredMemo(field, recordBuffer, memo)) {
      AddTextKeyValues(keyNumber, field.FieldName, BufferText(memo.FBuffer), recordID, recordNum);
    }
    return true;
  });
}

bool TDataCursor::VerifyTextIndexes(const uint8_t* recordBuffer, int32_t recordNum) {
  if (!HasTextFields(*this)) return true;
  const int32_t recordID = GetRecordID(recordBuffer);
  TBlobBuffer memo(this);
  return ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    std::optional<std::string_view> text = StringText(field, recordBuffer);
    if (!text && IsMemo(field) && ReadStoredMemo(field, recordBuffer, memo)) {
      text = BufferText(memo.FBuffer);
    }
    return !text || VerifyTextKeyValues(keyNumber, field.FieldName, *text, recordID, recordNum);
  });
}

bool TDataCursor::ModifyTextIndexes(const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer,
                                    int32_t recordNum) {
  if (!HasTextFields(*this)) return false;
  const int32_t recordID = GetRecordID(newRecordBuffer);
  const int32_t oldRecordID = GetRecordID(oldRecordBuffer);
  // Any field's change counts: the index header must be flushed when any key moved.
  bool changed = false;
  TBlobBuffer oldMemo(this);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    std::optional<std::string_view> text = StringText(field, newRecordBuffer);
    std::optional<std::string_view> oldText = StringText(field, oldRecordBuffer);
    if (IsMemo(field)) {
      // The value changed when it was written or came from another chain, or was made null
      // without being opened; otherwise the record keeps its chain, and its words unless its
      // record ID changed.
      const TBlobBuffer* memo =
          ChangedMemo(field, newRecordBuffer, GetInt32(oldRecordBuffer + field.Offset + 1));
      const bool kept =
          !memo && (PostedBlobBuffer(field, newRecordBuffer) || newRecordBuffer[field.Offset] == 1);
      if (kept && recordID == oldRecordID) return true;
      if (ReadStoredMemo(field, oldRecordBuffer, oldMemo)) oldText = BufferText(oldMemo.FBuffer);
      text = memo ? BufferText(memo->FBuffer) : kept ? oldText : std::nullopt;
    }
    // No value, or the same value under the same record ID, has no keys to move.
    if (!text && !oldText) return true;
    if (text == oldText && recordID == oldRecordID) return true;
    changed |= ModifyTextKeyValues(keyNumber, field.FieldName, text.value_or(""),
                                   oldText.value_or(""), recordID, oldRecordID, recordNum);
    return true;
  });
  return changed;
}

void TDataCursor::RemoveTextIndexes(const uint8_t* recordBuffer) {
  if (!HasTextFields(*this)) return;
  const int32_t recordID = GetRecordID(recordBuffer);
  TBlobBuffer memo(this);
  ForEachTextField(*this, [&](const TFieldDefinition& field, uint16_t keyNumber) {
    if (const auto text = StringText(field, recordBuffer)) {
      RemoveTextKeyValues(keyNumber, field.FieldName, *text, recordID);
    } else if (IsMemo(field) && ReadStoredMemo(field, recordBuffer, memo)) {
      RemoveTextKeyValues(keyNumber, field.FieldName, BufferText(memo.FBuffer), recordID);
    }
    return true;
  });
}

}  // namespace norvik

// Calculated fields: the expression fields of a cursor's field list (the computed columns of
// a live query result) are evaluated over a record buffer and stored behind the physical
// record. The evaluator reads the fields it needs through EvaluateCalculatedFieldData (filters
// through EvaluateFilterFieldData), both with ReadFieldValue.
//
// A field node may come from a remote peer, its number and type of the peer's choosing: the
// field reader serves only a field of this cursor whose type is the node's, and never reads
// outside the record buffer or writes outside the node's value buffer.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

namespace {

bool CalculatedFieldData(TExpContext* clientData, const uint8_t* recordBuffer,
                         TExpToken* fieldToken) {
  return static_cast<TDataCursor*>(clientData)
      ->EvaluateCalculatedFieldData(recordBuffer, *fieldToken);
}

// Sets a flag for a scope.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) : FFlag(flag) { FFlag = true; }
  ~TFlagScope() { FFlag = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

void TDataCursor::CalculateExpressionFields(uint8_t* recordBuffer) {
  if (!FHasExpressionFields || FCalculatingFields) return;
  for (TFieldDefinition& field : FFieldDefinitions) {
    if (!field.ExpressionField || !field.ExpressionTokens) continue;
    TExpToken& result = *field.ExpressionTokens;
    EvaluateExpressionToken(&result, recordBuffer, this, CalculatedFieldData, FLocaleID,
                            &DataEngine());
    // A value stored into the field must be the field's type and fill its bytes; a BLOB
    // result has no place in a record.
    const bool fits =
        result.FDataType == field.DataType && field.DataType != TYPE_BLOB &&
        (field.DataType == TYPE_ZSTRING || result.GetValueBufferSize() >= field.DataSize);
    if (result.FIsNull || !fits) {
      InternalPutField(field, recordBuffer, nullptr, true, false);
    } else if (field.DataType == TYPE_ZSTRING) {
      FFieldScratch.assign(static_cast<size_t>(field.DataSize) + 1, 0);
      std::memcpy(FFieldScratch.data(), result.GetValue(),
                  std::min<size_t>(field.DataSize, result.GetValueBufferSize()));
      InternalPutField(field, recordBuffer, FFieldScratch.data(), true, false);
    } else {
      InternalPutField(field, recordBuffer, result.GetValue(), true, false);
    }
  }
}

bool TDataCursor::EvaluateCalculatedFieldData(const uint8_t* recordBuffer, TExpToken& fieldToken) {
  if (FCalculatingFields) return true;
  TFlagScope calculating(FCalculatingFields);
  const TFieldDefinition* field = GetFieldDefinition(fieldToken.FFieldNumber);
  if (!field || field->DataType != fieldToken.FDataType) return false;
  ReadFieldValue(*field, recordBuffer, fieldToken);
  return true;
}

void TDataCursor::ReadFieldValue(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                 TExpToken& fieldToken) {
  bool isBlank = false;
  if (field.DataType == TYPE_BLOB) {
    InternalGetField(field, recordBuffer, nullptr, isBlank);
    if (isBlank) {
      const bool memo = field.SubType == SUBTYPE_MEMO;
      fieldToken.SetDataSize(memo ? 1 : 0);
      if (memo) fieldToken.GetValue()[0] = 0;
    } else {
      ReadBlobValue(field, recordBuffer, fieldToken);
    }
  } else if (field.DataType == TYPE_ZSTRING) {
    InternalGetField(field, recordBuffer, nullptr, isBlank);
    const char* text = reinterpret_cast<const char*>(recordBuffer + field.Offset + 1);
    const size_t length = strnlen(text, field.DataSize);
    fieldToken.SetDataSize(static_cast<int32_t>(length) + 1);
    std::memcpy(fieldToken.GetValue(), text, length);
    fieldToken.GetValue()[length] = 0;
  } else {
    if (fieldToken.GetValueBufferSize() < field.DataSize) {
      fieldToken.ResizeValueBuffer(field.DataSize);
    }
    InternalGetField(field, recordBuffer, fieldToken.GetValue(), isBlank);
  }
  fieldToken.FIsNull = isBlank;
}

void TDataCursor::ReadBlobValue(const TFieldDefinition& field, const uint8_t* recordBuffer,
                                TExpToken& fieldToken) {
  const bool memo = field.SubType == SUBTYPE_MEMO;
  const int32_t stored = GetInt32(recordBuffer + field.Offset + 1);
  const TByteBuffer* value = nullptr;
  TBlobBuffer read(this);
  if (stored < 0) {
    // Open in this cursor: the field holds the negated handle of its buffer.
    const auto open =
        std::find_if(FBlobBuffers.begin(), FBlobBuffers.end(), [&](const auto& buffer) {
          return static_cast<int64_t>(buffer->Handle()) == -int64_t{stored};
        });
    if (open == FBlobBuffers.end()) RaiseCursorError(NORVIK_INVALIDBLOBHANDLE);
    value = &(*open)->FBuffer;
  } else {
    read.FFieldDefinition = &field;
    read.FBlockNumber = stored;
    read.FRecordNumber = GetRecordNo(recordBuffer);
    read.FSignature = GetInt32(recordBuffer + field.Offset + 5);
    // A first block that carries another signature was rewritten since the record was read:
    // the value is the one the stored record now names, as an open would read it.
    if (!ReadBlob(read)) {
      std::vector<uint8_t> current(recordBuffer, recordBuffer + FRecordSize);
      RereadBlobField(field, current.data(), read);
      if (!ReadBlob(read)) RaiseCursorError(NORVIK_MEMOCORRUPT);
    }
    value = &read.FBuffer;
  }
  const int32_t size = static_cast<int32_t>(value->size());
  fieldToken.SetDataSize(memo ? size + 1 : size);
  if (size > 0) std::memcpy(fieldToken.GetValue(), value->data(), size);
  if (memo) fieldToken.GetValue()[size] = 0;
}

}  // namespace norvik

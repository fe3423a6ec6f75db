/*
 * Keeps a statement's parameters as a definition list beside one contiguous byte buffer. AddParam
 * and AddBlobParam both go through AddSlot, which checks the limits before it changes anything,
 * and then fill the bytes behind the not-null byte. The bytes of a BLOB stay outside the buffer in
 * FBlobs, and its slot holds only their length and address. The getters find a slot through its
 * definition and do not check Index against the count.
 */
#include "engine/library/native_params.h"

#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"

namespace norvik {

size_t TNativeParamBuffer::AddSlot(const std::string& Name, uint8_t DataType, uint8_t SubType,
                                   size_t DataSize, bool IsNull) {
  if (FDefinitions.size() >= MAX_STATEMENT_PARAMS)
    RaiseError(NORVIK_SQLEXEC, {.Message = "Too many parameters (at most " +
                                           std::to_string(MAX_STATEMENT_PARAMS) + ")"});
  const size_t offset = FRecordBuffer.size();
  // The first test keeps the subtraction in the second from wrapping below zero; the extra 1 is
  // the not-null byte. At offset 65001 a value of 533 bytes still fits, one of 534 does not.
  if (DataSize > MAX_PARAM_BUFFER_SIZE - 1 || offset > MAX_PARAM_BUFFER_SIZE - 1 - DataSize)
    RaiseError(NORVIK_SQLEXEC, {.Message = "Parameter values exceed " +
                                           std::to_string(MAX_PARAM_BUFFER_SIZE) + " bytes"});
  TFieldDefinition definition;
  definition.FieldNum = static_cast<uint16_t>(FDefinitions.size() + 1);
  definition.FieldName = Name.substr(0, MAX_FIELDNAME_SIZE);
  definition.DataType = DataType;
  definition.SubType = SubType;
  definition.DataSize = static_cast<uint16_t>(DataSize);
  definition.DataDecimals = DataType == TYPE_BCD ? 4 : 0;
  definition.Offset = static_cast<uint16_t>(offset);
  FDefinitions.push_back(std::move(definition));
  FRecordBuffer.resize(offset + 1 + DataSize, 0);
  FRecordBuffer[offset] = IsNull ? 0 : 1;
  return offset;
}

void TNativeParamBuffer::AddParam(const std::string& Name, uint8_t DataType, uint8_t SubType,
                                  std::string_view Value, bool IsNull) {
  const size_t offset = AddSlot(Name, DataType, SubType, Value.size(), IsNull);
  // With an empty value, offset + 1 is the end of the buffer, where there is no element to
  // address.
  if (!IsNull && !Value.empty())
    std::memcpy(&FRecordBuffer[offset + 1], Value.data(), Value.size());
}

void TNativeParamBuffer::AddBlobParam(const std::string& Name, uint8_t SubType,
                                      std::string_view Data, bool IsNull) {
  // The length is signed 32-bit, and a memo's text needs one more byte when it is bound.
  if (Data.size() >= static_cast<size_t>(INT32_MAX))
    RaiseError(NORVIK_SQLEXEC, {.Message = "Parameter value of " + std::to_string(Data.size()) +
                                           " bytes is too long"});
  const size_t offset = AddSlot(Name, TYPE_BLOB, SubType, PARAM_BLOB_SLOT_SIZE, IsNull);
  if (IsNull) return;
  // Each block is its own heap string, so its address holds when FBlobs grows or the whole buffer
  // is moved. A null BLOB adds no block, so positions in FBlobs are not parameter indexes.
  FBlobs.push_back(std::make_unique<std::string>(Data));
  // Taken after AddSlot, whose resize may move the buffer.
  uint8_t* slot = &FRecordBuffer[offset + 1];
  StoreNative(slot, static_cast<int32_t>(Data.size()));
  const char* address = FBlobs.back()->data();
  std::memcpy(slot + PARAM_BLOB_LENGTH_SIZE, &address, sizeof(address));
}

bool TNativeParamBuffer::GetParamHasValue(uint16_t Index) const {
  return FRecordBuffer[FDefinitions[Index].Offset] != 0;
}

std::string_view TNativeParamBuffer::GetParamValue(uint16_t Index) const {
  const TFieldDefinition& definition = FDefinitions[Index];
  // The view points into FRecordBuffer, so adding another parameter may invalidate it.
  return {reinterpret_cast<const char*>(&FRecordBuffer[definition.Offset + 1]),
          definition.DataSize};
}

std::string_view TNativeParamBuffer::GetBlobData(uint16_t Index) const {
  if (FDefinitions[Index].DataType != TYPE_BLOB || !GetParamHasValue(Index)) return {};
  const uint8_t* slot = &FRecordBuffer[FDefinitions[Index].Offset + 1];
  const char* address = nullptr;
  std::memcpy(&address, slot + PARAM_BLOB_LENGTH_SIZE, sizeof(address));
  return {address, static_cast<size_t>(LoadNative<int32_t>(slot))};
}

}  // namespace norvik

/*
 * Reads and writes statement and procedure parameters as length-counted values in a frame.
 * ReadParameterList takes in all definitions first, then one slot per parameter, and hands each
 * checked value to a TNativeParamBuffer. Whatever does not fit raises NORVIK_UNCOMPRESS, so no
 * partly read list is returned. WriteParameterList goes over the parameters twice in the same
 * order, definitions and then slots, which is the order the reader expects.
 */
#include "engine/remote/server_parameters.h"

#include <cstring>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

// A BLOB parameter's slot on the wire: its length and 4 bytes of no meaning.
constexpr size_t kWireBlobSlotSize = 8;

// Whether a parameter of this type may take Size bytes of value.
bool ParamSizeFits(uint8_t type, size_t size) {
  switch (type) {
    case TYPE_ZSTRING:
      // The closing zero counts as part of the value, so an empty string still takes one byte.
      return size >= 1;
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      return true;
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_UINT16:
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
    case TYPE_INT64:
    case TYPE_BCD:
      return size == static_cast<size_t>(NativeFixedSize(type));
    default:
      // TYPE_BLOB ends here too; the reader deals with it before asking.
      return false;
  }
}

}  // namespace

TNativeParamBuffer ReadParameterList(TFrameReader& in) {
  const uint16_t count = in.UnpackUInt16();
  // Each parameter brings at least its definition and its slot, each with its length.
  if (count > MAX_STATEMENT_PARAMS ||
      static_cast<int64_t>(count) * (FIELD_DEFINITION_SIZE + 4 + 4 + 1) > in.Remaining()) {
    // The check comes before anything is allocated for the count. With 768-byte definitions each
    // parameter needs at least 777 bytes, so a count of 2 is refused unless 1554 remain.
    RaiseError(NORVIK_UNCOMPRESS);
  }
  std::vector<TFieldDefinition> definitions(count);
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  for (TFieldDefinition& definition : definitions) {
    in.UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
    if (!DecodeFieldDefinition(bytes, definition)) RaiseError(NORVIK_UNCOMPRESS);
  }
  TNativeParamBuffer params;
  for (const TFieldDefinition& definition : definitions) {
    const std::span<const uint8_t> slot = in.UnpackView();
    // Both slot[0] and the size() - 1 below need at least one byte.
    if (slot.empty()) RaiseError(NORVIK_UNCOMPRESS);
    const bool isNull = slot[0] == 0;
    if (definition.DataType == TYPE_BLOB) {
      if (slot.size() != 1 + kWireBlobSlotSize) RaiseError(NORVIK_UNCOMPRESS);
      const int32_t length = LoadNative<int32_t>(slot.data() + 1);
      // The data item is read for a null BLOB too; otherwise the next parameter would take it as
      // its slot.
      const std::span<const uint8_t> data = in.UnpackView();
      if (length < 0 || data.size() != static_cast<size_t>(length)) RaiseError(NORVIK_UNCOMPRESS);
      params.AddBlobParam(definition.FieldName, definition.SubType,
                          {reinterpret_cast<const char*>(data.data()), data.size()}, isNull);
      continue;
    }
    const std::string_view value(reinterpret_cast<const char*>(slot.data()) + 1, slot.size() - 1);
    if (!ParamSizeFits(definition.DataType, value.size()) ||
        (definition.DataType == TYPE_ZSTRING && value.find('\0') == std::string_view::npos)) {
      RaiseError(NORVIK_UNCOMPRESS);
    }
    params.AddParam(definition.FieldName, definition.DataType, definition.SubType, value, isNull);
  }
  return params;
}

void WriteParameterList(TFrameWriter& out, const TNativeParamBuffer& params) {
  const uint16_t count = params.GetParamCount();
  out.PackUInt16(count);
  uint8_t definition[FIELD_DEFINITION_SIZE];
  // The offsets are those of the slots as they travel (a BLOB's is shorter than in memory).
  uint16_t offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    TFieldDefinition wire = params.GetParamDefinition(i);
    // The copy is changed, not params. A first parameter of DataSize 4 gets offset 0, a BLOB after
    // it 5, and the next one 5 + 8 + 1 = 14.
    if (wire.DataType == TYPE_BLOB) wire.DataSize = kWireBlobSlotSize;
    wire.Offset = offset;
    offset = static_cast<uint16_t>(offset + wire.DataSize + 1);
    EncodeFieldDefinition(wire, definition);
    out.Pack(definition, FIELD_DEFINITION_SIZE);
  }
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t notNull = params.GetParamHasValue(i) ? 1 : 0;
    if (params.GetParamDefinition(i).DataType != TYPE_BLOB) {
      const std::string_view value = params.GetParamValue(i);
      std::vector<uint8_t> slot(1 + value.size());
      slot[0] = notNull;
      std::memcpy(slot.data() + 1, value.data(), value.size());
      out.Pack(slot.data(), static_cast<int32_t>(slot.size()));
      continue;
    }
    const std::string_view data = params.GetBlobData(i);
    // The initializer zeroes the rest: byte 0 is the flag, 1 to 4 take the length, and 5 to 8 stay
    // zero.
    uint8_t slot[1 + kWireBlobSlotSize] = {notNull};
    StoreNative(slot + 1, static_cast<int32_t>(data.size()));
    out.Pack(slot, sizeof(slot));
    out.Pack(data.data(), static_cast<int32_t>(data.size()));
  }
}

}  // namespace norvik

// TNativeParamBuffer: the values of an SQL statement's parameters in the form the engine
// takes them (the native parameter buffer): one field definition per parameter and one value
// buffer of slots. The query component builds one from its parameter list, the statement
// binds it to its "?" markers in order, and a remote statement sends it to the server.
//
// Definition i (FieldNum i + 1) gives the parameter's DataType, SubType, DataSize,
// DataDecimals (4 for BCD, else 0) and the Offset of its slot. Slots follow one another in
// parameter order from offset 0:
//
//   Offset      Width      Meaning
//   ----------  ---------  -----------------------------------------------------------
//   Offset      1          1 = the parameter has a value, 0 = it is null
//   Offset + 1  DataSize   the value in its native form (native_types.h); a BLOB
//                          (type 3) holds a TBlobParam (below)
//
// TBlobParam (PARAM_BLOB_SLOT_SIZE bytes, blob_param.h):
//   0   4              BlobLength, signed 32-bit: bytes of the value
//   4   sizeof(void*)  address of the value's bytes, a block the buffer owns
//
// The value part is written for a null parameter too (zeros). Offsets, sizes and the total
// size are 16-bit, and a buffer holds at most MAX_STATEMENT_PARAMS parameters: a parameter
// that would not fit is refused with NORVIK_SQLEXEC, never stored in a wrapped slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/blob_param.h"
#include "engine/library/field_definition.h"

namespace norvik {

// Most parameters one statement takes (the size of every caller's definition array).
inline constexpr uint16_t MAX_STATEMENT_PARAMS = 1024;
// Largest value buffer: offsets and sizes are 16-bit.
inline constexpr size_t MAX_PARAM_BUFFER_SIZE = 65535;

class TNativeParamBuffer {
 public:
  TNativeParamBuffer() = default;
  TNativeParamBuffer(const TNativeParamBuffer&) = delete;
  TNativeParamBuffer& operator=(const TNativeParamBuffer&) = delete;
  TNativeParamBuffer(TNativeParamBuffer&&) = default;
  TNativeParamBuffer& operator=(TNativeParamBuffer&&) = default;

  // Appends a parameter of a fixed-size or string type whose value part is Value (for a
  // string: its characters and the closing zero); a null parameter writes zeros of Value's
  // size. Raises NORVIK_SQLEXEC when the count or the buffer would leave their limits.
  void AddParam(const std::string& Name, uint8_t DataType, uint8_t SubType, std::string_view Value,
                bool IsNull);
  // Appends a BLOB parameter (type 3) holding Data; the buffer keeps its own copy.
  void AddBlobParam(const std::string& Name, uint8_t SubType, std::string_view Data, bool IsNull);

  uint16_t GetParamCount() const { return static_cast<uint16_t>(FDefinitions.size()); }
  const TFieldDefinition& GetParamDefinition(uint16_t Index) const { return FDefinitions[Index]; }
  const std::vector<uint8_t>& GetRecordBuffer() const { return FRecordBuffer; }

  // Whether parameter Index has a value (its not-null byte).
  bool GetParamHasValue(uint16_t Index) const;
  // The value part of parameter Index's slot: DataSize bytes (for a BLOB the TBlobParam).
  std::string_view GetParamValue(uint16_t Index) const;
  // The bytes of BLOB parameter Index, as its slot names them; empty for a null parameter.
  std::string_view GetBlobData(uint16_t Index) const;

 private:
  // Appends the definition and a zeroed slot of DataSize bytes; returns the slot's offset.
  size_t AddSlot(const std::string& Name, uint8_t DataType, uint8_t SubType, size_t DataSize,
                 bool IsNull);

  std::vector<TFieldDefinition> FDefinitions;
  std::vector<uint8_t> FRecordBuffer;
  // The data blocks of the BLOB parameters, in parameter order.
  std::vector<std::unique_ptr<std::string>> FBlobs;
};

}  // namespace norvik

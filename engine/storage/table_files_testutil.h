// Helpers of the table file tests: stored bytes written by hand, field by field, at the
// offsets of the format tables, independently of the encoders under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/field_definition.h"
#include "engine/storage/md5.h"

namespace norvik::testing {

class TGoldenBytes {
 public:
  explicit TGoldenBytes(size_t size) : FBytes(size, 0) {}
  TGoldenBytes& U8(size_t at, uint8_t v);
  TGoldenBytes& U16(size_t at, uint16_t v);
  TGoldenBytes& I32(size_t at, int32_t v);
  TGoldenBytes& F64(size_t at, double v);
  // A string[n] field: the length byte, then the characters.
  TGoldenBytes& Str(size_t at, const std::string& text);
  TGoldenBytes& Raw(size_t at, const std::vector<uint8_t>& bytes);
  TGoldenBytes& Digest(size_t at, const TMD5Digest& digest);
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  std::vector<uint8_t>& Bytes() { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// A field definition with its sizes set as the structure code sets them.
TFieldDefinition MakeField(uint16_t number, const std::string& name, uint8_t type,
                           uint8_t subType = 0, uint16_t length = 0);

}  // namespace norvik::testing

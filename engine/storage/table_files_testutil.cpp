#include "engine/storage/table_files_testutil.h"

#include <cstring>

namespace norvik::testing {

TGoldenBytes& TGoldenBytes::U8(size_t at, uint8_t v) {
  FBytes.at(at) = v;
  return *this;
}

TGoldenBytes& TGoldenBytes::U16(size_t at, uint16_t v) {
  U8(at, v & 0xFF);
  return U8(at + 1, v >> 8);
}

TGoldenBytes& TGoldenBytes::I32(size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) U8(at + i, static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

TGoldenBytes& TGoldenBytes::F64(size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) U8(at + i, static_cast<uint8_t>(u >> (8 * i)));
  return *this;
}

TGoldenBytes& TGoldenBytes::Str(size_t at, const std::string& text) {
  U8(at, static_cast<uint8_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) U8(at + 1 + i, static_cast<uint8_t>(text[i]));
  return *this;
}

TGoldenBytes& TGoldenBytes::Raw(size_t at, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) U8(at + i, bytes[i]);
  return *this;
}

TGoldenBytes& TGoldenBytes::Digest(size_t at, const TMD5Digest& digest) {
  return Raw(at, std::vector<uint8_t>(digest.v.begin(), digest.v.end()));
}

TFieldDefinition MakeField(uint16_t number, const std::string& name, uint8_t type, uint8_t subType,
                           uint16_t length) {
  TFieldDefinition d;
  d.FieldNum = number;
  d.FieldPos = number;
  d.FieldName = name;
  d.DataType = type;
  d.SubType = subType;
  d.Length = length;
  UpdateFieldSize(d);
  return d;
}

}  // namespace norvik::testing

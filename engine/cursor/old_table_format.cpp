#include "engine/cursor/old_table_format.h"

#include <algorithm>

#include "engine/library/stored_bytes.h"

namespace norvik {

namespace {

constexpr int32_t kFieldDefinitionSize = 768;
constexpr int32_t kV1FieldDefinitionSize = 265;
constexpr int32_t kIndexHeaderSize = 4096;
constexpr int32_t kV1IndexHeaderSize = 2560;
constexpr int32_t kIndexDefinitionSize = 120;
constexpr int32_t kV1IndexDefinitionSize = 76;
constexpr int32_t kIndexDefinitionsAt = 14;
constexpr int32_t kNoPrimaryIndexAt = 3978;

// A length byte and up to Room characters; a length beyond the room is cut to it.
std::string Text(const uint8_t* p, size_t room) {
  const size_t length = std::min<size_t>(p[0], room);
  return std::string(reinterpret_cast<const char*>(p + 1), length);
}

bool V1(uint8_t version) {
  return version <= 2;
}

TOldIndexDefinition DecodeIndexDefinition(const uint8_t* p, uint8_t version) {
  TOldIndexDefinition d;
  d.IndexName = Text(p, 30);
  if (V1(version)) {
    d.KeySize = GetUInt8(p + 31);
    d.KeyDescending = GetUInt8(p + 32) != 0;
    d.KeyCaseInsensitive = GetUInt8(p + 33) != 0;
    d.KeyUnique = GetUInt8(p + 34) != 0;
    d.KeyFieldCount = GetUInt8(p + 35);
    for (int32_t k = 0; k < OLD_KEY_FIELDS; ++k) d.KeyFields[k] = GetUInt16(p + 36 + 2 * k);
    return d;
  }
  d.KeySize = GetUInt16(p + 31);
  d.KeyDescending = GetUInt8(p + 33) != 0;
  d.KeyCaseInsensitive = GetUInt8(p + 34) != 0;
  d.KeyUnique = GetUInt8(p + 35) != 0;
  d.KeyCompressionType = version >= 3 ? GetUInt8(p + 36) : 0;
  d.KeyFieldCount = GetUInt8(p + 37);
  for (int32_t k = 0; k < OLD_KEY_FIELDS; ++k) d.KeyFields[k] = GetUInt16(p + 54 + 2 * k);
  d.NoKeyStatistics = GetUInt8(p + 100) != 0;
  return d;
}

}  // namespace

int32_t OldFieldDefinitionSize(uint8_t version) {
  return V1(version) ? kV1FieldDefinitionSize : kFieldDefinitionSize;
}

int32_t OldIndexHeaderSize(uint8_t version) {
  return V1(version) ? kV1IndexHeaderSize : kIndexHeaderSize;
}

TOldDataHeader DecodeOldDataHeader(const uint8_t* p) {
  TOldDataHeader h;
  h.UpdateStamp = GetInt32(p + 0);
  h.BlobBlockSize = GetInt32(p + 4);
  h.VersionNum = GetUInt8(p + 8);
  h.NextFreeRecord = GetInt32(p + 9);
  h.NextEndingRecord = GetInt32(p + 13);
  h.LastRecordID = GetInt32(p + 17);
  h.RecordLength = GetUInt16(p + 21);
  h.FieldCount = GetUInt16(p + 23);
  h.BlobFieldCount = GetUInt16(p + 25);
  h.LastUpdated = GetFloat64(p + 27);
  h.Description = Text(p + 35, 50);
  h.Encrypted = GetUInt8(p + 86) != 0;
  h.Password = Text(p + 87, 15);
  h.LanguageID = GetUInt16(p + 103);
  h.SortID = GetUInt16(p + 105);
  h.UserMajorVersion = GetUInt16(p + 107);
  h.UserMinorVersion = GetUInt16(p + 109);
  h.LastBlobSignature = GetInt32(p + 112);
  return h;
}

TOldFieldDefinition DecodeOldFieldDefinition(const uint8_t* p, uint8_t version) {
  TOldFieldDefinition d;
  d.FieldNum = GetUInt16(p + 0);
  d.FieldName = Text(p + 2, 30);
  d.Description = Text(p + 33, 50);
  d.DataType = GetUInt8(p + 84);
  d.SubType = GetUInt8(p + 85);
  d.Length = GetUInt8(p + 86);
  d.Decimals = GetUInt8(p + 87);
  if (V1(version)) {
    d.Offset = GetUInt16(p + 88);
    d.Required = GetUInt8(p + 90) != 0;
    d.Minimum = Text(p + 92, 50);
    d.Maximum = Text(p + 143, 50);
    d.Default = Text(p + 194, 50);
    return d;
  }
  d.DataSize = GetUInt8(p + 88);
  d.DataDecimals = GetUInt8(p + 89);
  d.Offset = GetUInt16(p + 90);
  d.Required = GetUInt8(p + 92) != 0;
  d.CharCase = GetUInt8(p + 93);
  d.Minimum = Text(p + 94, 50);
  d.Maximum = Text(p + 145, 50);
  d.Default = Text(p + 196, 50);
  return d;
}

TOldIndexHeader DecodeOldIndexHeader(const uint8_t* p, uint8_t version) {
  TOldIndexHeader h;
  h.VersionNum = GetUInt8(p + 8);
  h.IndexCount = GetUInt8(p + 13);
  h.NoPrimaryIndex = !V1(version) && GetUInt8(p + kNoPrimaryIndexAt) != 0;
  const int32_t size = V1(version) ? kV1IndexDefinitionSize : kIndexDefinitionSize;
  for (int32_t slot = 0; slot < OLD_INDEX_SLOTS; ++slot) {
    h.Definitions[slot] = DecodeIndexDefinition(p + kIndexDefinitionsAt + slot * size, version);
  }
  return h;
}

TOldBlobHeader DecodeOldBlobHeader(const uint8_t* p) {
  return {GetInt32(p + 9), GetInt32(p + 13)};
}

int32_t OldBlobBlockNumber(int32_t pointer, uint8_t version, int32_t blockSize) {
  if (pointer <= 0 || version >= OLD_LAST_VERSION) return pointer;
  if (blockSize <= 0 || pointer < OLD_BLOB_HEADER_SIZE ||
      (pointer - OLD_BLOB_HEADER_SIZE) % blockSize != 0) {
    return -1;
  }
  return (pointer - OLD_BLOB_HEADER_SIZE) / blockSize + 1;
}

}  // namespace norvik

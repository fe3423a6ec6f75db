/*
 * Parses and builds the bytes of a table stream in memory, without touching a cursor or table.
 * Reading goes through one reader whose position only moves forward: the header comes first, and
 * the version it yields decides how wide the description sizes and the record prefixes are. A
 * fault in the stream is reported by the return value, and the caller turns it into an error.
 * Writing appends to the caller's buffer in the same order, in the layout of the current version.
 */
#include "engine/cursor/table_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"

namespace norvik {

namespace {

// Types a table field can have.
bool HasNativeForm(uint8_t type) {
  switch (type) {
    case TYPE_ZSTRING:
    case TYPE_DATE:
    case TYPE_BLOB:
    case TYPE_BOOL:
    case TYPE_INT16:
    case TYPE_INT32:
    case TYPE_FLOAT:
    case TYPE_BCD:
    case TYPE_BYTES:
    case TYPE_TIME:
    case TYPE_TIMESTAMP:
    case TYPE_UINT16:
    case TYPE_VARBYTES:
    case TYPE_INT64:
      return true;
    default:
      return false;
  }
}

bool SoundDescription(const TStreamField& field) {
  if (!HasNativeForm(field.DataType) || field.FieldName.empty()) return false;
  // A fixed size of 0 stands for a type whose size varies and needs at least one byte. Any other
  // must match exactly: a type fixed at 4 bytes but described with 8 is refused.
  const int32_t fixed = NativeFixedSize(field.DataType);
  return fixed != 0 ? field.DataSize == fixed : field.DataSize >= 1;
}

}  // namespace

const uint8_t* TStreamReader::Take(size_t count) {
  // The count is compared with what remains, not added to FPos, so a huge one cannot wrap round. A
  // count of 0 passes even at the end of the data.
  if (count > Remaining()) return nullptr;
  const uint8_t* p = FData + FPos;
  FPos += count;
  return p;
}

const char* ReadStreamHeader(TStreamReader& reader, const TMD5Digest& engineDigest,
                             int64_t& version, std::vector<TStreamField>& fields) {
  fields.clear();
  const uint8_t* p = reader.Take(16);
  if (!p) return STREAM_BAD_SIGNATURE;
  TMD5Digest signature;
  std::memcpy(signature.v.data(), p, 16);
  if (signature != engineDigest && signature != MD5String(DLDOOU_BRKNATURE)) {
    return STREAM_BAD_SIGNATURE;
  }
  p = reader.Take(8);
  if (!p) return STREAM_BAD_VERSION;
  // A set top bit turns negative in this cast and is refused by the next test.
  version = static_cast<int64_t>(GetUInt64(p));
  if (version < 0) return STREAM_BAD_VERSION;
  p = reader.Take(2);
  if (!p) return STREAM_BAD_FIELD_COUNT;
  const uint16_t count = GetUInt16(p);
  if (count > MAX_NUM_FIELDS) return STREAM_BAD_FIELD_COUNT;
  // Version 40200 already has the two-byte size; at 40199 it is one byte, so at most 255.
  const bool wideSize = version >= STREAM_WIDE_SIZE_VERSION;
  fields.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    TStreamField field;
    if (!(p = reader.Take(1))) return STREAM_BAD_FIELDS;
    field.DataType = *p;
    if (!(p = reader.Take(wideSize ? 2 : 1))) return STREAM_BAD_FIELDS;
    field.DataSize = wideSize ? GetUInt16(p) : *p;
    if (!(p = reader.Take(1))) return STREAM_BAD_FIELDS;
    field.DataDecimals = *p;
    if (!(p = reader.Take(1))) return STREAM_BAD_FIELDS;
    const uint8_t length = *p;
    if (!(p = reader.Take(length))) return STREAM_BAD_FIELDS;
    field.FieldName.assign(reinterpret_cast<const char*>(p), length);
    if (!SoundDescription(field)) return STREAM_BAD_FIELDS;
    for (const TStreamField& earlier : fields) {
      if (SameFieldName(earlier.FieldName, field.FieldName)) return STREAM_BAD_FIELDS;
    }
    fields.push_back(std::move(field));
  }
  return nullptr;
}

bool ReadStreamPrefix(TStreamReader& reader, int64_t version, TStreamPrefix& prefix) {
  const bool hasHash = version >= STREAM_HASH_VERSION;
  // The 25 bytes are 4 + 4 + 16 + 1. Without the hash 9 are left, and the status moves from offset
  // 24 to 8.
  const uint8_t* p = reader.Take(hasHash ? 25 : 9);
  if (!p) return false;
  prefix.RecordNumber = GetInt32(p);
  prefix.RecordID = GetInt32(p + 4);
  prefix.HasHash = hasHash;
  // Cleared because a caller may pass the same prefix for record after record.
  prefix.Hash = TMD5Digest{};
  if (hasHash) std::memcpy(prefix.Hash.v.data(), p + 8, 16);
  prefix.Status = p[hasHash ? 24 : 8];
  return true;
}

const char* StreamCallFault(uint8_t mode, bool isOpen) {
  if (mode > STREAM_MODE_CHANGES) return "Invalid stream mode";
  if (!isOpen) return "The table is not open";
  return nullptr;
}

void AppendStreamBytes(TByteBuffer& buffer, const void* bytes, size_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  buffer.insert(buffer.end(), p, p + count);
}

void WriteStreamHeader(TByteBuffer& buffer, const TMD5Digest& signature,
                       const std::vector<TStreamField>& fields) {
  uint8_t fixed[26];
  std::memcpy(fixed, signature.v.data(), 16);
  PutUInt64(fixed + 16, static_cast<uint64_t>(STREAM_VERSION_NUM));
  PutUInt16(fixed + 24, static_cast<uint16_t>(fields.size()));
  AppendStreamBytes(buffer, fixed, sizeof fixed);
  for (const TStreamField& field : fields) {
    uint8_t description[5];
    description[0] = field.DataType;
    PutUInt16(description + 1, field.DataSize);
    description[3] = field.DataDecimals;
    // The length has one byte, so a name of 300 characters goes out as its first 255.
    const size_t length = std::min<size_t>(field.FieldName.size(), 255);
    description[4] = static_cast<uint8_t>(length);
    AppendStreamBytes(buffer, description, sizeof description);
    AppendStreamBytes(buffer, field.FieldName.data(), length);
  }
}

void WriteStreamPrefix(TByteBuffer& buffer, const TStreamPrefix& prefix) {
  uint8_t bytes[25];
  PutInt32(bytes, prefix.RecordNumber);
  PutInt32(bytes + 4, prefix.RecordID);
  // Written whatever HasHash says: the header names version 43100, above 41800, so a reader
  // expects the hash.
  std::memcpy(bytes + 8, prefix.Hash.v.data(), 16);
  bytes[24] = prefix.Status;
  AppendStreamBytes(buffer, bytes, sizeof bytes);
}

}  // namespace norvik

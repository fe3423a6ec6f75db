// The table stream: a table's records in one memory buffer, as SaveToStream writes them and
// LoadFromStream reads them back (cached updates carry their changes in it too). This unit
// knows the byte format only; the cursor fills and applies it.
//
// Stream (little-endian throughout):
//
//   offset  width  meaning
//   ------  -----  --------------------------------------------------------------------------
//        0     16  signature: the engine's signature digest (or the digest of the default
//                  signature, which every engine accepts)
//       16      8  version of the writer: int64, version x 10,000 (STREAM_VERSION_NUM)
//       24      2  field count F, uint16, at most MAX_NUM_FIELDS
//       26      …  F field descriptions
//        …      …  records, to the end of the buffer
//
// Field description:
//
//   width  meaning
//   -----  ---------------------------------------------------------------------------------
//       1  native type code
//       2  stored size (DataSize), uint16; 1 byte in streams older than STREAM_WIDE_SIZE_VERSION
//       1  decimals (DataDecimals)
//   1 + n  field name: a length byte n and n characters
//
// Record, in the numbered and change modes preceded by a prefix:
//
//   width  meaning                                              present
//   -----  ---------------------------------------------------  ------------------------------
//       4  physical record number, int32 (0: not in the target)  modes 1 and 2
//       4  record ID, int32                                      modes 1 and 2
//      16  record hash                                           modes 1 and 2, streams of
//                                                                STREAM_HASH_VERSION and later
//       1  record status (1 = deleted)                           modes 1 and 2
//
// then per described field a has-value byte (1: a value follows, anything else: null) and the
// value: a BLOB as an int32 length and that many bytes, any other type its stored size in the
// native form.
//
// The reader trusts nothing: every count, size and name is checked against the bytes that
// remain and against what the native types allow before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/library/memory_buffer.h"
#include "engine/storage/md5.h"

namespace norvik {

// Modes of saving and loading.
inline constexpr uint8_t STREAM_MODE_RECORDS = 0;   // the records; appended as new ones
inline constexpr uint8_t STREAM_MODE_NUMBERED = 1;  // with prefixes; appended keeping them
inline constexpr uint8_t STREAM_MODE_CHANGES = 2;   // changed records of a cached-update copy

inline constexpr int64_t STREAM_VERSION_NUM = 43100;
inline constexpr int64_t STREAM_WIDE_SIZE_VERSION = 40200;
inline constexpr int64_t STREAM_HASH_VERSION = 41800;

inline constexpr uint8_t STREAM_HAS_VALUE = 1;
inline constexpr uint8_t STREAM_STATUS_DELETED = 1;

// The messages of stream errors.
inline constexpr char STREAM_BAD_SIGNATURE[] = "Invalid signature in stream data";
inline constexpr char STREAM_BAD_VERSION[] = "Invalid engine version number in stream data";
inline constexpr char STREAM_BAD_FIELD_COUNT[] = "Invalid field count in stream data";
inline constexpr char STREAM_BAD_FIELDS[] = "Invalid field definitions in stream data";
inline constexpr char STREAM_BAD_NULL_BYTE[] = "Invalid NULL byte in stream data";
inline constexpr char STREAM_BAD_VALUE[] = "Invalid data value in stream data";
inline constexpr char STREAM_BAD_BLOB_SIZE[] = "Invalid BLOB field size in stream data";
inline constexpr char STREAM_BAD_BLOB_VALUE[] = "Invalid BLOB data value in stream data";

// One field description.
struct TStreamField {
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  std::string FieldName;
};

// The record prefix.
struct TStreamPrefix {
  int32_t RecordNumber = 0;
  int32_t RecordID = 0;
  TMD5Digest Hash;
  bool HasHash = false;
  uint8_t Status = 0;
};

// Reads a stream front to back; no read goes past its end.
class TStreamReader {
 public:
  TStreamReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  size_t Remaining() const { return FSize - FPos; }
  size_t Consumed() const { return FPos; }
  size_t Size() const { return FSize; }
  bool AtEnd() const { return FPos == FSize; }
  // The next Count bytes, consumed; null (nothing consumed) when fewer remain.
  const uint8_t* Take(size_t count);

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// The header and field descriptions. Null on success (the reader then stands on the first
// record), else the message of the first fault. A description is sound when its type has a
// native form, a fixed-size type carries its fixed size, a string or byte field at least one
// byte, and its name is not empty and not given twice.
const char* ReadStreamHeader(TStreamReader& reader, const TMD5Digest& engineDigest,
                             int64_t& version, std::vector<TStreamField>& fields);
// The prefix of a record of a stream of Version; false when the stream ends inside it.
bool ReadStreamPrefix(TStreamReader& reader, int64_t version, TStreamPrefix& prefix);

// The caller's fault in a save or load call (a mode the format does not know, a closed
// cursor), or null.
const char* StreamCallFault(uint8_t mode, bool isOpen);

// Appends the header and the descriptions of the current version.
void WriteStreamHeader(TByteBuffer& buffer, const TMD5Digest& signature,
                       const std::vector<TStreamField>& fields);
void WriteStreamPrefix(TByteBuffer& buffer, const TStreamPrefix& prefix);
void AppendStreamBytes(TByteBuffer& buffer, const void* bytes, size_t count);

}  // namespace norvik

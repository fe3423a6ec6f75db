/*
 * Turns the raw bytes of older tables' headers, field and index definitions into structs, reading
 * each value at a fixed offset. Where the layout depends on the version, one test picks between
 * two sets of offsets and sizes, and fields the older layout lacks keep their defaults. Text-index
 * parameters are the exception to fixed offsets: they are read as a stream by a small reader that
 * remembers its page, its position and the pages already met. BLOB pointers come out of the header
 * as stored, and a separate function converts one to a block number.
 */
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
  // KeySize takes one byte here instead of two, so the flags after it lie one byte earlier.
  // DataRootPage stays 0, which means no data chain.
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
  // Starts at 54 because bytes 38 to 53 hold the per-field descending flags, which are not read.
  for (int32_t k = 0; k < OLD_KEY_FIELDS; ++k) d.KeyFields[k] = GetUInt16(p + 54 + 2 * k);
  d.DataRootPage = GetInt32(p + 96);
  d.NoKeyStatistics = GetUInt8(p + 100) != 0;
  return d;
}

constexpr uint8_t kDataPageType = 4;
constexpr int32_t kPageDataSize = OLD_INDEX_PAGE_SIZE - OLD_PAGE_HEADER_SIZE;
constexpr int32_t kCharSetSize = 32;

// Reads the stream of a data-page chain; every step is checked against the file.
class TOldChainReader {
 public:
  // One flag per whole page: a file of 10000 bytes gives two, so a partial page at the end can
  // never be entered. The reader keeps a reference, so the file must outlive it.
  explicit TOldChainReader(const std::vector<uint8_t>& file)
      : FFile(file), FVisited(file.size() / OLD_INDEX_PAGE_SIZE, false) {}

  bool Start(int32_t page) { return Enter(page); }

  // The next Size bytes of the stream, or null when the chain is damaged.
  const uint8_t* Take(int32_t size) {
    // A value never straddles pages, so a size above 4083 cannot be valid.
    if (size < 0 || size > kPageDataSize) return nullptr;
    // At position 4081 a 4-byte value would end at 4085, past 4083, so reading goes on at the
    // start of the next page. At 4079 it fits exactly and stays.
    if (FPosition + size > kPageDataSize) {
      // The link is read from the current page before Enter changes FPage.
      if (!Enter(GetInt32(Page() + 7))) return nullptr;
    }
    const uint8_t* bytes = Page() + OLD_PAGE_HEADER_SIZE + FPosition;
    FPosition += size;
    return bytes;
  }

  bool TakeInt(int32_t& value) {
    const uint8_t* bytes = Take(4);
    if (bytes == nullptr) return false;
    value = GetInt32(bytes);
    return true;
  }

 private:
  // Widened to 64 bits because from page 524288 on the product no longer fits an int32.
  const uint8_t* Page() const { return FFile.data() + int64_t{FPage} * OLD_INDEX_PAGE_SIZE; }

  // Page 0 is the header; a page met before would make the chain endless.
  bool Enter(int32_t page) {
    // This also refuses a link of 0, so a read past the chain's last page fails.
    if (page < 1 || static_cast<size_t>(page) >= FVisited.size() ||
        FVisited[static_cast<size_t>(page)]) {
      return false;
    }
    FVisited[static_cast<size_t>(page)] = true;
    FPage = page;
    FPosition = 0;
    return GetUInt8(Page()) == kDataPageType;
  }

  const std::vector<uint8_t>& FFile;
  std::vector<bool> FVisited;
  int32_t FPage = 0;
  int32_t FPosition = 0;
};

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
  // Both layouts agree up to Decimals at 87; from 88 on they differ.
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
  // The version test must come first: offset 3978 lies beyond the 2560-byte header.
  h.NoPrimaryIndex = !V1(version) && GetUInt8(p + kNoPrimaryIndexAt) != 0;
  const int32_t size = V1(version) ? kV1IndexDefinitionSize : kIndexDefinitionSize;
  // Decodes every slot whatever IndexCount says. Slot 32 ends at 2522 or 3974, within either
  // header.
  for (int32_t slot = 0; slot < OLD_INDEX_SLOTS; ++slot) {
    h.Definitions[slot] = DecodeIndexDefinition(p + kIndexDefinitionsAt + slot * size, version);
  }
  return h;
}

TOldBlobHeader DecodeOldBlobHeader(const uint8_t* p) {
  return {GetInt32(p + 9), GetInt32(p + 13)};
}

bool DecodeOldTextIndexParams(const std::vector<uint8_t>& indexFile, int32_t rootPage,
                              TOldTextIndexParams& params) {
  TOldChainReader chain(indexFile);
  int32_t count = 0;
  // The count needs no upper limit: each word takes at least its 4-byte length from the chain, and
  // no page is entered twice, so a false count runs out of pages.
  if (!chain.Start(rootPage) || !chain.TakeInt(count) || count < 0) return false;
  for (int32_t word = 0; word < count; ++word) {
    int32_t length = 0;
    if (!chain.TakeInt(length)) return false;
    const uint8_t* bytes = chain.Take(length);
    if (bytes == nullptr) return false;
    // Words are appended, so the caller passes params with an empty list.
    params.StopWords.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  for (TCharSet* set : {&params.SpaceChars, &params.IncludeChars}) {
    int32_t length = 0;
    if (!chain.TakeInt(length)) return false;
    const uint8_t* bytes = chain.Take(length);
    if (bytes == nullptr) return false;
    set->reset();
    // A shorter set leaves the remaining characters cleared, and bytes beyond 32 are ignored.
    // Character 32, for example, is bit 0 of byte 4.
    for (int c = 0; c < std::min(length, kCharSetSize) * 8; ++c) {
      if (bytes[c / 8] & (1u << (c % 8))) set->set(static_cast<size_t>(c));
    }
  }
  return true;
}

int32_t OldBlobBlockNumber(int32_t pointer, uint8_t version, int32_t blockSize) {
  if (pointer <= 0 || version >= OLD_LAST_VERSION) return pointer;
  // The block size is tested first, as it is the divisor. With blocks of 252 bytes, offset 512
  // gives block 1 and 764 gives block 2, while 600 starts no block and gives -1.
  if (blockSize <= 0 || pointer < OLD_BLOB_HEADER_SIZE ||
      (pointer - OLD_BLOB_HEADER_SIZE) % blockSize != 0) {
    return -1;
  }
  return (pointer - OLD_BLOB_HEADER_SIZE) / blockSize + 1;
}

}  // namespace norvik

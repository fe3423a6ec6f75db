// Tables of older format versions encoded by hand from the older layouts (old_table_format.h),
// for the upgrade's tests and fuzz target: five fields (a name, a count, a date with a
// default, a decimal and a memo), five records (one deleted) with a memo of several blocks, a
// binary one and an empty one, the automatic primary index and ByName. BLOB pointers are byte
// offsets before version 5 and block numbers from it. A version-5 table can be given a text
// index with its parameter chain, and any table a locale and a field default of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/old_table_format.h"
#include "engine/library/bcd.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/library/string_helpers.h"

namespace norvik::testing {

using TBytes = std::vector<uint8_t>;

inline constexpr int32_t kOldBlockSize = 252;
inline constexpr int32_t kOldCapacity = kOldBlockSize - OLD_BLOCK_HEADER_SIZE;

inline void PutText(TBytes& b, size_t at, const std::string& text) {
  b[at] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at) + 1);
}

struct TOldRow {
  int32_t ID;
  bool Deleted;
  std::string Name;
  int32_t Qty;
  int32_t Day;
  int64_t PriceCents;  // hundredths
  std::string Notes;   // empty: null
};

inline std::vector<TOldRow> OldRows() {
  std::string binary;
  for (int i = 0; i < 300; ++i) binary += static_cast<char>((i * 37) % 256);
  return {
      {1, false, "alpha", 10, 738000, 1250, std::string(600, 'x') + "end"},
      {2, false, "beta", 20, 738001, -75, "short memo"},
      {3, true, "gone", 30, 738002, 0, "deleted words"},
      {4, false, "delta", 40, 738003, 99999, binary},
      {5, false, "eps", 50, 738004, 1, ""},
  };
}

// One field of the fixture: old number, name, type, subtype, length, decimals, default.
struct TOldField {
  std::string Name;
  uint8_t Type;
  uint8_t SubType;
  uint8_t Length;
  uint8_t Decimals;
  std::string Default;
};

// The bytes a field takes in an old record after its has-value byte.
inline uint8_t OldSize(const TOldField& f, uint8_t version) {
  if (f.Type == TYPE_BLOB) return version >= 4 ? 8 : 4;
  if (f.Type == TYPE_BCD) return version >= 5 ? 34 : 8;
  TFieldDefinition d;
  d.DataType = f.Type;
  d.SubType = f.SubType;
  d.Length = f.Length;
  d.Decimals = f.Decimals;
  UpdateFieldSize(d);
  return static_cast<uint8_t>(d.DataSize);
}

// The old table's three files.
struct TOldFiles {
  TBytes Data;
  TBytes Index;
  TBytes Blob;
};

inline TOldFiles EncodeOldTable(uint8_t version, const std::string& firstFieldName = "Name") {
  const std::vector<TOldField> fields = {
      {firstFieldName, TYPE_ZSTRING, 0, 10, 0, ""},
      {"Qty", TYPE_INT32, 0, 0, 0, "7"},
      {"Day", TYPE_DATE, 0, 0, 0, version <= 4 ? "DATE" : "CURRENT_DATE"},
      {"Price", TYPE_BCD, 0, 10, 2, ""},
      {"Notes", TYPE_BLOB, SUBTYPE_MEMO, 0, 0, ""},
  };
  std::vector<uint16_t> offsets;
  uint16_t offset = OLD_RECORD_HEADER_SIZE;
  for (const TOldField& f : fields) {
    offsets.push_back(offset);
    offset = static_cast<uint16_t>(offset + OldSize(f, version) + 1);
  }
  const uint16_t recordLength = offset;
  const std::vector<TOldRow> rows = OldRows();
  TOldFiles files;
  // BLOB file: each non-empty memo as a chain of blocks, appended.
  files.Blob.assign(OLD_BLOB_HEADER_SIZE, 0);
  files.Blob[8] = version;
  const auto pointerOf = [&](int32_t block) {
    return version >= 5 ? block : OLD_BLOB_HEADER_SIZE + (block - 1) * kOldBlockSize;
  };
  std::vector<int32_t> firstBlocks;
  int32_t blocks = 0;
  for (const TOldRow& row : rows) {
    if (row.Notes.empty()) {
      firstBlocks.push_back(0);
      continue;
    }
    const int32_t first = blocks + 1;
    firstBlocks.push_back(first);
    for (size_t done = 0; done < row.Notes.size(); done += kOldCapacity) {
      ++blocks;
      TBytes block(kOldBlockSize, 0);
      const size_t length = std::min<size_t>(kOldCapacity, row.Notes.size() - done);
      PutInt32(&block[0], blocks == first ? 0 : pointerOf(blocks - 1));
      PutInt32(&block[4], done + length < row.Notes.size() ? pointerOf(blocks + 1) : 0);
      PutUInt16(&block[8], static_cast<uint16_t>(length));
      if (blocks == first) {
        PutInt32(&block[10], row.ID);
        PutInt32(&block[14], static_cast<int32_t>(row.Notes.size()));
      }
      std::copy(row.Notes.begin() + static_cast<std::ptrdiff_t>(done),
                row.Notes.begin() + static_cast<std::ptrdiff_t>(done + length), block.begin() + 18);
      files.Blob.insert(files.Blob.end(), block.begin(), block.end());
    }
  }
  PutInt32(&files.Blob[13], pointerOf(blocks + 1));
  // Data file.
  const int32_t definitionSize = OldFieldDefinitionSize(version);
  files.Data.assign(OLD_DATA_HEADER_SIZE + fields.size() * definitionSize, 0);
  TBytes& d = files.Data;
  PutInt32(&d[4], kOldBlockSize);
  d[8] = version;
  PutInt32(&d[13], static_cast<int32_t>(rows.size()) + 1);
  PutInt32(&d[17], 5);
  PutUInt16(&d[21], recordLength);
  PutUInt16(&d[23], static_cast<uint16_t>(fields.size()));
  PutUInt16(&d[25], 1);
  PutText(d, 35, "old table");
  PutUInt16(&d[107], 3);
  PutUInt16(&d[109], 4);
  for (size_t n = 0; n < fields.size(); ++n) {
    const size_t at = OLD_DATA_HEADER_SIZE + n * definitionSize;
    const TOldField& f = fields[n];
    PutUInt16(&d[at], static_cast<uint16_t>(n + 1));
    PutText(d, at + 2, f.Name);
    d[at + 84] = f.Type;
    d[at + 85] = f.SubType;
    d[at + 86] = f.Length;
    d[at + 87] = f.Decimals;
    if (version <= 2) {
      PutUInt16(&d[at + 88], offsets[n]);
      PutText(d, at + 194, f.Default);
    } else {
      d[at + 88] = OldSize(f, version);
      d[at + 89] = f.Decimals;
      PutUInt16(&d[at + 90], offsets[n]);
      PutText(d, at + 196, f.Default);
    }
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const TOldRow& row = rows[r];
    TBytes record(recordLength, 0);
    record[0] = row.Deleted ? 1 : 0;
    PutInt32(&record[5], row.ID);
    record[offsets[0]] = 1;
    std::copy(row.Name.begin(), row.Name.end(), record.begin() + offsets[0] + 1);
    record[offsets[1]] = 1;
    PutInt32(&record[offsets[1] + 1], row.Qty);
    record[offsets[2]] = 1;
    PutInt32(&record[offsets[2] + 1], row.Day);
    record[offsets[3]] = 1;
    if (version >= 5) {
      StoreBCD(CurrToTBCD(row.PriceCents * 100, 2), &record[offsets[3] + 1]);
    } else {
      // The old decimal form: the digits of the value, then the count of decimals.
      const int64_t magnitude = (row.PriceCents < 0 ? -row.PriceCents : row.PriceCents) * 10 + 2;
      PutUInt64(&record[offsets[3] + 1],
                static_cast<uint64_t>(row.PriceCents < 0 ? -magnitude : magnitude));
    }
    if (firstBlocks[r] != 0) {
      record[offsets[4]] = 1;
      PutInt32(&record[offsets[4] + 1], pointerOf(firstBlocks[r]));
      if (version >= 4) PutInt32(&record[offsets[4] + 5], row.ID);
    }
    d.insert(d.end(), record.begin(), record.end());
  }
  // Index file: the automatic primary index and ByName on the name.
  files.Index.assign(static_cast<size_t>(OldIndexHeaderSize(version)), 0);
  TBytes& x = files.Index;
  x[8] = version;
  x[13] = 1;
  if (version <= 2) {
    const size_t at = 14 + 76;
    PutText(x, at, "ByName");
    x[at + 31] = 11;
    x[at + 35] = 1;
    PutUInt16(&x[at + 36], 1);
  } else {
    x[3978] = 1;
    const size_t at = 14 + 120;
    PutText(x, at, "ByName");
    PutUInt16(&x[at + 31], 11);
    x[at + 37] = 1;
    PutUInt16(&x[at + 54], 1);
  }
  return files;
}

// Gives the table the locale LanguageID / SortID.
inline void SetOldLocale(TOldFiles& files, uint16_t languageID, uint16_t sortID) {
  PutUInt16(&files.Data[103], languageID);
  PutUInt16(&files.Data[105], sortID);
}

// Replaces the default text of field Position (from 1).
inline void SetOldDefault(TOldFiles& files, uint8_t version, size_t position,
                          const std::string& text) {
  const size_t at = OLD_DATA_HEADER_SIZE + (position - 1) * OldFieldDefinitionSize(version);
  std::fill_n(files.Data.begin() + static_cast<std::ptrdiff_t>(at + (version <= 2 ? 194 : 196)), 51,
              0);
  PutText(files.Data, at + (version <= 2 ? 194 : 196), text);
}

// The old text slot's first data page.
inline constexpr size_t kOldTextSlotAt = 14 + OLD_TEXT_INDEX_POS * 120;

// Gives a version-5 table a text index on field FieldNum and its parameter chain. The chain's
// pages are appended to the index file in reverse order (the root last), so that only its
// links give the order.
inline void AddOldTextIndex(TOldFiles& files, uint16_t fieldNum,
                            const std::vector<std::string>& stopWords, const TCharSet& spaceChars,
                            const TCharSet& includeChars) {
  constexpr int32_t area = OLD_INDEX_PAGE_SIZE - OLD_PAGE_HEADER_SIZE;
  std::vector<TBytes> pages;
  int32_t position = area;
  const auto write = [&](const void* bytes, int32_t count) {
    if (position + count > area) {
      pages.emplace_back(OLD_INDEX_PAGE_SIZE, 0);
      pages.back()[0] = 4;
      position = 0;
    }
    std::memcpy(pages.back().data() + OLD_PAGE_HEADER_SIZE + position, bytes, count);
    position += count;
  };
  const auto writeInt = [&](int32_t value) {
    uint8_t bytes[4];
    PutInt32(bytes, value);
    write(bytes, 4);
  };
  writeInt(static_cast<int32_t>(stopWords.size()));
  for (const std::string& word : stopWords) {
    writeInt(static_cast<int32_t>(word.size()));
    write(word.data(), static_cast<int32_t>(word.size()));
  }
  for (const TCharSet* set : {&spaceChars, &includeChars}) {
    uint8_t bytes[32] = {};
    for (int c = 0; c < 256; ++c) {
      if (set->test(static_cast<size_t>(c))) bytes[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
    }
    writeInt(32);
    write(bytes, 32);
  }
  // Chain page n (from 0) is file page count - n.
  const auto count = static_cast<int32_t>(pages.size());
  for (int32_t n = 0; n + 1 < count; ++n) PutInt32(&pages[n][7], count - n - 1);
  TBytes& x = files.Index;
  for (int32_t n = count - 1; n >= 0; --n) x.insert(x.end(), pages[n].begin(), pages[n].end());
  PutInt32(&x[9], count + 1);
  x[kOldTextSlotAt + 37] = 1;
  PutUInt16(&x[kOldTextSlotAt + 54], fieldNum);
  PutInt32(&x[kOldTextSlotAt + 96], count);
}

}  // namespace norvik::testing

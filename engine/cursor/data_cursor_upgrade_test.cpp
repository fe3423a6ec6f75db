// Upgrade of tables of older format versions: for each version a small table is encoded by
// hand from the older layouts (header, field definitions, records, index header, BLOB file with
// byte offsets before version 5 and block numbers from it), upgraded, and compared record by
// record and BLOB by BLOB with the values written: a BLOB of several blocks, a binary one and
// an empty one come out byte for byte. A chain that loops or leaves the file fails the upgrade
// and leaves the old files as they were, and a second run after the mend succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/old_table_format.h"
#include "engine/library/bcd.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {
namespace {

using TBytes = std::vector<uint8_t>;
using TLog = std::vector<std::string>;

constexpr int32_t kOldBlockSize = 252;
constexpr int32_t kCapacity = kOldBlockSize - OLD_BLOCK_HEADER_SIZE;

void PutText(TBytes& b, size_t at, const std::string& text) {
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

std::vector<TOldRow> Rows() {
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
uint8_t OldSize(const TOldField& f, uint8_t version) {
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

TOldFiles Encode(uint8_t version, const std::string& firstFieldName = "Name") {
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
  const std::vector<TOldRow> rows = Rows();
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
    for (size_t done = 0; done < row.Notes.size(); done += kCapacity) {
      ++blocks;
      TBytes block(kOldBlockSize, 0);
      const size_t length = std::min<size_t>(kCapacity, row.Notes.size() - done);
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

class UpgradeTable : public testing::TCursorTest, public ::testing::WithParamInterface<int> {
 protected:
  void Write(const TOldFiles& files) {
    for (const auto& [name, bytes] : {std::pair{"Old.dat", &files.Data},
                                      std::pair{"Old.idx", &files.Index},
                                      std::pair{"Old.blb", &files.Blob}}) {
      std::ofstream(FDirectory / name, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes->data()),
                 static_cast<std::streamsize>(bytes->size()));
    }
  }
  TLog Upgrade() {
    TLog log;
    TDataCursor* cursor = NewCursor("Old");
    cursor->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      log.push_back(line);
      return true;
    });
    try {
      cursor->UpgradeTable(false, false);
    } catch (...) {
      delete cursor;
      throw;
    }
    delete cursor;
    return log;
  }
  static bool Logged(const TLog& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

TEST_P(UpgradeTable, KeepsEveryRecordAndBlobOfTheOldVersion) {
  const auto version = static_cast<uint8_t>(GetParam());
  SCOPED_TRACE("version " + std::to_string(version));
  const TOldFiles old = Encode(version);
  Write(old);
  const TLog log = Upgrade();
  EXPECT_TRUE(Logged(log, "Field definitions of Old upgraded to latest table version 4.00"))
      << ::testing::PrintToString(log);
  EXPECT_TRUE(Logged(log, "4 records of Old upgraded to latest table version 4.00"));
  EXPECT_TRUE(log.back().starts_with("Upgrade of table Old to version 4.00 completed at "));
  // The old files are the upgrade copies.
  EXPECT_EQ(FileBytes("Old.dup"), old.Data);
  EXPECT_EQ(FileBytes("Old.iup"), old.Index);
  EXPECT_EQ(FileBytes("Old.bup"), old.Blob);

  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetLastRecordID(), 5);
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(3).Default, "CURRENT_DATE");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2).Default, "7");
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByName");
  cursor->SetIndexPos(0);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  size_t seen = 0;
  for (const TOldRow& row : Rows()) {
    if (row.Deleted) continue;
    SCOPED_TRACE("record " + std::to_string(row.ID));
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ++seen;
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), row.ID);
    EXPECT_EQ(testing::GetText(*cursor, record.data(), 1), row.Name);
    EXPECT_EQ(testing::GetInteger(*cursor, record.data(), 2), row.Qty);
    EXPECT_EQ(testing::GetInteger(*cursor, record.data(), 3), row.Day);
    uint8_t bcd[34] = {};
    bool blank = false;
    cursor->GetField(4, record.data(), bcd, blank);
    EXPECT_EQ(TBCDToCurr(LoadBCD(bcd)), row.PriceCents * 100);
    int32_t size = 0;
    cursor->OpenBlob(5, record.data(), BLOB_OPENREADONLY, false, false, size);
    std::string notes(static_cast<size_t>(size), '\0');
    int32_t actual = 0;
    if (size > 0) cursor->GetBlob(5, record.data(), 0, notes.data(), size, actual, false);
    cursor->FreeBlob(5, record.data(), false, false);
    EXPECT_EQ(notes, row.Notes);
  }
  EXPECT_EQ(seen, 4u);
  EXPECT_NE(cursor->GetNextRecord(record.data()), 0);
  delete cursor;
  // Nothing for a verify to find, and the table is current now.
  TDataCursor* verify = NewCursor("Old");
  EXPECT_TRUE(verify->RepairTable(true, false, false, false, false, false));
  delete verify;
  const TLog again = Upgrade();
  EXPECT_EQ(again, TLog{"Old is already at the highest table version of 4.00, upgrade aborted"});
}

INSTANTIATE_TEST_SUITE_P(Versions, UpgradeTable, ::testing::Range(0, 6));

class UpgradeFailure : public UpgradeTable {};

// A damaged chain fails the upgrade and leaves the old files; mended, the upgrade succeeds.
TEST_F(UpgradeFailure, ADamagedChainLeavesTheOldFilesAndTheUpgradeRunsAgain) {
  for (const int32_t link : {1, 1 << 20, -5}) {
    SCOPED_TRACE("link " + std::to_string(link));
    const TOldFiles good = Encode(4);
    TOldFiles bad = good;
    // The first chain's second block points back at the first, outside the file, or nowhere.
    const size_t second = OLD_BLOB_HEADER_SIZE + kOldBlockSize;
    PutInt32(&bad.Blob[second + 4],
             link == 1 ? OLD_BLOB_HEADER_SIZE : link);
    Write(bad);
    EXPECT_EQ(testing::RaisedCode([&] { Upgrade(); }), NORVIK_MEMOCORRUPT);
    EXPECT_EQ(FileBytes("Old.dat"), bad.Data);
    EXPECT_EQ(FileBytes("Old.idx"), bad.Index);
    EXPECT_EQ(FileBytes("Old.blb"), bad.Blob);
    Write(good);
    Upgrade();
    TDataCursor* verify = NewCursor("Old");
    EXPECT_TRUE(verify->RepairTable(true, false, false, false, false, false));
    delete verify;
    for (const char* file : {"Old.dat", "Old.idx", "Old.blb", "Old.dup", "Old.iup", "Old.bup"}) {
      std::filesystem::remove(FDirectory / file);
    }
  }
}

TEST_F(UpgradeFailure, ACountBeyondTheFileIsRefused) {
  TOldFiles bad = Encode(5);
  PutInt32(&bad.Data[13], 1 << 30);
  Write(bad);
  EXPECT_EQ(testing::RaisedCode([&] { Upgrade(); }), NORVIK_BADSIGNATURE);
  EXPECT_EQ(FileBytes("Old.dat"), bad.Data);
  EXPECT_FALSE(FileExists("Old.dup"));
}

TEST_F(UpgradeFailure, AReservedFieldNameIsChanged) {
  Write(Encode(3, "recordid"));
  const TLog log = Upgrade();
  EXPECT_TRUE(Logged(log, "Field name 'recordid' is a reserved field name and has been changed "
                          "to '_recordid'"));
  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(1).FieldName, "_recordid");
  delete cursor;
}

TEST(ConvertExpressionToAnsi, KeywordsAndLocaleTexts) {
  for (const auto& [text, type, expected] : std::vector<std::tuple<std::string, uint16_t, std::string>>{
           {"date", TYPE_DATE, "CURRENT_DATE"},
           {"TIME", TYPE_TIME, "CURRENT_TIME"},
           {"Now", TYPE_TIMESTAMP, "CURRENT_TIMESTAMP"},
           {"DATE", TYPE_TIMESTAMP, "CURRENT_DATE"},
           {"", TYPE_DATE, ""},
           {"abc", TYPE_ZSTRING, "abc"},
           {"1.5", TYPE_FLOAT, "1.5"},
       }) {
    EXPECT_EQ(TDataCursor::ConvertExpressionToAnsi(text, type), expected) << text;
  }
}

}  // namespace
}  // namespace norvik

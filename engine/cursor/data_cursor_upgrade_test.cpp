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
#include "engine/cursor/old_table_testutil.h"
#include "engine/library/bcd.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {
namespace {

using TLog = std::vector<std::string>;
using testing::EncodeOldTable;
using testing::kOldBlockSize;
using testing::OldRows;
using testing::TOldFiles;
using testing::TOldRow;

class UpgradeTable : public testing::TCursorTest, public ::testing::WithParamInterface<int> {
 protected:
  void Write(const TOldFiles& files) {
    for (const auto& [name, bytes] :
         {std::pair{"Old.dat", &files.Data}, std::pair{"Old.idx", &files.Index},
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
  const TOldFiles old = EncodeOldTable(version);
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
  for (const TOldRow& row : OldRows()) {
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
    const TOldFiles good = EncodeOldTable(4);
    TOldFiles bad = good;
    // The first chain's second block points back at the first, outside the file, or nowhere.
    const size_t second = OLD_BLOB_HEADER_SIZE + kOldBlockSize;
    PutInt32(&bad.Blob[second + 4], link == 1 ? OLD_BLOB_HEADER_SIZE : link);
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

TEST_F(UpgradeFailure, TheHeaderOfAClosedOlderTableReadsAsTheUpgradeWillSetIt) {
  Write(EncodeOldTable(2));
  TDataCursor* cursor = NewCursor("Old");
  TDataHeader header;
  std::string password = "x";
  cursor->GetDataHeader(header, password);
  EXPECT_EQ(header.VersionNum, 2);
  EXPECT_EQ(header.IndexPageSize, 4096);
  EXPECT_EQ(header.RecordCount, 0);
  EXPECT_EQ(header.LastAutoIncID, header.LastRecordID);
  EXPECT_EQ(header.LastRecordID, 5);
  EXPECT_EQ(header.Description, "old table");
  EXPECT_EQ(header.UserMinorVersion, 4);
  EXPECT_EQ(password, "");
  delete cursor;
}

TEST_F(UpgradeFailure, ACountBeyondTheFileIsRefused) {
  TOldFiles bad = EncodeOldTable(5);
  PutInt32(&bad.Data[13], 1 << 30);
  Write(bad);
  EXPECT_EQ(testing::RaisedCode([&] { Upgrade(); }), NORVIK_BADSIGNATURE);
  EXPECT_EQ(FileBytes("Old.dat"), bad.Data);
  EXPECT_FALSE(FileExists("Old.dup"));
}

TEST_F(UpgradeFailure, AReservedFieldNameIsChanged) {
  Write(EncodeOldTable(3, "recordid"));
  const TLog log = Upgrade();
  EXPECT_TRUE(Logged(log,
                     "Field name 'recordid' is a reserved field name and has been changed "
                     "to '_recordid'"));
  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(1).FieldName, "_recordid");
  delete cursor;
}

TEST(ConvertExpressionToAnsi, KeywordsAndLocaleTexts) {
  for (const auto& [text, type, expected] :
       std::vector<std::tuple<std::string, uint16_t, std::string>>{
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

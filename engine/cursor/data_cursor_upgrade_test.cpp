// Upgrade of tables of older format versions: for each version a small table is encoded by
// hand from the older layouts (header, field definitions, records, index header, BLOB file with
// byte offsets before version 5 and block numbers from it), upgraded, and compared record by
// record and BLOB by BLOB with the values written: a BLOB of several blocks, a binary one and
// an empty one come out byte for byte. A chain that loops or leaves the file fails the upgrade
// and leaves the old files as they were, and a second run after the mend succeeds. A version-5
// table's text-index parameters (a chain of two pages) come over and shape the new table's
// searches; a damaged chain fails the upgrade. Locale texts of the old definitions are read
// under the old table's locale.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/old_table_format.h"
#include "engine/cursor/old_table_testutil.h"
#include "engine/library/bcd.h"
#include "engine/library/field_definition.h"
#include "engine/library/format_settings.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/library/string_helpers.h"
#include "engine/storage/blob_buffer.h"

namespace norvik {
namespace {

using TLog = std::vector<std::string>;
using testing::EncodeOldTable;
using testing::kOldBlockSize;
using testing::OldRows;
using testing::TOldFiles;
using testing::TOldRow;

TCharSet CharsOf(std::string_view chars) {
  TCharSet set;
  for (const char c : chars) set.set(static_cast<uint8_t>(c));
  return set;
}

// The old text index's parameters: many stop words (the chain takes two pages), "l" a space
// character, only ASCII letters and digits word characters.
struct TOldTextParams {
  std::vector<std::string> StopWords;
  TCharSet SpaceChars = CharsOf(" l");
  TCharSet IncludeChars = CharsOf("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  TOldTextParams() {
    for (int i = 0; i < 600; ++i) StopWords.push_back("w" + std::to_string(i));
    StopWords.push_back("beta");
  }
};

TOldFiles OldTableWithTextIndex(const TOldTextParams& params) {
  TOldFiles files = EncodeOldTable(5);
  testing::AddOldTextIndex(files, 1, params.StopWords, params.SpaceChars, params.IncludeChars);
  return files;
}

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

// The BLOB block size of the old header becomes the new table's (rounded up to 8 bytes): one
// larger than any block can be is refused, not rounded past the integer's range.
TEST_F(UpgradeFailure, ABlobBlockSizeBeyondTheLargestIsRefused) {
  for (const int32_t size : {65537, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(size);
    TOldFiles bad = EncodeOldTable(5);
    PutInt32(&bad.Data[4], size);
    Write(bad);
    EXPECT_EQ(testing::RaisedCode([&] { Upgrade(); }), NORVIK_BADSIGNATURE);
    EXPECT_EQ(FileBytes("Old.dat"), bad.Data);
    EXPECT_FALSE(FileExists("Old.dup"));
  }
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

std::vector<int32_t> Found(TDataCursor& cursor, const std::string& filterText) {
  TFilter* filter =
      cursor.AddFilter(nullptr, filterText.c_str(), nullptr, nullptr, {.FreeTokens = true});
  cursor.ActivateFilter(filter);
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(cursor.FRecordSize);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    ids.push_back(TDataCursor::GetRecordID(record.data()));
  }
  cursor.DropFilter(filter, false);
  return ids;
}

TEST_F(UpgradeFailure, TheTextIndexParametersOfAVersion5TableComeOver) {
  const TOldTextParams params;
  Write(OldTableWithTextIndex(params));
  Upgrade();
  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetIndexDefinition(TEXT_INDEX_POS).KeyFields[0], 1);
  const TLocaleStringList& stopWords = cursor->GetTextStopWords();
  ASSERT_EQ(stopWords.Count(), static_cast<int>(params.StopWords.size()));
  for (const char* word : {"w0", "w599", "beta"}) {
    EXPECT_GE(stopWords.IndexOf(word), 0) << word;
  }
  EXPECT_LT(stopWords.IndexOf("the"), 0);
  EXPECT_EQ(cursor->GetTextSpaceChars(), params.SpaceChars);
  EXPECT_EQ(cursor->GetTextIncludeChars(), params.IncludeChars);
  cursor->SetIndexPos(0);
  // "l" splits alpha and delta; beta is a stop word, which every record holds.
  for (const auto& [text, ids] : std::vector<std::pair<std::string, std::vector<int32_t>>>{
           {"TEXTSEARCH('pha' IN Name)", {1}},
           {"TEXTSEARCH('ta' IN Name)", {4}},
           {"TEXTSEARCH('de' IN Name)", {4}},
           {"TEXTSEARCH('beta' IN Name)", {1, 2, 4, 5}},
           {"TEXTSEARCH('eps' IN Name)", {5}},
       }) {
    EXPECT_EQ(Found(*cursor, text), ids) << text;
  }
  delete cursor;
  TDataCursor* verify = NewCursor("Old");
  EXPECT_TRUE(verify->RepairTable(true, false, false, false, false, false));
  delete verify;
}

TEST_F(UpgradeFailure, EmptyOldCharacterSetsStayEmpty) {
  TOldTextParams params;
  params.StopWords.clear();
  params.SpaceChars.reset();
  params.IncludeChars.reset();
  Write(OldTableWithTextIndex(params));
  Upgrade();
  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetTextStopWords().Count(), 0);
  EXPECT_TRUE(cursor->GetTextSpaceChars().none());
  EXPECT_TRUE(cursor->GetTextIncludeChars().none());
  delete cursor;
}

// Each damage of the chain is refused before anything is written.
TEST_F(UpgradeFailure, ADamagedTextParameterChainIsRefused) {
  const TOldFiles good = OldTableWithTextIndex(TOldTextParams());
  const size_t root = OLD_INDEX_PAGE_SIZE * 2;  // the chain's first page
  const size_t slotRoot = testing::kOldTextSlotAt + 96;
  const std::vector<std::pair<std::string, std::function<void(testing::TBytes&)>>> damages = {
      {"root beyond the file", [&](auto& x) { PutInt32(&x[slotRoot], 3); }},
      {"negative root", [&](auto& x) { PutInt32(&x[slotRoot], -3); }},
      {"no data page", [&](auto& x) { x[root] = 2; }},
      {"link to itself", [&](auto& x) { PutInt32(&x[root + 7], 2); }},
      {"link beyond the file", [&](auto& x) { PutInt32(&x[root + 7], 1 << 20); }},
      {"chain ends early", [&](auto& x) { PutInt32(&x[root + 7], 0); }},
      {"negative count", [&](auto& x) { PutInt32(&x[root + 13], -1); }},
      {"count beyond the chain", [&](auto& x) { PutInt32(&x[root + 13], 1 << 30); }},
      {"length beyond a page", [&](auto& x) { PutInt32(&x[root + 17], 5000); }},
      {"negative length", [&](auto& x) { PutInt32(&x[root + 17], -2); }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    TOldFiles bad = good;
    damage(bad.Index);
    Write(bad);
    EXPECT_EQ(testing::RaisedCode([&] { Upgrade(); }), NORVIK_INDEXCORRUPT);
    EXPECT_EQ(FileBytes("Old.idx"), bad.Index);
    EXPECT_EQ(FileBytes("Old.dat"), bad.Data);
    EXPECT_FALSE(FileExists("Old.dup"));
  }
}

// Older versions stored defaults as the table's locale writes them.
TEST_F(UpgradeFailure, DefaultsAreReadInTheOldTablesLocale) {
  const char before = CurrentFormatSettings()->DecimalSeparator;
  TOldFiles old = EncodeOldTable(4);
  testing::SetOldLocale(old, 0x0407, 0);
  testing::SetOldDefault(old, 4, 3, "31.12.2020");
  Write(old);
  Upgrade();
  EXPECT_EQ(CurrentFormatSettings()->DecimalSeparator, before);
  TDataCursor* cursor = NewCursor("Old");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(3).Default, "2020-12-31");
  EXPECT_EQ(cursor->GetLocaleID(), 0x0407);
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

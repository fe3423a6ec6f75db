/*
 * Runs OptimizeTable and CopyTable on real tables and compares what comes out with what went in. A
 * typical test builds a table, notes its rows and text key count through one cursor, runs the
 * operation, then reads the result through a reopened cursor and checks rows and indexes against
 * the notes. OptimizeTable needs a closed, exclusive cursor and leaves it closed, while CopyTable
 * works from an open one and keeps it open. The directory listing is checked as well, since
 * backups and leftover work files show up only there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/rebuild_testutil.h"
#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"
#include "engine/library/silent_abort.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TItemRow;

class OptimiseAndCopy : public testing::TRebuildTest {
 protected:
  // The names in the order of the records in the data file.
  std::vector<std::string> PhysicalNames(TDataCursor* cursor) {
    // Leaves the cursor in physical order, so a caller that needs an index afterwards has to
    // select it again.
    cursor->SetIndexPos(PHYSICAL_INDEX_POS);
    cursor->SetToBegin();
    std::vector<std::string> names;
    std::vector<uint8_t> record(cursor->FRecordSize);
    // A result of 0 means a record was read; any other code ends the walk.
    while (cursor->GetNextRecord(record.data()) == 0) {
      names.push_back(testing::GetText(*cursor, record.data(), NAME));
    }
    return names;
  }
};

TEST_F(OptimiseAndCopy, OptimiseKeepsEveryRecordBlobAndIndexInTheIndexOrder) {
  MakeItems(60, true);
  TDataCursor* before = OpenItems();
  const std::vector<TItemRow> rows = Rows(before);
  const int32_t textKeys = TextKeyCount(before);
  const int32_t lastID = before->GetLastRecordID();
  // 60 items are made but 40 are live, and the next check shows the data file using more than 40
  // records. Without those free slots the test could not tell a rewrite from a plain file copy.
  ASSERT_EQ(rows.size(), 40u);
  ASSERT_GT(before->GetPhysicalRecordsUsed(), 40);
  delete before;

  // A new cursor that is not opened: OptimizeTable raises NORVIK_TABLEOPEN on an open one.
  TDataCursor* cursor = NewCursor("Items");
  std::vector<uint16_t> reports;
  cursor->SetProgressCallback(
      nullptr, [&](TClientObject*, uint16_t percent) { reports.push_back(percent); });
  EXPECT_EQ(cursor->OptimizeTable("ByName", false, false), 40);
  EXPECT_FALSE(cursor->FIsOpen);
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), 100);
  // Progress comes in steps, not once per record: 40 records may bring at most 21 reports, in
  // rising order and ending at 100.
  EXPECT_LE(reports.size(), 21u);

  TDataCursor* after = OpenItems();
  EXPECT_EQ(Rows(after), rows);
  ExpectIndexesSound(after, 40, textKeys);
  EXPECT_EQ(after->GetPhysicalRecordsUsed(), 40);
  // The ID counter survives the rewrite even though the deleted records do not.
  EXPECT_EQ(after->GetLastRecordID(), lastID);
  std::vector<std::string> physical = PhysicalNames(after);
  // Physical order now equals name order, which shows that the records were written by walking the
  // index named in the call.
  EXPECT_TRUE(std::is_sorted(physical.begin(), physical.end()));
  EXPECT_EQ(physical.size(), 40u);
  delete after;
  // With the second argument false, each of the three table files has a backup beside it: dat and
  // dbk, idx and ibk, blb and bbk.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Items.bbk", "Items.blb", "Items.dat", "Items.dbk",
                                               "Items.ibk", "Items.idx", "norvik.lck"}));
  // The copies are the table as it was.
  EXPECT_EQ(TableRows("Items").size(), 40u);
}

TEST_F(OptimiseAndCopy, ATableLargerThanOneWriteOfTheCopyKeepsEveryRecord) {
  TTableStructure structure = testing::Structure(
      {testing::Field("Name", TYPE_ZSTRING, 12), testing::Field("Qty", TYPE_INT32)}, 4096);
  testing::AddIndex(structure, "ByName", {1}, true);
  Create("Big", structure);
  TDataCursor* cursor = OpenItems("Big");
  // Two full writes and a remainder of 10 records, so both the step from one write to the next and
  // the last, partly filled one are covered.
  const int32_t records = TBulkWriteScope::RECORDS_PER_WRITE * 2 + 10;
  std::vector<uint8_t> record(cursor->FRecordSize);
  for (int32_t n = 0; n < records; ++n) {
    cursor->InitRecord(record.data());
    // Names count down while records are appended: the first is "k" plus the total, the last "k1".
    // Insertion order therefore differs from index order and the rewrite has to move records.
    testing::PutText(*cursor, record, 1, "k" + std::to_string(records - n));
    testing::PutInteger(*cursor, record, 2, n);
    cursor->AppendRecord(record.data(), false);
  }
  delete cursor;
  cursor = NewCursor("Big");
  EXPECT_EQ(cursor->OptimizeTable("ByName", true, false), records);
  delete cursor;
  cursor = OpenItems("Big");
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), records);
  ExpectIndexesSound(cursor, records, 0);
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  cursor->SetToBegin();
  std::string last;
  int32_t read = 0;
  while (cursor->GetNextRecord(record.data()) == 0) {
    const std::string name = testing::GetText(*cursor, record.data(), 1);
    // Names compare as text, so k10 comes before k2. The strict comparison also fails if a record
    // was written twice.
    EXPECT_LT(last, name);
    last = name;
    ++read;
  }
  EXPECT_EQ(read, records);
  delete cursor;
}

// Walked in the order of the records (the primary index on the record ID), the copy takes
// each record straight out of the read window its reads bring: every live record arrives with
// its values, ID, hash and memo, the free slots stay behind, encrypted or not.
class OptimiseInRecordOrder : public OptimiseAndCopy, public ::testing::WithParamInterface<bool> {};

TEST_P(OptimiseInRecordOrder, CopiesEveryRecordOutOfTheReadWindow) {
  TTableStructure structure = ItemsStructure();
  structure.NewEncrypted = GetParam();
  if (GetParam()) structure.NewPassword = "secret";
  constexpr int32_t kRecords = 3000;
  // The helper's result is the number of records it deleted, so kRecords less that number are
  // live.
  const int32_t deleted = MakeManyItems(structure, kRecords);
  TDataCursor* cursor = OpenItems();
  const std::vector<TItemRow> rows = Rows(cursor);
  const int32_t textKeys = TextKeyCount(cursor);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRecords - deleted));
  delete cursor;

  cursor = NewCursor("Items");
  EXPECT_EQ(cursor->OptimizeTable("", true, false), kRecords - deleted);
  delete cursor;
  TDataCursor* after = OpenItems();
  EXPECT_EQ(Rows(after), rows);
  ExpectIndexesSound(after, kRecords - deleted, textKeys);
  // As many physical records as live ones: no free slot came along.
  EXPECT_EQ(after->GetPhysicalRecordsUsed(), kRecords - deleted);
  delete after;
}

// Bool() yields false and true, so the test runs once on a plain table and once on an encrypted
// one with a password.
INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, OptimiseInRecordOrder, ::testing::Bool());

// Three refusals: a cursor that is open, one without exclusive access, and an index name the table
// does not have. The listing at the end shows that none of them left a backup or work file behind.
TEST_F(OptimiseAndCopy, OptimiseChecksTheCursorFirst) {
  MakeItems(3, false);
  TDataCursor* open = OpenItems();
  EXPECT_EQ(RaisedCode([&] { open->OptimizeTable("", false, false); }), NORVIK_TABLEOPEN);
  delete open;
  TDataCursor* shared = NewCursor("Items", false);
  EXPECT_EQ(RaisedCode([&] { shared->OptimizeTable("", false, false); }), NORVIK_NEEDEXCLACCESS);
  TDataCursor* cursor = NewCursor("Items");
  EXPECT_EQ(RaisedCode([&] { cursor->OptimizeTable("NoSuchIndex", false, false); }),
            NORVIK_INVALIDINDEXNAME);
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Items.blb", "Items.dat", "Items.idx", "norvik.lck"}));
}

TEST_F(OptimiseAndCopy, AnEmptyTableIsReplacedAndSuppressedBackupsAreNotKept) {
  MakeItems(0, false);
  TDataCursor* cursor = NewCursor("Items");
  EXPECT_EQ(cursor->OptimizeTable("", true, false), 0);
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Items.blb", "Items.dat", "Items.idx", "norvik.lck"}));
  // The same cursor serves again because the first call left it closed. This time backups are
  // wanted, and the dbk file appears.
  EXPECT_EQ(cursor->OptimizeTable("", false, false), 0);
  EXPECT_TRUE(FileExists("Items.dbk"));
  TDataCursor* after = OpenItems();
  ExpectIndexesSound(after, 0, 0);
  delete after;
}

TEST_F(OptimiseAndCopy, AProgressCallbackThatRaisesStopsTheWorkAndKeepsTheTable) {
  MakeItems(30, true);
  // The bytes are taken before the run, so the checks below catch even a change that would leave
  // the rows readable.
  const std::vector<uint8_t> data = FileBytes("Items.dat");
  const std::vector<uint8_t> index = FileBytes("Items.idx");
  TDataCursor* cursor = NewCursor("Items");
  cursor->SetProgressCallback(nullptr, [](TClientObject*, uint16_t percent) {
    // Raises from the first report at 50 percent or more, when the work is under way but not
    // finished.
    if (percent >= 50) throw EAbort();
  });
  EXPECT_THROW(cursor->OptimizeTable("ByName", false, false), EAbort);
  EXPECT_FALSE(cursor->FIsOpen);
  EXPECT_EQ(FileBytes("Items.dat"), data);
  EXPECT_EQ(FileBytes("Items.idx"), index);
  // Neither a half-written copy nor a backup remains, though backups were not suppressed in the
  // call.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"Items.blb", "Items.dat", "Items.idx", "norvik.lck"}));
  EXPECT_EQ(TableRows().size(), 20u);
}

TEST_F(OptimiseAndCopy, TablesOfTheInMemoryDatabaseKeepNoBackups) {
  TDataDirectory* memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  auto* cursor = new TDataCursor(memory);
  cursor->SetTableName("Scratch");
  cursor->FExclusive = true;
  TTableStructure structure = ItemsStructure();
  cursor->CreateTable(structure, false, true);
  // Names run from n9 down to n0, so the ByName order is the reverse of the insertion order.
  for (int n = 0; n < 10; ++n)
    Insert(cursor, "n" + std::to_string(9 - n), n, "memo " + std::to_string(n));
  const std::vector<TItemRow> rows = Rows(cursor);
  const int32_t textKeys = TextKeyCount(cursor);
  cursor->CloseCursor(false);
  EXPECT_EQ(cursor->OptimizeTable("ByName", false, false), 10);
  std::vector<std::string> names;
  DataEngine().GetFileNames(true, "*", names, true, false);
  // Three files are the data, index and blob file of one table. Backups were asked for, and
  // keeping them would have made it six, as on disk.
  EXPECT_EQ(
      std::count_if(names.begin(), names.end(),
                    [](const std::string& n) { return n.find("Scratch") != std::string::npos; }),
      3);
  cursor->OpenCursor();
  EXPECT_EQ(Rows(cursor), rows);
  ExpectIndexesSound(cursor, 10, textKeys);
  cursor->CloseCursor(false);
  cursor->DeleteTable();
  delete cursor;
}

TEST_F(OptimiseAndCopy, CopyKeepsTheRecordsOfTheSetWithOrWithoutIndexes) {
  MakeItems(45, true);
  TDataCursor* source = OpenItems();
  const std::vector<TItemRow> rows = Rows(source);
  const int32_t textKeys = TextKeyCount(source);
  std::filesystem::create_directories(FDirectory / "other");
  const std::string other = Path() + "other";

  // The directory is given with a trailing slash and the name with its extension; the second copy
  // below has neither. Both are opened as table Copy in the same directory.
  source->CopyTable(other + "/", "Copy.dat", true, false);
  EXPECT_TRUE(source->FIsOpen);
  TDataDirectory* otherDatabase = FSession->OpenDataDirectory("Other", other, false, false, false);
  auto* copy = new TDataCursor(otherDatabase);
  copy->SetTableName("Copy");
  copy->FExclusive = true;
  copy->OpenCursor();
  EXPECT_EQ(Rows(copy), rows);
  EXPECT_EQ(copy->GetIndexCount(), 1);
  ExpectIndexesSound(copy, 30, textKeys);
  EXPECT_EQ(copy->GetLastRecordID(), source->GetLastRecordID());
  // Closed because the next CopyTable writes a table of the same name in the same place.
  copy->CloseCursor(false);

  // Without indexes, and only the records of the cursor's filter.
  TFilter* filter = source->AddFilter(nullptr, "Qty = 2", nullptr, nullptr, {.FreeTokens = true});
  source->ActivateFilter(filter);
  source->CopyTable(other, "Copy", false, false);
  copy->OpenCursor();
  EXPECT_EQ(copy->GetIndexCount(), 0);
  // With no index copied, the table falls back on its automatic primary index.
  EXPECT_TRUE(copy->GetAutoPrimaryIndex());
  std::vector<TItemRow> expected;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(expected),
               [](const TItemRow& row) { return row.Count == 2; });
  // Guards against a comparison of two empty lists, which would pass without testing the filter.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Rows(copy), expected);
  ExpectIndexesSound(copy, static_cast<int32_t>(expected.size()), 0);
  delete copy;
  FSession->CloseDataDirectory(otherDatabase, false);
  delete source;
}

TEST_F(OptimiseAndCopy, ACopyOfCalculatedColumnsStoresTheirValues) {
  MakeItems(6, false);
  TDataCursor* source = OpenItems();
  std::vector<TFieldDefinition> fields = source->FFieldDefinitions;
  TFieldDefinition copy = testing::Field("QtyCopy", TYPE_INT32);
  // The three stored fields make this number 4, the position at which the copy is read back below.
  copy.FieldNum = static_cast<uint16_t>(fields.size() + 1);
  copy.ExpressionField = true;
  auto token = std::make_unique<TExpToken>();
  token->FTokenType = etFIELD;
  token->FFieldNumber = COUNT;
  token->FDataType = TYPE_INT32;
  token->SetDataSize(4);
  // The unique_ptr keeps ownership and the definition merely points at the token, so it has to
  // outlive CopyTable; it lives until the end of the test.
  copy.ExpressionTokens = token.get();
  fields.push_back(copy);
  source->SetFieldMapping(fields);
  source->CopyTable("", "Calculated", false, false);
  delete source;

  TDataCursor* result = OpenItems("Calculated");
  ASSERT_EQ(result->FFieldCount, 4);
  // The copy holds an ordinary stored field: the expression was worked out per record and only its
  // value went along.
  EXPECT_FALSE(result->GetFieldDefinitionByPos(4).ExpressionField);
  const std::vector<TItemRow> rows = Rows(result);
  ASSERT_EQ(rows.size(), 6u);
  // The loop pairs the nth record with the nth row, so the cursor must walk in the order in which
  // the rows were collected.
  result->SetIndexPos(0);
  result->SetToBegin();
  std::vector<uint8_t> record(result->FRecordSize);
  for (const TItemRow& row : rows) {
    ASSERT_EQ(result->GetNextRecord(record.data()), 0);
    EXPECT_EQ(testing::GetInteger(*result, record.data(), 4), row.Count);
  }
  delete result;
}

}  // namespace
}  // namespace norvik

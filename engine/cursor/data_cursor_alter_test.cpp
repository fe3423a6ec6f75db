/*
 * Tests AlterTable on a small table of a name, a count and a memo, along its three paths:
 * definitions rewritten in place, indexes rebuilt over a copy, and a full conversion of the
 * records. A test usually fills Items, takes its structure from Current, changes it and passes it
 * to Alter, which gathers the data-lost questions raised on the way. The table is then opened
 * afresh to compare rows, record slots, indexes and the list of files with what was there before.
 * Cursors on Items are deleted before the alter, which needs exclusive use of a closed table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/rebuild_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/silent_abort.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::TItemRow;

// Fails the first Count moves between directories as another file system would; a table
// being created names its data file within its own directory, which any file system allows.
class TCrossDeviceMoves : public TFaultOSSystem {
 public:
  explicit TCrossDeviceMoves(int count) : FLeft(count) {}
  int Failed() const { return FFailed; }
  // Stands in for a rename across file systems: the call returns -1 with errno set to EXDEV and
  // touches nothing on disk. Once FLeft reaches zero, later calls go through to the base class, so
  // a count of 3 fails three moves and lets the fourth happen.
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override {
    const std::string from(oldPath);
    if (FLeft > 0 && !from.ends_with(CREATION_SUFFIX)) {
      --FLeft;
      ++FFailed;
      errno = EXDEV;
      return -1;
    }
    return TFaultOSSystem::Rename(oldPath, newPath, flags);
  }

 private:
  int FLeft;
  int FFailed = 0;
};

// One call of the data-lost callback, kept as its cause and context. The defaulted equality lets
// whole vectors of questions be compared, which checks their number and order as well as their
// content.
struct TQuestion {
  TDataLossCause Cause;
  std::string Context;
  friend bool operator==(const TQuestion&, const TQuestion&) = default;
};

class AlterTable : public testing::TRebuildTest {
 protected:
  // The table's structure as it stands, to be changed and given back to AlterTable.
  TTableStructure Current(const std::string& table = "Items") {
    TDataCursor* cursor = OpenItems(table);
    TTableStructure structure = cursor->CopyStructure(true);
    // Slot 0 holds the primary index. One that the engine supplied by itself is replaced by an
    // empty definition, so the structure doesn't ask for it as if a caller had defined it.
    if (cursor->GetAutoPrimaryIndex()) structure.IndexDefinitions[0] = TIndexDefinition{};
    // With no stop words given and both character sets empty, AlterTable fills these three in from
    // the table itself. A test that leaves them alone therefore can't trigger a full-text rebuild
    // through them.
    structure.NewTextIndexStopWords.reset();
    structure.NewTextIndexSpaceChars.reset();
    structure.NewTextIndexIncludeChars.reset();
    delete cursor;
    return structure;
  }

  // Alters Items, answering each data-lost question with Continue and, from the question
  // numbered StopAskingAt (from 1) on, StopAsking; the questions asked.
  std::vector<TQuestion> Alter(TTableStructure structure, bool continueAlter = true,
                               int stopAskingAt = 0, bool suppressBackups = false) {
    std::vector<TQuestion> questions;
    TDataCursor* cursor = NewCursor("Items");
    // The callback holds references to the locals of this method, so the cursor has to be deleted
    // before they go out of scope. The question is stored before it is counted: with stopAskingAt
    // 2, the first call sees a size of 1 and the second, seeing 2, sets stopAsking. Zero leaves
    // stopAsking false throughout.
    cursor->SetDataLostCallback(
        nullptr, [&](TClientObject*, TDataLossCause cause, const std::string& context, bool& goOn,
                     bool& stopAsking) {
          questions.push_back({cause, context});
          goOn = continueAlter;
          stopAsking = stopAskingAt != 0 && static_cast<int>(questions.size()) >= stopAskingAt;
        });
    cursor->AlterTable(structure, suppressBackups, false, true);
    // AlterTable opens the cursor for its own work and a scope object closes it again, whichever
    // path was taken and also when the alter was refused.
    EXPECT_FALSE(cursor->FIsOpen);
    delete cursor;
    return questions;
  }

  // The raw contents of the data, index and blob files, for tests that must show nothing was
  // written to any of them.
  std::vector<std::vector<uint8_t>> TableFiles() {
    return {FileBytes("Items.dat"), FileBytes("Items.idx"), FileBytes("Items.blb")};
  }

  static const std::vector<std::string> kTableFiles;
  static const std::vector<std::string> kWithBackups;
};

// Both lists are in alphabetical order, and comparing vectors depends on it. The second adds the
// backup copies of the three table files: dbk for dat, ibk for idx and bbk for blb.
const std::vector<std::string> AlterTable::kTableFiles = {"Items.blb", "Items.dat", "Items.idx",
                                                          "norvik.lck"};
const std::vector<std::string> AlterTable::kWithBackups = {
    "Items.bbk", "Items.blb", "Items.dat", "Items.dbk", "Items.ibk", "Items.idx", "norvik.lck"};

// Takes the cheapest path: AlteredRecords and AlteredIndexes must both answer false for new names
// and descriptions, leaving WriteAlteredDefinitions to do the work.
TEST_F(AlterTable, NamesAndDescriptionsAreRewrittenInPlace) {
  MakeItems(12, true);
  const std::vector<TItemRow> rows = TableRows();
  TTableStructure structure = Current();
  structure.FieldDefinitions[0].FieldName = "Title";
  structure.FieldDefinitions[1].Description = "how many";
  structure.IndexDefinitions[1].IndexName = "ByTitle";
  structure.NewDescription = "renamed";
  structure.NewUserMajorVersion = 3;
  EXPECT_TRUE(Alter(structure).empty());
  // Backups were not suppressed, so a list without them shows that the table's files were not
  // replaced by a rebuilt set.
  EXPECT_EQ(Files(), kTableFiles);
  TDataCursor* cursor = OpenItems();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(1).FieldName, "Title");
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2).Description, "how many");
  EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByTitle");
  EXPECT_EQ(cursor->GetDescription(), "renamed");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  // No rebuild: the deleted records' slots are still there.
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), 12);
  EXPECT_EQ(Rows(cursor), rows);
  delete cursor;
}

// Two of the five strings, "abc" and "x1", are no integers. The first raises a question that is
// answered with both go on and stop asking, so the second becomes blank without another question.
TEST_F(AlterTable, AStringTurnedIntoAnIntegerAsksOnceWhenToldToStopAsking) {
  Create("Items", ItemsStructure());
  TDataCursor* cursor = OpenItems();
  const std::vector<std::tuple<std::string, bool, int32_t>> values = {
      {"12", true, 12}, {"abc", false, 0}, {"-7", true, -7}, {"x1", false, 0}, {"40", true, 40}};
  for (const auto& [text, converts, number] : values) Insert(cursor, text, 1, "memo " + text);
  delete cursor;

  TTableStructure structure = Current();
  // A changed data type makes AlteredRecords answer true, so the table is rebuilt. Length and
  // DataSize still describe the string and are cleared along with the type.
  structure.FieldDefinitions[0].DataType = TYPE_INT32;
  structure.FieldDefinitions[0].Length = 0;
  structure.FieldDefinitions[0].DataSize = 0;
  EXPECT_EQ(Alter(structure, true, 1), (std::vector<TQuestion>{{dlFieldConversion, "Name"}}));
  EXPECT_EQ(Files(), kWithBackups);

  cursor = OpenItems();
  ASSERT_EQ(cursor->GetFieldDefinitionByPos(NAME).DataType, TYPE_INT32);
  // The primary index returns the records in the order they were inserted, which lets the loop
  // below pair each one with its entry in values.
  cursor->SetIndexPos(0);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  for (const auto& [text, converts, number] : values) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    bool isBlank = false;
    int32_t value = 0;
    cursor->GetField(NAME, record.data(), reinterpret_cast<uint8_t*>(&value), isBlank);
    EXPECT_EQ(isBlank, !converts) << text;
    if (converts) {
      EXPECT_EQ(value, number) << text;
    }
  }
  ExpectIndexesSound(cursor, 5, TextKeyCount(cursor));
  // The count given to the check above was read from this same table, so an empty full-text index
  // would merely agree with itself. This line rules that out.
  EXPECT_GT(TextKeyCount(cursor), 0);
  delete cursor;
}

// Losing a whole field counts as data loss once per record: nine records give nine questions
// unless the callback says to stop.
TEST_F(AlterTable, DroppingAFieldAsksForEveryRecordUntilToldToStop) {
  MakeItems(9, false);
  const std::vector<TItemRow> rows = TableRows();
  TTableStructure structure = Current();
  // Qty goes; Notes moves up and keeps its values by its number.
  structure.FieldDefinitions.erase(structure.FieldDefinitions.begin() + 1);
  const std::vector<TQuestion> asked = Alter(structure);
  EXPECT_EQ(asked, std::vector<TQuestion>(9, {dlFieldDeletion, "Qty"}));

  TDataCursor* cursor = OpenItems();
  ASSERT_EQ(cursor->FFieldCount, 2);
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2).FieldName, "Notes");
  // Notes was the third field and carried its old number into the alter to find its values. In the
  // finished table the numbers start afresh, so it is now 2.
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(2).FieldNum, 2);
  // The full-text index named Notes by its old number, and its key must be translated to the new
  // one or it would point at a field that no longer exists.
  EXPECT_EQ(cursor->GetIndexDefinition(TEXT_INDEX_POS).KeyFields[0], 2);
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->SetIndexPos(0);
  cursor->SetToBegin();
  for (const TItemRow& row : rows) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), row.ID);
    EXPECT_EQ(testing::GetText(*cursor, record.data(), NAME), row.Name);
  }
  delete cursor;

  // Told to stop asking at the second question, with the same answer for the rest.
  TDataCursor* old = NewCursor("Items");
  // The first half left Items without its Qty field, so the table is made anew with all three
  // fields.
  old->DeleteTable();
  delete old;
  Create("Items", ItemsStructure());
  cursor = OpenItems();
  for (int n = 0; n < 5; ++n) Insert(cursor, "n" + std::to_string(n), n, "");
  delete cursor;
  EXPECT_EQ(Alter(structure, true, 2).size(), 2u);
  // The answer given with the second question covers the other three records, so all five are kept
  // although only two were asked about.
  EXPECT_EQ(TableRows().size(), 5u);
}

// A refusal is no exception: AlterTable returns normally and the table has to be judged by its
// files. Identical bytes show that the old files were not written to, and the file list shows that
// no backups or half-built files stay behind.
TEST_F(AlterTable, RefusingLeavesTheTableByteForByte) {
  MakeItems(10, true);
  const auto before = TableFiles();
  // A full rebuild and an index rebuild, each refused at its first question.
  TTableStructure dropped = Current();
  dropped.FieldDefinitions.pop_back();
  // The full-text index is keyed on Notes, the field just removed, so its definition has to go
  // with it.
  dropped.IndexDefinitions[TEXT_INDEX_POS] = TIndexDefinition{};
  TTableStructure unique = Current();
  testing::AddIndex(unique, "ByQty", {COUNT}, true);
  for (const TTableStructure& structure : {dropped, unique}) {
    EXPECT_EQ(Alter(structure, false).size(), 1u);
    EXPECT_EQ(TableFiles(), before);
    EXPECT_EQ(Files(), kTableFiles);
  }
}

// An exception from the progress callback must pass through AlterTable unchanged, with the cursor
// closed on the way out. The wider field takes the full rebuild and the added index takes the
// rebuild on a copy.
TEST_F(AlterTable, AProgressCallbackThatRaisesStopsEitherRebuild) {
  MakeItems(40, true);
  const auto before = TableFiles();
  TTableStructure wider = Current();
  wider.FieldDefinitions[0].Length = 25;
  TTableStructure indexed = Current();
  testing::AddIndex(indexed, "ByQty", {COUNT});
  // Copied for each round because AlterTable takes a reference it can change, filling in and
  // rounding settings, while the elements of the braced list are constant.
  for (TTableStructure structure : {wider, indexed}) {
    TDataCursor* cursor = NewCursor("Items");
    std::vector<uint16_t> reports;
    cursor->SetProgressCallback(nullptr, [&](TClientObject*, uint16_t percent) {
      reports.push_back(percent);
      // A threshold, not an exact value, since reports need not land on 40. It lets the rebuild
      // get well under way before it is interrupted.
      if (percent >= 40) throw EAbort();
    });
    EXPECT_THROW(cursor->AlterTable(structure, false, false, false), EAbort);
    EXPECT_FALSE(cursor->FIsOpen);
    delete cursor;
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.back(), 40);
    EXPECT_EQ(TableFiles(), before);
    EXPECT_EQ(Files(), kTableFiles);
  }
}

TEST_F(AlterTable, ANewUniqueIndexOverDuplicatesRemovesTheLaterOnes) {
  MakeItems(20, true);
  const std::vector<TItemRow> rows = TableRows();
  TTableStructure structure = Current();
  testing::AddIndex(structure, "ByQty", {COUNT}, true);
  const std::vector<TQuestion> asked = Alter(structure);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], (TQuestion{dlKeyViolation, "ByQty"}));

  // One record per count survives: the first in physical order.
  std::vector<TItemRow> expected;
  // Indexed by the count itself, so the rows must have counts from 0 to 6.
  std::vector<bool> seen(7, false);
  for (const TItemRow& row : rows) {
    if (seen[row.Count]) continue;
    seen[row.Count] = true;
    expected.push_back(row);
  }
  // One question per removed record: of three rows with the same count, the first stays and the
  // other two are asked about.
  EXPECT_EQ(asked.size(), rows.size() - expected.size());
  TDataCursor* cursor = OpenItems();
  // The existing index and the new one. The primary index in slot 0 is not part of this count.
  EXPECT_EQ(cursor->GetIndexCount(), 2);
  EXPECT_EQ(Rows(cursor), expected);
  int32_t textKeys = 0;
  {
    // The text keys the surviving records have in a table built with them alone.
    Create("Fresh", ItemsStructure());
    TDataCursor* fresh = OpenItems("Fresh");
    for (const TItemRow& row : expected) Insert(fresh, row.Name, row.Count, row.Notes);
    textKeys = TextKeyCount(fresh);
    delete fresh;
  }
  // The removed records must have left the full-text index too. Their leftover keys would make its
  // count differ from that of the fresh table, which never held them.
  ExpectIndexesSound(cursor, static_cast<int32_t>(expected.size()), textKeys);
  delete cursor;
}

// The fields and page sizes are unchanged, so AlteredRecords answers false, and the different stop
// words lead to the rebuild over a copy.
TEST_F(AlterTable, ChangingOnlyTheStopWordsRebuildsOnlyTheFullTextIndex) {
  MakeItems(15, true);
  const std::vector<TItemRow> rows = TableRows();
  TDataCursor* cursor = OpenItems();
  const int32_t keys = TextKeyCount(cursor);
  delete cursor;
  TTableStructure structure = Current();
  TLocaleStringList stopWords;
  stopWords.Add("word3");
  stopWords.Add("word4");
  // A list given here takes the place of the table's own stop words and is not merged with them,
  // hence the count of exactly 2 below.
  structure.NewTextIndexStopWords = stopWords;
  EXPECT_TRUE(Alter(structure).empty());

  cursor = OpenItems();
  EXPECT_EQ(cursor->GetTextStopWords().Count(), 2);
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), 15);  // the records stayed where they were
  EXPECT_EQ(Rows(cursor), rows);
  const int32_t fewer = TextKeyCount(cursor);
  EXPECT_LT(fewer, keys);
  // Ten live records against fifteen slots: the indexes cover the live ones, while the deleted
  // records' slots remain because this path does not convert records.
  ExpectIndexesSound(cursor, 10, fewer);
  delete cursor;
}

TEST_F(AlterTable, AFullTextIndexIsBuiltOverTheRecordsThereAre) {
  MakeItems(15, true);
  TDataCursor* cursor = OpenItems();
  const int32_t keys = TextKeyCount(cursor);
  delete cursor;
  TTableStructure none = Current();
  // A full-text definition without key fields means there is nothing to index, so the alter
  // empties the index but keeps the memos. The second alter can then build it again from them.
  none.IndexDefinitions[TEXT_INDEX_POS].KeyFields.fill(0);
  EXPECT_TRUE(Alter(none).empty());
  cursor = OpenItems();
  EXPECT_EQ(TextKeyCount(cursor), 0);
  delete cursor;

  TTableStructure text = Current();
  text.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = NOTES;
  EXPECT_TRUE(Alter(text).empty());
  cursor = OpenItems();
  // The rebuilt index must have as many keys as the one that grew with the inserts.
  ExpectIndexesSound(cursor, 10, keys);
  TFilter* filter = cursor->AddFilter(nullptr, "TEXTSEARCH('word7' IN Notes)", nullptr, nullptr,
                                      {.FreeTokens = true});
  cursor->ActivateFilter(filter);
  // Some but not all of the ten live records contain the word. Both bounds are needed, as a filter
  // that matched nothing or let everything through would fail one of them.
  EXPECT_GT(cursor->GetRecordCount(), 0);
  EXPECT_LT(cursor->GetRecordCount(), 10);
  delete cursor;
}

TEST_F(AlterTable, IndexesAreDroppedAndAddedByPosition) {
  MakeItems(12, false);
  TTableStructure dropped = Current();
  // Lowering the number is enough to drop the indexes. Definitions left in the higher slots are
  // not looked at, because the slots are walked only up to this number.
  dropped.NumberOfIndexes = 0;
  EXPECT_TRUE(Alter(dropped, true, 0, true).empty());
  EXPECT_EQ(Files(), kTableFiles);
  TDataCursor* cursor = OpenItems();
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  ExpectIndexesSound(cursor, 12, TextKeyCount(cursor));
  delete cursor;

  TTableStructure added = Current();
  testing::AddIndex(added, "ByQtyName", {COUNT, NAME});
  testing::AddIndex(added, "ByName", {NAME}, false, icFull);
  EXPECT_TRUE(Alter(added, true, 0, true).empty());
  cursor = OpenItems();
  EXPECT_EQ(cursor->GetIndexCount(), 2);
  ExpectIndexesSound(cursor, 12, TextKeyCount(cursor));
  cursor->SetIndexName("ByQtyName");
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  // Lower than any count in the table, so the first record passes. Equal counts may follow one
  // another, since the index orders them further by name, and so the test is for not less.
  int32_t last = -1;
  while (cursor->GetNextRecord(record.data()) == 0) {
    const int32_t count = testing::GetInteger(*cursor, record.data(), COUNT);
    EXPECT_GE(count, last);
    last = count;
  }
  delete cursor;
}

TEST_F(AlterTable, ALargerPageSizeRebuildsTheTable) {
  MakeItems(12, true);
  const std::vector<TItemRow> rows = TableRows();
  TTableStructure structure = Current();
  // Rounded up to a multiple of the cipher block size before it is compared or stored, so 2047
  // becomes 2048.
  structure.NewIndexPageSize = 2047;
  // Any value but -1 is taken as given; -1 would have kept the table's own last number.
  structure.NewLastAutoIncID = 500;
  EXPECT_TRUE(Alter(structure).empty());
  EXPECT_EQ(Files(), kWithBackups);
  TDataCursor* cursor = OpenItems();
  EXPECT_EQ(cursor->GetIndexPageSize(), 2048);
  // The rebuild carries over live records only: of twelve slots, the eight in use remain. Record
  // IDs are not renumbered to close the gaps, so the last one is still 12.
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), 8);
  EXPECT_EQ(cursor->GetLastAutoIncID(), 500);
  EXPECT_EQ(cursor->GetLastRecordID(), 12);
  const std::vector<TItemRow> after = Rows(cursor);
  ASSERT_EQ(after.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(after[i].ID, rows[i].ID);
    EXPECT_EQ(after[i].Name, rows[i].Name);
    EXPECT_EQ(after[i].Notes, rows[i].Notes);
  }
  ExpectIndexesSound(cursor, 8, TextKeyCount(cursor));
  delete cursor;
  // The copies are the table as it was.
  std::filesystem::rename(FDirectory / "Items.dbk", FDirectory / "Old.dat");
  std::filesystem::rename(FDirectory / "Items.ibk", FDirectory / "Old.idx");
  std::filesystem::rename(FDirectory / "Items.bbk", FDirectory / "Old.blb");
  // The three backups share a new base name, which makes them an ordinary table that can be opened
  // and compared with the rows read before the alter.
  EXPECT_EQ(TableRows("Old"), rows);
}

// A table far larger than the data cache: the rebuild converts most records straight out of
// the read window its reads bring, and every live record arrives with its values, ID, hash and
// memo while the free slots stay behind.
TEST_F(AlterTable, ALargeTableIsRebuiltRecordForRecord) {
  constexpr int32_t kRecords = 3000;
  const int32_t deleted = MakeManyItems(ItemsStructure(), kRecords);
  TDataCursor* cursor = OpenItems();
  const std::vector<TItemRow> rows = Rows(cursor);
  const int32_t textKeys = TextKeyCount(cursor);
  delete cursor;

  TTableStructure structure = Current();
  // Changing just the page size forces the full rebuild without converting any value, so the rows
  // afterwards can be expected to match exactly.
  structure.NewIndexPageSize = 2047;
  EXPECT_TRUE(Alter(structure, true, 0, true).empty());
  cursor = OpenItems();
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), kRecords - deleted);
  EXPECT_EQ(Rows(cursor), rows);
  ExpectIndexesSound(cursor, kRecords - deleted, textKeys);
  delete cursor;
}

TEST_F(AlterTable, EncryptingATableNeedsItsNewPasswordAfterwards) {
  MakeItems(8, true);
  const std::vector<TItemRow> rows = TableRows();
  TTableStructure structure = Current();
  structure.NewEncrypted = true;
  structure.NewPassword = "sesame";
  EXPECT_TRUE(Alter(structure).empty());
  // The password was the alter's only: another session needs it.
  TDataCursor* foreign = NewForeignCursor("Items");
  EXPECT_EQ(RaisedCode([&] { foreign->OpenCursor(); }), NORVIK_NOTSUFFTABLERIGHTS);
  // The same cursor that was just refused opens once its session knows the password, which shows
  // that the password was all it lacked.
  foreign->GetDataSession().AddPassword("sesame");
  foreign->FExclusive = true;
  foreign->OpenCursor();
  EXPECT_TRUE(foreign->GetEncrypted());
  const std::vector<TItemRow> after = Rows(foreign);
  ASSERT_EQ(after.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(after[i].Notes, rows[i].Notes);
  // The encrypted definitions read back: the indexes and the full-text index (the last slot).
  const int32_t textKeys = TextKeyCount(foreign);
  EXPECT_GT(textKeys, 0);
  ExpectIndexesSound(foreign, static_cast<int32_t>(rows.size()), textKeys);
  delete foreign;
  // The encrypted data file holds no name in the clear.
  const std::vector<uint8_t> data = FileBytes("Items.dat");
  EXPECT_EQ(std::search(data.begin(), data.end(), rows[0].Name.begin(), rows[0].Name.end()),
            data.end());
}

TEST_F(AlterTable, ANewTableBuiltOnAnotherFileSystemIsCopiedIntoPlace) {
  MakeItems(10, true);
  const std::vector<TItemRow> rows = TableRows();
  std::filesystem::create_directories(FDirectory / "private");
  FSession->SetPrivateDirectory(Path() + "private");
  TTableStructure structure = Current();
  // A new length forces a full rebuild, the path that builds its table in the work directory, here
  // the private directory set above.
  structure.FieldDefinitions[0].Length = 24;
  {
    // The new table's three files can't be renamed into the table's directory.
    TCrossDeviceMoves faults(3);
    // Declared after faults, so it is destroyed first, while the object it refers to still exists.
    TScopedOSSystem use(faults);
    EXPECT_TRUE(Alter(structure).empty());
    // Without this count the test would also pass if no move had been tried across directories,
    // and the copying would go untested.
    EXPECT_EQ(faults.Failed(), 3);
  }
  // Only the work directory's lock file is left there.
  for (const auto& entry : std::filesystem::directory_iterator(FDirectory / "private")) {
    EXPECT_EQ(entry.path().filename(), "norvik.lck");
  }
  // Removed before the table's directory is compared with a list that has no entry for it.
  std::filesystem::remove_all(FDirectory / "private");
  EXPECT_EQ(Files(), kWithBackups);
  const std::vector<TItemRow> after = TableRows();
  ASSERT_EQ(after.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(after[i].Name, rows[i].Name);
}

// An open cursor and a shared one are each turned away with their own error before any work is
// done. The in-memory part then checks that backups are skipped there even when the caller has not
// suppressed them.
TEST_F(AlterTable, ChecksComeFirstAndTheInMemoryDatabaseKeepsNoBackups) {
  MakeItems(3, false);
  TTableStructure structure = Current();
  TDataCursor* open = OpenItems();
  EXPECT_EQ(RaisedCode([&] { open->AlterTable(structure, false, false, false); }),
            NORVIK_TABLEOPEN);
  delete open;
  TDataCursor* shared = NewCursor("Items", false);
  EXPECT_EQ(RaisedCode([&] { shared->AlterTable(structure, false, false, false); }),
            NORVIK_NEEDEXCLACCESS);

  TDataDirectory* memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  auto* cursor = new TDataCursor(memory);
  cursor->SetTableName("Scratch");
  cursor->FExclusive = true;
  TTableStructure scratch = ItemsStructure();
  cursor->CreateTable(scratch, false, true);
  for (int n = 0; n < 6; ++n) Insert(cursor, "n" + std::to_string(n), n, "memo");
  // AlterTable refuses an open cursor, so the table is closed first, and the same cursor is used
  // for the alter.
  cursor->CloseCursor(false);
  TTableStructure wider = ItemsStructure();
  wider.FieldDefinitions[0].Length = 40;
  // Backups are not suppressed here, so it is the directory being in memory that must turn them
  // off.
  cursor->AlterTable(wider, false, false, false);
  std::vector<std::string> names;
  DataEngine().GetFileNames(true, "*", names, true, false);
  for (const std::string& name : names) {
    // The three backup extensions all contain "bk", so one search covers them. The next check does
    // the same for names ending in either of two marks, which must not remain after the alter.
    EXPECT_TRUE(name.find("bk") == std::string::npos) << name;
    EXPECT_TRUE(name.back() != '~' && name.back() != '-') << name;
  }
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinitionByPos(1).Length, 40);
  EXPECT_EQ(Rows(cursor).size(), 6u);
  cursor->CloseCursor(false);
  cursor->DeleteTable();
  delete cursor;
}

}  // namespace
}  // namespace norvik

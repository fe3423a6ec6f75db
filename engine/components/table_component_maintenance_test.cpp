// The table component's structure and whole-table operations on real tables, with their
// progress and data-lost events: create, alter, add and delete indexes, empty, delete,
// rename, copy, optimise, verify, repair and upgrade; a progress handler that raises stops a
// job and leaves the table as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "engine/components/components_testutil.h"
#include "engine/components/table_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;

// Runs the table component's structure and maintenance jobs on real tables and checks both what
// the component shows and what is stored. Tests mostly start from MakeItems, which creates a
// table, fills it and hands back the closed component, because many of the jobs refuse an open
// dataset. Handlers record into locals captured by reference, or throw to stop a job. Record
// counts and separate cursors then confirm the stored state, and several tests end by checking
// that no dataset is left registered with the database.
TDecodedField FieldValues(const std::string& name, TFieldType type, uint16_t size = 0) {
  TDecodedField values;
  values.Name = name;
  values.DataType = type;
  values.Size = size;
  return values;
}

// NoKeyStats starts as true on purpose, so that a test can see CreateTable clear it when it
// rebuilds the index list.
TDecodedIndex IndexValues(const std::string& name, const std::string& fields,
                          TIndexOptions options = {}) {
  TDecodedIndex values;
  values.Name = name;
  values.Fields = fields;
  values.Options = options;
  values.NoKeyStats = true;
  return values;
}

class TableMaintenanceTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
  }

  // The form is the component's owner, but the returned pointer deletes it. Held in a test's
  // local, the table goes before the fixture's form does.
  std::unique_ptr<TNORVIKTable> Table(const std::string& name) {
    auto table = std::make_unique<TNORVIKTable>(&form);
    table->SetDatabaseName("Db");
    table->SetTableName(name);
    return table;
  }

  // Creates Items (Code integer, Title text of 30) with the given index definitions and
  // Count records.
  std::unique_ptr<TNORVIKTable> MakeItems(const std::vector<TDecodedIndex>& indexes, int count) {
    auto items = Table("Items");
    items->FieldDefs().Add(FieldValues("Code", ftInteger));
    items->FieldDefs().Add(FieldValues("Title", ftString, 30));
    // Definitions are added in the order given, which lets a test put the primary index second and
    // watch it move.
    for (const TDecodedIndex& index : indexes) items->IndexDefs().Add(index);
    TTableCreateSettings settings;
    settings.Description = "Things";
    items->CreateTable(settings);
    items->Open();
    // Records go in from the highest code down, so reading them back as 1, 2, 3 shows an index's
    // order and not the order of entry. A count of 0 leaves the table empty.
    for (int code = count; code >= 1; --code) {
      items->Append();
      items->FieldByName("Code")->SetAsInteger(code);
      items->FieldByName("Title")->SetAsString("t" + std::to_string(code));
      items->Post();
    }
    // Creating, altering, renaming and the other jobs that call CheckInactive need the component
    // closed.
    items->Close();
    return items;
  }

  // Reads in the order of the active index and leaves the table at its end, so a test that needs a
  // certain record must move there again.
  static std::vector<int> Codes(TNORVIKTable& table) {
    std::vector<int> codes;
    for (table.First(); !table.GetEOF(); table.Next()) {
      codes.push_back(table.FieldByName("Code")->AsInteger());
    }
    return codes;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(TableMaintenanceTest, CreateTableBuildsTheTableFromTheStructureDefinitions) {
  // The primary index defined second goes first; every definition loses NoKeyStatistics.
  auto items = MakeItems({IndexValues("ByTitle", "Title"),
                          IndexValues("ByCode", "Code", TIndexOptions{ixPrimary, ixUnique})},
                         3);
  ASSERT_EQ(items->IndexDefs().Count(), 2);
  EXPECT_EQ(items->IndexDefs().Items(0)->Name(), "ByCode");
  // Item 1 is ByTitle, pushed back by the primary. The rebuild of the list cleared the flag that
  // IndexValues had set.
  EXPECT_FALSE(items->IndexDefs().Items(1)->Values().NoKeyStats);
  EXPECT_EQ(items->Description(), "Things");
  // MakeItems sets only the description, so this version and the block size below are defaults.
  EXPECT_EQ(items->UserMajorVersion(), 1);
  EXPECT_EQ(items->BlobBlockSize(), 512);
  std::vector<std::string> names;
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByTitle"}));  // the primary is unnamed
  items->Open();
  EXPECT_EQ(Codes(*items), (std::vector<int>{1, 2, 3}));  // primary order
  items->Close();

  // Creating it again: the engine's table-exists error, nothing changed.
  try {
    items->CreateTable();
    // Reached only if the second create does not throw; without it the test would pass silently.
    ADD_FAILURE() << "created twice";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_TABLEEXISTS);
  }
  // The three records show that the refused create did not replace the existing table.
  EXPECT_EQ(RecordCount(*database, "Items"), 3);
  // The failed create must also have let go of its temporary cursor.
  EXPECT_EQ(database->DataSetCount(), 0);

  // Without index definitions: the automatic primary index only.
  auto plain = Table("Plain");
  plain->FieldDefs().Add(FieldValues("A", ftInteger));
  plain->CreateTable();
  plain->GetIndexNames(names);
  // The vector still held two names from the earlier call, so this also checks that GetIndexNames
  // replaces its contents.
  EXPECT_EQ(names, (std::vector<std::string>{""}));

  // Two primary definitions are refused before anything is created.
  auto twice = Table("Twice");
  twice->FieldDefs().Add(FieldValues("A", ftInteger));
  twice->IndexDefs().Add(IndexValues("P1", "A", TIndexOptions{ixPrimary}));
  twice->IndexDefs().Add(IndexValues("P2", "A", TIndexOptions{ixPrimary}));
  EXPECT_EQ(ErrorOf([&] { twice->CreateTable(); }), "Only one primary index allowed per table");
  // The check sits in BuildStructure, which runs before a cursor is obtained.
  EXPECT_FALSE(twice->Exists());
  // Open succeeds and CreateTable raises, so the message comes from the second call.
  EXPECT_EQ(ErrorOf([&] {
              items->Open();
              items->CreateTable();
            }),
            "Cannot perform this operation on an open dataset");
}

TEST_F(TableMaintenanceTest, AlterTableKeepsFieldNumbersAndReportsProgressAndCanBeStopped) {
  auto items = MakeItems({IndexValues("ByCode", "Code", TIndexOptions{ixPrimary, ixUnique})}, 5);
  // CreateTable marked the definitions as not updated; reading them again gives Code and Title the
  // numbers the alter must keep.
  items->InitFieldDefs();
  ASSERT_EQ(items->FieldDefs().Count(), 2);
  items->FieldDefs().Add(FieldValues("Price", ftFloat));  // FieldNo 0: a new field

  // A progress handler that raises stops the alter; the table is as it was.
  items->OnAlterProgress = [](TNORVIKDataSet&, uint16_t) { throw std::runtime_error("stop"); };
  EXPECT_EQ(ErrorOf([&] { items->AlterTable({}, true); }), "stop");
  EXPECT_EQ(RecordCount(*database, "Items"), 5);
  {
    // A cursor of its own asks the engine, because the component's definitions already include
    // Price whether or not the alter went through.
    TDataCursor cursor(database->Handle());
    cursor.SetTableName("Items");
    cursor.OpenCursor();
    EXPECT_EQ(cursor.FieldCount(), 2);
    cursor.CloseCursor(false);
  }

  std::vector<uint16_t> progress;
  items->OnAlterProgress = [&](TNORVIKDataSet& sender, uint16_t percent) {
    EXPECT_EQ(&sender, items.get());
    progress.push_back(percent);
  };
  // The stopped attempt already numbered Price 3 and never marked the definitions as out of date.
  // This one finds 1, 2, 3 with no zero left, so the number stays.
  items->AlterTable({}, true);
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(items->FieldDefs().Items(2)->FieldNo(), 3);
  items->Open();
  ASSERT_EQ(items->FieldCount(), 3);
  EXPECT_EQ(items->Fields()[2]->FieldName(), "Price");
  EXPECT_EQ(Codes(*items), (std::vector<int>{1, 2, 3, 4, 5}));
  // Records that existed before the alter hold null in the new field.
  EXPECT_TRUE(items->FieldByName("Price")->IsNull());
}

TEST_F(TableMaintenanceTest, IndexesAreAddedAndDeletedOnTheOpenOrATemporaryCursor) {
  auto items = MakeItems({}, 4);
  std::vector<uint16_t> progress;
  items->OnIndexProgress = [&](TNORVIKDataSet&, uint16_t percent) { progress.push_back(percent); };
  // The table is closed here, so this index is built on a temporary cursor; the deletion further
  // down uses the open one.
  items->AddIndex("ByCode", "Code", TIndexOptions{ixUnique});
  EXPECT_FALSE(progress.empty());
  items->AddIndex("ByTitleDesc", "Title", TIndexOptions{ixDescending});
  std::vector<std::string> names;
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByCode", "ByTitleDesc"}));
  // Only ixDescending was passed; AddIndex filled in the descending fields from "Title".
  EXPECT_EQ(items->IndexDefs().Items(2)->DescFields(), "Title");

  items->SetIndexName("ByCode");
  items->SetExclusive(true);  // index changes need the table to itself
  items->Open();
  // The records were entered as 4, 3, 2, 1, so this order comes from ByCode.
  EXPECT_EQ(Codes(*items), (std::vector<int>{1, 2, 3, 4}));
  // Deleting the index in use on the open table clears IndexName.
  items->DeleteIndex("bycode");
  EXPECT_EQ(items->IndexName(), "");
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByTitleDesc"}));
  items->Close();

  // On a closed table IndexName stays.
  items->SetIndexName("ByTitleDesc");
  items->DeleteAllIndexes();
  EXPECT_EQ(items->IndexName(), "ByTitleDesc");
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{""}));
  try {
    items->DeleteIndex("Nope");
    // Deleting an unknown index must raise and not pass quietly.
    ADD_FAILURE() << "deleted a missing index";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_INVALIDINDEXNAME);
  }
  // Counts after a failed deletion, so the temporary cursor must be released on the error path
  // too.
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(TableMaintenanceTest, AddingAUniqueIndexOverDuplicatesAsksAboutEachLostRecord) {
  auto items = MakeItems({}, 3);
  items->Open();
  items->Append();
  // Gives the codes 3, 2, 1, 2. The table has no unique index yet, so Post accepts the second 2.
  items->FieldByName("Code")->SetAsInteger(2);
  items->Post();
  items->Close();
  std::vector<TDataLossCause> causes;
  items->OnDataLost = [&](TNORVIKDataSet&, TDataLossCause cause, const std::string&,
                          bool& continueOperation, bool&) {
    causes.push_back(cause);
    continueOperation = false;
  };
  // Stopping leaves the index out and every record in place.
  items->AddIndex("ByCode", "Code", TIndexOptions{ixUnique});
  // One cause only, since the handler's false ends the job at the first duplicate. AddIndex then
  // returns normally; it does not raise.
  EXPECT_EQ(causes, (std::vector<TDataLossCause>{dlKeyViolation}));
  EXPECT_EQ(RecordCount(*database, "Items"), 4);
  std::vector<std::string> names;
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{""}));

  // Going on drops the duplicate and builds the index.
  causes.clear();
  items->OnDataLost = [&](TNORVIKDataSet&, TDataLossCause cause, const std::string&,
                          bool& continueOperation, bool&) {
    causes.push_back(cause);
    continueOperation = true;
  };
  items->AddIndex("ByCode", "Code", TIndexOptions{ixUnique});
  EXPECT_EQ(causes, (std::vector<TDataLossCause>{dlKeyViolation}));
  // Four records less the one duplicate: whoever answers true here agrees to lose data.
  EXPECT_EQ(RecordCount(*database, "Items"), 3);
  items->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByCode"}));
}

TEST_F(TableMaintenanceTest, EmptyDeleteRenameCopyAndOptimiseTheWholeTable) {
  auto items = MakeItems({IndexValues("ByTitle", "Title")}, 6);

  std::vector<uint16_t> copyProgress;
  items->OnCopyProgress = [&](TNORVIKDataSet&, uint16_t percent) {
    copyProgress.push_back(percent);
  };
  // Runs on the closed component; the copy must bring the records and the ByTitle index with it.
  items->CopyTable("", "Copied");
  EXPECT_FALSE(copyProgress.empty());
  EXPECT_EQ(RecordCount(*database, "Copied"), 6);
  auto copied = Table("Copied");
  std::vector<std::string> names;
  copied->GetIndexNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"", "ByTitle"}));

  // Optimise: refused while open, stopped by its progress handler, then done.
  items->Open();
  EXPECT_EQ(ErrorOf([&] { items->OptimizeTable(); }),
            "Cannot perform this operation on an open dataset");
  items->Close();
  items->OnOptimizeProgress = [](TNORVIKDataSet&, uint16_t) { throw std::runtime_error("stop"); };
  EXPECT_EQ(ErrorOf([&] { items->OptimizeTable("ByTitle", true); }), "stop");
  // The handler threw partway through, yet the six records must still be there.
  EXPECT_EQ(RecordCount(*database, "Items"), 6);
  int optimised = 0;
  items->OnOptimizeProgress = [&](TNORVIKDataSet&, uint16_t) { ++optimised; };
  items->OptimizeTable("ByTitle", true);
  EXPECT_GT(optimised, 0);
  // Set while the table is closed, so that Open takes it exclusively and EmptyTable can work on
  // the open cursor.
  items->SetExclusive(true);
  items->Open();
  EXPECT_EQ(Codes(*items).size(), 6u);
  // Emptying the open table clears what it shows.
  items->EmptyTable();
  // Passes only if EmptyTable also cleared the buffers, since the dataset was showing six records.
  EXPECT_TRUE(items->IsEmpty());
  items->Close();
  EXPECT_EQ(RecordCount(*database, "Items"), 0);

  copied->EmptyTable();  // closed: on a temporary exclusive cursor
  EXPECT_EQ(RecordCount(*database, "Copied"), 0);
  copied->RenameTable("Moved");
  EXPECT_EQ(copied->TableName(), "Moved");
  EXPECT_TRUE(copied->Exists());
  // Asks through a new component, because the renamed one now follows "Moved".
  EXPECT_FALSE(Table("Copied")->Exists());
  copied->DeleteTable();
  EXPECT_FALSE(copied->Exists());
  EXPECT_EQ(database->DataSetCount(), 0);
}

TEST_F(TableMaintenanceTest, VerifyRepairAndUpgradeReportThroughTheirEvents) {
  auto items = MakeItems({IndexValues("ByTitle", "Title")}, 6);
  std::vector<std::string> steps;
  std::vector<std::string> log;
  const auto onStep = [&](TNORVIKDataSet&, const std::string& step, uint16_t) {
    // Progress arrives many times within a step; repeats in a row are folded, leaving the sequence
    // of steps.
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  };
  const auto onLog = [&](TNORVIKDataSet&, const std::string& line) {
    // The start and completion lines are written for a sound table too and are left out, so an
    // empty log means no problem was reported.
    if (line.find(" started at ") == std::string::npos &&
        line.find(" completed at ") == std::string::npos) {
      log.push_back(line);
    }
  };
  items->OnVerifyProgress = onStep;
  items->OnVerifyLog = onLog;
  items->OnRepairProgress = onStep;
  items->OnRepairLog = onLog;
  items->OnUpgradeLog = onLog;

  EXPECT_TRUE(items->VerifyTable());
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(steps.empty());

  // The data header's count of live records (offset 41) says 99.
  {
    // Opening for both reading and writing keeps the file's contents; writing alone would truncate
    // it. The block closes the file, flushing the bytes before the verify reads them.
    std::fstream file(Path() + "/Items.dat", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(41);
    // The count is stored low byte first, so 99 is 99, 0, 0, 0.
    const char count[4] = {99, 0, 0, 0};
    file.write(count, 4);
  }
  EXPECT_FALSE(items->VerifyTable());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Invalid total record count of 99");
  log.clear();
  EXPECT_FALSE(items->RepairTable());  // something was found, and mended
  // The repair finds the same wrong count as the verify did, which shows that verifying had
  // changed nothing.
  EXPECT_EQ(log, std::vector<std::string>{"Invalid total record count of 99, error fixed"});
  log.clear();
  // The repair's own false result cannot tell mended from still broken; this second verify can.
  EXPECT_TRUE(items->VerifyTable());
  EXPECT_TRUE(items->RepairTable(true));  // the indexes built again; nothing found
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(RecordCount(*database, "Items"), 6);

  items->UpgradeTable();
  EXPECT_EQ(log, std::vector<std::string>{
                     "Items is already at the highest table version of 4.00, upgrade aborted"});

  items->Open();
  EXPECT_EQ(ErrorOf([&] { items->VerifyTable(); }),
            "Cannot perform this operation on an open dataset");
  // The refusal leaves the table open and readable, with its six records.
  EXPECT_EQ(Codes(*items).size(), 6u);
}

}  // namespace
}  // namespace norvik

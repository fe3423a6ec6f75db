// Power losses during forced writes: the model of a disk with a write-back cache watches the
// database and private directories before anything is opened, an operation runs with forced
// flushes (the session's setting or the commit's argument), and every image that a power loss
// during it could leave (every unsynced write lost, any subset kept, sectors torn) is opened in
// a fresh session: the open recovers it, every index walks sound, a verify finds nothing, and
// the records are those before the operation or those after it. A power loss after the
// operation returned finds those after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/power_loss_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/library/os_write_back_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;
using TRecords = std::map<std::string, int32_t>;

// The fixture's record helpers, for the scenarios.
class TItems : public testing::TRecordWriteTest {
 public:
  using TRecordWriteTest::Insert;
  using TRecordWriteTest::Seek;
};

struct TScenario {
  const char* Name;
  bool SessionForced;
  // Runs on the database with Items open in Cursor (shared); may close it.
  std::function<void(TDataDirectory&, TDataCursor*&, const TWriteBackOSSystem&)> Run;
};

class PowerLoss : public testing::TRecordWriteTest,
                  public ::testing::WithParamInterface<TScenario> {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    MakeItems();
    TDataCursor* cursor = OpenItems(true);
    for (int i = 0; i < 30; ++i) Insert(cursor, "n" + std::to_string(i), i % 7);
    cursor->CloseCursor(false);
    delete cursor;
    // The backup the restore takes the table back to: other records than the table's.
    ASSERT_TRUE(FDatabase->Backup(Path() + "items.bk", "", 1, {"Items"}, false, false));
    cursor = OpenItems(true);
    Insert(cursor, "late", 99);
    cursor->CloseCursor(false);
    delete cursor;
    // Nothing of the database stays open: the model sees every file from its open on.
    DataEngine().CloseDataSession(FSession);
    FSession = nullptr;
    FDatabase = nullptr;
    FSavedBufferSize = DataEngine().FTransactionBufferSize;
  }

  void TearDown() override {
    DataEngine().FTransactionBufferSize = FSavedBufferSize;
    if (!FSession) FSession = DataEngine().StartDataSession();
    TRecordWriteTest::TearDown();
  }

  static TRecords ReadRecords(TDataCursor& cursor) {
    TRecords records;
    cursor.SetIndexName("ByName");
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.FRecordSize);
    while (cursor.GetNextRecord(record.data()) == 0) {
      records[GetText(cursor, record.data(), 1)] = GetInteger(cursor, record.data(), 2);
    }
    return records;
  }

  // Opens the image's Items in a fresh session: recovered, sound and verified; its records.
  static TRecords CheckImage(const testing::TPowerLossImage& image) {
    TRecords records;
    TDataSession* session = DataEngine().StartDataSession();
    session->SetPrivateDirectory(image.Directories[1]);
    try {
      TDataDirectory* database =
          session->OpenDataDirectory("Image", image.Directories[0], false, false, false);
      TDataCursor cursor(database);
      cursor.SetTableName("Items");
      cursor.FExclusive = true;
      cursor.OpenCursor();
      records = ReadRecords(cursor);
      ExpectIndexesSound(&cursor, static_cast<int32_t>(records.size()));
      cursor.CloseCursor(false);
      std::vector<std::string> log;
      cursor.SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
        log.push_back(line);
        return true;
      });
      EXPECT_TRUE(cursor.RepairTable(true, false, false, false, false, false))
          << ::testing::PrintToString(log);
    } catch (const ENORVIKEngineError& error) {
      ADD_FAILURE() << "error " << error.ErrorCode() << ": " << error.what();
    }
    DataEngine().CloseDataSession(session);
    return records;
  }

  int32_t FSavedBufferSize = 0;
};

TEST_P(PowerLoss, EveryImageOpensSoundWithTheRecordsBeforeOrAfterAndAfterOnceReturned) {
  const TScenario& scenario = GetParam();
  const std::vector<std::string> watched = {Path(), FPrivateDirectory.string() + "/"};
  TWriteBackOSSystem disk(watched);
  TRecords before;
  TRecords after;
  int64_t start = 0;
  int64_t end = 0;
  {
    TScopedOSSystem use(disk);
    FSession = DataEngine().StartDataSession();
    FSession->SetPrivateDirectory(watched[1]);
    FSession->SetForceBufferFlush(scenario.SessionForced);
    FDatabase = FSession->OpenDataDirectory("Db", Path(), false, false, false);
    TDataCursor* cursor = NewCursor("Items", false);
    cursor->OpenCursor();
    before = ReadRecords(*cursor);
    start = disk.Changes();
    scenario.Run(*FDatabase, cursor, disk);
    end = disk.Changes();
    if (!cursor->FIsOpen) cursor->OpenCursor();
    after = ReadRecords(*cursor);
    cursor->CloseCursor(false);
    delete cursor;
    DataEngine().CloseDataSession(FSession);
    FSession = nullptr;
    FDatabase = nullptr;
  }
  ASSERT_NE(before, after);
  ASSERT_GT(end, start);
  int images = 0;
  testing::SweepPowerLoss(
      disk, watched, start, end, 24, [&](const testing::TPowerLossImage& image) {
        SCOPED_TRACE(image.Describe() + " of " + std::to_string(start) + ".." +
                     std::to_string(end));
        const TRecords found = CheckImage(image);
        if (image.Cut == end) {
          EXPECT_EQ(found, after);
        } else {
          EXPECT_TRUE(found == before || found == after) << found.size() << " records";
        }
        ++images;
      });
  EXPECT_GT(images, 0);
}

void InsertSome(TDataCursor* cursor, int count, const std::string& prefix) {
  for (int i = 0; i < count; ++i) {
    TItems::Insert(cursor, prefix + std::to_string(i), 100 + i);
  }
}

// Inserts and a delete in a transaction; the changes the disk saw before the commit.
int64_t Transaction(TDataDirectory& database, TDataCursor* cursor, int inserts, bool forceCommit,
                    const TWriteBackOSSystem& disk) {
  const int64_t start = disk.Changes();
  database.StartTransaction(false, {});
  InsertSome(cursor, inserts, "t");
  std::vector<uint8_t> record;
  EXPECT_TRUE(TItems::Seek(cursor, "n3", record));
  cursor->DeleteRecord(record.data(), true);
  const int64_t early = disk.Changes() - start;
  database.CommitTransaction(forceCommit, true, false);
  return early;
}

// A transaction big enough to write early: the engine's transaction buffer made small.
void EarlyTransaction(TDataDirectory& database, TDataCursor*& cursor,
                      const TWriteBackOSSystem& disk) {
  DataEngine().FTransactionBufferSize = 4096;
  EXPECT_GT(Transaction(database, cursor, 400, true, disk), 0);
}

TTableStructure WithNotes(TDataCursor* cursor) {
  TTableStructure structure = cursor->CopyStructure(true);
  structure.IndexDefinitions[0] = TIndexDefinition{};
  structure.NewTextIndexStopWords.reset();
  structure.NewTextIndexSpaceChars.reset();
  structure.NewTextIndexIncludeChars.reset();
  TFieldDefinition notes = testing::Field("Notes", TYPE_ZSTRING, 12);
  notes.FieldNum = static_cast<uint16_t>(structure.FieldDefinitions.size() + 1);
  structure.FieldDefinitions.push_back(notes);
  return structure;
}

const TScenario kScenarios[] = {
    {"InsertSessionForced", true,
     [](TDataDirectory&, TDataCursor*& cursor, const TWriteBackOSSystem&) {
       InsertSome(cursor, 1, "single");
     }},
    {"UpdateSessionForced", true,
     [](TDataDirectory&, TDataCursor*& cursor, const TWriteBackOSSystem&) {
       std::vector<uint8_t> record;
       ASSERT_TRUE(TItems::Seek(cursor, "n5", record));
       cursor->GetCurrentRecord(record.data(), true);
       testing::PutInteger(*cursor, record, 2, 555);
       cursor->ModifyRecord(record.data(), true, true);
     }},
    {"TransactionCommitForced", false,
     [](TDataDirectory& d, TDataCursor*& cursor, const TWriteBackOSSystem& disk) {
       Transaction(d, cursor, 20, true, disk);
     }},
    {"TransactionSessionForced", true,
     [](TDataDirectory& d, TDataCursor*& cursor, const TWriteBackOSSystem& disk) {
       Transaction(d, cursor, 20, false, disk);
     }},
    {"EarlyWritesCommitForced", false, EarlyTransaction},
    {"EarlyWritesSessionForced", true, EarlyTransaction},
    {"Optimize", true,
     [](TDataDirectory&, TDataCursor*& cursor, const TWriteBackOSSystem&) {
       // Deleted records make the rewrite differ from the table.
       std::vector<uint8_t> record;
       ASSERT_TRUE(TItems::Seek(cursor, "n1", record));
       cursor->DeleteRecord(record.data(), true);
       cursor->CloseCursor(false);
       cursor->FExclusive = true;
       cursor->OptimizeTable("ByCount", true, false);
       cursor->FExclusive = false;
     }},
    {"AlterByRebuild", true,
     [](TDataDirectory&, TDataCursor*& cursor, const TWriteBackOSSystem&) {
       std::vector<uint8_t> record;
       ASSERT_TRUE(TItems::Seek(cursor, "n2", record));
       cursor->DeleteRecord(record.data(), true);
       TTableStructure structure = WithNotes(cursor);
       cursor->CloseCursor(false);
       cursor->FExclusive = true;
       cursor->AlterTable(structure, true, false, false);
       cursor->FExclusive = false;
     }},
    {"Restore", true,
     [](TDataDirectory& d, TDataCursor*& cursor, const TWriteBackOSSystem&) {
       // The table changed after its backup; the restore brings the backup's records back.
       cursor->CloseCursor(false);
       ASSERT_TRUE(d.Restore(d.GetDirectoryPath() + "items.bk", {"Items"}, false, false));
     }},
};

INSTANTIATE_TEST_SUITE_P(ForcedWrites, PowerLoss, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<TScenario>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace norvik

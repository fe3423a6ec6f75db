// Power losses during a large transaction: a table of many records with two indexes and a BLOB
// field, and one transaction of inserts, BLOB updates and deletes large enough to write much of
// it before the commit (its buffer full), committed with forced flushes (the session's setting
// or the commit's argument). The model of the disk keeps the files' contents and the written
// bytes on disk (a spill directory), and every image a power loss during the transaction could
// leave opens sound, with the records (and BLOBs) before the transaction or after it.
//
// In CI the table is a few hundred records and the transaction buffer small; with
// NORVIK_POWER_LOSS_LARGE set (ctest -L long) the table is some 12 MB, the buffer the engine's
// own, and the sweep looks at many more cuts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/power_loss_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/library/os_write_back_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_journal.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;

constexpr uint16_t NAME = 1;
constexpr uint16_t COUNT = 2;
constexpr uint16_t NOTES = 3;

// A record as compared: its count and its notes.
using TRecords = std::map<std::string, std::pair<int32_t, std::string>>;

struct TProfile {
  int32_t Records;    // in the table before the transaction
  int32_t Inserts;    // by the transaction; it also updates and deletes a tenth each
  int32_t NotesSize;  // the largest notes
  int32_t TransactionBuffer;
  size_t Cuts;  // looked at by the sweep among the early writes, and as many in the commit
  bool Long;
};

TProfile Profile() {
  const char* large = std::getenv("NORVIK_POWER_LOSS_LARGE");
  if (large && *large) return {2000, 1500, 8000, DEFAULT_TRANSACTION_BUFFER_SIZE, 45, true};
  return {150, 120, 1500, 32 * 1024, 4, false};
}

std::string Notes(const std::string& name, int32_t salt, int32_t largest) {
  const int32_t size = 200 + (salt * 7919) % (largest - 200);
  std::string notes;
  while (static_cast<int32_t>(notes.size()) < size)
    notes += name + ":" + std::to_string(salt) + ";";
  notes.resize(static_cast<size_t>(size));
  return notes;
}

// The appends of a journal's last flush as written, each after the first checked to begin with
// its start entry (the data header's first signature byte).
uint32_t JournalAppends(const std::vector<uint8_t>& journal) {
  uint32_t appends = 0;
  const uint32_t id = journal.size() > 12 ? GetUInt32(journal.data() + 8) : 0;
  for (size_t at = JOURNAL_HEADER_SIZE; at + JOURNAL_ENTRY_HEADER_SIZE <= journal.size();) {
    const uint8_t* entry = journal.data() + at;
    if (GetUInt32(entry) != id || entry[4] == JOURNAL_END_ENTRY) break;
    const uint32_t append = entry[5] | uint32_t{entry[6]} << 8 | uint32_t{entry[7]} << 16;
    if (append != appends) {
      EXPECT_EQ(append, appends + 1);
      if (appends > 0) {
        EXPECT_EQ(entry[4], 0) << "append " << append;
        EXPECT_EQ(GetUInt64(entry + 8), uint64_t{JOURNAL_START_OFFSET}) << "append " << append;
        EXPECT_EQ(GetUInt32(entry + 16), 1u) << "append " << append;
      }
      appends = append;
    }
    at += JOURNAL_ENTRY_HEADER_SIZE + GetUInt32(entry + 16);
  }
  return appends;
}

class LargeTablePowerLoss : public testing::TRecordWriteTest,
                            public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    FSpill = FDirectory.string() + "-spill";
    std::filesystem::remove_all(FSpill);
    std::filesystem::create_directories(FSpill);
    FSavedBufferSize = DataEngine().FTransactionBufferSize;
    TTableStructure structure = testing::Structure(
        {testing::Field("Name", TYPE_ZSTRING, 20), testing::Field("Count", TYPE_INT32),
         testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)},
        1024);
    testing::AddIndex(structure, "ByName", {NAME}, true);
    testing::AddIndex(structure, "ByCount", {COUNT});
    Create("Items", structure);
    TDataCursor* cursor = OpenItems(true);
    for (int32_t i = 0; i < FProfile.Records; ++i) {
      const std::string name = "n" + std::to_string(i);
      Put(cursor, nullptr, name, i % 13, Notes(name, i, FProfile.NotesSize));
    }
    cursor->CloseCursor(false);
    delete cursor;
    // Nothing of the database stays open: the model sees every file from its open on.
    DataEngine().CloseDataSession(FSession);
    FSession = nullptr;
    FDatabase = nullptr;
  }

  void TearDown() override {
    DataEngine().FTransactionBufferSize = FSavedBufferSize;
    if (!FSession) FSession = DataEngine().StartDataSession();
    TRecordWriteTest::TearDown();
    std::filesystem::remove_all(FSpill);
  }

  // Inserts a record, or (Record given: the current record, read) changes it.
  static void Put(TDataCursor* cursor, std::vector<uint8_t>* current, const std::string& name,
                  int32_t count, const std::string& notes) {
    std::vector<uint8_t> record = current ? *current : Row(cursor, name, count);
    if (current) {
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    }
    testing::PutInteger(*cursor, record, COUNT, count);
    int32_t size = 0;
    cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADWRITE, false, false, size);
    cursor->TruncateBlob(NOTES, record.data(), 0, false);
    cursor->PutBlob(NOTES, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()),
                    false);
    if (current) {
      cursor->ModifyRecord(record.data(), true, true);
    } else {
      cursor->AppendRecord(record.data(), true);
    }
    cursor->FreeBlob(NOTES, record.data(), false, false);
  }

  static TRecords ReadRecords(TDataCursor& cursor) {
    TRecords records;
    cursor.SetIndexName("ByName");
    cursor.SetToBegin();
    std::vector<uint8_t> record(cursor.FRecordSize);
    while (cursor.GetNextRecord(record.data()) == 0) {
      int32_t size = 0;
      cursor.OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, false, size);
      std::string notes(static_cast<size_t>(size), '\0');
      int32_t actual = 0;
      cursor.GetBlob(NOTES, record.data(), 0, notes.data(), size, actual, false);
      cursor.FreeBlob(NOTES, record.data(), false, false);
      notes.resize(static_cast<size_t>(actual));
      records[GetText(cursor, record.data(), NAME)] = {GetInteger(cursor, record.data(), COUNT),
                                                       std::move(notes)};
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

  const TProfile FProfile = Profile();
  std::string FSpill;
  int32_t FSavedBufferSize = 0;
};

// Param: the session forces flushes (else only the commit does).
TEST_P(LargeTablePowerLoss, EveryImageOfATransactionThatWroteEarlyOpensSoundBeforeOrAfter) {
  const bool sessionForced = GetParam();
  const std::vector<std::string> watched = {Path(), FPrivateDirectory.string() + "/"};
  TWriteBackOSSystem disk(watched, FSpill);
  TRecords before;
  TRecords after;
  int64_t start = 0;
  int64_t early = 0;
  int64_t end = 0;
  {
    TScopedOSSystem use(disk);
    DataEngine().FTransactionBufferSize = FProfile.TransactionBuffer;
    FSession = DataEngine().StartDataSession();
    FSession->SetPrivateDirectory(watched[1]);
    FSession->SetForceBufferFlush(sessionForced);
    FDatabase = FSession->OpenDataDirectory("Db", Path(), false, false, false);
    TDataCursor* cursor = NewCursor("Items", false);
    cursor->OpenCursor();
    before = ReadRecords(*cursor);
    start = disk.Changes();
    FDatabase->StartTransaction(false, {});
    for (int32_t i = 0; i < FProfile.Inserts; ++i) {
      const std::string name = "t" + std::to_string(i);
      Put(cursor, nullptr, name, i % 11, Notes(name, i + 7, FProfile.NotesSize));
    }
    std::vector<uint8_t> record;
    for (int32_t i = 0; i < FProfile.Records; i += 10) {
      ASSERT_TRUE(Seek(cursor, "n" + std::to_string(i), record));
      Put(cursor, &record, "", 100 + i, Notes("u", i, FProfile.NotesSize));
      ASSERT_TRUE(Seek(cursor, "n" + std::to_string(i + 5), record));
      cursor->DeleteRecord(record.data(), true);
    }
    early = disk.Changes() - start;
    FDatabase->CommitTransaction(!sessionForced, true, false);
    end = disk.Changes();
    after = ReadRecords(*cursor);
    cursor->CloseCursor(false);
    delete cursor;
    DataEngine().CloseDataSession(FSession);
    FSession = nullptr;
    FDatabase = nullptr;
  }
  ASSERT_NE(before, after);
  // The transaction wrote before its commit, its journal in appends, each after the first
  // begun by its start entry.
  ASSERT_GT(early, 0);
  // (A journal past 1 MB is cut back after its commit.)
  const std::vector<uint8_t> journal = FileBytes("Items.dat.jrn");
  if (!journal.empty() || !FProfile.Long) {
    EXPECT_GE(JournalAppends(journal), 3u);
  }
  int images = 0;
  const auto check = [&](const testing::TPowerLossImage& image) {
    SCOPED_TRACE(image.Describe() + " of " + std::to_string(start) + ".." + std::to_string(end) +
                 " (the early writes end at " + std::to_string(start + early) + ")");
    const TRecords found = CheckImage(image);
    if (image.Cut == end) {
      EXPECT_TRUE(found == after) << found.size() << " records";
    } else {
      EXPECT_TRUE(found == before || found == after) << found.size() << " records";
    }
    ++images;
  };
  // The early writes and the commit, each with its own share of the cuts.
  testing::SweepPowerLoss(disk, watched, start, start + early, FProfile.Cuts, check);
  testing::SweepPowerLoss(disk, watched, start + early + 1, end, FProfile.Cuts, check);
  EXPECT_GT(images, 0);
}

INSTANTIATE_TEST_SUITE_P(ForcedWrites, LargeTablePowerLoss, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SessionForced" : "CommitForced");
                         });

}  // namespace
}  // namespace norvik

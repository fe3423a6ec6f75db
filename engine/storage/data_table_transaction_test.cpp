// Transactions of the table object: nothing reaches the files before the commit, a rollback
// leaves every file byte for byte as it was (also when the transaction outgrows the caches),
// a commit writes it all, and a commit that fails can be tried again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>

#include "engine/library/os_fault_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::AddPage;
using testing::FileBytes;
using testing::RaisedCode;
using testing::ReadRecord;
using testing::TTestDatabase;
using testing::TTestSession;
using testing::WriteBlock;
using testing::WriteRecord;
using TFiles = std::vector<std::vector<uint8_t>>;

// Caches of a few blocks each, restored after the test.
class TSmallCaches {
 public:
  TSmallCaches() {
    TDataEngine& e = DataEngine();
    FSaved = {e.FMaxDataBufferCount, e.FMaxIndexBufferCount, e.FMaxBlobBufferCount,
              e.FTransactionBufferSize};
    e.FMaxDataBufferCount = 4;
    e.FMaxIndexBufferCount = 2;
    e.FMaxBlobBufferCount = 2;
    // Transactions write early as soon as their caches are full.
    e.FTransactionBufferSize = 0;
  }
  ~TSmallCaches() {
    TDataEngine& e = DataEngine();
    e.FMaxDataBufferCount = FSaved[0];
    e.FMaxIndexBufferCount = FSaved[1];
    e.FMaxBlobBufferCount = FSaved[2];
    e.FTransactionBufferSize = FSaved[3];
  }

 private:
  std::vector<int32_t> FSaved;
};

class TableTransactions : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    FDatabase = std::make_unique<TTestDatabase>(Path(), FSession);
    auto table = FDatabase->Create("T", testing::IntegerTable(2, true));
    for (int32_t n = 1; n <= 10; ++n) WriteRecord(*table, n, n);
    AddPage(*table);
    WriteBlock(*table, 1, 0x11);
    table->CloseTable(true, false);
  }
  void TearDown() override {
    FDatabase.reset();
    TTestDirectory::TearDown();
  }

  TFiles Files() {
    return {FileBytes(Name("T.dat")), FileBytes(Name("T.idx")), FileBytes(Name("T.blb"))};
  }
  // Puts the three files back as Files returned them.
  void Restore(const TFiles& files) {
    const char* names[] = {"T.dat", "T.idx", "T.blb"};
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream(Name(names[i]), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()));
    }
  }
  // A commit that fails at a write, then is rolled back (the files as Before) or tried again
  // (another session reads Records records, the last holding Last).
  void FailCommitThen(TDataTable& table, int64_t successes, int64_t failures, bool retry,
                      const TFiles& before, int32_t records, int32_t last) {
    {
      TFaultOSSystem faults;
      faults.FailAfter(TOSCall::Write, successes, ENOSPC, failures);
      TScopedOSSystem use(faults);
      EXPECT_EQ(RaisedCode([&] { table.CommitTransaction(false, true); }), NORVIK_WRITEERR);
    }
    ASSERT_TRUE(table.GetInTransaction());
    if (!retry) {
      table.RollbackTransaction();
      table.CloseTable(true, false);
      EXPECT_EQ(Files(), before);
      return;
    }
    table.CommitTransaction(false, true);
    table.CloseTable(true, false);
    TTestSession otherSession;
    TTestDatabase other(Path(), otherSession);
    auto reader = other.Open("T");
    EXPECT_EQ(reader->GetRecordCount(), records);
    EXPECT_EQ(ReadRecord(*reader, 1), 1001);
    EXPECT_EQ(ReadRecord(*reader, records), last);
    EXPECT_NO_THROW(reader->CheckHeaders());
    reader->CloseTable(true, false);
  }

  // A transaction's worth of changes: every record rewritten, Added records, pages and
  // blocks added, as writes do them (each write flushed, which inside a transaction only
  // moves the stamps).
  static void Change(TDataTable& table, int added) {
    for (int32_t n = 1; n <= 10; ++n) {
      WriteRecord(table, n, 1000 + n);
      table.FlushBuffers({.ForceDataHeader = true});
    }
    for (int i = 0; i < added; ++i) {
      WriteRecord(table, table.GetPhysicalRecordsUsed() + 1, 5000 + i);
      if (i % 10 == 0) AddPage(table);
      if (i % 10 == 0) WriteBlock(table, table.GetBlocksUsed() + 1, 0x22);
      table.FlushBuffers(
          {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    }
    WriteBlock(table, 1, 0x33);
  }

  TTestSession FSession;
  std::unique_ptr<TTestDatabase> FDatabase;
  testing::TShortEngineLockWaits FShortWaits;
};

TEST_F(TableTransactions, RollbackLeavesEveryFileAsItWas) {
  const struct {
    const char* What;
    bool Exclusive;
    bool Restricted;
    int Added;
  } kCases[] = {
      {"shared, full transaction", false, false, 5},
      {"shared, restricted transaction", false, true, 5},
      {"exclusive", true, false, 5},
      {"shared, far larger than the caches", false, true, 200},
      {"exclusive, far larger than the caches", true, false, 200},
  };
  TSmallCaches small;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    FDatabase->FRestrictedTransaction = c.Restricted;
    auto table = FDatabase->Open("T", c.Exclusive);
    EXPECT_EQ(ReadRecord(*table, 3), 3);
    table->ReadUnlockTable();
    const TFiles before = Files();
    const TDataHeader header = table->GetDataHeader();
    // A full transaction holds the database transaction lock, as the directory takes it.
    TDataDirectoryLocks& locks = *FDatabase->GetLocks();
    const bool full = !c.Exclusive && !c.Restricted;
    if (full) locks.TransLockDataDirectory();
    TFaultOSSystem faults;
    {
      TScopedOSSystem use(faults);
      table->StartTransaction();
      Change(*table, c.Added);
      // The caches keep to their settings: what does not fit is written early, through the
      // table's journal.
      EXPECT_EQ(table->GetDataFile().GetCapacity(), 4);
      EXPECT_EQ(table->GetIndexFile().GetCapacity(), 2);
      EXPECT_EQ(table->GetBlobFile().GetCapacity(), 2);
      EXPECT_GT(faults.Count(TOSCall::Write), 0);
      table->RollbackTransaction();
    }
    if (full) locks.TransUnlockDataDirectory();
    // The rollback took the early writes back.
    EXPECT_EQ(Files(), before);
    // The table itself is back too: its headers are the files' and its reads the old values.
    EXPECT_EQ(table->GetRecordCount(), 10);
    EXPECT_EQ(table->GetPhysicalRecordsUsed(), 10);
    EXPECT_EQ(table->GetDataLastUpdateStamp(), header.UpdateStamp);
    EXPECT_EQ(table->GetBlocksUsed(), 1);
    EXPECT_EQ(ReadRecord(*table, 3), 3);
    EXPECT_LE(table->GetDataFile().GetCapacity(), 64);
    table->CloseTable(true, false);
  }
}

TEST_F(TableTransactions, CommitWritesEverythingAndMovesTheDataStamp) {
  TSmallCaches small;
  FDatabase->FRestrictedTransaction = true;
  auto table = FDatabase->Open("T");
  const int32_t stamp = table->GetDataLastUpdateStamp();
  table->StartTransaction();
  Change(*table, 100);
  // Inside the transaction the stamps only move in memory.
  EXPECT_GT(table->GetDataLastUpdateStamp(), stamp);
  table->CommitTransaction(false, true);
  EXPECT_FALSE(table->GetInTransaction());

  TTestSession otherSession;
  TTestDatabase other(Path(), otherSession);
  auto reader = other.Open("T");
  EXPECT_EQ(reader->GetDataLastUpdateStamp(), table->GetDataLastUpdateStamp());
  EXPECT_EQ(reader->GetRecordCount(), 110);
  EXPECT_EQ(ReadRecord(*reader, 7), 1007);
  EXPECT_EQ(ReadRecord(*reader, 110), 5099);
  EXPECT_EQ(reader->GetPagesUsed(), 11);
  EXPECT_EQ(reader->GetBlocksUsed(), 11);
  EXPECT_NO_THROW(reader->CheckHeaders());
}

TEST_F(TableTransactions, AFailedCommitStaysInTheTransactionAndCanBeRetried) {
  FDatabase->FRestrictedTransaction = true;
  auto table = FDatabase->Open("T");
  table->StartTransaction();
  Change(*table, 30);
  {
    TFaultOSSystem faults;
    faults.FailAfter(TOSCall::Write, 2, ENOSPC);
    TScopedOSSystem use(faults);
    EXPECT_EQ(RaisedCode([&] { table->CommitTransaction(false, true); }), NORVIK_WRITEERR);
  }
  EXPECT_TRUE(table->GetInTransaction());
  // The write lock of the failed commit is gone: another session can read.
  TTestSession otherSession;
  TTestDatabase other(Path(), otherSession);
  auto reader = other.Open("T");
  reader->CloseTable(true, false);

  table->CommitTransaction(false, true);
  EXPECT_FALSE(table->GetInTransaction());
  reader->OpenTable(false, true);
  EXPECT_EQ(reader->GetRecordCount(), 40);
  EXPECT_EQ(ReadRecord(*reader, 40), 5029);
  EXPECT_EQ(ReadRecord(*reader, 1), 1001);
}

// A commit whose write fails, at whichever write of it, leaves nothing half-made: the commit
// can be tried again, or rolled back to the files as they were.
TEST_F(TableTransactions, ACommitFailingAtAnyOfItsWritesCanBeRetriedOrRolledBack) {
  FDatabase->FRestrictedTransaction = true;
  const TFiles before = Files();
  int64_t commitWrites = 0;
  {
    auto table = FDatabase->Open("T");
    table->StartTransaction();
    Change(*table, 30);
    TFaultOSSystem counter;
    TScopedOSSystem use(counter);
    table->CommitTransaction(false, true);
    commitWrites = counter.Count(TOSCall::Write);
    table->CloseTable(true, false);
  }
  ASSERT_GT(commitWrites, 3);
  for (int64_t failing = 0; failing < commitWrites; ++failing) {
    for (const bool retry : {true, false}) {
      SCOPED_TRACE("write " + std::to_string(failing + 1) + (retry ? ", retried" : ", rolled back"));
      Restore(before);
      auto table = FDatabase->Open("T");
      table->StartTransaction();
      Change(*table, 30);
      FailCommitThen(*table, failing, 1, retry, before, 40, 5029);
    }
  }
}

TEST_F(TableTransactions, EarlyWritesOfATransactionAreNeverSeenAndDieWithTheirWriter) {
  TSmallCaches small;
  const TFiles before = Files();
  FDatabase.reset();
  FSession.FLockRetries = 2;
  FSession.FLockWait = 1;
  // A writer that wrote early, then dies without committing.
  testing::TPeerProcess writer([&](testing::TPeerProcess& parent) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    table->StartTransaction();
    Change(*table, 200);
    parent.Send(table->GetDataFile().GetCapacity());
    parent.Receive();
    ::_exit(0);
  });
  ASSERT_EQ(writer.Receive(), 4);
  EXPECT_NE(Files(), before);
  {
    // While it lives, nobody reads its uncommitted blocks: an open waits and gives up.
    TTestDatabase database(Path(), FSession);
    EXPECT_EQ(RaisedCode([&] { database.Open("T"); }), NORVIK_LOCKED);
  }
  writer.Send(0);
  ASSERT_EQ(writer.Wait(), 0);
  // Once it is gone, the next open takes everything back.
  TTestDatabase database(Path(), FSession);
  auto table = database.Open("T");
  EXPECT_EQ(table->GetRecordCount(), 10);
  EXPECT_EQ(ReadRecord(*table, 3), 3);
  table->CloseTable(true, false);
  EXPECT_EQ(Files(), before);
}

TEST_F(TableTransactions, AFailedCommitAfterEarlyWritesCanBeRetriedOrRolledBack) {
  TSmallCaches small;
  const TFiles before = Files();
  FDatabase->FRestrictedTransaction = true;
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retried" : "rolled back");
    auto table = FDatabase->Open("T");
    table->StartTransaction();
    Change(*table, 100);
    FailCommitThen(*table, 3, INT64_MAX, retry, before, 110, 5099);
    // Back to the table as it was for the other case.
    if (retry) Restore(before);
  }
}

TEST_F(TableTransactions, AnExclusiveTableWritesWhatIsPendingBeforeItsTransaction) {
  auto table = FDatabase->Open("T", true);
  WriteRecord(*table, 1, 77);
  table->StartTransaction();
  WriteRecord(*table, 1, 88);
  table->RollbackTransaction();
  EXPECT_EQ(ReadRecord(*table, 1), 77);
  table->CloseTable(true, false);
  auto again = FDatabase->Open("T");
  EXPECT_EQ(ReadRecord(*again, 1), 77);
}

TEST_F(TableTransactions, ReadOnlyTablesHaveNoTransactions) {
  auto table = std::make_unique<TDataTable>(FDatabase.get());
  table->FTableName = "T";
  table->FReadOnly = true;
  table->OpenTable(false, true);
  table->StartTransaction();
  EXPECT_FALSE(table->GetInTransaction());
  const TFiles before = Files();
  table->FlushBuffers({.ForceDataHeader = true,
                       .ForceIndexHeader = true,
                       .ForceBlobHeader = true,
                       .ForceOSFlush = true});
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace norvik

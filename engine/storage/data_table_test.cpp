// The table object within one process: open, create, close, rename and delete, the index file
// made anew only when it is missing, passwords, lock bookkeeping, the data stamp and the held
// buffers that change detection drops.
#include "engine/storage/data_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>

#include "engine/library/os_fault_system.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/index_header.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::FileBytes;
using testing::IntegerTable;
using testing::RaisedCode;
using testing::ReadRecord;
using testing::TTestDatabase;
using testing::TTestSession;
using testing::WriteRecord;

// A second session of this process on the test directory that waits for no lock: kept out of
// what the first one holds, as another process would be.
struct TImpatientSession : TTestSession {
  TImpatientSession() {
    FLockRetries = 0;
    FLockWait = 1;
  }
};
struct TOtherDatabase {
  explicit TOtherDatabase(const std::string& path) : Database(path, Session) {}
  TImpatientSession Session;
  TTestDatabase Database;
};

// Whether Table can lock Record now; it gives the lock back at once.
template <typename T>
bool LocksAndGivesBack(T& table, int32_t record) {
  if (RaisedCode([&] { table->LockRecord(record); }) != 0) return false;
  table->UnlockRecord(record);
  table->ReadUnlockTable();
  return true;
}

class DataTableTest : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    FDatabase = std::make_unique<TTestDatabase>(Path(), FSession);
  }
  void TearDown() override {
    FDatabase.reset();
    TTestDirectory::TearDown();
  }

  // A lock-file lock that a test forgets to release fails fast instead of waiting long.
  testing::TShortEngineLockWaits FShortWaits;

  // Table T made and closed, with Records records.
  void MakeTable(int records = 0, bool withBlob = false, const std::string& name = "T") {
    auto table = FDatabase->Create(name, IntegerTable(2, withBlob));
    for (int32_t n = 1; n <= records; ++n) WriteRecord(*table, n, n * 10);
    table->CloseTable(true, false);
  }

  TTestSession FSession;
  std::unique_ptr<TTestDatabase> FDatabase;
};

TEST_F(DataTableTest, CreateStoresTheHeaderAndOpenReadsIt) {
  TNewTable definition = IntegerTable(3, true);
  definition.LastAutoIncID = -1;
  definition.UserMajorVersion = 2;
  definition.UserMinorVersion = 7;
  {
    auto table = FDatabase->Create("T", definition);
    EXPECT_TRUE(table->GetIsOpen());
    EXPECT_EQ(table->GetUseCount(), 1);
    WriteRecord(*table, 1, 42);
    table->CloseTable(true, false);
    EXPECT_FALSE(table->GetIsOpen());
  }
  for (const char* file : {"T.dat", "T.idx", "T.blb"}) {
    EXPECT_TRUE(std::filesystem::exists(Name(file))) << file;
  }
  auto table = FDatabase->Open("T");
  EXPECT_EQ(table->GetLastAutoIncID(), 0);  // -1 is stored as 0
  EXPECT_EQ(table->GetUserMajorVersion(), 2);
  EXPECT_EQ(table->GetUserMinorVersion(), 7);
  EXPECT_EQ(table->GetVersionNum(), 6);
  EXPECT_EQ(table->GetFieldCount(), 4);
  EXPECT_EQ(table->GetBlobFieldCount(), 1);
  EXPECT_EQ(table->GetRecordCount(), 1);
  EXPECT_EQ(ReadRecord(*table, 1), 42);
  EXPECT_TRUE(table->GetAutoPrimaryIndex());
  EXPECT_NE(table->GetTableID(), 0);
  EXPECT_FALSE(table->GetMissingIndex());
}

TEST_F(DataTableTest, OpensCountUsersAndTheLastCloseClosesTheFiles) {
  MakeTable();
  auto table = FDatabase->Open("T");
  table->OpenTable(false, true);
  EXPECT_EQ(table->GetUseCount(), 2);
  table->OpenTable(true, true);  // a system open counts nothing
  EXPECT_EQ(table->GetUseCount(), 2);
  table->CloseTable(true, false);
  EXPECT_TRUE(table->GetDataFile().GetIsOpen());
  table->CloseTable(true, false);
  EXPECT_FALSE(table->GetIsOpen());
  EXPECT_FALSE(table->GetDataFile().GetIsOpen());

  // A directory that keeps its tables open keeps the files until a system close.
  FDatabase->FKeepTablesOpen = true;
  table->OpenTable(false, true);
  table->CloseTable(true, false);
  EXPECT_EQ(table->GetUseCount(), 0);
  EXPECT_TRUE(table->GetIsOpen());
  EXPECT_TRUE(table->GetIndexFile().GetIsOpen());
  table->CloseTable(true, true);
  EXPECT_FALSE(table->GetIndexFile().GetIsOpen());
}

TEST_F(DataTableTest, AMissingIndexFileIsMadeAnewAndChecksSkipIt) {
  TNewTable definition = IntegerTable(2);
  definition.IndexDefinitions.push_back(testing::IntegerIndex("ByF2", 2));
  FDatabase->Create("T", definition)->CloseTable(true, false);
  std::filesystem::remove(Name("T.idx"));

  auto table = FDatabase->Open("T");
  EXPECT_TRUE(table->GetMissingIndex());
  EXPECT_EQ(table->GetIndexCount(), 0);
  EXPECT_EQ(table->GetIndexHeader().VersionNum, 6);
  EXPECT_EQ(std::filesystem::file_size(Name("T.idx")), 25088u);
  table->CloseTable(true, false);
  EXPECT_FALSE(table->GetMissingIndex());
}

TEST_F(DataTableTest, AnIndexFileThatCantBeReadIsNeverReplaced) {
  TNewTable definition = IntegerTable(2);
  TIndexDefinition byF2 = testing::IntegerIndex("ByF2", 2);
  byF2.KeyUnique = true;
  definition.IndexDefinitions.push_back(byF2);
  FDatabase->Create("T", definition)->CloseTable(true, false);
  const auto original = FileBytes(Name("T.idx"));

  const struct {
    const char* What;
    size_t Size;
    TErrorCode Code;
  } kCases[] = {
      {"empty", 0, NORVIK_READERR},
      {"header only", 512, NORVIK_READERR},
      {"cut in the definitions", 3000, NORVIK_READERR},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    std::filesystem::resize_file(Name("T.idx"), c.Size);
    const auto damaged = FileBytes(Name("T.idx"));
    EXPECT_EQ(RaisedCode([&] { FDatabase->Open("T"); }), c.Code);
    // Not for repair either: its definitions would be lost.
    EXPECT_EQ(RaisedCode([&] { FDatabase->Open("T", true, false); }), c.Code);
    EXPECT_EQ(FileBytes(Name("T.idx")), damaged);
    std::ofstream(Name("T.idx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
  }
  auto table = FDatabase->Open("T");
  EXPECT_EQ(table->GetIndexCount(), 1);
  EXPECT_TRUE(table->GetIndexDefinition(1).KeyUnique);
}

TEST_F(DataTableTest, AFailedOpenClosesEverything) {
  MakeTable(1);
  // A data file whose record count no longer matches its size fails the header check.
  std::filesystem::resize_file(Name("T.dat"), std::filesystem::file_size(Name("T.dat")) + 3);
  auto table = std::make_unique<TDataTable>(FDatabase.get());
  table->FTableName = "T";
  FDatabase->FKeepTablesOpen = true;
  EXPECT_EQ(RaisedCode([&] { table->OpenTable(false, true); }), NORVIK_HEADERCORRUPT);
  EXPECT_FALSE(table->GetIsOpen());
  EXPECT_EQ(table->GetUseCount(), 0);
  EXPECT_FALSE(table->GetDataFile().GetIsOpen());
  EXPECT_FALSE(table->GetIndexFile().GetIsOpen());
  // Without the checks it opens.
  table->OpenTable(false, false);
  EXPECT_TRUE(table->GetIsOpen());
}

TEST_F(DataTableTest, EncryptedTablesNeedTheirPassword) {
  TNewTable definition = IntegerTable(2, true);
  definition.Encrypted = true;
  definition.Password = "Secret";
  {
    auto table = FDatabase->Create("T", definition);
    EXPECT_EQ(table->GetPassword(), "Secret");
    WriteRecord(*table, 1, 1234);
    table->CloseTable(true, false);
  }
  // The stored digest is the password's digest encrypted under its own key.
  TDataPassword secret(nullptr);
  secret.Initialize("Secret");
  EXPECT_TRUE(secret.CompareDigest(FDatabase->Open("T")->GetDataHeader().Digest));

  // Another session of the process without passwords and without a handler.
  TTestSession other;
  TTestDatabase otherDatabase(Path(), other);
  EXPECT_EQ(RaisedCode([&] { otherDatabase.Open("T"); }), NORVIK_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(other.FPasswordRequests, 1);

  // A handler that gives a wrong password, then the right one, then nothing.
  std::vector<std::string> answers{"secret", "Secret"};
  other.FPasswordHandler = [&](TTestSession& session) {
    if (answers.empty()) return false;
    session.AddPassword(answers.front());
    answers.erase(answers.begin());
    return true;
  };
  auto table = otherDatabase.Open("T");
  EXPECT_EQ(other.FPasswordRequests, 3);
  EXPECT_EQ(table->GetPassword(), "Secret");
  EXPECT_EQ(ReadRecord(*table, 1), 1234);
  // Nothing of the record is stored in the clear.
  const auto bytes = FileBytes(Name("T.dat"));
  const uint8_t clear[] = {1, 0xD2, 0x04, 0, 0};
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin(clear), std::end(clear)),
            bytes.end());
}

TEST_F(DataTableTest, AFailedCreateRemovesOnlyWhatItMade) {
  // A second table's files exist; creating "T" with a bad index must not touch them, and
  // must leave nothing of T behind.
  MakeTable(1, false, "Other");
  TNewTable definition = IntegerTable(2);
  TIndexDefinition bad;
  bad.IndexName = "1Bad";  // an index name must start with a letter
  bad.KeyFieldCount = 1;
  bad.KeyFields[0] = 1;
  definition.IndexDefinitions.push_back(bad);
  auto table = std::make_unique<TDataTable>(FDatabase.get());
  table->FTableName = "T";
  table->FExclusive = true;
  EXPECT_EQ(RaisedCode([&] { table->CreateTable(definition, true, false); }),
            NORVIK_INVALIDINDEXNAME);
  EXPECT_FALSE(table->GetIsOpen());
  EXPECT_EQ(table->GetUseCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(Name("T.dat")));
  EXPECT_FALSE(std::filesystem::exists(Name("T.idx")));
  EXPECT_TRUE(std::filesystem::exists(Name("Other.dat")));

  // A data file held elsewhere can't be made, and the other files of that name stay.
  auto other = FDatabase->Open("Other");
  auto clash = std::make_unique<TDataTable>(FDatabase.get());
  clash->FTableName = "Other";
  clash->FExclusive = true;
  EXPECT_EQ(RaisedCode([&] { clash->CreateTable(IntegerTable(1), true, false); }), NORVIK_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(Name("Other.idx")));
  EXPECT_EQ(ReadRecord(*other, 1), 10);
}

TEST_F(DataTableTest, RenameAndDelete) {
  MakeTable(2, true);
  auto table = std::make_unique<TDataTable>(FDatabase.get());
  table->FTableName = "T";
  table->RenameTable(FDatabase.get(), "dir/U.dat", false);
  for (const char* file : {"U.dat", "U.idx", "U.blb"}) {
    EXPECT_TRUE(std::filesystem::exists(Name(file))) << file;
  }
  EXPECT_FALSE(std::filesystem::exists(Name("T.dat")));

  // Backup extensions replace an older backup.
  std::ofstream(Name("V.dbk")) << "old";
  table->FTableName = "U";
  table->RenameTable(FDatabase.get(), "V", true);
  for (const char* file : {"V.dbk", "V.ibk", "V.bbk"}) {
    EXPECT_TRUE(std::filesystem::exists(Name(file))) << file;
  }
  EXPECT_GT(std::filesystem::file_size(Name("V.dbk")), 3u);

  MakeTable(0, false, "W");
  table->FTableName = "W";
  table->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(Name("W.dat")));
  EXPECT_FALSE(std::filesystem::exists(Name("W.idx")));
  EXPECT_EQ(RaisedCode([&] { table->DeleteTable(); }), NORVIK_OSENOENT);
}

TEST_F(DataTableTest, IndexBackupAndRestore) {
  MakeTable(1);
  auto table = FDatabase->Open("T", true);
  const auto before = FileBytes(Name("T.idx"));
  const std::string temp = Path() + "tmp/";
  std::filesystem::create_directories(temp);
  TTestDatabase tempDatabase(temp, FSession);
  table->InternalBackupIndex(&tempDatabase);
  EXPECT_EQ(FileBytes(temp + "T.ibk"), before);

  testing::AddPage(*table);
  table->FlushBuffers();
  EXPECT_NE(FileBytes(Name("T.idx")), before);
  table->InternalRestoreIndex(&tempDatabase, false, false);
  EXPECT_EQ(FileBytes(Name("T.idx")), before);
  // Kept, moved into the table's own directory.
  EXPECT_FALSE(std::filesystem::exists(temp + "T.ibk"));
  EXPECT_EQ(FileBytes(Name("T.ibk")), before);
  table->InternalRestoreIndex(FDatabase.get(), true, true);
  EXPECT_FALSE(std::filesystem::exists(Name("T.ibk")));
}

TEST_F(DataTableTest, AnIndexOnlyFlushMovesTheDataStamp) {
  MakeTable(1);
  auto table = FDatabase->Open("T");
  const int32_t data = table->GetDataLastUpdateStamp();
  const int32_t index = table->GetIndexLastUpdateStamp();
  table->WriteLockTable();
  testing::AddPage(*table);
  table->FlushBuffers();
  table->WriteUnlockTable();
  EXPECT_EQ(table->GetIndexLastUpdateStamp(), index + 1);
  EXPECT_EQ(table->GetDataLastUpdateStamp(), data + 1);

  // A record write moves the data stamp once, and only the data stamp.
  table->WriteLockTable();
  WriteRecord(*table, 1, 5);
  table->FlushBuffers();
  table->WriteUnlockTable();
  EXPECT_EQ(table->GetDataLastUpdateStamp(), data + 2);
  EXPECT_EQ(table->GetIndexLastUpdateStamp(), index + 1);

  // Nothing changed, nothing forced: nothing written.
  const auto bytes = FileBytes(Name("T.dat"));
  table->FlushBuffers();
  EXPECT_EQ(FileBytes(Name("T.dat")), bytes);
}

TEST_F(DataTableTest, AnIndexHeaderIsWrittenOnlyWhenMoreThanItsStampChanges) {
  MakeTable(1);
  auto table = FDatabase->Open("T");
  const auto head = [&] {
    auto bytes = FileBytes(Name("T.idx"));
    bytes.resize(TABLE_HEADER_SIZE);
    return bytes;
  };
  // A new page changes the header's page count: written, its stamp moved.
  const int32_t index = table->GetIndexLastUpdateStamp();
  table->WriteLockTable();
  testing::AddPage(*table);
  table->FlushBuffers({.ForceIndexHeader = true});
  table->WriteUnlockTable();
  EXPECT_EQ(table->GetIndexLastUpdateStamp(), index + 1);
  const auto written = head();
  EXPECT_EQ(DecodeIndexHeader(written.data()).NextEndingPage, 2);

  // A page rewritten, the header asked for: only its stamp would move, so it stays as it is,
  // in memory too; the data stamp moves, as with every change.
  const int32_t data = table->GetDataLastUpdateStamp();
  table->WriteLockTable();
  TPage* page = nullptr;
  ASSERT_TRUE(table->GetPage(nullptr, 0, 1, page));
  page->SetIsDirty(true);
  table->PutPage(page);
  table->FlushBuffers({.ForceIndexHeader = true});
  table->WriteUnlockTable();
  EXPECT_EQ(head(), written);
  EXPECT_EQ(table->GetIndexLastUpdateStamp(), index + 1);
  EXPECT_EQ(table->GetDataLastUpdateStamp(), data + 1);

  // Read again, the header is the one in memory.
  table->FreeBuffers(false, true, false);
  EXPECT_EQ(table->GetIndexLastUpdateStamp(), index + 1);
  EXPECT_EQ(table->GetPagesUsed(), 1);
}

TEST_F(DataTableTest, RecordLockBookkeeping) {
  MakeTable(3);
  auto table = FDatabase->Open("T");
  EXPECT_EQ(RaisedCode([&] { table->LockRecord(0); }), NORVIK_RECLOCKFAILED);
  EXPECT_FALSE(table->LockRecord(2));
  table->ReadUnlockTable();
  EXPECT_TRUE(table->RecordIsLocked(2));
  EXPECT_EQ(RaisedCode([&] { table->LockRecord(2); }), NORVIK_RECLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { table->LockTable(); }), NORVIK_LOCKED);
  EXPECT_EQ(RaisedCode([&] { table->UnlockRecord(3); }), NORVIK_UNLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { table->UnlockRecord(0); }), NORVIK_UNLOCKFAILED);
  table->UnlockRecord(2);
  EXPECT_FALSE(table->CheckForRecordLock());

  // The whole table: records are then not locked one by one.
  EXPECT_FALSE(table->LockTable());
  EXPECT_TRUE(table->TableIsLocked());
  EXPECT_EQ(RaisedCode([&] { table->LockTable(); }), NORVIK_LOCKED);
  EXPECT_FALSE(table->LockRecord(1));
  EXPECT_FALSE(table->RecordIsLocked(1));
  table->UnlockTable();
  EXPECT_EQ(RaisedCode([&] { table->UnlockTable(); }), NORVIK_UNLOCKFAILED);

  // Another session of this process is kept out of a locked record, as another process is.
  TOtherDatabase otherDatabase(Path());
  auto other = otherDatabase.Database.Open("T");
  table->LockRecord(3);
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(3); }), NORVIK_RECLOCKFAILED);
  EXPECT_EQ(RaisedCode([&] { other->LockTable(); }), NORVIK_LOCKED);
  other->LockRecord(1);
  other->UnlockRecord(1);
  table->UnlockRecord(3);
  other->LockRecord(3);
  other->ReadUnlockTable();
}

TEST_F(DataTableTest, LocksReleasedInsideATransactionAreKeptUntilItEnds) {
  MakeTable(3);
  auto table = FDatabase->Open("T");
  TOtherDatabase otherDatabase(Path());
  auto other = otherDatabase.Database.Open("T");

  FDatabase->FRestrictedTransaction = true;
  table->StartTransaction();
  table->LockRecord(2);
  table->UnlockRecord(2);
  EXPECT_FALSE(table->RecordIsLocked(2));
  EXPECT_TRUE(table->CheckForTransactionRecordLock());
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(2); }), NORVIK_RECLOCKFAILED);
  // Locking it again inside the transaction takes it back; a kept record lock still bars
  // the table lock.
  table->LockRecord(2);
  EXPECT_FALSE(table->CheckForTransactionRecordLock());
  table->UnlockRecord(2);
  EXPECT_EQ(RaisedCode([&] { table->LockTable(); }), NORVIK_LOCKED);
  table->RollbackTransaction();
  EXPECT_FALSE(table->CheckForTransactionRecordLock());
  other->LockRecord(2);
  other->UnlockRecord(2);
  other->ReadUnlockTable();

  table->StartTransaction();
  table->LockTable();
  table->UnlockTable();
  EXPECT_FALSE(table->TableIsLocked());
  EXPECT_EQ(RaisedCode([&] { other->LockTable(); }), NORVIK_LOCKED);
  table->RollbackTransaction();
  other->LockTable();
  other->UnlockTable();

  // A commit that keeps the transaction keeps the locks too.
  table->StartTransaction();
  table->LockRecord(1);
  table->UnlockRecord(1);
  table->CommitTransaction(false, false);
  EXPECT_TRUE(table->GetInTransaction());
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(1); }), NORVIK_RECLOCKFAILED);
  table->CommitTransaction(false, true);
  EXPECT_FALSE(table->GetInTransaction());
  other->LockRecord(1);
  other->ReadUnlockTable();
}

// The table lock that a transaction takes in place of many record locks: only inside a
// transaction, only while neither this object nor another holds a record, kept to the end.
TEST_F(DataTableTest, ATransactionTakesTheTableLockForItsRecordsOnlyWhenNoRecordIsHeld) {
  MakeTable(3);
  auto table = FDatabase->Open("T");
  TOtherDatabase otherDatabase(Path());
  auto other = otherDatabase.Database.Open("T");

  EXPECT_FALSE(table->LockTableForTransaction());
  FDatabase->FRestrictedTransaction = true;
  table->StartTransaction();
  table->LockRecord(1);
  EXPECT_FALSE(table->LockTableForTransaction()) << "this object holds a record";
  table->UnlockRecord(1);
  EXPECT_FALSE(table->LockTableForTransaction()) << "a record kept by the transaction";
  table->RollbackTransaction();

  other->LockRecord(3);
  table->StartTransaction();
  EXPECT_FALSE(table->LockTableForTransaction()) << "another holds a record";
  table->RollbackTransaction();
  other->UnlockRecord(3);

  table->StartTransaction();
  EXPECT_TRUE(table->LockTableForTransaction());
  EXPECT_TRUE(table->LockTableForTransaction()) << "already held";
  EXPECT_FALSE(table->LockRecord(2));
  EXPECT_FALSE(table->RecordIsLocked(2)) << "no record lock under the table lock";
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(2); }), NORVIK_RECLOCKFAILED);
  table->CommitTransaction(false, false);
  EXPECT_EQ(RaisedCode([&] { other->LockRecord(2); }), NORVIK_RECLOCKFAILED);
  table->CommitTransaction(false, true);
  other->LockRecord(2);
  other->UnlockRecord(2);
  other->ReadUnlockTable();
}

TEST_F(DataTableTest, ATransactionLocksTheRecordsPastTheEndOfTheFileInRuns) {
  MakeTable(3);
  auto table = FDatabase->Open("T");
  TOtherDatabase otherDatabase(Path());
  auto other = otherDatabase.Database.Open("T");
  const auto otherLocks = [&](int32_t record) { return LocksAndGivesBack(other, record); };

  // Outside a transaction a record past the end is locked alone.
  table->LockRecord(4);
  EXPECT_TRUE(otherLocks(5));
  table->UnlockRecord(4);

  FDatabase->FRestrictedTransaction = true;
  table->StartTransaction();
  TFaultOSSystem faults;
  {
    TScopedOSSystem use(faults);
    for (int32_t record = 4; record <= 103; ++record) {
      table->LockRecord(record);
      table->UnlockRecord(record);
    }
  }
  EXPECT_EQ(faults.Count(TOSCall::Lock), 1);
  // A record the file holds is locked on its own.
  table->LockRecord(2);
  table->UnlockRecord(2);
  EXPECT_TRUE(otherLocks(1));
  for (const int32_t record : {2, 4, 103, 104, 259}) {
    EXPECT_FALSE(otherLocks(record)) << record;
  }
  EXPECT_TRUE(otherLocks(260));
  EXPECT_EQ(RaisedCode([&] { other->LockTable(); }), NORVIK_LOCKED);
  // Held ahead, a record is still this object's to lock once.
  table->LockRecord(200);
  EXPECT_EQ(RaisedCode([&] { table->LockRecord(200); }), NORVIK_RECLOCKFAILED);
  table->UnlockRecord(200);
  table->RollbackTransaction();
  EXPECT_FALSE(table->CheckForTransactionRecordLock());
  for (const int32_t record : {2, 4, 104, 259}) {
    EXPECT_TRUE(otherLocks(record)) << record;
  }
  other->LockTable();
  other->UnlockTable();
}

TEST_F(DataTableTest, ATransactionGivesItsScatteredRecordLocksBackTogether) {
  MakeTable(6);
  auto table = FDatabase->Open("T");
  TOtherDatabase otherDatabase(Path());
  auto other = otherDatabase.Database.Open("T");
  const auto otherLocks = [&](int32_t record) { return LocksAndGivesBack(other, record); };
  FDatabase->FRestrictedTransaction = true;
  // The lock calls of a commit whose transaction locked these records.
  const auto commitLockCalls = [&](std::initializer_list<int32_t> records) {
    table->StartTransaction();
    for (const int32_t record : records) {
      table->LockRecord(record);
      table->UnlockRecord(record);
    }
    TFaultOSSystem faults;
    {
      TScopedOSSystem use(faults);
      table->CommitTransaction(false, true);
    }
    for (const int32_t record : records) EXPECT_TRUE(otherLocks(record)) << record;
    return faults.Count(TOSCall::Lock);
  };
  const int64_t one = commitLockCalls({1});
  // Records 5, 3 and 1 lie apart but nothing of the file's handle lies between them: one call.
  EXPECT_EQ(commitLockCalls({1, 3, 5}), one);
  // Record 4, held by another table object of the process, stays held: two calls around it.
  other->LockRecord(4);
  other->ReadUnlockTable();
  EXPECT_EQ(commitLockCalls({1, 3, 5}), one + 1);
  TOtherDatabase thirdDatabase(Path());
  auto third = thirdDatabase.Database.Open("T");
  EXPECT_EQ(RaisedCode([&] { third->LockRecord(4); }), NORVIK_RECLOCKFAILED);
  third->ReadUnlockTable();
  other->UnlockRecord(4);
  EXPECT_TRUE(otherLocks(4));
}

TEST_F(DataTableTest, SemaphoresOutOfRangeNeverReachTheFile) {
  MakeTable();
  auto table = FDatabase->Open("T");
  TFaultOSSystem faults;
  {
    TScopedOSSystem use(faults);
    EXPECT_FALSE(table->LockSemaphore(0));
    EXPECT_FALSE(table->LockSemaphore(1025));
    EXPECT_FALSE(table->UnlockSemaphore(1025));
  }
  EXPECT_EQ(faults.Count(TOSCall::Lock), 0);
  EXPECT_TRUE(table->LockSemaphore(1024));
  EXPECT_TRUE(table->SemaphoreIsLocked(1024));
  EXPECT_TRUE(table->UnlockSemaphore(1024));
  EXPECT_FALSE(table->UnlockSemaphore(1024));
  EXPECT_TRUE(table->LockSemaphore(7));
  table->CloseTable(true, false);  // releases it
  EXPECT_FALSE(table->SemaphoreIsLocked(7));
}

TEST_F(DataTableTest, HeldBuffersOutliveTheCachesThatChangeDetectionDrops) {
  MakeTable(2);
  auto reader = FDatabase->Open("T");
  testing::TTableCursor cursor(*reader);
  EXPECT_EQ(ReadRecord(*reader, 1, &cursor), 10);
  reader->ReadUnlockTable();

  // A walk holds record 1 and its pages while another session writes the table.
  TRecord* held = nullptr;
  ASSERT_TRUE(reader->GetRecord(&cursor, 1, false, 0, held));
  TTestSession writerSession;
  TTestDatabase writerDatabase(Path(), writerSession);
  auto writer = writerDatabase.Open("T");
  writer->WriteLockTable();
  WriteRecord(*writer, 2, 99);
  writer->FlushBuffers();
  writer->WriteUnlockTable();

  // The read of record 2 misses, takes the read lock and finds the change: the caches go,
  // and the held record stays usable until it is put back.
  TRecord* second = nullptr;
  EXPECT_FALSE(reader->GetRecord(&cursor, 2, false, 0, second));
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(held->GetNumber(), 1);
  reader->PutRecord(held);
  EXPECT_EQ(ReadRecord(*reader, 2, &cursor), 99);
  reader->ReadUnlockTable();
}

// Change detection looks at the data header through the file's mapped head: while the stored
// header is the one last read, taking the read lock reads nothing; another session's write is
// still seen at its next lock. The head is mapped at the open's HEAD_VIEW_ASKS-th look (a lock
// each here): the looks before it read the header, as every look does without a mapping.
TEST_F(DataTableTest, AnUnchangedHeaderIsSeenWithoutARead) {
  MakeTable(2);
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    // A head view goes with the system handle, which a closed table may keep: open afresh.
    DataEngine().DropClosedFiles();
    TFaultOSSystem faults;
    if (!mapped) faults.FailAfter(TOSCall::Map, 0, ENOMEM);
    TScopedOSSystem use(faults);
    auto reader = FDatabase->Open("T");
    for (int n = 1; n <= HEAD_VIEW_ASKS + 2; ++n) {
      SCOPED_TRACE(n);
      const int64_t reads = faults.Count(TOSCall::Read);
      const int64_t maps = faults.Count(TOSCall::Map);
      EXPECT_FALSE(reader->ReadLockTable());
      reader->ReadUnlockTable();
      EXPECT_EQ(faults.Count(TOSCall::Read) - reads, mapped && n >= HEAD_VIEW_ASKS ? 0 : 1);
      EXPECT_EQ(faults.Count(TOSCall::Map) - maps, n == HEAD_VIEW_ASKS ? 1 : 0);
    }
    TTestSession writerSession;
    TTestDatabase writerDatabase(Path(), writerSession);
    auto writer = writerDatabase.Open("T");
    writer->WriteLockTable();
    WriteRecord(*writer, 2, mapped ? 77 : 88);
    writer->FlushBuffers();
    writer->WriteUnlockTable();
    EXPECT_TRUE(reader->ReadLockTable());
    reader->ReadUnlockTable();
    EXPECT_FALSE(reader->ReadLockTable());
    reader->ReadUnlockTable();
    testing::TTableCursor cursor(*reader);
    EXPECT_EQ(ReadRecord(*reader, 2, &cursor), mapped ? 77 : 88);
    reader->ReadUnlockTable();
    writer->CloseTable(true, false);
    reader->CloseTable(true, false);
  }
}

// An open for a single write (a statement of one row) looks at the data header a few times and
// reads it each time: mapping its head would cost more than the reads.
TEST_F(DataTableTest, AnOpenForOneWriteMapsNothing) {
  MakeTable(2);
  TFaultOSSystem calls;
  TScopedOSSystem use(calls);
  {
    auto writer = FDatabase->Open("T");
    writer->WriteLockTable();
    WriteRecord(*writer, 2, 55);
    writer->FlushBuffers();
    writer->WriteUnlockTable();
    writer->CloseTable(true, false);
  }
  EXPECT_EQ(calls.Count(TOSCall::Map), 0);
  auto reader = FDatabase->Open("T");
  testing::TTableCursor cursor(*reader);
  EXPECT_EQ(ReadRecord(*reader, 2, &cursor), 55);
  reader->ReadUnlockTable();
  reader->CloseTable(true, false);
}

TEST_F(DataTableTest, AnOpenReadsEachHeaderWithTheDefinitionsAfterIt) {
  // The definitions of ten fields come with the data header in one read; those of 11 run past
  // it.
  const int counts[] = {1, 10, 11};
  for (const int fields : counts) {
    auto table = FDatabase->Create("T" + std::to_string(fields), IntegerTable(fields, false));
    WriteRecord(*table, 1, fields * 10);
    table->CloseTable(true, false);
  }
  std::map<int, int64_t> reads;
  for (const int pass : {0, 1}) {
    for (const int fields : counts) {
      SCOPED_TRACE(fields);
      // A fresh open: one of files kept from an earlier close reads no definitions.
      DataEngine().DropClosedFiles();
      TFaultOSSystem faults;
      TScopedOSSystem use(faults);
      auto table = FDatabase->Open("T" + std::to_string(fields));
      // The first pass also reads what the directory's first opens read.
      if (pass == 1) reads[fields] = faults.Count(TOSCall::Read);
      EXPECT_EQ(table->GetFieldCount(), fields);
      testing::TTableCursor cursor(*table);
      EXPECT_EQ(ReadRecord(*table, 1, &cursor), fields * 10);
      table->ReadUnlockTable();
      table->CloseTable(true, false);
    }
  }
  EXPECT_EQ(reads[10], reads[1]);
  EXPECT_EQ(reads[11], reads[1] + 1);
}

// A table closed and opened again, unchanged, takes its headers and definitions from what
// its close left with the kept files: the open reads only the two headers under its read
// lock. Another process's change is seen by those reads (data_table_reopen_process_test.cpp).
TEST_F(DataTableTest, AnUnchangedTableReopensWithoutReadingItsDefinitions) {
  MakeTable(2);
  DataEngine().DropClosedFiles();
  TFaultOSSystem calls;
  TScopedOSSystem use(calls);
  int64_t reads[3] = {};
  for (int64_t& count : reads) {
    const int64_t before = calls.Count(TOSCall::Read);
    auto table = FDatabase->Open("T");
    count = calls.Count(TOSCall::Read) - before;
    EXPECT_EQ(table->GetFieldCount(), 2);
    table->CloseTable(true, false);
  }
  // The definitions (two reads) and the lock file's registry, whose entry for the name stays.
  EXPECT_EQ(reads[1], reads[0] - 3);
  EXPECT_EQ(reads[2], reads[1]);
}

TEST_F(DataTableTest, ARemoteTableKeepsOnlyTheBookkeeping) {
  TTestSession remote;
  remote.FIsRemote = true;
  TTestDatabase database(Path(), remote);
  TFaultOSSystem faults;
  TScopedOSSystem use(faults);
  auto table = std::make_unique<TDataTable>(&database);
  table->FTableName = "Remote";
  table->OpenTable(false, true);
  EXPECT_TRUE(table->GetIsOpen());
  EXPECT_FALSE(table->GetDataFile().GetIsOpen());
  EXPECT_FALSE(table->LockRecord(5));
  EXPECT_TRUE(table->RecordIsLocked(5));
  table->UnlockRecord(5);
  EXPECT_FALSE(table->LockTable());
  table->UnlockTable();
  table->LockRecord(6);
  table->CloseTable(true, false);
  EXPECT_FALSE(table->GetIsOpen());
  EXPECT_FALSE(table->RecordIsLocked(6));
  EXPECT_EQ(faults.Count(TOSCall::Open), 0);
  EXPECT_EQ(faults.Count(TOSCall::Lock), 0);
}

}  // namespace
}  // namespace norvik

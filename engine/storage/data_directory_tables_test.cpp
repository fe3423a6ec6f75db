#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/library/os_fault_system.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/session_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::IntegerTable;
using testing::RaisedCode;
using testing::ReadRecord;
using testing::WriteRecord;

class DirectoryTables : public testing::TSessionTest {
 protected:
  void SetUp() override {
    TSessionTest::SetUp();
    FDatabase = FSession->OpenDataDirectory("Db", Path(), false, false, false);
  }

  // Creates a table of integer fields, with a few records, and closes it.
  void MakeTable(const std::string& name, bool withBlob = false) {
    TDataTable* table =
        FDatabase->CreateDataTable(name, IntegerTable(2, withBlob), false, true, false);
    for (int32_t n = 1; n <= 3; ++n) WriteRecord(*table, n, n * 10);
    FDatabase->CloseDataTable(table, false, false, false, false);
  }
  TDataTable* OpenShared(const std::string& name, bool isSourceTable = false) {
    return FDatabase->OpenDataTable(name, name, {.SourceTable = isSourceTable});
  }
  void Close(TDataTable* table, bool isSourceTable = false) {
    FDatabase->CloseDataTable(table, false, false, isSourceTable, false);
  }

  TDataDirectory* FDatabase = nullptr;
};

TEST_F(DirectoryTables, OneTableObjectServesEveryCursorOfATable) {
  size_t position = 7;
  EXPECT_FALSE(FDatabase->FindDataTable("Orders", position));
  EXPECT_EQ(position, 0u);

  MakeTable("Orders");
  MakeTable("Customer");
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);  // freed at their last close
  TDataTable* first = OpenShared("Orders");
  TDataTable* second = OpenShared(" orders ");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->GetUseCount(), 2);
  EXPECT_EQ(first->GetClientUseCount(), 2);
  EXPECT_EQ(ReadRecord(*first, 2), 20);

  // Only a plain user counts as a client; a source table alone does not.
  TDataTable* source = OpenShared("Orders", true);
  EXPECT_EQ(source->GetUseCount(), 3);
  EXPECT_EQ(source->GetClientUseCount(), 2);
  EXPECT_TRUE(FDatabase->FindDataTable("ORDERS", position));
  EXPECT_EQ(position, 0u);
  EXPECT_FALSE(FDatabase->FindDataTable("Lines", position));
  EXPECT_EQ(position, 0u);
  EXPECT_FALSE(FDatabase->FindDataTable("Zeta", position));
  EXPECT_EQ(position, 1u);

  // An exclusive open of a table in use is refused.
  std::string table;
  EXPECT_EQ(RaisedCode([&] { FDatabase->OpenDataTable("Orders", "Orders", {.Exclusive = true}); },
                       &table),
            NORVIK_OSEACCES);
  EXPECT_EQ(table, "Orders");
  // So is a rename or delete of it, and a new table of its name.
  EXPECT_EQ(RaisedCode([&] { FDatabase->DeleteDataTable("Orders"); }), NORVIK_OSEACCES);
  EXPECT_EQ(RaisedCode([&] { FDatabase->RenameDataTable("Orders", FDatabase, "X", false); }),
            NORVIK_OSEACCES);
  EXPECT_EQ(RaisedCode(
                [&] { FDatabase->CreateDataTable("Orders", IntegerTable(1), false, true, false); }),
            NORVIK_OSEACCES);

  Close(source, true);
  Close(second);
  EXPECT_EQ(first->GetUseCount(), 1);
  EXPECT_TRUE(first->GetIsOpen());
  Close(first);
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
  EXPECT_FALSE(FDatabase->GetHasOpenTables());

  // An exclusive open keeps every other open out.
  TDataTable* exclusive = FDatabase->OpenDataTable("Orders", "Orders", {.Exclusive = true});
  EXPECT_EQ(RaisedCode([&] { OpenShared("Orders"); }), NORVIK_OSEACCES);
  Close(exclusive);

  // Closing an object the directory does not hold names it.
  TDataDirectory* other = FSession->OpenDataDirectory("Other", Path() + "x", false, false, true);
  TDataTable stranger(other);
  stranger.FTableName = "Stranger";
  EXPECT_EQ(RaisedCode([&] { Close(&stranger); }, &table), NORVIK_OSENOENT);
  EXPECT_EQ(table, "Stranger");
}

TEST_F(DirectoryTables, KeptOpenTablesStayOpenAndCanStillBeRenamedOrDeleted) {
  MakeTable("Orders");
  MakeTable("Lines", true);
  FDatabase->SetKeepTablesOpen(true);
  TDataTable* orders = OpenShared("Orders");
  Close(orders);
  ASSERT_EQ(FDatabase->GetDataTableCount(), 1u);
  EXPECT_TRUE(orders->GetIsOpen());
  EXPECT_EQ(orders->GetUseCount(), 0);
  EXPECT_TRUE(FDatabase->DataTableExists("Orders", true, false));
  EXPECT_EQ(OpenShared("Orders"), orders);
  Close(orders);

  FDatabase->RenameDataTable("Orders", FDatabase, "Sales", false);
  EXPECT_FALSE(std::filesystem::exists(Name("Orders.dat")));
  EXPECT_TRUE(std::filesystem::exists(Name("Sales.dat")));
  EXPECT_TRUE(std::filesystem::exists(Name("Sales.idx")));
  TDataTable* sales = OpenShared("Sales");
  EXPECT_EQ(ReadRecord(*sales, 3), 30);
  Close(sales);

  TDataTable* lines = OpenShared("Lines");
  Close(lines);
  FDatabase->DeleteDataTable("Lines");
  EXPECT_FALSE(std::filesystem::exists(Name("Lines.dat")));
  EXPECT_FALSE(std::filesystem::exists(Name("Lines.blb")));
  FDatabase->CloseUnusedDataTables();
  EXPECT_EQ(FDatabase->GetDataTableCount(), 1u);  // kept open while the directory says so
  FDatabase->RenameDataTable("Sales", FDatabase, "Old", true);
  EXPECT_TRUE(std::filesystem::exists(Name("Old.dbk")));
  EXPECT_TRUE(std::filesystem::exists(Name("Old.ibk")));
  EXPECT_FALSE(FDatabase->DataTableExists("Sales", false, false));
  // A table that is not open here is deleted through its files alone.
  FDatabase->SetKeepTablesOpen(false);
  MakeTable("Gone");
  FDatabase->DeleteDataTable("Gone.dat");
  EXPECT_FALSE(std::filesystem::exists(Name("Gone.dat")));
}

TEST_F(DirectoryTables, ExistenceAndTemporaryNames) {
  MakeTable("Orders");
  EXPECT_TRUE(FDatabase->DataTableExists("dir/ORDERS.dat", false, false));
  EXPECT_FALSE(FDatabase->DataTableExists("Orders", true, false));
  EXPECT_FALSE(FDatabase->DataTableExists("Missing", false, false));

  const std::string stem = TDataEngine::TempNameStem();
  EXPECT_EQ(FDatabase->GetTempDataTableName(), stem + "0.dat");
  std::ofstream(Name(stem + "0.dat")) << "taken";
  TDataTable* open = FDatabase->CreateDataTable(stem + "1", IntegerTable(1), true, false, false);
  std::filesystem::remove(Name(stem + "1.dat"));  // open here, even without its file
  EXPECT_EQ(FDatabase->GetTempDataTableName(), stem + "2.dat");
  Close(open);

  // Threads running at once never get the same name, however alike their numbers.
  std::vector<std::string> names(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < names.size(); ++i) {
    threads.emplace_back([&, i] {
      TDataSession session(&DataEngine());
      names[i] =
          session.OpenDataDirectory("Db", Path(), false, false, false)->GetTempDataTableName();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST_F(DirectoryTables, TransactionsFullAndRestricted) {
  MakeTable("A");
  MakeTable("B");
  MakeTable("C");
  TDataTable* a = OpenShared("A");
  TDataTable* b = OpenShared("B");

  // Restricted: the named tables only, a table not yet open is opened for it.
  FDatabase->StartTransaction(false, {"B", "c.dat"});
  EXPECT_TRUE(FDatabase->GetInTransaction());
  EXPECT_TRUE(FDatabase->GetRestrictedTransaction());
  EXPECT_FALSE(a->GetInTransaction());
  EXPECT_TRUE(b->GetInTransaction());
  size_t position;
  ASSERT_TRUE(FDatabase->FindDataTable("C", position));
  TDataTable* c = FDatabase->GetDataTable(position);
  EXPECT_TRUE(c->GetInTransaction());
  EXPECT_EQ(c->GetUseCount(), 0);
  WriteRecord(*b, 1, 111);
  WriteRecord(*c, 1, 222);
  FDatabase->CommitTransaction(false, false, false);  // written, still in the transaction
  EXPECT_TRUE(FDatabase->GetInTransaction());
  EXPECT_TRUE(b->GetInTransaction());
  WriteRecord(*b, 2, 333);
  FDatabase->RollbackTransaction(false);
  EXPECT_FALSE(FDatabase->GetInTransaction());
  EXPECT_EQ(ReadRecord(*b, 1), 111);
  EXPECT_EQ(ReadRecord(*b, 2), 20);
  EXPECT_FALSE(FDatabase->FindDataTable("C", position));  // freed: nobody uses it

  // Full: every open table, and a table opened during it joins.
  FDatabase->StartTransaction(false, {});
  EXPECT_FALSE(FDatabase->GetRestrictedTransaction());
  EXPECT_TRUE(a->GetInTransaction());
  TDataTable* cOpen = OpenShared("C");
  EXPECT_TRUE(cOpen->GetInTransaction());
  WriteRecord(*cOpen, 3, 999);
  Close(cOpen);
  ASSERT_TRUE(FDatabase->FindDataTable("C", position));  // kept by the transaction
  FDatabase->CheckTransaction();
  EXPECT_FALSE(FDatabase->GetInTransaction());
  EXPECT_FALSE(a->GetInTransaction());
  EXPECT_FALSE(FDatabase->FindDataTable("C", position));
  cOpen = OpenShared("C");
  EXPECT_EQ(ReadRecord(*cOpen, 3), 999);
  Close(cOpen);

  // A directory freed in a transaction rolls it back.
  FDatabase->StartTransaction(false, {});
  WriteRecord(*a, 1, 5);
  FSession->CloseDataDirectory(FDatabase, false);
  FDatabase = FSession->OpenDataDirectory("Db", Path(), false, false, false);
  a = OpenShared("A");
  EXPECT_EQ(ReadRecord(*a, 1), 10);
  Close(a);
}

TEST_F(DirectoryTables, ReadOnlyDatabasesRefuseChanges) {
  MakeTable("A");
  FDatabase->SetReadOnly(true);
  EXPECT_EQ(
      RaisedCode([&] { FDatabase->CreateDataTable("B", IntegerTable(1), false, true, false); }),
      NORVIK_OSEACCES);
  EXPECT_EQ(RaisedCode([&] { FDatabase->DeleteDataTable("A"); }), NORVIK_OSEACCES);
  FDatabase->StartTransaction(false, {});
  EXPECT_FALSE(FDatabase->GetInTransaction());
  FDatabase->SetReadOnly(false);
}

TEST_F(DirectoryTables, InMemoryTablesVanishWithTheInMemoryDatabase) {
  TDataDirectory* memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  TDataTable* table = memory->CreateDataTable("Scratch", IntegerTable(1, true), false, true, false);
  WriteRecord(*table, 1, 42);
  table->FlushBuffers();
  memory->CloseDataTable(table, false, false, false, false);
  EXPECT_FALSE(std::filesystem::exists("Scratch.dat"));

  // The tables outlive the session that made them, not the engine's reset.
  FSession->CloseDataDirectory(memory, false);
  TDataSession* other = DataEngine().StartDataSession();
  memory = other->OpenDataDirectory("MEMORY", "", false, false, false);
  std::vector<std::string> names;
  memory->ListTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Scratch"}));
  table = memory->OpenDataTable("Scratch", "Scratch");
  EXPECT_EQ(ReadRecord(*table, 1), 42);
  memory->CloseDataTable(table, false, false, false, false);

  DataEngine().Reset();
  DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  FSession = DataEngine().StartDataSession();
  memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  EXPECT_FALSE(memory->DataTableExists("Scratch", false, false));
  memory->ListTableNames(names);
  EXPECT_TRUE(names.empty());
}

// A table in memory never journals; a commit mark in its data file (which only a copied image
// of a table on disk in the middle of a flush can bring) has nothing to take that flush back
// with: the open reports the damage, and an open for a repair goes on without the mark. Neither
// looks for a journal of that name in the working directory.
TEST_F(DirectoryTables, AnInMemoryTableWithACommitMarkNeverLooksForAJournalOnDisk) {
  TDataDirectory* memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  TDataTable* table = memory->CreateDataTable("Marked", IntegerTable(1, false), false, true, false);
  WriteRecord(*table, 1, 42);
  memory->CloseDataTable(table, false, false, false, false);
  TEngineFile file;
  file.FInMemory = true;
  file.FFileName = "Marked" + DataEngine().FDataExtension;
  file.OpenFile();
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  file.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  bytes[4] = 7;  // the commit mark
  file.Seek(0, 0);
  file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  file.CloseFile();

  TFaultOSSystem system;
  {
    TScopedOSSystem use(system);
    EXPECT_EQ(RaisedCode([&] { memory->OpenDataTable("Marked", "Marked"); }), NORVIK_FILECORRUPT);
    EXPECT_EQ(RaisedCode([&] {
                memory->OpenDataTable("Marked", "Marked",
                                      {.Exclusive = true, .HeaderChecks = false});
              }),
              NORVIK_FILECORRUPT);
    table = memory->OpenDataTable("Marked", "Marked",
                                  {.Exclusive = true, .HeaderChecks = false, .Repair = true});
    EXPECT_EQ(table->GetDataFile().GetCommitMark(), 0u);
    EXPECT_EQ(ReadRecord(*table, 1), 42);
    memory->CloseDataTable(table, false, false, false, false);
  }
  EXPECT_EQ(system.Count(TOSCall::Open), 0);
  EXPECT_EQ(system.Count(TOSCall::ReadDirectory), 0);
  memory->DeleteDataTable("Marked");
}
}  // namespace
}  // namespace norvik

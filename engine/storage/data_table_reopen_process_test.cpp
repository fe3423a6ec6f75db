// A closed table whose files this process keeps (TDataEngine::FClosedTableCacheSize) against a
// second process that changes the table between two opens: the reopen sees the table as it is
// now, never the old file's data, and the closed table never stands in the second process's way
// (an exclusive open, a delete). A forked child shares its parent's open file descriptions,
// so the parent closes and keeps the files only after the fork.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/library/os_files.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;
using testing::ReadRecord;
using testing::TPeerProcess;
using testing::TTestDatabase;
using testing::TTestSession;
using testing::WriteRecord;

// Table Name of Count records whose first field is Base + the record number; closed.
void MakeTable(const std::string& path, const std::string& name, int32_t count, int32_t base) {
  TTestSession session;
  TTestDatabase database(path, session);
  auto table = database.Create(name, testing::IntegerTable(2));
  for (int32_t n = 1; n <= count; ++n) WriteRecord(*table, n, base + n);
  table->CloseTable(true, false);
}

struct TChange {
  const char* Name;
  // Run by the second process on table A of the database at Path.
  std::function<void(const std::string& path)> Apply;
  // What the first process finds then: A's record count and record 1 (-1: A is gone).
  int32_t Count;
  int32_t First;
  // An index that A has then (null: none asked for).
  const char* Index = nullptr;
};

class ClosedTableKept : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    MakeTable(Path(), "A", 10, 0);
  }

  TTestSession FSession;
  testing::TShortEngineLockWaits FShortWaits;
};

TEST_F(ClosedTableKept, ASecondProcessChangeIsSeenAtTheNextOpen) {
  const auto files = [](const std::string& path, const std::string& name) {
    return std::vector<std::string>{path + name + ".dat", path + name + ".idx"};
  };
  const TChange changes[] = {
      {"replaced by a new table under its name",
       [&](const std::string& path) {
         MakeTable(path, "N", 3, 100);
         const auto from = files(path, "N"), to = files(path, "A");
         for (size_t i = 0; i < from.size(); ++i) ASSERT_TRUE(OSFileReplace(from[i], to[i]));
       },
       3, 101},
      {"deleted and made again",
       [&](const std::string& path) {
         for (const std::string& file : files(path, "A")) ASSERT_TRUE(OSFileDelete(file));
         MakeTable(path, "A", 2, 200);
       },
       2, 201},
      {"emptied",
       [&](const std::string& path) {
         TTestSession session;
         TTestDatabase database(path, session);
         auto table = database.Open("A", true);
         table->EmptyTable();
         table->CloseTable(true, false);
       },
       0, -1},
      {"given an index in place",
       [&](const std::string& path) {
         TTestSession session;
         TTestDatabase database(path, session);
         auto table = database.Open("A", true);
         table->AddSecondaryIndex(testing::IntegerIndex("ByB", 2));
         table->CloseTable(true, false);
       },
       10, 1, "ByB"},
      {"renamed away",
       [&](const std::string& path) {
         const auto from = files(path, "A"), to = files(path, "C");
         for (size_t i = 0; i < from.size(); ++i) ASSERT_TRUE(OSFileRename(from[i], to[i]));
       },
       -1, -1},
      {"opened exclusively and deleted",
       [&](const std::string& path) {
         {
           TTestSession session;
           TTestDatabase database(path, session);
           auto table = database.Open("A", true);
           table->CloseTable(true, false);
         }
         for (const std::string& file : files(path, "A")) ASSERT_TRUE(OSFileDelete(file));
       },
       -1, -1},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    for (const char* ext : {".dat", ".idx"}) OSFileDelete(Path() + "A" + ext);
    OSFileDelete(Path() + "C.dat");
    OSFileDelete(Path() + "C.idx");
    MakeTable(Path(), "A", 10, 0);
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    DataEngine().DropClosedFiles();

    TPeerProcess peer([&](TPeerProcess& parent) {
      if (parent.Receive() != 1) return;
      change.Apply(Path());
      parent.Send(::testing::Test::HasFailure() ? 0 : 1);
    });
    {
      TTestDatabase database(Path(), FSession);
      auto table = database.Open("A");
      EXPECT_EQ(table->GetRecordCount(), 10);
      EXPECT_EQ(ReadRecord(*table, 1), 1);
      table->CloseTable(true, false);
    }
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    peer.Send(1);
    ASSERT_EQ(peer.Receive(), 1);
    TTestDatabase database(Path(), FSession);
    if (change.Count < 0) {
      EXPECT_NE(RaisedCode([&] { database.Open("A"); }), 0);
    } else {
      auto table = database.Open("A");
      EXPECT_EQ(table->GetRecordCount(), change.Count);
      if (change.First >= 0) {
        EXPECT_EQ(ReadRecord(*table, 1), change.First);
      }
      if (change.Index) {
        EXPECT_TRUE(table->IndexExists(change.Index));
      }
      table->CloseTable(true, false);
    }
    EXPECT_EQ(peer.Wait(), 0);
  }
}

}  // namespace
}  // namespace norvik

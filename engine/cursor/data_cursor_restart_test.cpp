// An index walk that another process's change meets half-way starts again from the root and
// ends where the changed index says. The child process is forked before any file is open (a
// child shares its parent's open file descriptions, and with them their locks) and opens the
// table itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::Structure;
using testing::TPeerProcess;

// A session with the test's database open; closed (with its cursors) at the end.
class TDatabaseUse {
 public:
  explicit TDatabaseUse(const std::string& path)
      : FSession(DataEngine().StartDataSession()),
        FDatabase(FSession->OpenDataDirectory("Db", path, false, false, false)) {}
  ~TDatabaseUse() { DataEngine().CloseDataSession(FSession); }
  TDatabaseUse(const TDatabaseUse&) = delete;
  TDatabaseUse& operator=(const TDatabaseUse&) = delete;

  TDataCursor* OpenNames() {
    auto* cursor = new TDataCursor(FDatabase);
    cursor->SetTableName("Names");
    cursor->OpenCursor();
    cursor->SetIndexName("ByName");
    return cursor;
  }
  void InsertName(TDataCursor* cursor, const std::string& name) {
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    testing::PutText(*cursor, record, 1, name);
    cursor->AppendRecord(record.data(), true);
  }

  TDataSession* FSession;
  TDataDirectory* FDatabase;
};

std::string Key(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "k%04d", n);
  return text;
}

class WalkRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    FDirectory =
        std::filesystem::temp_directory_path() / ("norvik-restart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(FDirectory);
    std::filesystem::create_directories(FDirectory);
    if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u) << "nothing may be open when a test forks";
  }
  void TearDown() override { std::filesystem::remove_all(FDirectory); }

  std::string Path() const { return FDirectory.string() + "/"; }

  std::filesystem::path FDirectory;
};

TEST_F(WalkRestart, AfterAnotherProcessChangedTheIndex) {
  const std::string path = Path();
  // The child inserts keys right behind the parent's record when told to.
  TPeerProcess child([&](TPeerProcess& parent) {
    if (parent.Receive() != 1) throw std::runtime_error("parent gone");
    TDatabaseUse use(path);
    TDataCursor* cursor = use.OpenNames();
    for (int n = 51; n <= 59; ++n) use.InsertName(cursor, Key(n));
    parent.Send(2);
  });

  // Keys k0010 to k0600 in 4096-byte pages of 19 keys (several leaves), added from the
  // largest down so that each leaf is split in halves and k0050's leaf has room to spare.
  {
    TDatabaseUse setup(path);
    TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 200)});
    AddIndex(structure, "ByName", {1}, true);
    auto* creator = new TDataCursor(setup.FDatabase);
    creator->SetTableName("Names");
    creator->FExclusive = true;
    creator->CreateTable(structure, false, true);
    creator->SetIndexName("ByName");
    for (int n = 600; n >= 10; n -= 10) setup.InsertName(creator, Key(n));
  }
  // A reader whose cache holds only the pages on its way to k0050.
  TDatabaseUse use(path);
  TDataCursor* cursor = use.OpenNames();
  ASSERT_TRUE(cursor->SetToRecordNumber(5));
  ASSERT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), "k0050");
  const int32_t keysOnLeaf = cursor->FCurrentPage->GetNumberOfKeys();
  ASSERT_NE(cursor->FCurrentPage->GetRightNumber(), 0);
  // Steps that leave the leaf.
  const int32_t steps = keysOnLeaf - cursor->FCurKeyCounter + 1;
  ASSERT_LE(steps, 9);

  child.Send(1);
  ASSERT_EQ(child.Receive(), 2);
  EXPECT_EQ(child.Wait(), 0);

  {
    TCursorReadScope operation(*cursor);
    // The change is not known yet: the walk meets it at the first page it has not read.
    EXPECT_FALSE(cursor->PerformChangeDetection());
    cursor->SkipIndexKeys(steps);
    cursor->RefreshCurrentRecord(1);
  }
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), Key(50 + steps));
  EXPECT_EQ(cursor->GetRecordNumber(), 5 + steps);
  EXPECT_FALSE(cursor->FBOF || cursor->FEOF);

  // The next operation brings the cursor's count and position up to date.
  cursor->Refresh();
  EXPECT_EQ(cursor->GetRecordCount(), 69);
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), Key(50 + steps));
  EXPECT_TRUE(cursor->SetToRecordNumber(69));
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), "k0600");
}

}  // namespace
}  // namespace norvik

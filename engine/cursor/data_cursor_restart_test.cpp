// An index walk that another process's change meets half-way starts again from the root and
// ends where the changed index says. The child process is forked before any file is open (a
// child shares its parent's open file descriptions, and with them their locks) and opens the
// table itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::Structure;

// A forked child that runs a body and talks with its parent through two pipes; it ends with
// status 0, or 1 when the body threw.
class TChildProcess {
 public:
  explicit TChildProcess(const std::function<void(TChildProcess&)>& body) {
    if (::pipe(FToChild) != 0 || ::pipe(FToParent) != 0) std::abort();
    FChild = ::fork();
    if (FChild < 0) std::abort();
    if (FChild == 0) {
      FIsChild = true;
      ::close(FToChild[1]);
      ::close(FToParent[0]);
      int status = 0;
      try {
        body(*this);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    ::close(FToChild[0]);
    ::close(FToParent[1]);
  }
  ~TChildProcess() { Wait(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  void Send(int32_t value) {
    const int fd = FIsChild ? FToParent[1] : FToChild[1];
    if (::write(fd, &value, sizeof value) != sizeof value) std::abort();
  }
  // -1 when the other side is gone.
  int32_t Receive() {
    const int fd = FIsChild ? FToChild[0] : FToParent[0];
    int32_t value = -1;
    return ::read(fd, &value, sizeof value) == sizeof value ? value : -1;
  }
  int Wait() {
    if (FChild <= 0) return -1;
    ::close(FToChild[1]);
    int status = 0;
    ::waitpid(FChild, &status, 0);
    ::close(FToParent[0]);
    FChild = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

 private:
  pid_t FChild = -1;
  int FToChild[2] = {-1, -1};
  int FToParent[2] = {-1, -1};
  bool FIsChild = false;
};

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
  char text[8];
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
  TChildProcess child([&](TChildProcess& parent) {
    if (parent.Receive() != 1) throw std::runtime_error("parent gone");
    TDatabaseUse use(path);
    TDataCursor* cursor = use.OpenNames();
    for (int n = 51; n <= 59; ++n) use.InsertName(cursor, Key(n));
    parent.Send(2);
  });

  // Keys k0010 to k0600 in 4096-byte pages of 19 keys (several leaves).
  {
    TDatabaseUse setup(path);
    TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 200)});
    AddIndex(structure, "ByName", {1}, true);
    auto* creator = new TDataCursor(setup.FDatabase);
    creator->SetTableName("Names");
    creator->FExclusive = true;
    creator->CreateTable(structure, false, true);
    creator->SetIndexName("ByName");
    for (int n = 10; n <= 600; n += 10) setup.InsertName(creator, Key(n));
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

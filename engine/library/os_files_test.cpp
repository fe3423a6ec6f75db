#include "engine/library/os_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/library/code_page.h"
#include "engine/library/os_errors.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/os_sync.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

// The highest byte that the engine's lock layout uses (record 1 with large-file support).
constexpr int64_t kHighestEngineLockByte = 0x7FFFFFFFFFFFFFFE;

class OSFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    FDirectory = fs::temp_directory_path() /
                 ("norvik-os-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDirectory);
    fs::create_directories(FDirectory);
  }
  void TearDown() override {
    for (int32_t handle : FHandles) OSFileClose(handle);
    fs::remove_all(FDirectory);
  }

  std::string Name(const std::string& file) const { return (FDirectory / file).string(); }

  // Creates a file with the given contents outside the OS layer.
  std::string MakeFile(const std::string& file, const std::string& contents = "") const {
    std::ofstream(FDirectory / file, std::ios::binary) << contents;
    return Name(file);
  }

  int32_t Keep(int32_t handle) {
    if (handle != OS_INVALID_HANDLE) FHandles.push_back(handle);
    return handle;
  }
  int32_t Open(const std::string& name, bool readOnly, bool exclusive) {
    return Keep(OSFileOpen(name, readOnly, exclusive, false, false));
  }
  void Close(int32_t handle) {
    FHandles.erase(std::remove(FHandles.begin(), FHandles.end(), handle), FHandles.end());
    EXPECT_TRUE(OSFileClose(handle));
  }

  fs::path FDirectory;
  std::vector<int32_t> FHandles;
};

// Runs `child` in a forked process and returns its exit status (or -1 when it died).
int RunInChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(OSFiles, ReadWriteSeekAndEndOfFile) {
  const int32_t h = Keep(OSFileCreate(Name("t.dat"), false, false));
  ASSERT_NE(h, OS_INVALID_HANDLE);
  EXPECT_EQ(OSFileWrite(h, "abcdef", 6), 6);
  EXPECT_EQ(OSFileSeek(h, 0, OS_SEEK_CURRENT), 6);
  EXPECT_EQ(OSFileSeek(h, 2, OS_SEEK_BEGINNING), 2);
  char buffer[16] = {};
  EXPECT_EQ(OSFileRead(h, buffer, 16), 4);  // a short read at the end is no failure
  EXPECT_STREQ(buffer, "cdef");
  EXPECT_EQ(OSFileRead(h, buffer, 16), 0);
  EXPECT_EQ(OSFileSeek(h, -1, OS_SEEK_BEGINNING), -1);
  EXPECT_EQ(OSFileSeek(h, 0, OS_SEEK_CURRENT), 6);  // a failed seek leaves the position
  EXPECT_EQ(OSFileSeek(h, 3, OS_SEEK_BEGINNING), 3);
  EXPECT_TRUE(OSSetEndOfFile(h));
  EXPECT_EQ(OSFileSeek(h, 0, OS_SEEK_END), 3);
  EXPECT_EQ(OSFileSeek(h, 10, OS_SEEK_BEGINNING), 10);
  EXPECT_TRUE(OSSetEndOfFile(h));  // extends
  EXPECT_EQ(OSFileSeek(h, 0, OS_SEEK_END), 10);
  EXPECT_TRUE(OSFileFlush(h));
  Close(h);
  EXPECT_EQ(fs::file_size(FDirectory / "t.dat"), 10u);
}

TEST_F(OSFiles, ExclusiveAndSharedOpensExcludeEachOther) {
  const std::string name = MakeFile("t.dat", "x");
  struct Case {
    bool FirstReadOnly, FirstExclusive, SecondReadOnly, SecondExclusive, SecondOpens;
  };
  const Case cases[] = {
      {false, false, false, false, true},  // shared + shared
      {true, false, false, false, true},  {false, false, true, false, true},
      {false, false, false, true, false},  // shared, then exclusive
      {false, false, true, true, false},   // shared, then exclusive read-only
      {true, false, true, true, false},   {false, true, false, false, false},
      {false, true, true, false, false},  // exclusive, then shared
      {true, true, false, false, false},  // exclusive read-only, then shared
      {true, true, true, false, false},   {true, true, true, true, false},
      {false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.FirstReadOnly << c.FirstExclusive << c.SecondReadOnly << c.SecondExclusive);
    const int32_t first = Open(name, c.FirstReadOnly, c.FirstExclusive);
    ASSERT_NE(first, OS_INVALID_HANDLE);
    const int32_t second = Open(name, c.SecondReadOnly, c.SecondExclusive);
    EXPECT_EQ(second != OS_INVALID_HANDLE, c.SecondOpens);
    if (second == OS_INVALID_HANDLE) {
      EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
    } else {
      Close(second);
    }
    Close(first);
  }
}

// A suspended handle is taken up again only while its name leads to its own file (the identity
// noted when it was opened), still marked writable.
TEST_F(OSFiles, ASuspendedHandleResumesOnlyForItsOwnFile) {
  struct Case {
    const char* Change;
    std::function<void(const std::string& name)> Apply;
    bool Resumes;
  };
  const Case cases[] = {
      {"none", [](const std::string&) {}, true},
      {"replaced",
       [&](const std::string& name) { ASSERT_TRUE(OSFileReplace(MakeFile("n"), name)); }, false},
      {"deleted", [](const std::string& name) { ASSERT_TRUE(OSFileDelete(name)); }, false},
      {"marked read-only", [](const std::string& name) { ::chmod(name.c_str(), 0444); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Change);
    const std::string name = MakeFile("t.dat", "x");
    const int32_t handle = Open(name, false, false);
    ASSERT_NE(handle, OS_INVALID_HANDLE);
    ASSERT_TRUE(OSFileSuspend(handle));
    c.Apply(name);
    EXPECT_EQ(OSFileResume(handle, name), c.Resumes);
    Close(handle);
    ::chmod(name.c_str(), 0644);
    std::filesystem::remove(name);
  }
}

TEST_F(OSFiles, ShareModesHoldAcrossProcesses) {
  const std::string name = MakeFile("t.dat", "x");
  const int32_t shared = Open(name, false, false);
  ASSERT_NE(shared, OS_INVALID_HANDLE);
  auto openInChild = [&](bool readOnly, bool exclusive) {
    return RunInChild([&] {
      const int32_t h = OSFileOpen(name, readOnly, exclusive, false, false);
      if (h == OS_INVALID_HANDLE) return OSLastNativeError() == NORVIK_OSEACCES ? 2 : 3;
      return 1;
    });
  };
  EXPECT_EQ(openInChild(false, true), 2);
  EXPECT_EQ(openInChild(true, true), 2);
  EXPECT_EQ(openInChild(false, false), 1);
  Close(shared);
  ASSERT_NE(Open(name, true, true), OS_INVALID_HANDLE);
  EXPECT_EQ(openInChild(false, false), 2);
  EXPECT_EQ(openInChild(true, false), 2);
}

TEST_F(OSFiles, DeleteRenameAndCreateFailWhileTheFileIsOpenElsewhere) {
  const std::string name = MakeFile("t.dat", "keep");
  const int32_t h = Open(name, true, false);
  ASSERT_NE(h, OS_INVALID_HANDLE);

  EXPECT_FALSE(OSFileDelete(name));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  EXPECT_FALSE(OSFileRename(name, Name("u.dat")));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  EXPECT_EQ(OSFileCreate(name, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  EXPECT_EQ(fs::file_size(name), 4u);  // not truncated

  // The same from another process.
  EXPECT_EQ(RunInChild([&] {
              const bool deleted = OSFileDelete(name);
              const bool renamed = OSFileRename(name, Name("u.dat"));
              return !deleted && !renamed && OSLastNativeError() == NORVIK_OSEACCES ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(fs::exists(name));

  Close(h);
  EXPECT_TRUE(OSFileRename(name, Name("u.dat")));
  EXPECT_TRUE(OSFileDelete(Name("u.dat")));
  EXPECT_FALSE(fs::exists(Name("u.dat")));
  EXPECT_FALSE(OSFileDelete(Name("u.dat")));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSENOENT);
}

TEST_F(OSFiles, RenameNeverOverwrites) {
  const std::string a = MakeFile("a.dat", "a");
  const std::string b = MakeFile("b.dat", "b");
  EXPECT_FALSE(OSFileRename(a, b));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  std::ifstream in(b);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "b");

  // On a file system without RENAME_NOREPLACE the link fallback keeps the same rule.
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Rename, 0, EINVAL);
  TScopedOSSystem use(faults);
  EXPECT_FALSE(OSFileRename(a, b));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  EXPECT_TRUE(OSFileRename(a, Name("c.dat")));
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(Name("c.dat")));
}

TEST_F(OSFiles, ReplaceTakesTheOldNameInOneStep) {
  const std::string target = MakeFile("config.scf", "old");
  const std::string fresh = MakeFile("config.scf.new", "new");
  EXPECT_TRUE(OSFileReplace(fresh, target));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  EXPECT_FALSE(fs::exists(fresh));
  // A name that does not exist yet is made.
  EXPECT_TRUE(OSFileReplace(MakeFile("x.new", "x"), Name("x")));
  EXPECT_TRUE(fs::exists(Name("x")));
  EXPECT_FALSE(OSFileReplace(Name("missing"), target));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSENOENT);
}

TEST_F(OSFiles, ForceDirectoriesMakesEveryMissingParent) {
  EXPECT_TRUE(OSForceDirectories(Name("a/b/c/")));
  EXPECT_TRUE(fs::is_directory(Name("a/b/c")));
  EXPECT_TRUE(OSForceDirectories(Name("a/b")));  // existing
  const std::string file = MakeFile("plain");
  EXPECT_FALSE(OSForceDirectories(file + "/below"));
  EXPECT_FALSE(OSForceDirectories(file));
}

TEST_F(OSFiles, ByteRangeLocksExcludeThroughOneHandleAndThroughTwo) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);

  EXPECT_TRUE(OSFileLock(h1, 10, 10));    // bytes 10..19
  EXPECT_FALSE(OSFileLock(h1, 19, 7));    // overlaps through the same handle
  EXPECT_FALSE(OSFileLock(h1, 0, 11));    // overlaps from below
  EXPECT_FALSE(OSFileLock(h2, 15, 1));    // another handle of this process
  EXPECT_TRUE(OSFileLock(h1, 20, 6));     // adjacent
  EXPECT_FALSE(OSFileUnlock(h1, 10, 5));  // only exactly the range that was locked
  EXPECT_TRUE(OSFileUnlock(h1, 10, 10));
  EXPECT_FALSE(OSFileUnlock(h1, 10, 10));
  EXPECT_TRUE(OSFileLock(h2, 15, 1));
  EXPECT_FALSE(OSFileLock(h1, 20, 6));  // still held by h1 after the neighbour went
  EXPECT_TRUE(OSFileUnlock(h1, 20, 6));

  // The top of the engine's layout, far beyond the end of the file.
  EXPECT_TRUE(OSFileLock(h1, kHighestEngineLockByte, 1));
  EXPECT_FALSE(OSFileLock(h2, kHighestEngineLockByte, 1));
  EXPECT_TRUE(OSFileLock(h2, 0xF4143DFF, 200000000));  // a whole-table lock range
  // The reserved share-mode bytes are never handed out.
  EXPECT_FALSE(OSFileLock(h1, OS_SHARE_MODE_BYTE, 1));
  EXPECT_FALSE(OSFileLock(h1, OS_EXCLUSIVE_READ_BYTE - 1, 2));
  EXPECT_FALSE(OSFileLock(h1, 5, 0));

  // Closing a handle drops its locks; the other handle and the file stay usable.
  Close(h1);
  EXPECT_TRUE(OSFileLock(h2, kHighestEngineLockByte, 1));
}

TEST_F(OSFiles, ALockTestSeesEveryHoldersLockAndTakesNothing) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  const int32_t reader = Open(name, true, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  ASSERT_NE(reader, OS_INVALID_HANDLE);

  EXPECT_FALSE(OSFileRangeLocked(h1, 100, 1));
  EXPECT_TRUE(OSFileLock(h2, 100, 1));         // still free: the test took nothing
  EXPECT_TRUE(OSFileRangeLocked(h1, 100, 1));  // another handle's
  EXPECT_TRUE(OSFileRangeLocked(h2, 100, 1));  // the handle's own
  EXPECT_TRUE(OSFileRangeLocked(h1, 95, 10));  // a range that covers it
  EXPECT_FALSE(OSFileRangeLocked(h1, 101, 5));
  EXPECT_TRUE(OSFileLock(reader, 200, 1));  // a read lock counts too
  EXPECT_TRUE(OSFileRangeLocked(h1, 200, 1));
  EXPECT_FALSE(OSFileRangeLocked(h1, 5, 0));
  EXPECT_FALSE(OSFileRangeLocked(OS_INVALID_HANDLE, 100, 1));

  // Another process's lock, and a free byte seen from it.
  EXPECT_EQ(RunInChild([&] {
              const int32_t other = OSFileOpen(name, false, false, false, false);
              if (other == OS_INVALID_HANDLE) return 1;
              if (!OSFileRangeLocked(other, 100, 1)) return 2;
              return OSFileRangeLocked(other, 150, 1) ? 3 : 0;
            }),
            0);
  EXPECT_TRUE(OSFileUnlock(h2, 100, 1));
  EXPECT_FALSE(OSFileRangeLocked(h1, 100, 1));
}

TEST_F(OSFiles, ManyAdjacentLocksOfOneHandleAreEachTakenAndGivenBackOnTheirOwn) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  // One-byte locks as record locks are, taken in an order that joins runs from both sides:
  // 100..199.
  for (int64_t byte = 150; byte < 200; ++byte) ASSERT_TRUE(OSFileLock(h1, byte, 1));
  for (int64_t byte = 100; byte < 149; ++byte) ASSERT_TRUE(OSFileLock(h1, byte, 1));
  EXPECT_FALSE(OSFileLock(h2, 148, 1));
  EXPECT_TRUE(OSFileLock(h2, 149, 1));  // the gap
  EXPECT_TRUE(OSFileUnlock(h2, 149, 1));
  EXPECT_TRUE(OSFileLock(h1, 149, 1));
  EXPECT_TRUE(OSFileLock(h1, 200, 2));     // another length, adjacent
  EXPECT_FALSE(OSFileLock(h1, 199, 1));    // held
  EXPECT_FALSE(OSFileLock(h1, 201, 1));    // inside the 2-byte lock
  EXPECT_FALSE(OSFileUnlock(h1, 198, 3));  // a run that ends inside a lock
  EXPECT_FALSE(OSFileUnlock(h1, 200, 1));  // part of a lock
  EXPECT_TRUE(OSFileUnlock(h1, 120, 1));
  EXPECT_FALSE(OSFileUnlock(h1, 120, 1));
  EXPECT_TRUE(OSFileLock(h2, 120, 1));  // given back to the system as well
  EXPECT_FALSE(OSFileLock(h2, 121, 1));
  for (const int64_t byte : {100, 119, 121, 199}) EXPECT_TRUE(OSFileUnlock(h1, byte, 1)) << byte;
  EXPECT_TRUE(OSFileLock(h2, 100, 1));
  EXPECT_TRUE(OSFileLock(h2, 199, 1));
  EXPECT_FALSE(OSFileLock(h2, 101, 1));
  EXPECT_TRUE(OSFileLock(h1, 121, 1));  // back between two runs
  EXPECT_TRUE(OSFileUnlock(h1, 200, 2));
  // Left: 101..118 and 121..198, every one given back on its own.
  for (int64_t byte = 101; byte < 199; ++byte) {
    if (byte != 119 && byte != 120) {
      EXPECT_TRUE(OSFileUnlock(h1, byte, 1)) << byte;
    }
  }
  EXPECT_TRUE(OSFileLock(h2, 130, 50));
}

TEST_F(OSFiles, ARunOfAdjoiningLocksGoesInOneUnlock) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  for (int64_t byte = 100; byte < 110; ++byte) ASSERT_TRUE(OSFileLock(h1, byte, 1));
  ASSERT_TRUE(OSFileLock(h1, 111, 1));      // after a gap at 110
  EXPECT_FALSE(OSFileUnlock(h1, 100, 12));  // the gap breaks the run
  EXPECT_FALSE(OSFileUnlock(h1, 99, 3));    // begins at no held range
  EXPECT_FALSE(OSFileUnlock(h1, 105, 6));   // ends inside the gap
  EXPECT_TRUE(OSFileUnlock(h1, 105, 5));    // 105..109
  EXPECT_FALSE(OSFileLock(h2, 104, 1));     // the rest of the run stays held
  EXPECT_TRUE(OSFileLock(h2, 105, 5));
  EXPECT_FALSE(OSFileUnlock(h1, 105, 5));  // no longer this handle's
  EXPECT_TRUE(OSFileUnlock(h1, 100, 5));
  EXPECT_TRUE(OSFileLock(h2, 100, 5));
  EXPECT_FALSE(OSFileLock(h2, 111, 1));
}

TEST_F(OSFiles, ARunOfLocksIsTakenInOneCallAndHeldAsSeparateLocks) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  TFaultOSSystem faults;
  {
    TScopedOSSystem use(faults);
    ASSERT_TRUE(OSFileLockRun(h1, 100, 1, 10));  // 100..109, ten one-byte locks
  }
  EXPECT_EQ(faults.Count(TOSCall::Lock), 1);
  ASSERT_TRUE(OSFileLock(h2, 110, 1));
  EXPECT_FALSE(OSFileLockRun(h1, 105, 1, 10));  // all or nothing: 110 is another's
  EXPECT_TRUE(OSFileLock(h1, 111, 1));          // nothing of the failed run stayed held
  EXPECT_TRUE(OSFileUnlock(h1, 111, 1));
  EXPECT_FALSE(OSFileUnlock(h1, 100, 2 * 10));  // only what was locked
  EXPECT_TRUE(OSFileUnlock(h1, 104, 1));        // each lock given back on its own
  EXPECT_TRUE(OSFileLock(h2, 104, 1));
  EXPECT_FALSE(OSFileLock(h2, 103, 1));
  EXPECT_TRUE(OSFileUnlock(h1, 105, 5));  // or in runs
  EXPECT_TRUE(OSFileUnlock(h1, 100, 4));
  EXPECT_TRUE(OSFileLock(h2, 100, 4));
  // Runs of longer locks; the reserved bytes and ranges past the largest offset are refused.
  EXPECT_TRUE(OSFileLockRun(h1, 200, 4, 3));
  EXPECT_FALSE(OSFileUnlock(h1, 200, 2));
  EXPECT_TRUE(OSFileUnlock(h1, 204, 4));
  EXPECT_TRUE(OSFileUnlock(h1, 200, 4));
  EXPECT_TRUE(OSFileUnlock(h1, 208, 4));
  EXPECT_FALSE(OSFileLockRun(h1, OS_SHARE_MODE_BYTE - 2, 1, 3));
  EXPECT_FALSE(OSFileLockRun(h1, OS_EXCLUSIVE_READ_BYTE - 4, 2, 3));
  EXPECT_FALSE(OSFileLockRun(h1, INT64_MAX - 1, 1, 3));
  EXPECT_TRUE(OSFileLockRun(h1, kHighestEngineLockByte - 2, 1, 3));
  EXPECT_FALSE(OSFileLockRun(h1, 300, 1, 0));
}

TEST_F(OSFiles, ScatteredLocksGoBackInOneCallUnlessAnotherLockLiesBetween) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  for (const int64_t byte : {100, 120, 121, 122, 140, 160, 180})
    ASSERT_TRUE(OSFileLock(h1, byte, 1));
  ASSERT_TRUE(OSFileLock(h1, 150, 1));  // kept: it lies between 140 and 160
  ASSERT_TRUE(OSFileLock(h2, 130, 1));  // another handle's, between 122 and 140
  ASSERT_TRUE(OSFileLock(h1, 200, 2));  // one lock of two bytes
  const TOSLockSpan spans[] = {{100, 1}, {120, 3}, {140, 1}, {160, 1}, {180, 1}};
  // A range that is not held as a whole, or ranges out of order, give nothing back.
  const TOSLockSpan partly[] = {{100, 1}, {200, 1}};
  const TOSLockSpan unordered[] = {{140, 1}, {100, 1}};
  const TOSLockSpan unheld[] = {{100, 1}, {130, 1}};
  EXPECT_FALSE(OSFileUnlockRanges(h1, partly, 2));
  EXPECT_FALSE(OSFileUnlockRanges(h1, unordered, 2));
  EXPECT_FALSE(OSFileUnlockRanges(h1, unheld, 2));
  EXPECT_FALSE(OSFileLock(h2, 100, 1));
  TFaultOSSystem faults;
  {
    TScopedOSSystem use(faults);
    ASSERT_TRUE(OSFileUnlockRanges(h1, spans, std::size(spans)));
  }
  // 100..140 together (the other handle's lock at 130 is not this handle's), then 160..180.
  EXPECT_EQ(faults.Count(TOSCall::Lock), 2);
  for (const int64_t byte : {100, 120, 121, 122, 140, 160, 180}) {
    EXPECT_TRUE(OSFileLock(h2, byte, 1)) << byte;
  }
  EXPECT_FALSE(OSFileLock(h2, 150, 1));    // still this handle's
  EXPECT_TRUE(OSFileUnlock(h2, 130, 1));   // the other handle's lock was left alone
  EXPECT_FALSE(OSFileUnlock(h1, 100, 1));  // given back
  EXPECT_TRUE(OSFileUnlock(h1, 150, 1));
  EXPECT_TRUE(OSFileUnlock(h1, 200, 2));
}

TEST_F(OSFiles, AFailedJointUnlockGivesBackEachRangeOnItsOwn) {
  const std::string name = MakeFile("t.dat");
  const int32_t h1 = Open(name, false, false);
  const int32_t h2 = Open(name, false, false);
  ASSERT_NE(h1, OS_INVALID_HANDLE);
  ASSERT_NE(h2, OS_INVALID_HANDLE);
  for (const int64_t byte : {10, 20, 30}) ASSERT_TRUE(OSFileLock(h1, byte, 1));
  const TOSLockSpan spans[] = {{10, 1}, {20, 1}, {30, 1}};
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Lock, 0, ENOLCK, 2);  // the joint call and the first retry fail
  {
    TScopedOSSystem use(faults);
    EXPECT_FALSE(OSFileUnlockRanges(h1, spans, std::size(spans)));
  }
  EXPECT_EQ(faults.Count(TOSCall::Lock), 4);
  EXPECT_FALSE(OSFileLock(h2, 10, 1));  // the range whose unlock failed stays held
  EXPECT_TRUE(OSFileLock(h2, 20, 1));
  EXPECT_TRUE(OSFileLock(h2, 30, 1));
  EXPECT_TRUE(OSFileUnlock(h1, 10, 1));
}

TEST_F(OSFiles, ByteRangeLocksExcludeOtherProcessesUntilTheyDie) {
  const std::string name = MakeFile("t.dat");
  const int32_t h = Open(name, false, false);
  ASSERT_NE(h, OS_INVALID_HANDLE);
  ASSERT_TRUE(OSFileLock(h, kHighestEngineLockByte - 9, 10));

  EXPECT_EQ(RunInChild([&] {
              const int32_t other = OSFileOpen(name, false, false, false, false);
              if (other == OS_INVALID_HANDLE) return 9;
              if (OSFileLock(other, kHighestEngineLockByte, 1)) return 1;
              return OSFileLock(other, kHighestEngineLockByte - 10, 1) ? 0 : 2;
            }),
            0);

  // A process that dies holding a lock releases it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int32_t other = OSFileOpen(name, false, false, false, false);
    const char ok = other != OS_INVALID_HANDLE && OSFileLock(other, 100, 1) ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  EXPECT_FALSE(OSFileLock(h, 100, 1));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(OSFileLock(h, 100, 1));
}

TEST_F(OSFiles, ReadOnlyHandlesLockAgainstWriters) {
  const std::string name = MakeFile("t.dat");
  const int32_t reader = Open(name, true, false);
  const int32_t writer = Open(name, false, false);
  ASSERT_TRUE(OSFileLock(reader, 50, 1));
  EXPECT_FALSE(OSFileLock(writer, 50, 1));
  EXPECT_FALSE(OSFileLock(reader, 50, 1));
  ASSERT_TRUE(OSFileLock(writer, 60, 1));
  EXPECT_FALSE(OSFileLock(reader, 60, 1));
}

TEST_F(OSFiles, NamesTheSystemCannotTakeFailInsteadOfBeingCut) {
  const std::string kept = MakeFile("a.dat", "keep");
  // A zero byte would cut the name at "a.dat".
  const std::string withZero = kept + std::string(1, '\0') + "x";
  EXPECT_EQ(OSFileOpen(withZero, false, false, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSFileCreate(withZero, false, false), OS_INVALID_HANDLE);
  EXPECT_FALSE(OSFileDelete(withZero));
  EXPECT_FALSE(OSFileExists(withZero));
  EXPECT_EQ(fs::file_size(kept), 4u);

  // Longer than the system's path limit.
  const std::string tooLong = Name(std::string(5000, 'a'));
  EXPECT_EQ(OSFileCreate(tooLong, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastError(), ENAMETOOLONG);
  EXPECT_NE(OSLastNativeError(), 0);
  // One name component longer than the system allows.
  EXPECT_EQ(OSFileCreate(Name(std::string(300, 'a')), false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastError(), ENAMETOOLONG);
  EXPECT_EQ(std::distance(fs::directory_iterator(FDirectory), {}), 1);
}

TEST_F(OSFiles, AttributesAgeAndExistence) {
  const std::string name = MakeFile("t.dat", "x");
  EXPECT_EQ(OSFileAttr(name), 0);
  EXPECT_TRUE(OSFileExists(name));
  EXPECT_NE(OSFileAge(name), -1);

  EXPECT_EQ(OSFileAttr(Name("missing.dat")), -1);
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSENOENT);
  EXPECT_FALSE(OSFileExists(Name("missing.dat")));

  fs::create_directory(FDirectory / "sub");
  EXPECT_FALSE(OSFileExists(Name("sub")));  // a directory is not a file
  EXPECT_EQ(OSFileAge(Name("sub")), -1);
  EXPECT_EQ(OSFileOpen(Name("sub"), true, false, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);

  // A file last written before 1980 has no DOS date but still exists.
  fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 60));
  EXPECT_EQ(OSFileAge(name), -1);
  EXPECT_TRUE(OSFileExists(name));

  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(OSFileAttr(name), 1);
}

TEST_F(OSFiles, AnExistingFileOpensAsItsAttributesSay) {
  MakeFile("t.dat", "x");
  MakeFile("Case.DAT", "x");
  fs::permissions(MakeFile("marked.dat", "x"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(FDirectory / "sub.dat");
  struct TCase {
    const char* Name;
    bool AskReadOnly;
    bool Opens;
    bool ReadOnly;
    bool Marked;
  };
  const TCase cases[] = {
      {"t.dat", false, true, false, false},    {"T.DAT", false, true, false, false},
      {"case.dat", false, true, false, false}, {"t.dat", true, true, true, false},
      {"marked.dat", false, true, true, true}, {"missing.dat", false, false, false, false},
      {"sub.dat", false, false, false, false},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TFaultOSSystem faults;
    TScopedOSSystem use(faults);
    bool readOnly = item.AskReadOnly;
    bool marked = true;
    const int32_t handle = Keep(OSFileOpenExisting(Name(item.Name), readOnly, false, marked));
    ASSERT_EQ(handle != OS_INVALID_HANDLE, item.Opens);
    if (!item.Opens) {
      EXPECT_EQ(OSLastNativeError(), NORVIK_OSENOENT);
      continue;
    }
    EXPECT_EQ(readOnly, item.ReadOnly);
    EXPECT_EQ(marked, item.Marked);
    // A file whose name is exact opens with one open.
    if (std::string(item.Name) == "t.dat") {
      EXPECT_EQ(faults.Count(TOSCall::Open), 1);
    }
    EXPECT_EQ(OSFileWrite(handle, "y", 1) == 1, !item.ReadOnly);
  }

  // A file this process may not write opens read-only, marked so.
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Open, 0, EACCES, 1);
  TScopedOSSystem use(faults);
  bool readOnly = false;
  bool marked = false;
  EXPECT_NE(Keep(OSFileOpenExisting(Name("t.dat"), readOnly, false, marked)), OS_INVALID_HANDLE);
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(marked);
  EXPECT_EQ(faults.Count(TOSCall::Open), 2);
}

TEST_F(OSFiles, DosDateTimeOfTheLastWrite) {
  const std::string name = MakeFile("t.dat", "x");
  const time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  struct tm local;
  localtime_r(&when, &local);
  const uint32_t expected =
      (uint32_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday) << 16) |
      (local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  EXPECT_EQ(static_cast<uint32_t>(OSFileAge(name)), expected);
}

TEST_F(OSFiles, ListFilesMatchesMasksIgnoringCase) {
  for (const char* file : {"a.dat", "B.DAT", "c.idx", "d.tar.gz", ".hidden.dat", "noext"}) {
    MakeFile(file);
  }
  fs::create_directory(FDirectory / "dir.dat");
  auto list = [&](const std::string& mask, bool extensions) {
    std::vector<std::string> names = {"stale"};
    OSListFiles(names, Name(mask), extensions);
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list("*.dat", true), (V{"B.DAT", "a.dat"}));
  EXPECT_EQ(list("*.DAT", false), (V{"B", "a"}));
  EXPECT_EQ(list("*.gz", false), (V{"d.tar"}));  // only the last extension goes
  EXPECT_EQ(list("c*", true), (V{"c.idx"}));
  EXPECT_EQ(list("*.*", true), (V{"B.DAT", "a.dat", "c.idx", "d.tar.gz", "noext"}));
  EXPECT_EQ(list("nothing*", true), V{});
  std::vector<std::string> names = {"stale"};
  OSListFiles(names, Name("missing/*.dat"), true);
  EXPECT_TRUE(names.empty());
}

TEST_F(OSFiles, NamesInTheProcessCodePageAreUTF8OnDisk) {
  // "جدول.dat" in windows-1256.
  const std::string name = "\xCC\xCF\xE6\xE1.dat";
  const int32_t h = Keep(OSFileCreate(Name(name), false, false));
  ASSERT_NE(h, OS_INVALID_HANDLE);
  EXPECT_TRUE(fs::exists(FDirectory / u8"جدول.dat"));
  std::vector<std::string> names;
  OSListFiles(names, Name("*.dat"), true);
  EXPECT_EQ(names, std::vector<std::string>{name});
  // Backslashes separate directories as well.
  EXPECT_TRUE(OSFileExists(FDirectory.string() + "\\" + name));
}

TEST_F(OSFiles, NamesIgnoreCase) {
  MakeFile("Table.DAT", "data");
  const int32_t h = Open(Name("table.dat"), true, false);
  ASSERT_NE(h, OS_INVALID_HANDLE);
  char buffer[4];
  EXPECT_EQ(OSFileRead(h, buffer, 4), 4);
  Close(h);
  EXPECT_TRUE(OSFileExists(Name("TABLE.dat")));
  EXPECT_EQ(OSFileAttr(Name("table.DAT")), 0);
  EXPECT_NE(OSFileAge(Name("table.dat")), -1);

  // Re-creating under another case truncates the one file instead of making a second.
  const int32_t created = Keep(OSFileCreate(Name("TABLE.DAT"), false, false));
  ASSERT_NE(created, OS_INVALID_HANDLE);
  Close(created);
  EXPECT_EQ(std::distance(fs::directory_iterator(FDirectory), {}), 1);
  EXPECT_EQ(fs::file_size(FDirectory / "Table.DAT"), 0u);

  // A new file keeps the name as given.
  const int32_t fresh = Keep(OSFileCreate(Name("New.Dat"), false, false));
  ASSERT_NE(fresh, OS_INVALID_HANDLE);
  Close(fresh);
  EXPECT_TRUE(fs::exists(FDirectory / "New.Dat"));

  // Renaming onto a name that another file holds in another case fails; a change of case of
  // the file itself does not.
  EXPECT_FALSE(OSFileRename(Name("new.dat"), Name("TABLE.dat")));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEACCES);
  EXPECT_TRUE(OSFileRename(Name("table.dat"), Name("TABLE.dat")));
  EXPECT_TRUE(fs::exists(FDirectory / "TABLE.dat"));
  EXPECT_FALSE(fs::exists(FDirectory / "Table.DAT"));
  EXPECT_TRUE(OSFileDelete(Name("new.DAT")));
  EXPECT_FALSE(fs::exists(FDirectory / "New.Dat"));
}

// Several names asked at once: a folder is looked through once for all of its names, exact or
// differing only in case; one that can't be listed is asked for its exact names. Names beyond
// ASCII still fold fully: a Kelvin sign is a K, and a sharp s two of them.
TEST_F(OSFiles, AnyOfSeveralNamesIsFoundIgnoringCaseWithOneLookThroughTheFolder) {
  MakeFile("Table.DAT", "data");
  MakeFile("\xE2\x84\xAA.dat", "kelvin");
  MakeFile(
      "Stra\xC3\x9F"
      "e.idx",
      "sharp s");
  fs::create_directory(FDirectory / "Folder.dat");
  struct TCase {
    std::vector<std::string> Names;
    bool Found;
  };
  const TCase cases[] = {
      {{"a.dat", "b.dat", "table.dat"}, true},
      {{"TABLE.DAT"}, true},
      {{"k.DAT"}, true},
      {{"STRASSE.IDX"}, true},
      {{"sTrAsSe.idx"}, true},
      {{"Xtrasse.idx", "table.datx", "table.da"}, false},
      {{"a.dat", "b.dat", "c.dat"}, false},
      {{"folder.DAT", "Folder.dat"}, false},  // a folder is no file
      {{}, false},
  };
  for (const TCase& item : cases) {
    std::vector<std::string> names;
    for (const std::string& name : item.Names) names.push_back(Name(name));
    TFaultOSSystem system;
    TScopedOSSystem use(system);
    EXPECT_EQ(OSAnyFileExists(names), item.Found) << ::testing::PrintToString(item.Names);
    EXPECT_LE(system.Count(TOSCall::ReadDirectory), 1);
  }
  TFaultOSSystem unlisted;
  unlisted.FailAfter(TOSCall::ReadDirectory, 0, EACCES);
  TScopedOSSystem use(unlisted);
  EXPECT_TRUE(OSAnyFileExists({Name("a.dat"), Name("Table.DAT")}));
  EXPECT_FALSE(OSAnyFileExists({Name("table.dat"), Name("Folder.dat")}));
}

TEST_F(OSFiles, InjectedWriteFaultsAreCountedAndReported) {
  const int32_t h = Keep(OSFileCreate(Name("t.dat"), false, false));
  ASSERT_NE(h, OS_INVALID_HANDLE);
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Write, 2, ENOSPC, 1);
  TScopedOSSystem use(faults);
  EXPECT_EQ(OSFileWrite(h, "ab", 2), 2);
  EXPECT_EQ(OSFileWrite(h, "cd", 2), 2);
  EXPECT_EQ(OSFileWrite(h, "ef", 2), -1);
  EXPECT_EQ(OSLastError(), ENOSPC);
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSUNKNOWN);
  EXPECT_EQ(OSFileWrite(h, "gh", 2), 2);
  EXPECT_EQ(faults.Count(TOSCall::Write), 4);
  EXPECT_EQ(fs::file_size(Name("t.dat")), 6u);
}

TEST_F(OSFiles, MappedHeadsShowEveryWriteAndNeedTheBytes) {
  const std::string name = MakeFile("t.dat", std::string(600, 'a'));
  const int32_t reader = Open(name, true, false);
  const int32_t writer = Open(name, false, false);
  ASSERT_NE(reader, OS_INVALID_HANDLE);
  ASSERT_NE(writer, OS_INVALID_HANDLE);
  const uint8_t* view = OSFileMapShared(reader, 512);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[511], 'a');
  // Another handle's write and another process's show at once; the view outlives the handle.
  ASSERT_EQ(OSFileSeek(writer, 3, OS_SEEK_BEGINNING), 3);
  EXPECT_EQ(OSFileWrite(writer, "b", 1), 1);
  EXPECT_EQ(view[3], 'b');
  EXPECT_EQ(RunInChild([&] {
              const int32_t h = OSFileOpen(name, false, false, false, false);
              return h != OS_INVALID_HANDLE && OSFileSeek(h, 7, OS_SEEK_BEGINNING) == 7 &&
                             OSFileWrite(h, "c", 1) == 1
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(view[7], 'c');
  Close(reader);
  EXPECT_EQ(view[3], 'b');
  EXPECT_TRUE(OSFileUnmap(view, 512));

  // A file shorter than the view, a bad length or handle, and a refused map give none.
  const int32_t shortFile = Open(MakeFile("short.dat", "abc"), true, false);
  EXPECT_EQ(OSFileMapShared(shortFile, 512), nullptr);
  EXPECT_EQ(OSLastError(), ERANGE);
  EXPECT_EQ(OSFileMapShared(writer, 0), nullptr);
  EXPECT_EQ(OSFileMapShared(12345, 512), nullptr);
  EXPECT_FALSE(OSFileUnmap(nullptr, 512));
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Map, 0, ENOMEM, 1);
  TScopedOSSystem use(faults);
  EXPECT_EQ(OSFileMapShared(writer, 512), nullptr);
  EXPECT_EQ(OSLastError(), ENOMEM);
  view = OSFileMapShared(writer, 512);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(faults.Count(TOSCall::Map), 2);
  EXPECT_TRUE(OSFileUnmap(view, 512));
}

TEST_F(OSFiles, CreateNewNeverTruncatesNorFollowsLinks) {
  const std::string existing = MakeFile("taken.lck", "registry");
  EXPECT_EQ(OSFileCreateNew(existing, false, true), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastError(), EEXIST);
  EXPECT_EQ(fs::file_size(existing), 8u);

  // A planted link is refused, never followed to its target.
  fs::create_symlink(existing, FDirectory / "link.tmp");
  EXPECT_EQ(OSFileCreateNew(Name("link.tmp"), true, false), OS_INVALID_HANDLE);
  EXPECT_EQ(OSLastError(), EEXIST);
  EXPECT_EQ(fs::file_size(existing), 8u);

  const int32_t handle = Keep(OSFileCreateNew(Name("private.tmp"), true, false));
  ASSERT_NE(handle, OS_INVALID_HANDLE);
  EXPECT_EQ(fs::status(FDirectory / "private.tmp").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // It is held exclusively like any created file.
  EXPECT_EQ(Open(Name("private.tmp"), false, false), OS_INVALID_HANDLE);
}

TEST_F(OSFiles, PrivateDirectoriesAreMadeOrRefused) {
  const std::string directory = Name("own") + "/";
  ASSERT_TRUE(OSCreatePrivateDirectory(directory));
  EXPECT_EQ(fs::status(FDirectory / "own").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(OSCreatePrivateDirectory(directory));  // an existing private one is accepted

  fs::create_directory(FDirectory / "open");
  fs::permissions(FDirectory / "open", fs::perms::all);
  EXPECT_FALSE(OSCreatePrivateDirectory(Name("open")));
  EXPECT_EQ(OSLastError(), EPERM);

  fs::create_directory_symlink(FDirectory / "own", FDirectory / "link");
  EXPECT_FALSE(OSCreatePrivateDirectory(Name("link")));
  EXPECT_EQ(OSLastError(), EEXIST);

  MakeFile("plain");
  EXPECT_FALSE(OSCreatePrivateDirectory(Name("plain")));
}

TEST(OSPrivateTemp, TheUsersDirectoryIsPrivate) {
  const std::string directory = OSGetPrivateTempDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), '/');
  EXPECT_NE(directory.find("norvik-" + std::to_string(::geteuid())), std::string::npos);
  struct stat info;
  ASSERT_EQ(::lstat(directory.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(OSSleeps, GoThroughTheSeam) {
  TFaultOSSystem faults;
  faults.SetInstantSleeps(true);
  TScopedOSSystem use(faults);
  OSSleep(60'000);  // returns at once
  OSSleep(1);
  OSSleepMicroseconds(250);
  EXPECT_EQ(faults.Count(TOSCall::Sleep), 3);
  EXPECT_EQ(faults.SleptMicroseconds(), 60'001'250);
}

// A short sleep cuts the thread's timer slack for itself alone: the application's own setting
// (and the kernel's default) is back afterwards, also for the long sleeps that keep it.
TEST(OSSleeps, LeaveTheThreadsTimerSlackAsTheyFoundIt) {
  const int original = ::prctl(PR_GET_TIMERSLACK);
  ASSERT_GT(original, 0);
  for (const unsigned long slack : {200'000UL, 500UL}) {
    ASSERT_EQ(::prctl(PR_SET_TIMERSLACK, slack), 0);
    OSSleepMicroseconds(20);
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK), static_cast<int>(slack));
    OSSleepMicroseconds(1500);
    EXPECT_EQ(::prctl(PR_GET_TIMERSLACK), static_cast<int>(slack));
  }
  ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(original));
}

TEST(OSFileNames, CompareIgnoringCase) {
  struct Case {
    const char* A;
    const char* B;
    int Expected;
  };
  const Case cases[] = {
      {"Table.DAT", "table.dat", 0},
      {"a", "b", -1},
      {"B", "a", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"\xE0", "\xE0", 0},  // windows-1256 letters have no case
      // Longer than the eight bytes compared at a time: differences in case and in letters
      // inside and after the first eight.
      {"/data/Folder/Table.DAT", "/data/folder/table.dat", 0},
      {"/data/folder/tableA.dat", "/data/folder/tableB.dat", -1},
      {"/data/folder/TABLEC", "/data/folder/tableb", 1},
      {"/data/folder/table", "/data/folder/table.dat", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OSCompareFileNames(c.A, c.B), c.Expected) << c.A << " " << c.B;
    EXPECT_EQ(OSCompareFileNames(c.B, c.A), -c.Expected) << c.A << " " << c.B;
  }
}

TEST(OSErrors, NativeErrorsMapToEngineCodes) {
  struct Case {
    int Native;
    TErrorCode Code;
  };
  const Case cases[] = {
      {ENOENT, NORVIK_OSENOENT}, {ENOTDIR, NORVIK_OSENOENT}, {EMFILE, NORVIK_OSEMFILE},
      {EACCES, NORVIK_OSEACCES}, {EBUSY, NORVIK_OSEACCES},   {EEXIST, NORVIK_OSEACCES},
      {EBADF, NORVIK_OSEBADF},   {ENOMEM, NORVIK_OSENOMEM},  {ENODEV, NORVIK_OSENODEV},
      {EXDEV, NORVIK_OSENOTSAM}, {EIO, NORVIK_OSUNKNOWN},    {ENOSPC, NORVIK_OSUNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(OSNativeErrorToCode(c.Native), c.Code) << c.Native;
  OSSetLastError(ENOENT);
  EXPECT_EQ(OSLastError(), ENOENT);
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSENOENT);
  EXPECT_FALSE(OSFileClose(12345));
  EXPECT_EQ(OSLastNativeError(), NORVIK_OSEBADF);
}

TEST_F(OSFiles, APowerLossDropsEveryWriteSinceEachFilesLastSync) {
  const std::string synced = MakeFile("synced.dat", "old contents");
  const std::string changed = MakeFile("changed.dat", "0123456789");
  TPowerLossOSSystem power;
  {
    TScopedOSSystem use(power);
    const int32_t a = Open(synced, false, false);
    const int32_t b = Open(changed, false, false);
    ASSERT_NE(a, OS_INVALID_HANDLE);
    ASSERT_NE(b, OS_INVALID_HANDLE);
    // Written and synced: kept. Written after that sync: lost.
    EXPECT_EQ(OSFileWrite(a, "NEW", 3), 3);
    EXPECT_TRUE(OSFileFlush(a));
    EXPECT_EQ(OSFileWrite(a, "LOST", 4), 4);
    // Grown and cut without a sync: back to what it was, size included.
    OSFileSeek(b, 20, OS_SEEK_BEGINNING);
    EXPECT_EQ(OSFileWrite(b, "tail", 4), 4);
    OSFileSeek(b, 4, OS_SEEK_BEGINNING);
    EXPECT_TRUE(OSSetEndOfFile(b));
    Close(b);
    EXPECT_EQ(power.PowerLoss(), 2);
    Close(a);
  }
  auto contents = [](const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(contents(synced), "NEW contents");
  EXPECT_EQ(contents(changed), "0123456789");
}

// A batch of reads: 150 requests (more than one submission's worth) at scattered offsets of a
// file whose byte at offset k is k % 251, one that runs past the end and one beyond it, read
// in one process, in a child forked after the parent's batches, and in the parent again.
TEST_F(OSFiles, ABatchReadsEachRequestAsItsOwnReadWouldAlsoAfterAFork) {
  constexpr int kSize = 64 * 1024;
  std::string contents(kSize, '\0');
  for (int k = 0; k < kSize; ++k) contents[k] = static_cast<char>(k % 251);
  const int32_t h = Open(MakeFile("batch.dat", contents), true, false);
  ASSERT_NE(h, OS_INVALID_HANDLE);
  const auto readAndCheck = [&]() -> std::string {
    constexpr size_t kRequests = 150;
    std::vector<std::array<uint8_t, 64>> buffers(kRequests);
    std::vector<TOSReadRequest> requests(kRequests);
    for (size_t i = 0; i < kRequests; ++i) {
      requests[i].Buffer = buffers[i].data();
      requests[i].Count = 64;
      requests[i].Offset = static_cast<off_t>((i * 7919) % (kSize - 64));
    }
    requests[10].Offset = kSize - 20;   // 20 bytes left
    requests[11].Offset = kSize + 100;  // nothing left
    if (!OSFileReadBatch(h, requests.data(), requests.size())) return "the batch was refused";
    for (size_t i = 0; i < kRequests; ++i) {
      const ssize_t expected = i == 10 ? 20 : (i == 11 ? 0 : 64);
      if (requests[i].Result != expected)
        return "request " + std::to_string(i) + " read " + std::to_string(requests[i].Result);
      for (ssize_t b = 0; b < expected; ++b) {
        if (buffers[i][b] != static_cast<uint8_t>((requests[i].Offset + b) % 251))
          return "request " + std::to_string(i) + " byte " + std::to_string(b);
      }
    }
    return "";
  };
  EXPECT_EQ(readAndCheck(), "");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(readAndCheck().empty() && readAndCheck().empty() ? 0 : 1);
  EXPECT_EQ(readAndCheck(), "");
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A read that fails fails alone, with its error; with faults armed, each request is a read.
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Read, 1, EIO, 1);
  TScopedOSSystem use(faults);
  uint8_t bytes[3][8] = {};
  TOSReadRequest requests[3];
  for (int i = 0; i < 3; ++i) {
    requests[i].Buffer = bytes[i];
    requests[i].Count = 8;
    requests[i].Offset = 1000 * i;
  }
  ASSERT_TRUE(OSFileReadBatch(h, requests, 3));
  EXPECT_EQ(faults.Count(TOSCall::Read), 3);
  EXPECT_EQ(requests[0].Result, 8);
  EXPECT_EQ(requests[1].Result, -1);
  EXPECT_EQ(requests[1].Error, EIO);
  EXPECT_EQ(requests[2].Result, 8);
  EXPECT_EQ(bytes[2][0], 2000 % 251);
  EXPECT_FALSE(OSFileReadBatch(h + 1000, requests, 3));
}

}  // namespace
}  // namespace norvik

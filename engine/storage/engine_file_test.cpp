/*
 * Tests files at two levels. The lower tests call a TDataEngine or a TMemoryFile directly, with
 * bare handles, and check byte counts, lock results and negated error codes. The upper tests drive
 * TEngineFile, where failures are raised, and RaisedCode turns them back into a code, a file name
 * and a native error to compare. The lower tests use engines of their own, so handle numbers and
 * file counts start afresh; TEngineFile works through the engine that DataEngine() returns, so its
 * fixture closes the file after each test. Disk files are made in the fixture's test directory.
 */
#include "engine/storage/engine_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/os_files.h"
#include "engine/library/os_info.h"
#include "engine/storage/base_file.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class SharedFiles : public testing::TTestDirectory {
 protected:
  std::string MakeFile(const std::string& file, const std::string& contents) {
    // The stream is a temporary, closed at the end of this statement, so the contents are on file
    // before the engine opens it.
    std::ofstream(FDirectory / file, std::ios::binary) << contents;
    return Name(file);
  }

  // New for each test, so file counts start at 0 and nothing stays open from another test.
  TDataEngine FEngine;
};

TEST_F(SharedFiles, OneObjectPerDiskFileWithAHandleAndPositionForEachOpen) {
  const std::string name = MakeFile("t.dat", "0123456789");
  bool readOnly = false, marked = false;
  TBaseFile *first = nullptr, *second = nullptr;
  const int32_t h1 = FEngine.OpenFile(name, false, false, false, false, readOnly, marked, first);
  // The same name in another case and with blanks around it names the same object.
  const int32_t h2 = FEngine.OpenFile(" " + Name("T.DAT") + " ", false, false, false, false,
                                      readOnly, marked, second);
  ASSERT_EQ(h1, 1);
  ASSERT_EQ(h2, 2);
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->GetUseCount(), 2);
  EXPECT_EQ(FEngine.GetFileCount(false), 1u);

  char a[4] = {}, b[4] = {};
  // Moves only the first handle: from 6, the four bytes left of ten are 6789, which puts it at the
  // end.
  first->Seek(h1, 0, 6);
  EXPECT_EQ(first->Read(h1, a, 4), 4);
  EXPECT_EQ(first->Read(h2, b, 3), 3);  // the second handle still reads from its own start
  EXPECT_EQ(std::string(a, 4), "6789");
  EXPECT_EQ(std::string(b, 3), "012");
  EXPECT_EQ(first->Read(h1, a, 4), 0);  // at the end

  EXPECT_EQ(FEngine.CloseFile(first, false, h1), 0);
  // The second handle still uses the object, so it stays counted until that one closes too.
  EXPECT_EQ(FEngine.GetFileCount(false), 1u);
  EXPECT_EQ(FEngine.CloseFile(first, false, h2), 0);
  EXPECT_EQ(FEngine.GetFileCount(false), 0u);
  EXPECT_EQ(FEngine.CloseFile(first, false, h2), -11010);  // freed: found by identity only
}

TEST_F(SharedFiles, ExclusiveOpensConflictWithAnyOther) {
  const std::string name = MakeFile("t.dat", "x");
  bool readOnly = false, marked = false;
  TBaseFile *file = nullptr, *held = nullptr;
  const int32_t shared = FEngine.OpenFile(name, false, false, false, false, readOnly, marked, held);
  ASSERT_GT(shared, 0);
  // Each of these four calls needs the file to itself, so a single shared handle is enough to
  // refuse them all.
  EXPECT_EQ(FEngine.OpenFile(name, false, false, false, true, readOnly, marked, file), -11013);
  EXPECT_EQ(FEngine.CreateFile(name, false, false, false, false, file), -11013);
  EXPECT_EQ(FEngine.DeleteFile(name, false), -11013);
  EXPECT_EQ(FEngine.RenameFile(name, false, Name("u.dat")), -11013);
  // Only the refused calls were given this pointer, so null shows that they handed out no object.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(FEngine.CloseFile(held, false, shared), 0);

  const int32_t exclusive =
      FEngine.OpenFile(name, false, false, false, true, readOnly, marked, held);
  ASSERT_GT(exclusive, 0);
  // The other direction: while an exclusive handle is open, even a shared open is refused.
  EXPECT_EQ(FEngine.OpenFile(name, false, false, false, false, readOnly, marked, file), -11013);
  EXPECT_EQ(FEngine.CloseFile(held, false, exclusive), 0);

  EXPECT_EQ(FEngine.OpenFile(Name("none.dat"), false, false, false, false, readOnly, marked, file),
            -11010);
  // Neither the closed handles nor the failed open of a missing file may leave an entry behind.
  EXPECT_EQ(FEngine.GetFileCount(false), 0u);
}

TEST_F(SharedFiles, ReadOnlyFilesFallBackToReading) {
  const std::string name = MakeFile("ro.dat", "abc");
  ::chmod(name.c_str(), 0444);
  // Mode bits don't stop a privileged user from writing, and then there would be no fallback to
  // see.
  if (OSFileAttr(name) != 1) GTEST_SKIP() << "running with rights over read-only files";
  bool readOnly = false, marked = false;
  TBaseFile* file = nullptr;
  const int32_t handle = FEngine.OpenFile(name, false, false, false, false, readOnly, marked, file);
  ASSERT_GT(handle, 0);
  // The flag went in as false, asking for write access, and the engine turned it to true when only
  // reading was possible.
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(marked);
  FEngine.CloseFile(file, false, handle);
}

TEST_F(SharedFiles, MemoryFilesOutliveTheirHandlesUntilDeletedOrReset) {
  TBaseFile* file = nullptr;
  const std::string name = "Memory/t.dat";
  int32_t handle = FEngine.CreateFile(name, true, false, false, false, file);
  ASSERT_EQ(handle, 1);
  EXPECT_EQ(file->Write(handle, "hello", 5), 5);
  EXPECT_EQ(FEngine.CloseFile(file, true, handle), 0);
  EXPECT_TRUE(FEngine.FileExists(name, true, false));

  bool readOnly = false, marked = false;
  // Memory names match without regard to case, and a backslash counts as a slash, so this opens
  // the file created above.
  handle = FEngine.OpenFile("memory\\T.DAT", true, false, false, false, readOnly, marked, file);
  ASSERT_EQ(handle, 2);  // numbers are never reused within the object
  char text[5];
  EXPECT_EQ(file->Read(handle, text, 5), 5);
  EXPECT_EQ(std::string(text, 5), "hello");
  FEngine.CloseFile(file, true, handle);

  std::vector<std::string> names;
  // With both last arguments false the name comes without folder and extension, with both true it
  // comes whole. The second call's list holds one name, so the list is replaced, not added to.
  FEngine.GetFileNames(true, "Memory/*.dat", names, false, false);
  EXPECT_EQ(names, std::vector<std::string>{"t"});
  FEngine.GetFileNames(true, "Memory/*.*", names, true, true);
  EXPECT_EQ(names, std::vector<std::string>{"Memory/t.dat"});

  EXPECT_EQ(FEngine.RenameFile(name, true, "Memory/u.dat"), 0);
  EXPECT_FALSE(FEngine.FileExists(name, true, false));
  EXPECT_EQ(FEngine.DeleteFile("Memory/u.dat", true), 0);
  EXPECT_EQ(FEngine.DeleteFile("Memory/u.dat", true), -11010);

  FEngine.CreateFile(name, true, false, false, false, file);
  // The file was created again and its handle never closed: the reset drops it all the same.
  FEngine.Reset();
  EXPECT_EQ(FEngine.GetFileCount(true), 0u);
  EXPECT_EQ(FEngine.OpenFile(name, true, false, false, false, readOnly, marked, file), -11010);
}

TEST_F(SharedFiles, MemoryChunksGrowShrinkAndNeverLeakOldBytes) {
  TMemoryFile file(&FEngine, "Memory/m");
  const int32_t handle = file.CreateNew();
  std::vector<uint8_t> data(70000, 0xAB);
  EXPECT_EQ(file.Write(handle, data.data(), 70000), 70000);
  EXPECT_EQ(file.GetChunkCount(), 2);
  EXPECT_EQ(file.GetFileSize(), 70000);

  file.Seek(handle, 0, 100);
  EXPECT_EQ(file.Write(handle, nullptr, 0), 0);  // truncation at the position
  EXPECT_EQ(file.GetFileSize(), 100);
  // The truncated file keeps both chunks, so old 0xAB bytes could show up again if the gap were
  // not zeroed.
  EXPECT_EQ(file.GetChunkCount(), 2);

  // A write past the end reads back zeros in the gap, not the truncated bytes.
  file.Seek(handle, 0, 1000);
  EXPECT_EQ(file.Write(handle, "z", 1), 1);
  std::vector<uint8_t> back(1001);
  file.Seek(handle, 0, 0);
  EXPECT_EQ(file.Read(handle, back.data(), 2000), 1001);
  EXPECT_EQ(back[99], 0xAB);
  EXPECT_EQ(back[100], 0);
  EXPECT_EQ(back[999], 0);
  EXPECT_EQ(back[1000], 'z');

  // So does a file grown by a zero-length write past its end, over old and over new chunks.
  file.Seek(handle, 0, 50);
  file.Write(handle, nullptr, 0);
  file.Seek(handle, 0, 140000);
  EXPECT_EQ(file.Write(handle, nullptr, 0), 0);
  EXPECT_EQ(file.GetFileSize(), 140000);
  EXPECT_EQ(file.GetChunkCount(), 3);
  // Filled with a value other than zero, so that a byte the read leaves out can't pass for a
  // zeroed one.
  std::vector<uint8_t> grown(140000, 0xCD);
  file.Seek(handle, 0, 0);
  EXPECT_EQ(file.Read(handle, grown.data(), 140000), 140000);
  EXPECT_EQ(grown[49], 0xAB);
  // The first 50 bytes survived the last truncation, so the other 139950 must all be zero.
  EXPECT_EQ(std::count(grown.begin() + 50, grown.end(), 0), 140000 - 50);

  file.Seek(handle, 0, 0);
  file.Write(handle, nullptr, 0);
  // Truncation to nothing frees the chunks, unlike the one to 100 bytes, which kept both.
  EXPECT_EQ(file.GetChunkCount(), 0);
  file.Seek(handle, 0, -5);
  EXPECT_EQ(file.Read(handle, back.data(), 1), 0);  // a negative position reads nothing
}

TEST(MemoryLocks, AnyOverlapConflictsAndUnlockGoesByTheFirstByte) {
  TDataEngine engine;
  TMemoryFile file(&engine, "Memory/l");
  EXPECT_TRUE(file.Lock(10, 10));   // bytes 10..19
  EXPECT_FALSE(file.Lock(7, 19));   // 19..25
  EXPECT_FALSE(file.Lock(10, 10));  // the same range again: locks don't nest
  EXPECT_FALSE(file.Lock(6, 5));    // 5..10
  EXPECT_TRUE(file.Lock(5, 5));     // 5..9 abuts
  EXPECT_TRUE(file.Lock(6, 20));    // 20..25
  // Refused attempts leave nothing behind: the three locks are 10..19, 5..9 and 20..25.
  EXPECT_EQ(file.GetLockCount(), 3);
  EXPECT_FALSE(file.Unlock(1, 11));   // no lock begins at 11
  EXPECT_TRUE(file.Unlock(999, 10));  // the length is not compared
  // Byte 19 is free only because the whole lock on 10..19 went with its first byte; 5..9 and
  // 20..25 are still held.
  EXPECT_TRUE(file.Lock(1, 19));
  EXPECT_FALSE(file.Lock(0, 30));
  // A second byte after INT64_MAX has no valid offset, so the range is refused rather than wrapped
  // round.
  EXPECT_FALSE(file.Lock(2, INT64_MAX));
}

class EngineFiles : public testing::TTestDirectory {
 protected:
  void TearDown() override {
    // Runs before the base class's own tear-down, and does nothing for a test that has closed the
    // file itself.
    FFile.CloseFile();
    TTestDirectory::TearDown();
  }
  TEngineFile FFile;
};

TEST_F(EngineFiles, ErrorsNameTheFile) {
  FFile.FFileName = Name("missing.dat");
  std::string table;
  EXPECT_EQ(RaisedCode([&] { FFile.OpenFile(); }, &table), NORVIK_OSENOENT);
  EXPECT_EQ(table, Name("missing.dat"));

  // The failed open leaves the object usable: the same name can be created at once.
  FFile.CreateFile();
  EXPECT_TRUE(FFile.GetIsOpen());
  FFile.Write("abc", 3);
  FFile.Seek(0, 0);
  char buffer[8];
  EXPECT_EQ(RaisedCode([&] { FFile.Read(buffer, 8); }, &table), NORVIK_READERR);
  EXPECT_EQ(table, Name("missing.dat"));
  FFile.Seek(0, 0);
  EXPECT_EQ(FFile.Read(buffer, 8, true), 3);

  TEngineFile other;
  other.FFileName = Name("missing.dat");
  EXPECT_EQ(RaisedCode([&] { other.OpenFile(); }), NORVIK_OSEACCES);      // held by its creator
  EXPECT_EQ(RaisedCode([&] { other.Read(buffer, 1); }), NORVIK_READERR);  // closed
  EXPECT_EQ(RaisedCode([&] { other.Write(buffer, 1); }), NORVIK_WRITEERR);
  // On a closed file, locks and seeks answer false and 0 where reads and writes raise.
  EXPECT_FALSE(other.LockRegion(true, 1, 100));
  EXPECT_EQ(other.Seek(0, 10), 0);
}

TEST_F(EngineFiles, StringsAreShortStrings) {
  FFile.FFileName = Name("s.dat");
  FFile.CreateFile();
  FFile.WriteString(std::string(300, 'q'));
  FFile.WriteString("");
  // The 300 characters are cut to 255 behind their length byte, and the empty string adds a length
  // byte alone.
  EXPECT_EQ(FFile.GetSize(), 1 + 255 + 1);
  FFile.Seek(0, 0);
  uint8_t length = 0;
  FFile.Read(&length, 1);
  EXPECT_EQ(length, 255);
  FFile.Seek(0, 0);
  std::string text;
  FFile.ReadString(text);
  EXPECT_EQ(text, std::string(255, 'q'));
  FFile.ReadString(text);
  EXPECT_EQ(text, "");
  // The end is reached, so not even a length byte is left, and short reads are not ignored here.
  EXPECT_EQ(RaisedCode([&] { FFile.ReadString(text); }), NORVIK_READERR);
}

TEST_F(EngineFiles, FailingSystemCallsRaiseWithTheirNativeError) {
  FFile.FFileName = Name("f.dat");
  FFile.CreateFile();
  TFaultOSSystem faults;
  faults.FailAfter(TOSCall::Write, 0, ENOSPC, 1);
  faults.FailAfter(TOSCall::Flush, 0, EIO, 1);
  // Put in place after CreateFile, so the creation meets no fault. It is declared after the fault
  // system it refers to, and so is destroyed before it.
  TScopedOSSystem use(faults);
  int32_t native = 0;
  EXPECT_EQ(RaisedCode([&] { FFile.Write("abc", 3); }, nullptr, &native), NORVIK_WRITEERR);
  EXPECT_EQ(native, ENOSPC);
  // Flush raises the code of the OS error itself, not one fixed code as Write does, so the test
  // asks only for a nonzero code and checks the native one.
  EXPECT_NE(RaisedCode([&] { FFile.Flush(); }, nullptr, &native), 0);
  EXPECT_EQ(native, EIO);
  FFile.Write("abc", 3);  // the fault was for one call only
}

TEST_F(EngineFiles, RenameDeleteAndExistence) {
  FFile.FFileName = Name("a.dat");
  FFile.CreateFile();
  EXPECT_EQ(RaisedCode([&] { FFile.RenameFile(Name("b.dat")); }), NORVIK_OSEACCES);
  FFile.CloseFile();
  // Succeeds only because the refused rename left FFileName at a.dat, the name the file still has.
  FFile.RenameFile(Name("b.dat"));
  EXPECT_EQ(FFile.FFileName, Name("b.dat"));
  EXPECT_TRUE(FFile.Exists());
  FFile.OpenFile();
  EXPECT_FALSE(FFile.FReadOnly);
  FFile.CloseFile();
  FFile.DeleteFile();
  EXPECT_FALSE(FFile.Exists());
  EXPECT_EQ(RaisedCode([&] { FFile.DeleteFile(); }), NORVIK_OSENOENT);
}

TEST_F(EngineFiles, TemporaryFilesAreNewPrivateAndGoneAfterTheirLastClose) {
  TDataEngine& engine = DataEngine();
  const std::string name = engine.GetTempFileName(Path(), ".dat", false, false);
  const std::string stem = std::to_string(OSGetThreadID());
  EXPECT_EQ(name, Path() + stem + "0.dat");
  // Takes the first name on disk, so that the next call has to give number 1 and the creation
  // below meets an existing file.
  std::ofstream(name) << "planted";
  EXPECT_EQ(engine.GetTempFileName(FDirectory.string(), ".dat", false, false),
            Path() + stem + "1.dat");

  // A temporary file never replaces what is there.
  FFile.FFileName = name;
  FFile.FTemporary = true;
  EXPECT_EQ(RaisedCode([&] { FFile.CreateFile(); }), NORVIK_OSEACCES);
  FFile.FFileName = Path() + stem + "1.dat";
  FFile.CreateFile();
  struct stat info;
  ASSERT_EQ(::stat(FFile.FFileName.c_str(), &info), 0);
  // Only the owner may read or write the file, as its contents are private to the process's user.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  FFile.CloseFile();
  // The close alone removes it; DeleteFile is never called.
  EXPECT_FALSE(std::filesystem::exists(FFile.FFileName));
}

TEST_F(EngineFiles, FilesMadeNewNeverTruncateAnother) {
  std::ofstream(FDirectory / "made.lck") << "registry";
  FFile.FFileName = Name("made.lck");
  FFile.FMustBeNew = true;
  EXPECT_EQ(RaisedCode([&] { FFile.CreateFile(); }), NORVIK_OSEACCES);
  // The eight characters of "registry" are still there, so the refused creation did not empty the
  // file first.
  EXPECT_EQ(std::filesystem::file_size(FDirectory / "made.lck"), 8u);
}

}  // namespace
}  // namespace norvik

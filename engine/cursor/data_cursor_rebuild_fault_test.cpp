// Table rebuilds and creations over a table under failing file operations: every change an
// optimise, an alter or a creation makes to the disk (each write, truncation, flush, creation,
// rename and deletion) is made to fail in turn, alone or as a cut after which nothing more
// reaches the disk (what a stopped process leaves). Afterwards the table opens, verifies and
// holds either its old records or the rebuilt ones (the new empty table after a creation), and
// no staged, retired or created files remain; after a lone failure no work table remains
// either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/rebuild_testutil.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/os_system.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/directory_locks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/lock_layout.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/table_replacement.h"

namespace norvik {
namespace {

using testing::TItemRow;

// Counts the calls that change what the disk holds and fails the one numbered At (from 0),
// or, as a cut, that one and every later one.
class TChangeFaults : public TOSSystem {
 public:
  TChangeFaults(int64_t at, bool cut) : FAt(at), FCut(cut) {}
  int64_t Changes() const { return FChanges; }

  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0 && Fail()) return -1;
    return TOSSystem::Open(path, flags, mode);
  }
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return Fail() ? -1 : TOSSystem::PWrite(fd, buffer, count, offset);
  }
  int FTruncate(int fd, off_t length) override {
    return Fail() ? -1 : TOSSystem::FTruncate(fd, length);
  }
  int FSync(int fd) override { return Fail() ? -1 : TOSSystem::FSync(fd); }
  int Unlink(const char* path) override { return Fail() ? -1 : TOSSystem::Unlink(path); }
  int Rename(const char* oldPath, const char* newPath, unsigned flags) override {
    return Fail() ? -1 : TOSSystem::Rename(oldPath, newPath, flags);
  }

 private:
  bool Fail() {
    const int64_t number = FChanges++;
    if (number == FAt || (FCut && number > FAt)) {
      errno = EIO;
      return true;
    }
    return false;
  }

  int64_t FAt;
  bool FCut;
  int64_t FChanges = 0;
};

class RebuildFaults : public testing::TRebuildTest {
 protected:
  void SetUp() override {
    TRebuildTest::SetUp();
    MakeItems(9, true);
    for (const char* file : {"Items.dat", "Items.idx", "Items.blb"}) {
      FPristine[file] = FileBytes(file);
    }
    FOldRows = TableRows();
  }

  void Restore() {
    for (const std::string& file : Files()) {
      if (file != "norvik.lck") std::filesystem::remove(FDirectory / file);
    }
    for (const auto& [file, bytes] : FPristine) {
      std::ofstream(FDirectory / file, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }

  // Runs Operation on a closed exclusive cursor of Items; true when it succeeded, else the
  // failure's message in Failure.
  bool Run(const std::function<void(TDataCursor&)>& operation, TOSSystem* faults,
           std::string* failure = nullptr) {
    TDataCursor* cursor = NewCursor("Items");
    bool succeeded = true;
    {
      std::optional<TScopedOSSystem> use;
      if (faults) use.emplace(*faults);
      try {
        operation(*cursor);
      } catch (const std::exception& error) {
        succeeded = false;
        if (failure) *failure = error.what();
      }
    }
    delete cursor;
    return succeeded;
  }

  // The loop: the operation's changes counted in a clean run that yields NewRows, then each
  // failed alone and as a cut.
  // NewTextKeys -1: whatever the clean run's table has (given back through Measured).
  void ExpectWholeAfterEveryFault(const std::function<void(TDataCursor&)>& operation,
                                  int32_t newTextKeys, int32_t* measured = nullptr) {
    TChangeFaults counter(-1, false);
    ASSERT_TRUE(Run(operation, &counter));
    const std::vector<TItemRow> newRows = TableRows();
    {
      TDataCursor* cursor = OpenItems();
      if (newTextKeys < 0) newTextKeys = TextKeyCount(cursor);
      delete cursor;
    }
    if (measured) *measured = newTextKeys;
    // An alter's table differs from the old one (new hashes, fewer records), an optimised
    // one does not.
    EXPECT_EQ(newRows == FOldRows,
              measured == nullptr && newTextKeys == FOldTextKeys && !FAltering);
    const int64_t changes = counter.Changes();
    ASSERT_GT(changes, 10);
    for (int64_t at = 0; at < changes; ++at) {
      for (const bool cut : {false, true}) {
        SCOPED_TRACE("change " + std::to_string(at) + (cut ? " cut" : " alone"));
        Restore();
        TChangeFaults faults(at, cut);
        std::string failure;
        const bool succeeded = Run(operation, &faults, &failure);
        EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
        for (size_t i = 0; i < FDatabase->GetDataTableCount(); ++i) {
          ADD_FAILURE() << FDatabase->GetDataTable(i)->FTableName << " use "
                        << FDatabase->GetDataTable(i)->GetUseCount() << " open "
                        << FDatabase->GetDataTable(i)->GetIsOpen();
        }
        TDataCursor* cursor = OpenItems();
        const std::vector<TItemRow> rows = Rows(cursor);
        const bool old = rows == FOldRows;
        EXPECT_TRUE(old || rows == newRows);
        // A lone failure is always taken back, and the error says so; a cut may stop the
        // taking back, and the error then says that the next open finishes the replacement.
        const bool unchanged = failure.ends_with(" The table was left unchanged.");
        const bool toFinish =
            failure.ends_with(" The replacement of the table is finished when it is next opened.");
        EXPECT_TRUE(succeeded || unchanged || (cut && toFinish)) << failure;
        EXPECT_TRUE(!unchanged || old);
        EXPECT_TRUE(!toFinish || rows == newRows);
        ExpectIndexesSound(cursor, static_cast<int32_t>(rows.size()),
                           old ? FOldTextKeys : newTextKeys);
        delete cursor;
        for (const std::string& file : Files()) {
          EXPECT_NE(file.back(), '~') << file;
          EXPECT_NE(file.back(), '-') << file;
          EXPECT_EQ(file.find("~0"), std::string::npos) << file;
          // A work table's journal stays only when the failure struck its own deletion; no
          // data file carries its mark, so it is never read.
          if (!cut && !file.ends_with(".jrn")) {
            EXPECT_TRUE(file.rfind("Items", 0) == 0 || file == "norvik.lck") << file;
          }
        }
      }
    }
  }

  // Items as it stands, to be changed and altered to.
  TTableStructure Current() {
    TDataCursor* cursor = OpenItems();
    TTableStructure structure = cursor->CopyStructure(true);
    if (cursor->GetAutoPrimaryIndex()) structure.IndexDefinitions[0] = TIndexDefinition{};
    structure.NewTextIndexStopWords.reset();
    FOldTextKeys = TextKeyCount(cursor);
    FAltering = true;
    delete cursor;
    return structure;
  }

  bool FAltering = false;
  std::map<std::string, std::vector<uint8_t>> FPristine;
  std::vector<TItemRow> FOldRows;
  int32_t FOldTextKeys = 0;
};

TEST_F(RebuildFaults, OptimiseLeavesTheTableWhole) {
  {
    TDataCursor* cursor = OpenItems();
    FOldTextKeys = TextKeyCount(cursor);
    delete cursor;
  }
  ExpectWholeAfterEveryFault(
      [](TDataCursor& cursor) { cursor.OptimizeTable("ByName", false, false); }, FOldTextKeys);
}

TEST_F(RebuildFaults, OptimiseWithoutBackupsLeavesTheTableWhole) {
  {
    TDataCursor* cursor = OpenItems();
    FOldTextKeys = TextKeyCount(cursor);
    delete cursor;
  }
  ExpectWholeAfterEveryFault([](TDataCursor& cursor) { cursor.OptimizeTable("", true, false); },
                             FOldTextKeys);
}

TEST_F(RebuildFaults, AlterThatConvertsTheRecordsLeavesTheOldOrTheNewTableWhole) {
  TTableStructure structure = Current();
  // Names become longer strings and the count a float: every record is converted.
  structure.FieldDefinitions[0].Length = 30;
  structure.FieldDefinitions[1].DataType = TYPE_FLOAT;
  ExpectWholeAfterEveryFault(
      [&](TDataCursor& cursor) {
        TTableStructure copy = structure;
        cursor.AlterTable(copy, false, false, false);
      },
      FOldTextKeys);
}

TEST_F(RebuildFaults, AlterThatAddsAUniqueIndexLeavesTheOldOrTheNewTableWhole) {
  TTableStructure structure = Current();
  testing::AddIndex(structure, "ByQty", {COUNT}, true);
  // Without a callback the duplicates are removed: the new table has fewer records.
  int32_t newTextKeys = 0;
  ExpectWholeAfterEveryFault(
      [&](TDataCursor& cursor) {
        TTableStructure copy = structure;
        cursor.AlterTable(copy, true, false, false);
      },
      -1, &newTextKeys);
  EXPECT_GT(newTextKeys, 0);
}

// What a creation makes over Items: a title with an index of its own and a count, with a BLOB
// field or without.
TTableStructure CreatedStructure(bool blobs) {
  std::vector<TFieldDefinition> fields = {testing::Field("Title", TYPE_ZSTRING, 30),
                                          testing::Field("Pages", TYPE_INT32)};
  if (blobs) fields.push_back(testing::Field("Cover", TYPE_BLOB, 0, SUBTYPE_MEMO));
  TTableStructure structure = testing::Structure(fields);
  testing::AddIndex(structure, "ByTitle", {1});
  return structure;
}

// No file that a replacement or a creation moves or makes is left.
void ExpectNoSideFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    EXPECT_NE(file.back(), '~') << file;
    EXPECT_NE(file.back(), '-') << file;
    EXPECT_EQ(file.find("~0"), std::string::npos) << file;
    EXPECT_FALSE(file.ends_with(CREATION_SUFFIX)) << file;
  }
}

// A creation over Items fails at each of its changes in turn, with flushes forced (so that each
// flush is a change too) or not, making a table with BLOBs or without: Items then opens and
// verifies, and is either the old table with all its records or the new empty one; a creation
// that reported its failure, unless cut, left the old one.
TEST_F(RebuildFaults, ACreationOverTheTableLeavesTheOldOrTheNewTableWhole) {
  {
    TDataCursor* cursor = OpenItems();
    FOldTextKeys = TextKeyCount(cursor);
    delete cursor;
  }
  const struct {
    const char* Name;
    bool Blobs;
    bool Forced;
  } cases[] = {{"with BLOBs", true, false},
               {"without BLOBs", false, false},
               {"with BLOBs, flushes forced", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FSession->SetForceBufferFlush(c.Forced);
    const auto create = [&](TDataCursor& cursor) {
      TTableStructure structure = CreatedStructure(c.Blobs);
      cursor.FExclusive = true;
      cursor.CreateTable(structure, true, false);
    };
    Restore();
    TChangeFaults counter(-1, false);
    ASSERT_TRUE(Run(create, &counter));
    const int64_t changes = counter.Changes();
    ASSERT_GT(changes, 10);
    for (int64_t at = 0; at < changes; ++at) {
      for (const bool cut : {false, true}) {
        SCOPED_TRACE("change " + std::to_string(at) + (cut ? " cut" : " alone"));
        Restore();
        TChangeFaults faults(at, cut);
        std::string failure;
        const bool succeeded = Run(create, &faults, &failure);
        EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
        TDataCursor* cursor = OpenItems();
        const bool created = cursor->IndexExists("ByTitle");
        if (created) {
          EXPECT_EQ(cursor->GetBlobFieldCount(), c.Blobs ? 1 : 0);
          ExpectIndexesSound(cursor, 0, 0);
        } else {
          EXPECT_EQ(Rows(cursor), FOldRows);
          ExpectIndexesSound(cursor, static_cast<int32_t>(FOldRows.size()), FOldTextKeys);
        }
        EXPECT_TRUE(!succeeded || created);
        EXPECT_TRUE(succeeded || cut || !created) << failure;
        delete cursor;
        TDataCursor* verify = NewCursor("Items");
        EXPECT_TRUE(verify->RepairTable(true, false, false, false, false, false));
        delete verify;
        ExpectNoSideFiles(Files());
      }
    }
  }
  FSession->SetForceBufferFlush(false);
}

// What a stopped creation leaves is no table: its created files go at the next open of a table
// it was to replace, or at the next creation under its name, as do a staging that stopped
// before its data file and index and BLOB files without a data file.
TEST_F(RebuildFaults, WhatAStoppedCreationLeftGoesAtTheNextOpenOrCreation) {
  const auto leave = [&](const std::vector<std::string>& files) {
    for (const std::string& file : files) std::ofstream(FDirectory / file) << "left";
  };
  leave({"Items.dat.new", "Items.idx.new", "Items.blb.new", "Items.idx~", "Items.blb~0"});
  EXPECT_EQ(TableRows(), FOldRows);
  ExpectNoSideFiles(Files());

  leave({"Fresh.dat.new", "Fresh.idx.new", "Fresh.idx", "Fresh.blb"});
  Create("Fresh", CreatedStructure(false));
  ExpectNoSideFiles(Files());
  EXPECT_FALSE(FileExists("Fresh.blb"));
  TDataCursor* cursor = OpenItems("Fresh");
  EXPECT_TRUE(cursor->IndexExists("ByTitle"));
  ExpectIndexesSound(cursor, 0, 0);
  delete cursor;
}

// A replacement that another process stopped after moving a table's data file aside is
// finished by the next open of a process that kept the table's old files since its last open:
// the name no longer leads to the kept data file.
TEST_F(RebuildFaults, AStoppedReplacementIsFinishedBesideKeptFiles) {
  {
    TDataCursor* cursor = OpenItems();
    Insert(cursor, "staged", 3, "the new table's own record");
    delete cursor;
  }
  const std::vector<TItemRow> newRows = TableRows();
  ASSERT_EQ(newRows.size(), FOldRows.size() + 1);
  DataEngine().DropClosedFiles();
  std::map<std::string, std::vector<uint8_t>> staged;
  for (const auto& [file, bytes] : FPristine) staged[file + "~"] = FileBytes(file);
  // The old table, opened and closed again: its files are kept.
  Restore();
  EXPECT_EQ(TableRows(), FOldRows);
  // Another process stages the new table and stops once the old data file is aside.
  for (const auto& [file, bytes] : staged) {
    std::ofstream(FDirectory / file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::rename(FDirectory / "Items.dat", FDirectory / "Items.dat-");
  EXPECT_EQ(TableRows(), newRows);
  ExpectNoSideFiles(Files());
  EXPECT_TRUE(FileExists("Items.dbk"));
}

// An open finishes what a stopped replacement left only when no live process is moving the
// table's files: while another process holds the table's write lock on the lock file, an open
// leaves the files alone (and fails, the table's data file being staged); once the lock is
// free, the next open finishes the replacement.
TEST_F(RebuildFaults, AnOpenLeavesTheMovesOfALiveProcessAlone) {
  const TLockRange range =
      TableWriteLockRange(DataEngine(), FDatabase->GetLocks()->AddDataTable("Items")->GetTableID());
  const std::string lockFile = (FDirectory / "norvik.lck").string();
  std::filesystem::rename(FDirectory / "Items.dat", FDirectory / "Items.dat~");
  testing::TPeerProcess peer([&](testing::TPeerProcess& self) {
    // Its own open file description: the parent's would share the parent's locks.
    const int fd = ::open(lockFile.c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = range.Offset;
    lock.l_len = range.Length;
    self.Send(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0);
    self.Receive();
    ::close(fd);
  });
  ASSERT_EQ(peer.Receive(), 1);
  EXPECT_ANY_THROW(delete OpenItems());
  EXPECT_TRUE(FileExists("Items.dat~"));
  EXPECT_FALSE(FileExists("Items.dat"));
  peer.Send(0);
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(TableRows(), FOldRows);
  EXPECT_FALSE(FileExists("Items.dat~"));
}

}  // namespace
}  // namespace norvik

// A process that dies in the middle of a commit: for every point of the commit's writes (and
// with the write at that point torn in half), a child process commits a transaction and dies
// there; a fresh open then finds the table exactly as it was before the commit or exactly as
// the whole commit left it, byte for byte (but for the time stamp of the last header write),
// with every header check passing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/crash_at_change_testutil.h"
#include "engine/storage/crc32_checksum.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"
#include "engine/storage/table_journal.h"

namespace norvik {
namespace {

using testing::FileBytes;
using testing::TPeerProcess;
using testing::TTestDatabase;
using testing::TTestSession;
using testing::WriteRecord;

using testing::kCrashed;
using testing::TCrashAfterWrites;

// Passes the first Writes writes through; at the next one the machine loses power: every write
// since each file's last sync is lost, and the process stops.
class TPowerLossAfterWrites : public TPowerLossOSSystem {
 public:
  explicit TPowerLossAfterWrites(int64_t writes) : FWrites(writes) {}
  ssize_t PWrite(int fd, const void* buffer, size_t count, off_t offset) override {
    if (Count(TOSCall::Write) == FWrites) {
      PowerLoss();
      ::_exit(kCrashed);
    }
    return TPowerLossOSSystem::PWrite(fd, buffer, count, offset);
  }

 private:
  int64_t FWrites;
};

class CrashDuringCommit : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    {
      TTestDatabase database(Path(), FSession);
      auto table = database.Create("T", testing::IntegerTable(2, true));
      for (int32_t n = 1; n <= 5; ++n) WriteRecord(*table, n, n);
      testing::AddPage(*table);
      testing::WriteBlock(*table, 1, 0x11);
      table->CloseTable(true, false);
    }
    for (const char* file : {"T.dat", "T.idx", "T.blb"}) FPristine.push_back(FileBytes(Name(file)));
  }

  void Restore() {
    const char* files[] = {"T.dat", "T.idx", "T.blb"};
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream(Name(files[i]), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(FPristine[i].data()),
                 std::streamsize(FPristine[i].size()));
    }
  }

  // The bytes of the three files, the time stamp of the data header's last write left out.
  std::vector<std::vector<uint8_t>> TableImage() {
    std::vector<std::vector<uint8_t>> image;
    for (const char* file : {"T.dat", "T.idx", "T.blb"}) image.push_back(FileBytes(Name(file)));
    if (image[0].size() >= 71) std::fill(image[0].begin() + 63, image[0].begin() + 71, 0);
    return image;
  }

  // The transaction: records 1, 3 and 5 rewritten and three added (three runs of records), a
  // page added, block 1 rewritten and one added; its commit writes blocks, then headers.
  static void Commit(TDataTable& table, bool forceFlush = false) {
    table.StartTransaction();
    for (int32_t n : {1, 3, 5}) WriteRecord(table, n, 1000 + n);
    for (int32_t n : {6, 7, 8}) WriteRecord(table, n, 1000 + n);
    testing::AddPage(table);
    testing::WriteBlock(table, 1, 0x22);
    testing::WriteBlock(table, 2, 0x22);
    table.FlushBuffers(
        {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    table.CommitTransaction(forceFlush, true);
  }

  // The writes that Change makes (restricted transactions) when nothing goes wrong.
  int64_t CountWrites(const std::function<void(TDataTable&)>& change) {
    TTestDatabase database(Path(), FSession);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    TFaultOSSystem counter;
    TScopedOSSystem use(counter);
    change(*table);
    return counter.Count(TOSCall::Write);
  }

  // A fresh open of what a crash left, which recovers the table: its headers check out.
  void OpenAndCheck() {
    TTestDatabase database(Path(), FSession);
    auto table = database.Open("T");
    EXPECT_NO_THROW(table->CheckHeaders());
    table->CloseTable(true, false);
  }

  TTestSession FSession;
  std::vector<std::vector<uint8_t>> FPristine;
  testing::TShortEngineLockWaits FShortWaits;
};

TEST_F(CrashDuringCommit, AFreshOpenFindsTheTableBeforeOrAfterTheCommit) {
  // How many writes the commit makes when nothing goes wrong, and what it leaves.
  const int64_t commitWrites = CountWrites([](TDataTable& table) { Commit(table); });
  const auto committed = TableImage();
  // The journal, the marked data header, a page, two blocks (one run), the three records
  // appended (one run, written first), the three rewritten (three runs), three headers.
  EXPECT_EQ(commitWrites, 11);
  Restore();
  const auto pristine = TableImage();
  ASSERT_NE(committed, pristine);

  for (const bool torn : {false, true}) {
    for (int64_t writes = 0; writes <= commitWrites; ++writes) {
      SCOPED_TRACE((torn ? "torn write " : "crash before write ") + std::to_string(writes + 1));
      Restore();
      ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
      TPeerProcess child([&](TPeerProcess&) {
        TTestSession session;
        TTestDatabase database(Path(), session);
        database.FRestrictedTransaction = true;
        auto table = database.Open("T");
        TCrashAfterWrites crash(writes, torn);
        TScopedOSSystem use(crash);
        Commit(*table);
        ::_exit(0);
      });
      EXPECT_EQ(child.Wait(), writes < commitWrites ? kCrashed : 0);
      OpenAndCheck();
      const auto image = TableImage();
      EXPECT_TRUE(image == pristine || image == committed);
      // Past the commit point nothing is taken back.
      if (writes == commitWrites) {
        EXPECT_EQ(image, committed);
      }
    }
  }
}

// An open notes the files' sizes for its first commit. Another process that grows the table
// between that open and the commit moves the data header, so the commit asks for the sizes
// again: a crash inside it takes back only its own writes, and the other process's records stay.
TEST_F(CrashDuringCommit, ACrashAfterAnotherProcessGrewTheOpenTableKeepsTheOthersRecords) {
  for (const int64_t writes : {int64_t{2}, int64_t{3}, int64_t{5}}) {
    SCOPED_TRACE("crash before write " + std::to_string(writes + 1));
    Restore();
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    TPeerProcess child([&](TPeerProcess& peer) {
      TTestSession session;
      TTestDatabase database(Path(), session);
      database.FRestrictedTransaction = true;
      auto table = database.Open("T");
      peer.Send(1);
      if (peer.Receive() != 2) ::_exit(1);
      TCrashAfterWrites crash(writes, false);
      TScopedOSSystem use(crash);
      Commit(*table);
      ::_exit(0);
    });
    ASSERT_EQ(child.Receive(), 1);
    {
      TTestDatabase database(Path(), FSession);
      auto table = database.Open("T");
      for (int32_t n = 6; n <= 60; ++n) WriteRecord(*table, n, n);
      testing::AddPage(*table);
      table->CloseTable(true, false);
    }
    const auto grown = TableImage();
    child.Send(2);
    EXPECT_EQ(child.Wait(), kCrashed);
    OpenAndCheck();
    EXPECT_EQ(TableImage(), grown);
  }
}

TEST_F(CrashDuringCommit, AForcedCommitSurvivesAPowerLossAtEveryWrite) {
  const int64_t commitWrites = CountWrites([](TDataTable& table) { Commit(table, true); });
  const auto committed = TableImage();
  Restore();
  const auto pristine = TableImage();

  // Each cut stops before one write; the last one lets the commit finish and loses the power
  // right after it returned, which must lose nothing of it.
  for (int64_t writes = 0; writes <= commitWrites; ++writes) {
    SCOPED_TRACE("power lost before write " + std::to_string(writes + 1));
    Restore();
    TPeerProcess child([&](TPeerProcess&) {
      TTestSession session;
      TTestDatabase database(Path(), session);
      database.FRestrictedTransaction = true;
      auto table = database.Open("T");
      TPowerLossAfterWrites power(writes);
      TScopedOSSystem use(power);
      Commit(*table, true);
      power.PowerLoss();
      ::_exit(0);
    });
    EXPECT_EQ(child.Wait(), writes < commitWrites ? kCrashed : 0);
    OpenAndCheck();
    const auto image = TableImage();
    EXPECT_TRUE(image == pristine || image == committed);
    if (writes == commitWrites) {
      EXPECT_EQ(image, committed);
    }
  }
}

// A write whose blocks were read before they changed, outside a transaction or inside one: the
// journal takes their old bytes (and the headers') from what the files kept of them, reading
// nothing, and a crash at any of the flush's writes still leaves the table as it was before or
// after it.
class CrashDuringFlushOfBlocksRead : public CrashDuringCommit,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(CrashDuringFlushOfBlocksRead, TheFlushIsTakenBackFromTheBytesKept) {
  const bool inTransaction = GetParam();
  const auto change = [&](TDataTable& table) {
    if (inTransaction) table.StartTransaction();
    for (int32_t n : {1, 3, 5}) testing::ReadRecord(table, n);
    for (int32_t n : {1, 3, 5}) WriteRecord(table, n, 2000 + n);
    WriteRecord(table, 6, 2006);
    testing::WriteBlock(table, 1, 0x33);
  };
  const auto flush = [&](TDataTable& table) {
    if (inTransaction) {
      table.CommitTransaction(false, true);
    } else {
      table.FlushBuffers(
          {.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
    }
  };
  int64_t flushWrites = 0;
  {
    TTestDatabase database(Path(), FSession);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    // The table's head is in view, as it is for an open that has looked at it a few times.
    ASSERT_NE(table->GetDataFile().MapHead(TABLE_HEADER_SIZE), nullptr);
    change(*table);
    TFaultOSSystem counter;
    TScopedOSSystem use(counter);
    flush(*table);
    flushWrites = counter.Count(TOSCall::Write);
    EXPECT_EQ(counter.Count(TOSCall::Read), 0);
  }
  const auto flushed = TableImage();
  Restore();
  const auto pristine = TableImage();
  ASSERT_NE(flushed, pristine);

  for (const bool torn : {false, true}) {
    for (int64_t writes = 0; writes <= flushWrites; ++writes) {
      SCOPED_TRACE((torn ? "torn write " : "crash before write ") + std::to_string(writes + 1));
      Restore();
      TPeerProcess child([&](TPeerProcess&) {
        TTestSession session;
        TTestDatabase database(Path(), session);
        database.FRestrictedTransaction = true;
        auto table = database.Open("T");
        change(*table);
        TCrashAfterWrites crash(writes, torn);
        TScopedOSSystem use(crash);
        flush(*table);
        ::_exit(0);
      });
      EXPECT_EQ(child.Wait(), writes < flushWrites ? kCrashed : 0);
      OpenAndCheck();
      const auto image = TableImage();
      EXPECT_TRUE(image == pristine || image == flushed);
      if (writes == flushWrites) {
        EXPECT_EQ(image, flushed);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OutsideAndInsideATransaction, CrashDuringFlushOfBlocksRead,
                         ::testing::Bool());

// A table object keeps its files' sizes from one flush for the next, while the data header shows
// that nobody wrote in between. Here another table object grows the files between two flushes of
// the first one; the second flush, stopped at any of its writes, takes back only its own
// changes: the blocks the other writer added stay, the record it rewrites among them included.
TEST_F(CrashDuringCommit, AFlushAfterAnotherWriterGrewTheFilesTakesBackOnlyItsOwnChanges) {
  // Returns the writes of the last commit; Cut stops the process before that write.
  const auto run = [&](bool lastCommit, int64_t cut) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    const auto write = [&](TDataTable& target, std::initializer_list<int32_t> numbers) {
      target.StartTransaction();
      for (int32_t n : numbers) WriteRecord(target, n, 3000 + n);
      target.CommitTransaction(false, true);
    };
    write(*table, {1});
    {
      TTestSession otherSession;
      TTestDatabase other(Path(), otherSession);
      other.FRestrictedTransaction = true;
      auto grower = other.Open("T");
      Commit(*grower);
      grower->CloseTable(true, false);
    }
    int64_t writes = 0;
    if (lastCommit) {
      TCrashAfterWrites crash(cut, false);
      TScopedOSSystem use(crash);
      write(*table, {2, 7});
      writes = crash.Count(TOSCall::Write);
    }
    table->CloseTable(true, false);
    return writes;
  };
  const auto inChild = [&](bool lastCommit, int64_t cut) {
    TPeerProcess child([&](TPeerProcess&) {
      run(lastCommit, cut);
      ::_exit(0);
    });
    return child.Wait();
  };
  ASSERT_EQ(inChild(false, testing::kNoCut), 0);
  const auto before = TableImage();
  Restore();
  int64_t commitWrites = 0;
  {
    TPeerProcess child([&](TPeerProcess& parent) {
      parent.Send(static_cast<int32_t>(run(true, testing::kNoCut)));
      ::_exit(0);
    });
    commitWrites = child.Receive();
    ASSERT_EQ(child.Wait(), 0);
  }
  const auto committed = TableImage();
  ASSERT_NE(before, committed);
  // The journal, the marked data header, the two records and the data header.
  EXPECT_EQ(commitWrites, 5);
  for (int64_t cut = 0; cut < commitWrites; ++cut) {
    SCOPED_TRACE("crash before write " + std::to_string(cut + 1));
    Restore();
    EXPECT_EQ(inChild(true, cut), kCrashed);
    OpenAndCheck();
    EXPECT_EQ(TableImage(), before);
  }
}

// A commit that overwrites more than one part of the journal holds (over 1 MiB of old bytes):
// the journal is written in parts before the data header is marked, and a crash at any write,
// between two parts included, leaves the table as it was before or after the commit.
TEST_F(CrashDuringCommit, AJournalWrittenInPartsCountsOnlyOnceWhole) {
  constexpr int32_t kBlocks = 2400;  // of 512 bytes: 1.2 MiB
  const auto rewriteBlocks = [&](TDataTable& table, uint8_t fill) {
    table.StartTransaction();
    for (int32_t n = 1; n <= kBlocks; ++n) testing::WriteBlock(table, n, fill);
    table.CommitTransaction(false, true);
  };
  {
    TTestDatabase database(Path(), FSession);
    auto table = database.Open("T");
    rewriteBlocks(*table, 0x33);
    table->CloseTable(true, false);
  }
  for (size_t i = 0; i < 3; ++i) {
    FPristine[i] = FileBytes(Name(i == 0 ? "T.dat" : i == 1 ? "T.idx" : "T.blb"));
  }
  const auto pristine = TableImage();
  const int64_t commitWrites = CountWrites([&](TDataTable& table) { rewriteBlocks(table, 0x44); });
  const auto committed = TableImage();
  ASSERT_NE(committed, pristine);
  // The journal's parts, the marked header, then one of the block runs, the last write and none.
  for (const int64_t writes : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, commitWrites / 2,
                               commitWrites - 1, commitWrites}) {
    SCOPED_TRACE("crash before write " + std::to_string(writes + 1));
    Restore();
    std::filesystem::remove(Name("T.dat.jrn"));
    TPeerProcess child([&](TPeerProcess&) {
      TTestSession session;
      TTestDatabase database(Path(), session);
      database.FRestrictedTransaction = true;
      auto table = database.Open("T");
      TCrashAfterWrites crash(writes, false);
      TScopedOSSystem use(crash);
      rewriteBlocks(*table, 0x44);
      ::_exit(0);
    });
    EXPECT_EQ(child.Wait(), writes < commitWrites ? kCrashed : 0);
    // The journal's first part holds at most 1 MiB and a few blocks, its second the rest.
    if (writes == 1 || writes == 2) {
      const auto journalSize = std::filesystem::file_size(Name("T.dat.jrn"));
      EXPECT_EQ(journalSize > (size_t{1} << 20) + 4096, writes == 2) << journalSize;
    }
    OpenAndCheck();
    const auto image = TableImage();
    // Up to the marked header (after the journal's two parts) nothing of the commit stays.
    if (writes <= 2) {
      EXPECT_EQ(image, pristine);
    } else {
      EXPECT_TRUE(image == pristine || image == committed);
    }
    if (writes == commitWrites) {
      EXPECT_EQ(image, committed);
    }
  }
}

TEST_F(CrashDuringCommit, AStoppedCommitWaitsForItsLiveWriterAndIsRolledBackAfterIt) {
  // A commit stopped after its journal and marked data header: the mark is on disk.
  TPeerProcess stopped([&](TPeerProcess&) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    TCrashAfterWrites crash(3, false);
    TScopedOSSystem use(crash);
    Commit(*table);
    ::_exit(0);
  });
  ASSERT_EQ(stopped.Wait(), kCrashed);
  const auto header = FileBytes(Name("T.dat"));
  EXPECT_NE(header[4] | header[5] | header[6] | header[7], 0);
  const auto marked = TableImage();

  // While another process holds the journal's writer byte, the writer lives: nobody rolls
  // back, and an open gives up after its retries.
  TPeerProcess writer([&](TPeerProcess& parent) {
    TEngineFile journal;
    journal.FFileName = Name("T.dat.jrn");
    journal.OpenFile();
    if (!journal.LockRegion(true, 1, JOURNAL_WRITER_BYTE)) ::_exit(3);
    parent.Send(1);
    parent.Receive();
  });
  ASSERT_EQ(writer.Receive(), 1);
  FSession.FLockRetries = 2;
  FSession.FLockWait = 1;
  {
    TTestDatabase database(Path(), FSession);
    EXPECT_EQ(testing::RaisedCode([&] { database.Open("T"); }), NORVIK_LOCKED);
  }
  EXPECT_EQ(TableImage(), marked);
  writer.Send(0);
  ASSERT_EQ(writer.Wait(), 0);

  // Once it is gone, the open rolls the commit back.
  Restore();
  const auto pristine = TableImage();
  for (size_t i = 0; i < 3; ++i) {
    std::ofstream(Name(i == 0   ? "T.dat"
                       : i == 1 ? "T.idx"
                                : "T.blb"),
                  std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(marked[i].data()), std::streamsize(marked[i].size()));
  }
  {
    TTestDatabase database(Path(), FSession);
    auto table = database.Open("T");
    table->CloseTable(true, false);
  }
  EXPECT_EQ(TableImage(), pristine);
}

// A mark whose journal cannot take the stopped commit back (gone, cut short before its header,
// damaged, or another flush's) leaves a table that may hold any part of that commit: opening it
// reports the damage and leaves the files as they were (an alter's open without header checks
// too); only the open of a repair run clears the mark, for the repair's checks to follow.
TEST_F(CrashDuringCommit, AMarkWithoutItsJournalIsReportedAsCorruption) {
  TPeerProcess stopped([&](TPeerProcess&) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    TCrashAfterWrites crash(3, false);
    TScopedOSSystem use(crash);
    Commit(*table);
    ::_exit(0);
  });
  ASSERT_EQ(stopped.Wait(), kCrashed);
  const auto marked = TableImage();
  const std::vector<uint8_t> journal = FileBytes(Name("T.dat.jrn"));
  ASSERT_GT(journal.size(), size_t{JOURNAL_HEADER_SIZE});
  const auto writeJournal = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream(Name("T.dat.jrn"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  const auto writeMarked = [&] {
    const char* files[] = {"T.dat", "T.idx", "T.blb"};
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream(Name(files[i]), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(marked[i].data()),
                 std::streamsize(marked[i].size()));
    }
  };
  std::vector<uint8_t> badChecksum = journal;
  badChecksum[40] ^= 0xFF;
  std::vector<uint8_t> otherFlush = journal;
  PutUInt32(otherFlush.data() + 8, GetUInt32(journal.data() + 8) + 1);
  PutUInt32(otherFlush.data() + 40, Crc32(0, otherFlush.data(), 40));
  const struct {
    const char* Name;
    bool Remove;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"no journal", true, {}},
      {"an empty journal", false, {}},
      {"a journal cut inside its header", false, {journal.begin(), journal.begin() + 20}},
      {"a header of a bad checksum", false, badChecksum},
      {"the journal of another flush", false, otherFlush},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    writeMarked();
    if (c.Remove) {
      std::filesystem::remove(Name("T.dat.jrn"));
    } else {
      writeJournal(c.Bytes);
    }
    {
      TTestDatabase database(Path(), FSession);
      EXPECT_EQ(testing::RaisedCode([&] { database.Open("T"); }), NORVIK_FILECORRUPT);
      EXPECT_EQ(testing::RaisedCode([&] { database.Open("T", true); }), NORVIK_FILECORRUPT);
      EXPECT_EQ(testing::RaisedCode([&] { database.OpenForAlter("T"); }), NORVIK_FILECORRUPT);
    }
    EXPECT_EQ(TableImage(), marked);
    // An open for a repair goes on without the mark.
    {
      TTestDatabase database(Path(), FSession);
      auto table = database.Open("T", true, false);
      EXPECT_EQ(table->GetDataFile().GetCommitMark(), 0u);
      table->CloseTable(true, false);
    }
    const auto header = FileBytes(Name("T.dat"));
    EXPECT_EQ(GetUInt32(header.data() + DATA_HEADER_COMMIT_MARK), 0u);
  }
}

// A journal whose entries break inside an append that a later append shows was whole no longer
// holds all the stopped commit overwrote: the open reports the damage and leaves the files as they
// were, where rolling back what stands before the break would declare a half-restored table
// sound. A break in the last append is the tear of an append whose blocks were never written.
TEST_F(CrashDuringCommit, AJournalDamagedBeforeItsLastAppendIsReportedAsCorruption) {
  const int64_t commitWrites = CountWrites([](TDataTable& table) { Commit(table); });
  Restore();
  const auto pristine = TableImage();
  // Stopped before the commit point, the new data header: every block is written.
  TPeerProcess stopped([&](TPeerProcess&) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    database.FRestrictedTransaction = true;
    auto table = database.Open("T");
    TCrashAfterWrites crash(commitWrites - 1, false);
    TScopedOSSystem use(crash);
    Commit(*table);
    ::_exit(0);
  });
  ASSERT_EQ(stopped.Wait(), kCrashed);
  const auto marked = TableImage();
  ASSERT_NE(marked, pristine);
  const std::vector<uint8_t> journal = FileBytes(Name("T.dat.jrn"));
  const TJournalImage written = DecodeJournal(journal.data(), journal.size());
  ASSERT_TRUE(written.Valid);
  const size_t count = written.Entries.size();
  ASSERT_GE(count, 4u);
  // The same entries laid out as three appends (two entries, all but the last, the last one and
  // the end entry), the contents of entry Broken damaged; with Starts, the later appends begin
  // with their start entries (the signature's first byte).
  const auto relaid = [&](size_t broken, bool starts = false) {
    std::vector<uint8_t> bytes(journal.begin(), journal.begin() + JOURNAL_HEADER_SIZE);
    for (size_t i = 0; i < count; ++i) {
      const TJournalEntry& entry = written.Entries[i];
      const uint32_t append = i < 2 ? 1 : i + 1 < count ? 2 : 3;
      if (starts && (i == 2 || i + 1 == count)) {
        AppendJournalEntry(written.JournalID, append, 0, JOURNAL_START_OFFSET,
                           pristine[0].data() + JOURNAL_START_OFFSET, 1, bytes);
      }
      const size_t at = bytes.size();
      AppendJournalEntry(written.JournalID, append, entry.File, entry.Offset, entry.Contents.data(),
                         static_cast<uint32_t>(entry.Contents.size()), bytes);
      if (i == broken) bytes[at + JOURNAL_ENTRY_HEADER_SIZE] ^= 0xFF;
    }
    AppendJournalEntry(written.JournalID, 3, JOURNAL_END_ENTRY, 0, nullptr, 0, bytes);
    return bytes;
  };
  const auto writeMarked = [&](const std::vector<uint8_t>& journalBytes) {
    const char* files[] = {"T.dat", "T.idx", "T.blb"};
    for (size_t i = 0; i < 3; ++i) {
      std::ofstream(Name(files[i]), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(marked[i].data()),
                 std::streamsize(marked[i].size()));
    }
    std::ofstream(Name("T.dat.jrn"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(journalBytes.data()),
               std::streamsize(journalBytes.size()));
  };
  const auto markOnDisk = [&] {
    return GetUInt32(FileBytes(Name("T.dat")).data() + DATA_HEADER_COMMIT_MARK);
  };

  // Unbroken, the appends roll the commit back, with start entries or without.
  for (const bool starts : {false, true}) {
    writeMarked(relaid(count, starts));
    OpenAndCheck();
    EXPECT_EQ(TableImage(), pristine);
  }

  const struct {
    const char* Name;
    size_t Broken;
    bool Starts;
  } damaged[] = {{"inside the first append", 1, false},
                 {"at the second append's first entry", 2, false},
                 {"the next-to-last append's last entry, the last append begun by its start",
                  count - 2, true}};
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.Name);
    writeMarked(relaid(c.Broken, c.Starts));
    {
      TTestDatabase database(Path(), FSession);
      EXPECT_EQ(testing::RaisedCode([&] { database.Open("T"); }), NORVIK_FILECORRUPT);
      EXPECT_EQ(testing::RaisedCode([&] { database.Open("T", true); }), NORVIK_FILECORRUPT);
      EXPECT_EQ(testing::RaisedCode([&] { database.OpenForAlter("T"); }), NORVIK_FILECORRUPT);
    }
    EXPECT_EQ(TableImage(), marked);
    // A repair's open puts back every entry that stands and goes on without the mark.
    {
      TTestDatabase database(Path(), FSession);
      auto table = database.Open("T", true, false);
      table->CloseTable(true, false);
    }
    EXPECT_EQ(markOnDisk(), 0u);
  }

  // The last append torn: the entries before it are rolled back, without a word (its block was
  // written here, as it never is after a tear: the headers' checks are left out).
  writeMarked(relaid(count - 1));
  {
    TTestDatabase database(Path(), FSession);
    auto table = database.OpenForAlter("T");
    table->CloseTable(true, false);
  }
  EXPECT_EQ(markOnDisk(), 0u);
}

}  // namespace
}  // namespace norvik

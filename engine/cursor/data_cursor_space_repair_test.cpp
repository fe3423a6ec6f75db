// Repair of the damage a writer stopped in the middle of a flush leaves in a table: counters of
// the data header behind the records, a wrong record count, free-record chains and free-page
// lists that name live records and pages, loop or leave the file. Each damage is made by hand
// in the files of a table written through the cursor; the damaged table fails later writes
// (or would hand out a number again), the verify finds the damage, the repair mends it, a
// second verify finds nothing, and thousands of writes then keep every index sound and never
// hand out a record ID or an autoincrement value twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/record_write_testutil.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_table.h"
#include "engine/storage/index_file.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::RaisedCode;
using TLog = std::vector<std::string>;

constexpr int32_t kRecords = 300;
constexpr int32_t kPageSize = 1024;
// Data header fields (data_header.h).
constexpr int64_t kNextFreeRecord = 25;
constexpr int64_t kLastRecordID = 33;
constexpr int64_t kLastAutoIncID = 37;
constexpr int64_t kRecordCount = 41;
constexpr int64_t kRecordLength = 45;
// Index header field and page header fields (index_file.h, index_page_format.h).
constexpr int64_t kNextFreePage = 25;
constexpr int64_t kPageKeys = 1;
constexpr int64_t kPageRight = 7;
// Records: after the header and three field definitions; a record's next free number at 1.
constexpr int64_t kFirstRecord = 512 + 3 * 768;
constexpr int64_t kRecordNextFree = 1;

class TFileBytes {
 public:
  explicit TFileBytes(std::filesystem::path name) : FName(std::move(name)) {}
  int32_t I32(int64_t at) const {
    uint8_t b[4] = {};
    std::ifstream f(FName, std::ios::binary);
    f.seekg(at);
    f.read(reinterpret_cast<char*>(b), 4);
    return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
  }
  uint16_t U16(int64_t at) const { return static_cast<uint16_t>(I32(at) & 0xFFFF); }
  void SetI32(int64_t at, int32_t v) const {
    const auto u = static_cast<uint32_t>(v);
    const char b[4] = {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 24)};
    std::fstream f(FName, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f.write(b, 4);
  }
  std::vector<char> Read(int64_t at, int64_t count) const {
    std::vector<char> bytes(static_cast<size_t>(count));
    std::ifstream f(FName, std::ios::binary);
    f.seekg(at);
    f.read(bytes.data(), count);
    return bytes;
  }
  void Write(int64_t at, const std::vector<char>& bytes) const {
    std::fstream f(FName, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path FName;
};

// The files of Items, with the places a damage is made at.
struct TItemsFiles {
  TFileBytes Data;
  TFileBytes Index;
  int64_t Record(int32_t n) const {
    return kFirstRecord + int64_t{n - 1} * Data.U16(kRecordLength);
  }
  static int64_t Page(int32_t n) { return INDEX_FILE_HEADER_SIZE + int64_t{n - 1} * kPageSize; }
  int32_t FreeRecord() const { return Data.I32(kNextFreeRecord); }
  int32_t NextFreeRecord(int32_t n) const { return Data.I32(Record(n) + kRecordNextFree); }
  int32_t FreePage() const { return Index.I32(kNextFreePage); }
  // The first page that holds keys.
  int32_t LivePage() const {
    for (int32_t n = 1;; ++n) {
      if (Index.U16(Page(n) + kPageKeys) != 0) return n;
    }
  }
};

// The header repair's cursor: the table's read lock for the caches, and the log.
class TLogCursor : public TCacheCursor {
 public:
  explicit TLogCursor(TDataTable& table) : FTable(table) {}
  bool InternalReadLockTable() override { return FTable.ReadLockTable(); }
  bool GetStrictChangeDetection() const override { return false; }
  int32_t GetNumReadAheadRecords(int32_t maximum, int32_t) override { return maximum; }
  int32_t GetNumReadAheadBlocks(int32_t maximum, int32_t) override { return maximum; }
  void DoLog(const std::string& line) override { Log.push_back(line); }
  TLog Log;

 private:
  TDataTable& FTable;
};

struct TDamageCase {
  const char* What;
  std::function<void(const TItemsFiles&)> Harm;
  TLog Verify;
  // What writes to the damaged table meet: an engine error, or 0 when they go through and
  // only the numbers they hand out are wrong.
  TErrorCode Before;
};

class SpaceRepair : public testing::TRecordWriteTest {
 protected:
  void SetUp() override {
    TRecordWriteTest::SetUp();
    MakeItems(kPageSize);
    TDataCursor* cursor = OpenItems(true);
    for (int32_t i = 0; i < kRecords; ++i) Insert(cursor, Name(i), i % 13);
    // Every third record, and a run that empties index pages.
    for (int32_t i = 0; i < kRecords; ++i) {
      if (i % 3 == 0 || (i >= 150 && i < 250)) Delete(cursor, Name(i));
    }
    cursor->CloseCursor(true);
    delete cursor;
    std::filesystem::create_directories(Pristine());
    for (const char* file : {"Items.dat", "Items.idx"}) {
      std::filesystem::copy_file(FDirectory / file, Pristine() / file);
    }
  }

  static std::string Name(int32_t i) { return "n" + std::to_string(i); }
  // The names that the table holds as written.
  static std::vector<std::string> Written() {
    std::vector<std::string> live;
    for (int32_t i = 0; i < kRecords; ++i) {
      if (!(i % 3 == 0 || (i >= 150 && i < 250))) live.push_back(Name(i));
    }
    return live;
  }
  // Beside the test's own directory, so that tests running at once keep apart.
  std::filesystem::path Pristine() const { return FDirectory.string() + "-pristine"; }
  TItemsFiles Files() const {
    return {TFileBytes(FDirectory / "Items.dat"), TFileBytes(FDirectory / "Items.idx")};
  }
  void Restore() const {
    for (const char* file : {"Items.dat", "Items.idx"}) {
      std::filesystem::copy_file(Pristine() / file, FDirectory / file,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  void TearDown() override {
    std::filesystem::remove_all(Pristine());
    TRecordWriteTest::TearDown();
  }

  static void Delete(TDataCursor* cursor, const std::string& name) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Seek(cursor, name, record)) << name;
    cursor->DeleteRecord(record.data(), true);
  }

  // The header repair (or verify) of Items, opened as a repair opens it; true when valid.
  bool RepairHeaders(bool verifyOnly, TLog& log) {
    TDataTable* table = FDatabase->OpenDataTable(
        "Items", "Items", {.Exclusive = true, .HeaderChecks = false, .Repair = true});
    TLogCursor cursor(*table);
    bool data = false, index = false, blob = false;
    table->RepairHeaders(&cursor, verifyOnly, data, index, blob);
    FDatabase->CloseDataTable(table, true, false, false, false);
    log = cursor.Log;
    return data && index && blob;
  }

  // Inserts into the table as it is until a write fails; the error code, 0 when none does.
  TErrorCode WriteUntilFailure() {
    TDataCursor* cursor = NewCursor("Items", true);
    const TErrorCode code = RaisedCode([&] {
      cursor->OpenCursor();
      for (int32_t i = 0; i < 200; ++i) Insert(cursor, "before" + std::to_string(i), i);
    });
    cursor->CloseCursor(true);
    delete cursor;
    return code;
  }

  // Inserts, deletes and changes; every index stays sound, and no record ID and no
  // autoincrement number is carried twice.
  void WriteALot(int32_t operations, std::vector<std::string> live) {
    TDataCursor* cursor = OpenItems(true);
    const TErrorCode code = RaisedCode([&] {
      for (int32_t i = 0; i < operations; ++i) {
        if (i % 4 == 3 && !live.empty()) {
          const size_t victim = static_cast<size_t>(i * 7919) % live.size();
          Delete(cursor, live[victim]);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
        } else {
          live.push_back("w" + std::to_string(i));
          Insert(cursor, live.back(), i % 17);
        }
      }
    });
    EXPECT_EQ(code, 0);
    ExpectIndexesSound(cursor, static_cast<int32_t>(live.size()));
    std::set<int32_t> ids, numbers;
    cursor->SetIndexName("ByName");
    cursor->SetToBegin();
    std::vector<uint8_t> record(cursor->FRecordSize);
    while (cursor->GetNextRecord(record.data()) == 0) {
      EXPECT_TRUE(ids.insert(GetRecordID(record.data())).second);
      EXPECT_TRUE(numbers.insert(GetInteger(*cursor, record.data(), 3)).second);
    }
    EXPECT_EQ(ids.size(), live.size());
    cursor->CloseCursor(true);
    delete cursor;
  }
};

TEST_F(SpaceRepair, TheWrittenTableVerifies) {
  TLog log;
  EXPECT_TRUE(RepairHeaders(true, log));
  EXPECT_EQ(log, TLog{});
  const TItemsFiles files = Files();
  // The damages below need both free lists.
  EXPECT_NE(files.FreeRecord(), 0);
  EXPECT_NE(files.FreePage(), 0);
}

TEST_F(SpaceRepair, EachDamageIsFoundMendedAndLaterWritesSucceed) {
  const TDamageCase kCases[] = {
      {"last record ID behind the records",
       [](const TItemsFiles& f) { f.Data.SetI32(kLastRecordID, 10); },
       {"Invalid next available record ID of 10"},
       NORVIK_KEYVIOL},
      {"last record ID at the wrapping value",
       [](const TItemsFiles& f) { f.Data.SetI32(kLastRecordID, 2147483647); },
       {"Invalid next available record ID of 2147483647"},
       NORVIK_KEYVIOL},
      {"last autoincrement value behind the records",
       [](const TItemsFiles& f) { f.Data.SetI32(kLastAutoIncID, 10); },
       {"Invalid next available auto-increment value of 10"},
       0},
      {"record count",
       [](const TItemsFiles& f) { f.Data.SetI32(kRecordCount, 7); },
       {"Invalid total record count of 7"},
       0},
      {"free chain head at a live record",
       [](const TItemsFiles& f) { f.Data.SetI32(kNextFreeRecord, 2); },
       {"Invalid free record chain link to physical record # 2"},
       NORVIK_FILECORRUPT},
      {"free record naming itself",
       [](const TItemsFiles& f) {
         f.Data.SetI32(f.Record(f.FreeRecord()) + kRecordNextFree, f.FreeRecord());
       },
       // The head is the record deleted last, of n297.
       {"Invalid free record chain link to physical record # 298"},
       NORVIK_FILECORRUPT},
      {"free chain looping back to its head",
       [](const TItemsFiles& f) {
         const int32_t second = f.NextFreeRecord(f.FreeRecord());
         f.Data.SetI32(f.Record(second) + kRecordNextFree, f.FreeRecord());
       },
       {"Invalid free record chain link to physical record # 298"},
       NORVIK_FILECORRUPT},
      {"free chain leaving the file",
       [](const TItemsFiles& f) {
         f.Data.SetI32(f.Record(f.FreeRecord()) + kRecordNextFree, 100000);
       },
       {"Invalid free record chain link to physical record # 100000"},
       NORVIK_FILECORRUPT},
      {"free page list at a page with keys",
       [](const TItemsFiles& f) { f.Index.SetI32(kNextFreePage, f.LivePage()); },
       // Pages as the writes above lay them out: page 1 is empty and free, page 2 holds keys,
       // page 20 heads the free list.
       {"Invalid free index page chain link to page # 2"},
       NORVIK_INDEXCORRUPT},
      {"free page naming itself",
       [](const TItemsFiles& f) {
         f.Index.SetI32(f.Page(f.FreePage()) + kPageRight, f.FreePage());
       },
       {"Invalid free index page chain link to page # 20"},
       NORVIK_INDEXCORRUPT},
      {"free page list leaving the file",
       [](const TItemsFiles& f) { f.Index.SetI32(kNextFreePage, 9999); },
       {"Invalid free index page pointer"},
       NORVIK_HEADERCORRUPT},
  };
  for (const TDamageCase& c : kCases) {
    SCOPED_TRACE(c.What);
    Restore();
    c.Harm(Files());
    EXPECT_EQ(WriteUntilFailure(), c.Before);

    Restore();
    c.Harm(Files());
    TLog log;
    EXPECT_FALSE(RepairHeaders(true, log));
    EXPECT_EQ(log, c.Verify);
    TLog repairLog;
    RepairHeaders(false, repairLog);
    ASSERT_EQ(repairLog.size(), c.Verify.size());
    for (size_t i = 0; i < c.Verify.size(); ++i) {
      EXPECT_EQ(repairLog[i], c.Verify[i] + ", error fixed");
    }
    EXPECT_TRUE(RepairHeaders(true, log));
    EXPECT_EQ(log, TLog{});
    WriteALot(2000, Written());
  }
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

// A writer stopped after its records reached the file but before the data header did: the
// header on disk is the one from before the writes.
TEST_F(SpaceRepair, ADataHeaderOlderThanItsRecords) {
  const TItemsFiles files = Files();
  const std::vector<char> olderHeader = files.Data.Read(0, 512);
  std::vector<std::string> live = Written();
  TDataCursor* cursor = OpenItems(true);
  for (int32_t i = 0; i < 100; ++i) {
    live.push_back("late" + std::to_string(i));
    Insert(cursor, live.back(), i);
  }
  for (int32_t i = 1; i < 90; i += 3) {
    Delete(cursor, Name(i));
    live.erase(std::find(live.begin(), live.end(), Name(i)));
  }
  cursor->CloseCursor(true);
  delete cursor;
  for (const char* file : {"Items.dat", "Items.idx"}) {
    std::filesystem::copy_file(FDirectory / file, Pristine() / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  files.Data.Write(0, olderHeader);
  EXPECT_NE(WriteUntilFailure(), 0);

  Restore();
  files.Data.Write(0, olderHeader);
  TLog log;
  EXPECT_FALSE(RepairHeaders(true, log));
  EXPECT_EQ(log, (TLog{"Invalid next available record ID of 300",
                       "Invalid next available auto-increment value of 300",
                       "Invalid total record count of 134",
                       "Invalid free record chain link to physical record # 298"}));
  RepairHeaders(false, log);
  EXPECT_TRUE(RepairHeaders(true, log));
  EXPECT_EQ(log, TLog{});
  WriteALot(2000, live);
}

}  // namespace
}  // namespace norvik

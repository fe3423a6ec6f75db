// Repair and verify through the cursor: a sound table verifies with only its two framing lines
// and is left byte for byte as it was; a table of hand-made damages (a record's hash, a
// free-chain link, an index page's key count and child pointer, a BLOB block's signature and
// chain, a truncated file, the data header's counts) is found by the verify, which changes
// nothing, mended by the repair, verifies afterwards, and keeps every record that was not
// damaged with its values and BLOBs; a repair cut at each of its writes runs again to the
// same table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/rebuild_testutil.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/os_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/index_file.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::TItemRow;
using TLog = std::vector<std::string>;

constexpr int32_t kRecords = 150;
constexpr int32_t kPageSize = 1024;
constexpr int32_t kBlockSize = 256;
// Data header fields (data_header.h).
constexpr int64_t kNextFreeRecord = 25;
constexpr int64_t kLastRecordID = 33;
constexpr int64_t kRecordCount = 41;
constexpr int64_t kRecordLength = 45;
constexpr int64_t kFieldCount = 47;
// Page header (index_page_format.h) and block header (blob_format.h) fields.
constexpr int64_t kPageType = 0;
constexpr int64_t kPageKeys = 1;
constexpr int64_t kBlockNext = 4;
constexpr int64_t kBlockSignature = 10;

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
  int32_t U16(int64_t at) const { return I32(at) & 0xFFFF; }
  int32_t U8(int64_t at) const { return I32(at) & 0xFF; }
  void SetBytes(int64_t at, uint32_t value, int width) const {
    std::fstream f(FName, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    for (int i = 0; i < width; ++i) f.put(static_cast<char>(value >> (8 * i)));
  }
  void SetI32(int64_t at, int32_t value) const { SetBytes(at, static_cast<uint32_t>(value), 4); }
  int64_t Size() const { return static_cast<int64_t>(std::filesystem::file_size(FName)); }
  void Truncate(int64_t size) const { std::filesystem::resize_file(FName, size); }

 private:
  std::filesystem::path FName;
};

// The table's three files, with the places a damage is made at.
struct TItemsFiles {
  TFileBytes Data;
  TFileBytes Index;
  TFileBytes Blob;
  int64_t Record(int32_t n) const {
    return TABLE_HEADER_SIZE + int64_t{Data.U16(kFieldCount)} * FIELD_DEFINITION_SIZE +
           int64_t{n - 1} * Data.U16(kRecordLength);
  }
  static int64_t Page(int32_t n) { return INDEX_FILE_HEADER_SIZE + int64_t{n - 1} * kPageSize; }
  static int64_t Block(int32_t n) { return TABLE_HEADER_SIZE + int64_t{n - 1} * kBlockSize; }
  int32_t Pages() const {
    return static_cast<int32_t>((Index.Size() - INDEX_FILE_HEADER_SIZE) / kPageSize);
  }
  // The first page of a type with keys.
  int32_t PageOfType(uint8_t type) const {
    for (int32_t n = 1; n <= Pages(); ++n) {
      if (Index.U8(Page(n) + kPageType) == type && Index.U16(Page(n) + kPageKeys) != 0) return n;
    }
    return 0;
  }
};

struct TRun {
  bool Result = false;
  TLog Log;
  std::set<std::string> Steps;
};

class RepairTable : public testing::TRebuildTest {
 public:
  int32_t FNotesOffset = 0;
  // The root page of ByName and its key size.
  int32_t FByNameRoot = 0;
  int32_t FByNameKeySize = 0;

 protected:
  void SetUp() override {
    TRebuildTest::SetUp();
    MakeTable();
    for (const char* file : {"Items.dat", "Items.idx", "Items.blb"})
      FPristine[file] = FileBytes(file);
    FOldRows = TableRows();
    TDataCursor* cursor = OpenItems();
    FTextKeys = TextKeyCount(cursor);
    FNotesOffset = cursor->GetFieldDefinitionByPos(NOTES).Offset;
    cursor->InternalSetIndexPos(1);
    FByNameRoot = cursor->GetRootPageNumber();
    FByNameKeySize = cursor->FKeySize;
    delete cursor;
  }

  // Items as the rebuild tests make it, in batches (a cursor keeps the BLOBs it wrote open),
  // every third record deleted again.
  void MakeTable() {
    Create("Items", ItemsStructure(kPageSize));
    for (int32_t from = 1; from <= kRecords; from += 25) {
      TDataCursor* cursor = OpenItems();
      for (int32_t n = from; n < from + 25 && n <= kRecords; ++n) {
        std::string notes;
        for (int32_t w = 0; w < n % 5 + 1; ++w)
          notes += "word" + std::to_string((n + w) % 11) + " ";
        if (n % 5 == 0) notes += std::string(600, static_cast<char>('a' + n % 26));
        Insert(cursor, "name" + std::to_string(1000 - n), n % 7, notes);
      }
      delete cursor;
    }
    TDataCursor* cursor = OpenItems();
    std::vector<uint8_t> record(cursor->FRecordSize);
    cursor->SetIndexPos(0);
    for (int32_t n = 3; n <= kRecords; n += 3) {
      cursor->SetToBegin();
      ASSERT_TRUE(cursor->SetToRecordNumber(n - (n / 3 - 1)));
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
      ASSERT_EQ(TDataCursor::GetRecordID(record.data()), n);
      cursor->DeleteRecord(record.data(), true);
    }
    delete cursor;
  }

  TItemsFiles Files() const {
    return {TFileBytes(FDirectory / "Items.dat"), TFileBytes(FDirectory / "Items.idx"),
            TFileBytes(FDirectory / "Items.blb")};
  }
  std::map<std::string, std::vector<uint8_t>> Snapshot() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* file : {"Items.dat", "Items.idx", "Items.blb"}) files[file] = FileBytes(file);
    return files;
  }
  void Restore() { Write(FPristine); }
  void Write(const std::map<std::string, std::vector<uint8_t>>& files) {
    for (const auto& [file, bytes] : files) {
      std::ofstream(FDirectory / file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::remove(FDirectory / "Items.dat.jrn");
  }

  TRun Run(bool verifyOnly, bool force = false, bool fixSignatures = false, bool recover = false,
           const std::string& table = "Items") {
    TRun run;
    TDataCursor* cursor = NewCursor(table);
    cursor->SetLogCallback(nullptr, [&](TClientObject*, const std::string& line) {
      run.Log.push_back(line);
      return true;
    });
    cursor->SetSteppedProgressCallback(nullptr,
                                       [&](TClientObject*, const std::string& step, uint16_t) {
                                         run.Steps.insert(step);
                                         return true;
                                       });
    try {
      run.Result = cursor->RepairTable(verifyOnly, fixSignatures, false, false, force, recover);
    } catch (...) {
      delete cursor;
      throw;
    }
    delete cursor;
    return run;
  }

  // The table as it is now verifies with the indexes invalid and no other finding, whether the
  // record pass looks each record's keys up among the keys gathered from the leaves or by a
  // descent per record (no memory for gathered keys).
  void ExpectIndexesInvalidEitherWay() {
    const auto harmed = Snapshot();
    const int64_t memory = DataEngine().FVerifyKeyMemory;
    for (const int64_t keyMemory : {memory, int64_t{0}}) {
      SCOPED_TRACE("key memory " + std::to_string(keyMemory));
      DataEngine().FVerifyKeyMemory = keyMemory;
      Write(harmed);
      const TRun verify = Run(true);
      EXPECT_FALSE(verify.Result);
      EXPECT_EQ(Findings(verify), TLog{"Indexes do not match record data and are invalid"});
    }
    DataEngine().FVerifyKeyMemory = memory;
  }

  // The lines of a run without the framing ones.
  static TLog Findings(const TRun& run) {
    TLog lines;
    for (size_t i = 1; i + 1 < run.Log.size(); ++i) lines.push_back(run.Log[i]);
    return lines;
  }

  std::map<std::string, std::vector<uint8_t>> FPristine;
  std::vector<TItemRow> FOldRows;
  int32_t FTextKeys = 0;
};

TEST_F(RepairTable, ASoundTableVerifiesWithItsFramingLinesOnlyAndIsLeftAsItWas) {
  const TRun verify = Run(true);
  EXPECT_TRUE(verify.Result);
  ASSERT_EQ(verify.Log.size(), 2u);
  EXPECT_TRUE(verify.Log[0].starts_with("Verification of table Items started at "));
  EXPECT_TRUE(verify.Log[1].starts_with("Verification of table Items completed at "));
  EXPECT_TRUE(verify.Steps.count("Verifying headers"));
  EXPECT_TRUE(verify.Steps.count("Verifying record, index, and BLOB data"));
  EXPECT_TRUE(verify.Steps.count("Verifying index data"));
  EXPECT_EQ(Snapshot(), FPristine);
  const TRun repair = Run(false);
  EXPECT_TRUE(repair.Result);
  EXPECT_EQ(repair.Log.size(), 2u);
  EXPECT_EQ(TableRows(), FOldRows);
}

TEST_F(RepairTable, AForcedRebuildKeepsEveryRecordAndReportsNothing) {
  const TRun verify = Run(true, true);
  EXPECT_TRUE(verify.Result);
  EXPECT_EQ(Findings(verify), TLog{"Indexes do not match record data and are invalid"});
  const TRun repair = Run(false, true);
  EXPECT_TRUE(repair.Result);
  EXPECT_TRUE(Findings(repair).empty());
  EXPECT_TRUE(repair.Steps.count("Rebuilding indexes"));
  EXPECT_EQ(TableRows(), FOldRows);
  TDataCursor* cursor = OpenItems();
  ExpectIndexesSound(cursor, static_cast<int32_t>(FOldRows.size()), FTextKeys);
  delete cursor;
  EXPECT_TRUE(Run(true).Result);
}

// A table without BLOBs has its records' hashes checked a run at a time, side by side: the
// damaged records are named exactly, at the ends of runs and beside deleted records, and a
// deleted record's bytes are not checked.
TEST_F(RepairTable, RecordHashesCheckedSideBySideNameEachDamagedRecord) {
  using testing::Field;
  TTableStructure structure =
      testing::Structure({Field("Name", TYPE_ZSTRING, 20), Field("Qty", TYPE_INT32)}, kPageSize);
  testing::AddIndex(structure, "ByName", {NAME});
  Create("Plain", structure);
  TDataCursor* cursor = OpenItems("Plain");
  std::vector<uint8_t> record(cursor->FRecordSize);
  for (int32_t n = 1; n <= 40; ++n) {
    cursor->InitRecord(record.data());
    testing::PutText(*cursor, record, NAME, "name" + std::to_string(n));
    testing::PutInteger(*cursor, record, COUNT, n);
    cursor->AppendRecord(record.data(), true);
  }
  cursor->SetIndexPos(0);
  for (int32_t n = 3, deleted = 0; n <= 40; n += 3, ++deleted) {
    ASSERT_TRUE(cursor->SetToRecordNumber(n - deleted));
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    cursor->DeleteRecord(record.data(), true);
  }
  const int32_t qtyOffset = cursor->GetFieldDefinitionByPos(COUNT).Offset;
  delete cursor;
  const TFileBytes data(FDirectory / "Plain.dat");
  const TItemsFiles files{data, data, data};
  // Records 16 and 17 end one run and start the next; 18 is deleted.
  for (const int32_t n : {2, 16, 17, 18, 34}) {
    const int64_t at = files.Record(n) + qtyOffset + 2;
    data.SetBytes(at, static_cast<uint32_t>(data.U8(at) ^ 0x40), 1);
  }
  TLog expected;
  for (const int32_t n : {2, 16, 17, 34}) {
    expected.push_back("Checksum for physical record # " + std::to_string(n) +
                       " (logical record ID of " + std::to_string(n) +
                       ") is invalid and the data is most likely corrupted");
  }
  const TRun verify = Run(true, false, false, false, "Plain");
  EXPECT_FALSE(verify.Result);
  EXPECT_EQ(Findings(verify), expected);
  const TRun repair = Run(false, false, false, false, "Plain");
  for (std::string& line : expected) line += ", error fixed";
  EXPECT_EQ(Findings(repair), expected);
  const TRun again = Run(true, false, false, false, "Plain");
  EXPECT_TRUE(again.Result);
  EXPECT_TRUE(Findings(again).empty());
}

struct TDamage {
  const char* What;
  std::function<void(RepairTable&, const TItemsFiles&)> Harm;
  // The IDs of records whose values the damage touches (their values may change).
  std::set<int32_t> Touched;
  // A line the verify must log.
  std::string Finding;
};

class RepairDamage : public RepairTable, public ::testing::WithParamInterface<int> {};

// Records are numbered as written: record N has ID N; every third is deleted.
const std::vector<TDamage>& Damages() {
  static const std::vector<TDamage> damages = {
      {"a record's hash",
       [](RepairTable&, const TItemsFiles& f) {
         const int64_t at = f.Record(4) + 9;
         f.Data.SetBytes(at, static_cast<uint32_t>(f.Data.U8(at) ^ 0xFF), 1);
       },
       {},
       "Checksum for physical record # 4 (logical record ID of 4) is invalid and the data is "
       "most likely corrupted"},
      {"a free-chain link to a live record",
       [](RepairTable&, const TItemsFiles& f) {
         f.Data.SetI32(f.Record(f.Data.I32(kNextFreeRecord)) + 1, 5);
       },
       {},
       ""},
      {"an index page's key count",
       [](RepairTable&, const TItemsFiles& f) {
         f.Index.SetBytes(TItemsFiles::Page(f.PageOfType(EXTERNAL_NODE)) + kPageKeys, 0, 2);
       },
       {},
       "Indexes do not match record data and are invalid"},
      {"an index page's child pointer",
       [](RepairTable& t, const TItemsFiles& f) {
         // The first child's number behind the first key of ByName's root (non-leaf pages
         // are not compressed).
         const int64_t root = TItemsFiles::Page(t.FByNameRoot);
         ASSERT_EQ(f.Index.U8(root + kPageType), ROOT_NODE);
         f.Index.SetI32(root + 13 + t.FByNameKeySize, 99999);
       },
       {},
       "Indexes do not match record data and are invalid"},
      {"a BLOB block's signature",
       [](RepairTable& t, const TItemsFiles& f) {
         const int32_t block = f.Data.I32(f.Record(5) + t.FNotesOffset + 1);
         f.Blob.SetI32(TItemsFiles::Block(block) + kBlockSignature, 424242);
       },
       {5},
       "Invalid BLOB offset in BLOB file for physical record # 5 (logical record ID of 5)"},
      {"a BLOB chain that loops",
       [](RepairTable& t, const TItemsFiles& f) {
         const int32_t first = f.Data.I32(f.Record(10) + t.FNotesOffset + 1);
         const int32_t second = f.Blob.I32(TItemsFiles::Block(first) + kBlockNext);
         ASSERT_NE(second, 0);
         f.Blob.SetI32(TItemsFiles::Block(second) + kBlockNext, first);
       },
       {10},
       "Recursive intra-block pointer in BLOB file for physical record # 10 (logical record ID "
       "of 10)"},
      {"a BLOB chain that leaves the file",
       [](RepairTable& t, const TItemsFiles& f) {
         const int32_t first = f.Data.I32(f.Record(20) + t.FNotesOffset + 1);
         f.Blob.SetI32(TItemsFiles::Block(first) + kBlockNext, 1 << 30);
       },
       {20},
       "Invalid intra-block pointer in BLOB file for physical record # 20 (logical record ID "
       "of 20)"},
      {"a record's BLOB block number outside the file",
       [](RepairTable& t, const TItemsFiles& f) {
         f.Data.SetI32(f.Record(7) + t.FNotesOffset + 1, 1 << 29);
       },
       {7},
       "Invalid BLOB offset into BLOB file for physical record # 7 (logical record ID of 7)"},
      {"a truncated BLOB file",
       [](RepairTable&, const TItemsFiles& f) {
         f.Blob.Truncate(f.Blob.Size() - 3 * kBlockSize - 100);
       },
       {kRecords, kRecords - 1, kRecords - 2, kRecords - 3, kRecords - 4, kRecords - 5},
       ""},
      {"the data header's counts",
       [](RepairTable&, const TItemsFiles& f) {
         f.Data.SetI32(kRecordCount, 7);
         f.Data.SetI32(kLastRecordID, 3);
       },
       {},
       "Invalid next available record ID of 3"},
      {"two records with one ID",
       [](RepairTable&, const TItemsFiles& f) { f.Data.SetI32(f.Record(8) + 5, 7); },
       {8},
       "Record ID 7 for physical record # 8 is invalid"},
  };
  return damages;
}

TEST_P(RepairDamage, IsFoundMendedAndTheUndamagedRecordsAreKept) {
  const TDamage& damage = Damages()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(damage.What);
  damage.Harm(*this, Files());
  if (HasFatalFailure()) return;
  const auto damaged = Snapshot();
  const TRun verify = Run(true);
  EXPECT_FALSE(verify.Result);
  if (!damage.Finding.empty()) {
    const TLog findings = Findings(verify);
    EXPECT_NE(std::find(findings.begin(), findings.end(), damage.Finding), findings.end())
        << ::testing::PrintToString(findings);
  }
  EXPECT_EQ(Snapshot(), damaged) << "a verify changes nothing";
  const TRun repair = Run(false);
  EXPECT_FALSE(repair.Result) << ::testing::PrintToString(repair.Log);
  const TRun again = Run(true);
  EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Log);
  // Every record that was not damaged is there with its values; damaged ones keep their
  // place in the table.
  std::map<int32_t, TItemRow> rows;
  for (const TItemRow& row : TableRows()) rows[row.ID] = row;
  size_t kept = 0;
  for (const TItemRow& old : FOldRows) {
    if (damage.Touched.count(old.ID)) continue;
    const auto found = rows.find(old.ID);
    if (found == rows.end()) {
      ADD_FAILURE() << "record " << old.ID << " lost";
      continue;
    }
    EXPECT_EQ(found->second, old) << "record " << old.ID;
    ++kept;
  }
  EXPECT_EQ(kept, static_cast<size_t>(std::count_if(
                      FOldRows.begin(), FOldRows.end(),
                      [&](const TItemRow& row) { return !damage.Touched.count(row.ID); })));
  EXPECT_GE(rows.size(), FOldRows.size());
  TDataCursor* cursor = OpenItems();
  ExpectIndexesSound(cursor, static_cast<int32_t>(rows.size()), TextKeyCount(cursor));
  delete cursor;
  // The table takes further writes.
  for (int32_t batch = 0; batch < 4; ++batch) {
    cursor = OpenItems();
    for (int32_t n = 0; n < 50; ++n) {
      Insert(cursor, "after" + std::to_string(batch * 50 + n), n, n % 2 ? "more words" : "");
    }
    delete cursor;
  }
  cursor = OpenItems();
  ExpectIndexesSound(cursor, static_cast<int32_t>(rows.size()) + 200, TextKeyCount(cursor));
  delete cursor;
  EXPECT_TRUE(Run(true).Result);
}

INSTANTIATE_TEST_SUITE_P(Damages, RepairDamage,
                         ::testing::Range(0, static_cast<int>(Damages().size())));

// A unique index whose keys a damage made equal: the verify names the record the repair will
// free, and the repair frees exactly that one.
TEST_F(RepairTable, ARecordThatBreaksAUniqueIndexIsNamedByTheVerifyBeforeTheRepairFreesIt) {
  TTableStructure structure = testing::Structure({testing::Field("Name", TYPE_ZSTRING, 10)});
  testing::AddIndex(structure, "ByName", {1}, true);
  Create("Uniq", structure);
  TDataCursor* cursor = OpenItems("Uniq");
  for (const char* name : {"a", "b", "c"}) {
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    testing::PutText(*cursor, record, 1, name);
    cursor->AppendRecord(record.data(), false);
  }
  const int32_t nameOffset = cursor->GetFieldDefinitionByPos(1).Offset;
  delete cursor;
  const TItemsFiles files{TFileBytes(FDirectory / "Uniq.dat"), TFileBytes(FDirectory / "Uniq.idx"),
                          TFileBytes(FDirectory / "Uniq.blb")};
  files.Data.SetBytes(files.Record(3) + nameOffset + 1, 'a', 1);
  const std::string line =
      "Error rebuilding index keys for physical record # 3 (logical record "
      "ID of 3), ";
  const TRun verify = Run(true, false, false, false, "Uniq");
  EXPECT_FALSE(verify.Result);
  const TLog found = Findings(verify);
  EXPECT_NE(std::find(found.begin(), found.end(), line + "the physical record would be deleted"),
            found.end())
      << ::testing::PrintToString(found);
  const TRun repair = Run(false, false, false, false, "Uniq");
  const TLog fixed = Findings(repair);
  EXPECT_NE(std::find(fixed.begin(), fixed.end(), line + "error fixed but physical record deleted"),
            fixed.end())
      << ::testing::PrintToString(fixed);
  EXPECT_TRUE(Run(true, false, false, false, "Uniq").Result);
  cursor = OpenItems("Uniq");
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  delete cursor;
}

// The keys a verify gathers from an index's leaves: the key of every live record and of no other
// record, for each index of a sound table; nothing when they do not fit in the memory given.
TEST_F(RepairTable, GatheredKeysHoldTheKeyOfEveryLiveRecordOfASoundIndex) {
  TDataCursor* cursor = OpenItems();
  std::map<int32_t, std::vector<uint8_t>> live;
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->SetIndexPos(0);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0)
    live[cursor->GetPhysicalRecordNumber()] = record;
  ASSERT_EQ(live.size(), FOldRows.size());
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    SCOPED_TRACE("index " + std::to_string(slot));
    cursor->InternalSetIndexPos(static_cast<uint8_t>(slot));
    TIndexKeyMap keys;
    ASSERT_TRUE(cursor->GatherIndexKeys(keys, DEFAULT_VERIFY_KEY_MEMORY));
    for (int32_t n = 1; n <= cursor->GetPhysicalRecordsUsed(); ++n) {
      const auto found = live.find(n);
      if (found == live.end()) {
        EXPECT_EQ(keys.Find(n), nullptr) << "deleted record " << n;
        continue;
      }
      TKeyBuffer key{};
      cursor->GetKeyValues(found->second.data(), key.data());
      ASSERT_NE(keys.Find(n), nullptr) << "record " << n;
      EXPECT_EQ(cursor->CompareKeys(keys.Find(n), key.data(), cursor->FKeySize), 0) << n;
    }
    const int64_t needed =
        TIndexKeyMap::BytesFor(cursor->GetPhysicalRecordsUsed(), cursor->FKeySize);
    EXPECT_FALSE(cursor->GatherIndexKeys(keys, needed - 1));
    EXPECT_FALSE(keys.Ready());
  }
  delete cursor;
}

// Each record's index keys are judged through the keys gathered from the leaves where the walk
// could gather them, else by a descent per record (as with no memory for them at all): on
// damaged index pages both ways come to the same verify, the same repair and the same files.
TEST_F(RepairTable, GatheredKeysJudgeADamagedIndexAsADescentPerRecordDoes) {
  const TItemsFiles files = Files();
  const int32_t pages = files.Pages();
  const int64_t memory = DataEngine().FVerifyKeyMemory;
  std::mt19937 random(20261215);
  int sound = 0;
  int damaged = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Restore();
    for (int harm = 0; harm <= round % 3; ++harm) {
      const int64_t at = TItemsFiles::Page(1 + static_cast<int32_t>(random() % pages)) +
                         static_cast<int64_t>(random() % kPageSize);
      files.Index.SetBytes(at, static_cast<uint32_t>(files.Index.U8(at) ^ (1 + random() % 255)), 1);
    }
    const auto harmed = Snapshot();
    TRun verify[2];
    TRun repair[2];
    TErrorCode codes[2][2] = {};
    std::map<std::string, std::vector<uint8_t>> mended[2];
    for (int way = 0; way < 2; ++way) {
      DataEngine().FVerifyKeyMemory = way == 0 ? memory : 0;
      Write(harmed);
      codes[way][0] = testing::RaisedCode([&] { verify[way] = Run(true); });
      codes[way][1] = testing::RaisedCode([&] { repair[way] = Run(false); });
      mended[way] = Snapshot();
    }
    DataEngine().FVerifyKeyMemory = memory;
    EXPECT_EQ(codes[0][0], codes[1][0]);
    EXPECT_EQ(codes[0][1], codes[1][1]);
    EXPECT_EQ(verify[0].Result, verify[1].Result);
    EXPECT_EQ(Findings(verify[0]), Findings(verify[1]));
    EXPECT_EQ(repair[0].Result, repair[1].Result);
    EXPECT_EQ(Findings(repair[0]), Findings(repair[1]));
    // The data header's time of writing (LastUpdated, 8 bytes at 63) is the one difference.
    for (auto& files : mended) std::fill_n(files["Items.dat"].begin() + 63, 8, 0);
    EXPECT_TRUE(mended[0] == mended[1]) << "the two repairs left different files";
    ++(verify[0].Result ? sound : damaged);
  }
  // The damages reach both verdicts.
  EXPECT_GT(sound, 0);
  EXPECT_GT(damaged, 0);
}

// A leaf key moved out of its place: the last key of ByName's first leaf becomes one that sorts
// after the second leaf's first key, with its record changed to match (hash and all). The key
// is in the leaves, but no descent reaches it: the tree checks pass page by page, so only the
// leaf level's order as a whole tells that the gathered keys can't stand in for the descents.
TEST_F(RepairTable, AKeyNoDescentReachesMakesTheIndexInvalidThoughTheLeavesHoldIt) {
  const TItemsFiles files = Files();
  const int64_t root = TItemsFiles::Page(FByNameRoot);
  ASSERT_EQ(files.Index.U8(root + kPageType), ROOT_NODE);
  // Pages have a 13-byte header; a leaf's entry is the key and its record, a non-leaf's the
  // key, the child and the child's key count.
  const int32_t keySize = FByNameKeySize;
  const int64_t first = TItemsFiles::Page(files.Index.I32(root + 13 + keySize));
  const int64_t second = TItemsFiles::Page(files.Index.I32(root + 13 + (keySize + 8) + keySize));
  ASSERT_EQ(files.Index.U8(first + kPageType), EXTERNAL_NODE);
  const int64_t last = first + 13 + int64_t{files.Index.U16(first + kPageKeys) - 1} * (keySize + 4);
  const int32_t moved = files.Index.I32(last + keySize);
  TDataCursor* cursor = OpenItems();
  cursor->InternalSetIndexPos(1);
  const int32_t nameOffset = cursor->GetFieldDefinitionByPos(NAME).Offset;
  std::vector<uint8_t> image(cursor->FRecordSize);
  {
    std::ifstream data(FDirectory / "Items.dat", std::ios::binary);
    data.seekg(files.Record(moved));
    data.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  TKeyBuffer key{};
  cursor->GetKeyValues(image.data(), key.data());
  {
    std::vector<uint8_t> stored(static_cast<size_t>(keySize));
    std::ifstream index(FDirectory / "Items.idx", std::ios::binary);
    index.seekg(last);
    index.read(reinterpret_cast<char*>(stored.data()), keySize);
    ASSERT_EQ(std::memcmp(stored.data(), key.data(), static_cast<size_t>(keySize)), 0)
        << "the leaf's last entry is record " << moved << "'s key";
  }
  // The name of the second leaf's first record with a "0" behind it sorts between that leaf's
  // first and second keys.
  std::string name;
  {
    std::ifstream data(FDirectory / "Items.dat", std::ios::binary);
    data.seekg(files.Record(files.Index.I32(second + 13 + keySize)) + nameOffset + 1);
    std::getline(data, name, '\0');
  }
  ASSERT_TRUE(name.starts_with("name")) << name;
  name += "0";
  std::fill(image.begin() + nameOffset + 1, image.begin() + nameOffset + 1 + 20, 0);
  std::memcpy(image.data() + nameOffset + 1, name.data(), name.size());
  TMD5Digest hash;
  cursor->CalcRecordHash(image.data(), hash);
  TDataCursor::PutRecordHash(image.data(), hash);
  cursor->GetKeyValues(image.data(), key.data());
  delete cursor;
  for (int32_t i = 0; i < FByNameKeySize; ++i)
    files.Index.SetBytes(last + i, key[static_cast<size_t>(i)], 1);
  for (size_t i = 0; i < image.size(); ++i) {
    files.Data.SetBytes(files.Record(moved) + static_cast<int64_t>(i), image[i], 1);
  }
  ExpectIndexesInvalidEitherWay();
}

// The passes over every record read ahead through the records that follow, in both the header
// check and the record pass: a verify reads a table's records in a few runs, not one by one.
TEST_F(RepairTable, AVerifyReadsTheRecordsInRunsNotOneByOne) {
  constexpr int32_t records = 2000;
  TTableStructure structure = testing::Structure({testing::Field("Name", TYPE_ZSTRING, 10)});
  testing::AddIndex(structure, "ByName", {1});
  Create("Plain", structure);
  TDataCursor* cursor = OpenItems("Plain");
  for (int32_t n = 0; n < records; ++n) {
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    testing::PutText(*cursor, record, 1, "n" + std::to_string(n * 7919 % records));
    cursor->AppendRecord(record.data(), false);
  }
  delete cursor;
  TFaultOSSystem counted;
  TRun verify;
  {
    TScopedOSSystem use(counted);
    verify = Run(true, false, false, false, "Plain");
  }
  EXPECT_TRUE(verify.Result);
  // Headers, definitions, the index pages and a few runs of records (each pass read every
  // record alone before, 2,000 reads each).
  EXPECT_LT(counted.Count(TOSCall::Read), records / 10) << counted.Count(TOSCall::Read);
}

// ByName's root made a page of another type: no descent starts from it, so the indexes are
// invalid, also where the walk that gathers the keys finds the tree below it in order.
TEST_F(RepairTable, ARootOfAnotherPageTypeMakesTheIndexInvalid) {
  Files().Index.SetBytes(TItemsFiles::Page(FByNameRoot) + kPageType, INTERNAL_NODE, 1);
  ExpectIndexesInvalidEitherWay();
}

TEST_F(RepairTable, ABrokenSignatureIsStampedWhenAsked) {
  const int32_t block = Files().Data.I32(Files().Record(5) + FNotesOffset + 1);
  Files().Blob.SetI32(TItemsFiles::Block(block) + kBlockSignature, 424242);
  EXPECT_TRUE(Run(false, false, true).Result);
  EXPECT_EQ(TableRows(), FOldRows);
}

TEST_F(RepairTable, DeletedRecordsComeBackWhenAskedAndTheCountFollows) {
  const TRun repair = Run(false, false, false, true);
  EXPECT_FALSE(repair.Result);
  EXPECT_EQ(Findings(repair), TLog{"Record count adjusted to reflect undeleted records"});
  EXPECT_EQ(TableRows().size(), static_cast<size_t>(kRecords));
  EXPECT_TRUE(Run(true).Result);
}

// A damaged definition that marks the stored Qty (COUNT) as an expression field of an unknown type
// and 65,535 bytes: expression values are never stored, so no check of a record reads that field's
// bytes (its size would reach far past the record).
TEST_F(RepairTable, AStoredFieldMarkedAsAnExpressionIsNeverReadPastTheRecord) {
  // Field definition bytes: the data type at 164, the data size at 169, the expression flag at
  // 480.
  const int64_t qty = TABLE_HEADER_SIZE + int64_t{COUNT - 1} * FIELD_DEFINITION_SIZE;
  const TItemsFiles files = Files();
  files.Data.SetBytes(qty + 164, 255, 1);
  files.Data.SetBytes(qty + 169, 65535, 2);
  files.Data.SetBytes(qty + 480, 1, 1);
  for (const bool verifyOnly : {true, false}) {
    SCOPED_TRACE(verifyOnly ? "verify" : "repair");
    TRun run;
    const TErrorCode code = testing::RaisedCode([&] { run = Run(verifyOnly); });
    EXPECT_TRUE(code == 0 || code == NORVIK_HEADERCORRUPT) << code;
    EXPECT_FALSE(run.Result);
  }
}

TEST_F(RepairTable, ARunNeedsAClosedExclusiveCursorOutsideATransaction) {
  TDataCursor* open = OpenItems();
  EXPECT_EQ(
      testing::RaisedCode([&] { open->RepairTable(true, false, false, false, false, false); }),
      NORVIK_TABLEOPEN);
  delete open;
  TDataCursor* shared = NewCursor("Items", false);
  EXPECT_EQ(
      testing::RaisedCode([&] { shared->RepairTable(true, false, false, false, false, false); }),
      NORVIK_NEEDEXCLACCESS);
  delete shared;
}

// The header checks called on their own need what a run needs: a writer's open, shared
// cursor gets the run's error at once, every lock as it was (its next insert goes through),
// and a closed, exclusive cursor gets the checks, left closed.
TEST_F(RepairTable, HeaderChecksOfTheirOwnNeedAClosedExclusiveCursorAndLeaveLocksAlone) {
  TDataCursor* writer = NewCursor("Items", false);
  writer->OpenCursor();
  const int32_t records = writer->GetTotalRecordCount();
  bool dataValid = false;
  bool indexValid = false;
  bool blobValid = false;
  EXPECT_EQ(
      testing::RaisedCode([&] { writer->RepairHeaders(true, dataValid, indexValid, blobValid); }),
      NORVIK_TABLEOPEN);
  EXPECT_TRUE(writer->FIsOpen);
  Insert(writer, "after the check", 3, "notes");
  EXPECT_EQ(writer->GetTotalRecordCount(), records + 1);
  delete writer;

  TDataCursor* shared = NewCursor("Items", false);
  EXPECT_EQ(
      testing::RaisedCode([&] { shared->RepairHeaders(true, dataValid, indexValid, blobValid); }),
      NORVIK_NEEDEXCLACCESS);
  delete shared;

  TDataCursor* closed = NewCursor("Items");
  closed->RepairHeaders(true, dataValid, indexValid, blobValid);
  EXPECT_TRUE(dataValid && indexValid && blobValid);
  EXPECT_FALSE(closed->FIsOpen);
  // Nothing of the check holds the table: another user opens it exclusively.
  closed->OpenCursor();
  EXPECT_EQ(closed->GetTotalRecordCount(), records + 1);
  delete closed;
}

TEST_F(RepairTable, TheSortedListsFindAndPlaceValues) {
  TDataCursor* cursor = NewCursor("Items");
  int32_t position = -1;
  EXPECT_FALSE(cursor->FindRecordID(5, position));
  EXPECT_EQ(position, 0);
  cursor->FRecordIDList = {2, 4, 6, 8};
  for (const auto& [value, found, place] : std::vector<std::tuple<int32_t, bool, int32_t>>{
           {1, false, 0}, {2, true, 0}, {5, false, 2}, {8, true, 3}, {9, false, 4}}) {
    EXPECT_EQ(cursor->FindRecordID(value, position), found) << value;
    EXPECT_EQ(position, place) << value;
  }
  delete cursor;
}

TEST_F(RepairTable, BlobSpaceCountsWholeBlocksOfEveryChainAndTheFreeOnes) {
  TDataCursor* cursor = OpenItems();
  const int64_t used = cursor->GetBlobSpaceUsed();
  EXPECT_GT(used, 0);
  EXPECT_EQ(used % kBlockSize, 0);
  EXPECT_LE(used, Files().Blob.Size() - TABLE_HEADER_SIZE);
  TIndexHeader index;
  index.IndexCount = 99;
  cursor->GetIndexHeader(index);
  EXPECT_EQ(index.IndexCount, 1);
  delete cursor;
  TDataCursor* closed = NewCursor("Items");
  TIndexHeader untouched;
  untouched.IndexCount = 99;
  closed->GetIndexHeader(untouched);
  EXPECT_EQ(untouched.IndexCount, 99);
  delete closed;
}

// Counts the calls that change the disk and, from the one numbered At on, fails them all (what
// a stopped process leaves).
class TCutFaults : public TOSSystem {
 public:
  explicit TCutFaults(int64_t at) : FAt(at) {}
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
    if (FChanges++ >= FAt && FAt >= 0) {
      errno = EIO;
      return true;
    }
    return false;
  }
  int64_t FAt;
  int64_t FChanges = 0;
};

TEST_F(RepairTable, ARepairCutAtAnyWriteRunsAgainToTheSameTable) {
  const auto harm = [&] {
    Damages()[3].Harm(*this, Files());  // an index page's child pointer
    Damages()[0].Harm(*this, Files());  // a record's hash
    Damages()[5].Harm(*this, Files());  // a BLOB chain that loops
  };
  harm();
  const auto damaged = Snapshot();
  TCutFaults counter(-1);
  {
    TScopedOSSystem use(counter);
    EXPECT_FALSE(Run(false).Result);
  }
  const std::vector<TItemRow> repaired = TableRows();
  const int64_t changes = counter.Changes();
  ASSERT_GT(changes, 3);
  for (int64_t at = 0; at < changes; ++at) {
    SCOPED_TRACE("cut at change " + std::to_string(at));
    for (const auto& [file, bytes] : damaged) {
      std::ofstream(FDirectory / file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::remove(FDirectory / "Items.dat.jrn");
    {
      TCutFaults cut(at);
      TScopedOSSystem use(cut);
      try {
        Run(false);
      } catch (const std::exception&) {
        // The cut stops the repair.
      }
    }
    Run(false);
    EXPECT_TRUE(Run(true).Result);
    EXPECT_EQ(TableRows(), repaired);
  }
}

}  // namespace
}  // namespace norvik

// Navigation: the empty set, skips past both ends, record numbers and counts against a model,
// physical order over free slots, ranges over several leaves, switching indexes, bookmarks,
// and the read-ahead and bit-setting walks over index pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_key_range.h"
#include "engine/cursor/navigation_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::RaisedCode;
using testing::TRow;

class Navigation : public testing::TNavigationTest {
 protected:
  // Records in index order but scattered in the file (counts in the order 17, 34, 10, ...: a
  // permutation of 1 to 40, 41 being prime), and a cursor before the range 5 to 34 of ByCount.
  TDataCursor* OpenScatteredRange() {
    MakeTable(4096);
    TDataCursor* writer = Open();
    for (int32_t i = 1; i <= 40; ++i) Insert(writer, Name(i), i * 17 % 41);
    writer->CloseCursor(false);
    TDataCursor* cursor = Open(false);
    cursor->SetIndexName("ByCount");
    SetCountRange(cursor, 5, 34);
    cursor->SetToBegin();
    return cursor;
  }

  // That range walked with only the leaf (the root) cached, under System; the counts in the
  // order the walk met them.
  std::vector<int32_t> WalkScatteredRange(TOSSystem& system) {
    TDataCursor* cursor = OpenScatteredRange();
    cursor->FDataTable->GetDataFile().FreeBuffers();
    std::vector<int32_t> counts;
    TScopedOSSystem use(system);
    SetCountRange(cursor, 5, 34);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(nullptr) == NORVIK_NONE) counts.push_back(CurrentCount(cursor));
    return counts;
  }

  static std::vector<int32_t> CountsFiveToThirtyFour() {
    std::vector<int32_t> counts(30);
    std::iota(counts.begin(), counts.end(), 5);
    return counts;
  }
};

TEST_F(Navigation, AnEmptySetStandsOnBothCracks) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (uint8_t slot : {uint8_t{2}, uint8_t{0}, PHYSICAL_INDEX_POS}) {
    cursor->SetIndexPos(slot);
    cursor->SetToBegin();
    EXPECT_TRUE(cursor->FBOF && cursor->FEOF) << int{slot};
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetRecordNumber(), 0);
    EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 0);
    cursor->SetToEnd();
    EXPECT_TRUE(cursor->FBOF && cursor->FEOF);
    cursor->SkipIndexKeys(1);
    EXPECT_TRUE(cursor->FBOF && cursor->FEOF);
    EXPECT_FALSE(cursor->SetToRecordNumber(1));
    EXPECT_TRUE(cursor->FBOF && cursor->FEOF);
    EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 0);
  }
}

TEST_F(Navigation, SkipsStopOnTheLastAndFirstRecords) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 6; ++count) Insert(cursor, "r", count);
  for (uint8_t slot : {uint8_t{2}, PHYSICAL_INDEX_POS}) {
    cursor->SetIndexPos(slot);
    SCOPED_TRACE(int{slot});
    cursor->SetToBegin();
    Next(cursor);
    cursor->SkipIndexKeys(3);
    cursor->RefreshCurrentRecord(1);
    EXPECT_EQ(CurrentCount(cursor), 4);
    EXPECT_FALSE(cursor->FBOF || cursor->FEOF);
    cursor->SkipIndexKeys(5);
    cursor->RefreshCurrentRecord(1);
    EXPECT_EQ(CurrentCount(cursor), 6);
    EXPECT_TRUE(cursor->FEOF);
    EXPECT_FALSE(cursor->FBOF);

    cursor->GotoRecordNumber(2);
    cursor->RefreshCurrentRecord(0);
    EXPECT_EQ(CurrentCount(cursor), 2);
    cursor->SkipIndexKeys(-5);
    cursor->RefreshCurrentRecord(2);
    EXPECT_EQ(CurrentCount(cursor), 1);
    EXPECT_TRUE(cursor->FBOF);
    EXPECT_FALSE(cursor->FEOF);
  }
}

TEST_F(Navigation, RecordNumbersFollowTheModelThroughInsertsAndDeletes) {
  MakeTable();
  TDataCursor* cursor = Open();
  std::mt19937 random(20240611);
  for (int i = 0; i < 420; ++i) Insert(cursor, Name(i), static_cast<int32_t>(random() % 60));
  cursor->SetIndexName("ByCount");
  THeldPage root;
  bool changed = false;
  ASSERT_TRUE(cursor->GetRootPage(root, changed));
  EXPECT_EQ(root->GetPageType(), ROOT_NODE) << "the index must have several levels";
  root.Release();
  ExpectIndexOrderMatchesModel(cursor);

  // Deleting frees slots that physical order must pass over; inserting takes them again.
  std::shuffle(FRows.begin(), FRows.end(), random);
  for (int i = 0; i < 70; ++i) {
    Delete(cursor, FRows.back().Number);
    FRows.pop_back();
  }
  ExpectIndexOrderMatchesModel(cursor);
  ExpectPhysicalOrderMatchesModel(cursor);
  for (int i = 0; i < 30; ++i) Insert(cursor, Name(i), static_cast<int32_t>(random() % 60));
  ExpectIndexOrderMatchesModel(cursor);
  ExpectPhysicalOrderMatchesModel(cursor);
}

TEST_F(Navigation, PhysicalOrderNeverStandsOnAFreeSlot) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 6; ++count) Insert(cursor, "r", count);
  // Every slot live: the set is counted without a walk of its bits.
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  cursor->SetIndexPos(0);
  Delete(cursor, 2);
  Delete(cursor, 4);
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(PhysicalWalk(cursor), (std::vector<int32_t>{1, 3, 5, 6}));
  cursor->GotoRecordNumber(2);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 3);
  cursor->GotoPhysicalRecordNumber(4);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 5);

  // A free slot that the free chain does not name (a record freed by a cached-update copy)
  // is found by reading the records.
  {
    THeldRecord record;
    ASSERT_TRUE(cursor->GetRecord(6, false, 0, record, true));
    record->SetStatus(RECORD_DELETED);
    record->SetIsDirty(true);
  }
  cursor->DecTotalRecordCount();
  cursor->RefreshRangeAndFilters();
  EXPECT_EQ(PhysicalWalk(cursor), (std::vector<int32_t>{1, 3, 5}));
  // One that a stale set still holds is passed over when the cursor reaches it.
  cursor->FFilterBitmap.SetBit(2);
  ++cursor->FFilterRecordCount;
  EXPECT_EQ(PhysicalWalk(cursor), (std::vector<int32_t>{1, 3, 5}));
}

// A read that misses also reads, under the same lock, the records of the next keys on the leaf
// that lie in the range, each at most once, so that a range takes a few locks rather than one
// per record.
TEST_F(Navigation, ARangeReadsTheRecordsOfItsNextKeysUnderOneLock) {
  TFaultOSSystem calls;
  EXPECT_EQ(WalkScatteredRange(calls), CountsFiveToThirtyFour());
  // Each record read once, and a lock (taken and given back) for each run of reads, whose
  // length doubles with the steps.
  EXPECT_EQ(calls.Count(TOSCall::Read), 30);
  EXPECT_LE(calls.Count(TOSCall::Lock), 2 * 5);
}

// Runs of next records read what single steps read, in the set's order, the last run short,
// and leave the cursor at the end of the set; the change check and lock come once a run.
TEST_F(Navigation, RunsOfNextRecordsReadWhatSingleStepsRead) {
  TDataCursor* cursor = OpenScatteredRange();
  std::vector<std::vector<uint8_t>> buffers(7, std::vector<uint8_t>(cursor->FRecordSize));
  std::vector<uint8_t*> into;
  for (std::vector<uint8_t>& buffer : buffers) into.push_back(buffer.data());
  std::vector<int32_t> counts;
  std::vector<int32_t> runs;
  TFaultOSSystem calls;
  {
    TScopedOSSystem use(calls);
    for (int32_t read = 7; read == 7;) {
      read = cursor->GetNextRecords(into.data(), 7);
      runs.push_back(read);
      for (int32_t i = 0; i < read; ++i) counts.push_back(GetInteger(*cursor, into[i], 2));
    }
  }
  EXPECT_EQ(counts, CountsFiveToThirtyFour());
  EXPECT_EQ(runs, (std::vector<int32_t>{7, 7, 7, 7, 2}));
  EXPECT_LE(calls.Count(TOSCall::Lock), 2 * 5);
  EXPECT_EQ(cursor->GetNextRecords(into.data(), 7), 0);
  EXPECT_EQ(cursor->GetNextRecord(nullptr), NORVIK_EOF);
  // From the end back to the start, the first run begins at the first record.
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecords(into.data(), 1), 1);
  EXPECT_EQ(GetInteger(*cursor, into[0], 2), 5);
  ASSERT_EQ(cursor->GetNextRecord(nullptr), NORVIK_NONE);
  EXPECT_EQ(CurrentCount(cursor), 6);
}

// The records read ahead go to the file as one batch; one of them whose read fails there is
// read again on its own, and the walk sees every record once and right.
TEST_F(Navigation, ARecordWhoseBatchedReadFailsIsReadAgainAlone) {
  class TFailOneOfABatch : public TFaultOSSystem {
   public:
    void PReadBatch(int fd, TOSReadRequest* requests, size_t count) override {
      PReadEach(fd, requests, count);
      if (FFailed || count < 2) return;
      FFailed = true;
      // A failed read leaves nothing worth taking in its buffer.
      std::memset(requests[count - 1].Buffer, 0xEE, requests[count - 1].Count);
      requests[count - 1].Result = -1;
      requests[count - 1].Error = EIO;
    }
    bool FFailed = false;
  };
  TFailOneOfABatch calls;
  EXPECT_EQ(WalkScatteredRange(calls), CountsFiveToThirtyFour());
  ASSERT_TRUE(calls.FFailed);
  EXPECT_EQ(calls.Count(TOSCall::Read), 31);
}

// A damaged leaf may name a record three times, or one past the end of the file, among the
// keys whose records are read ahead in one batch: the walk meets each key's record as the leaf
// names it, the key past the end raises the file's corruption error (no read goes past it)
// and the walk goes on behind it.
TEST_F(Navigation, ADamagedLeafUnderTheBatchedReadAheadIsWalkedAsItNamesItsRecords) {
  TDataCursor* cursor = OpenScatteredRange();
  ASSERT_EQ(cursor->GetNextRecord(nullptr), NORVIK_NONE);
  ASSERT_EQ(CurrentCount(cursor), 5);
  // The keys of counts 6 and 7 name the record of count 8; that of count 10 a record that
  // does not exist. The leaf is damaged as cached and as the cursor holds it.
  const int32_t at = cursor->FCurKeyCounter;
  const int32_t eighth = cursor->FCurrentPage->GetRecordNumber(at + 3);
  TPage* cached = nullptr;
  ASSERT_TRUE(cursor->FDataTable->GetPage(nullptr, cursor->FIndexPos,
                                          cursor->FCurrentPage->GetNumber(), cached));
  for (TPage* leaf : {cached, cursor->FCurrentPage.get()}) {
    leaf->SetRecordNumber(at + 1, eighth);
    leaf->SetRecordNumber(at + 2, eighth);
    leaf->SetRecordNumber(at + 5, 100000);
  }
  cursor->FDataTable->PutPage(cached);
  cursor->FDataTable->GetDataFile().FreeBuffers();

  std::vector<int32_t> met;
  for (int32_t step = 0; step < 8; ++step) {
    try {
      ASSERT_EQ(cursor->GetNextRecord(nullptr), NORVIK_NONE);
      met.push_back(CurrentCount(cursor));
    } catch (const ENORVIKEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), NORVIK_FILECORRUPT);
      met.push_back(-1);
    }
  }
  EXPECT_EQ(met, (std::vector<int32_t>{8, 8, 8, 9, -1, 11, 12, 13}));
}

TEST_F(Navigation, RangesOverSeveralLeaves) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 0; count < 400; ++count) Insert(cursor, Name(count), count * 10);
  cursor->SetIndexName("ByCount");

  SetCountRange(cursor, 1000, 2990);
  EXPECT_EQ(cursor->GetRecordCount(), 200);
  cursor->GotoFirstIndexPosition();
  const int32_t firstLeaf = cursor->FCurrentPage->GetNumber();
  cursor->GotoLastIndexPosition();
  EXPECT_NE(cursor->FCurrentPage->GetNumber(), firstLeaf) << "the range must span leaves";
  cursor->SetToBegin();
  for (int32_t k = 1; k <= 200; ++k) {
    Next(cursor);
    ASSERT_FALSE(cursor->FEOF) << k;
    EXPECT_EQ(CurrentCount(cursor), 990 + 10 * k);
    EXPECT_EQ(cursor->GetRecordNumber(), k);
  }
  Next(cursor);
  EXPECT_TRUE(cursor->FEOF);
  EXPECT_EQ(CurrentCount(cursor), 2990);
  EXPECT_TRUE(cursor->SetToRecordNumber(150));
  EXPECT_EQ(CurrentCount(cursor), 2490);
  cursor->SetToEnd();
  Prior(cursor);
  EXPECT_EQ(CurrentCount(cursor), 2990);

  // Bounds between keys: the range holds the keys inside them.
  SetCountRange(cursor, 995, 1006);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  EXPECT_EQ(CurrentCount(cursor), 1000);

  // Empty ranges: reversed bounds, and bounds between two keys on different leaves.
  SetCountRange(cursor, 2000, 1000);
  EXPECT_EQ(cursor->FBeginSequenceNumber, 0);
  EXPECT_EQ(cursor->FEndSequenceNumber, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(cursor->FBOF && cursor->FEOF);
  cursor->ResetRange();
  cursor->GotoFirstIndexPosition();
  const int32_t lastOfLeaf =
      GetInt32Key(cursor->FCurrentPage->GetKey(cursor->FCurrentPage->GetNumberOfKeys()));
  SetCountRange(cursor, lastOfLeaf + 1, lastOfLeaf + 9);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(cursor->FEndSequenceNumber, cursor->FBeginSequenceNumber - 1);
  cursor->GotoFirstIndexPosition();
  EXPECT_TRUE(cursor->FBOF && cursor->FEOF);

  // Without an end key only null keys can lie in the range.
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  testing::PutText(*cursor, record, 1, "no count");
  cursor->AppendRecord(record.data(), true);
  testing::PutInteger(*cursor, record, 2, 500);
  cursor->SetRange(false, record.data(), 0, nullptr, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  cursor->SetRange(false, nullptr, 0, nullptr, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  cursor->SetToBegin();
  Next(cursor);
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), "no count");

  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), 401);
}

TEST_F(Navigation, ARangeOfLeadingFieldsCoversTheFollowingFields) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (const char* name : {"ant", "bee", "cat", "dog"}) {
    for (int32_t count = 1; count <= 30; ++count) Insert(cursor, name, count);
  }
  cursor->SetIndexName("ByNameCount");
  std::vector<uint8_t> low = testing::EmptyRecord(*cursor);
  testing::PutText(*cursor, low, 1, "bee");
  std::vector<uint8_t> high = testing::EmptyRecord(*cursor);
  testing::PutText(*cursor, high, 1, "cat");
  cursor->SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 60);
  cursor->SetToBegin();
  Next(cursor);
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), "bee");
  EXPECT_EQ(CurrentCount(cursor), 1);
  cursor->SetToEnd();
  Prior(cursor);
  EXPECT_EQ(testing::GetText(*cursor, cursor->GetCurrentRecordBuffer(), 1), "cat");
  EXPECT_EQ(CurrentCount(cursor), 30);
}

TEST_F(Navigation, GotoRecordNumberOutsideTheSetSetsACrack) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 5; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  cursor->GotoRecordNumber(0);
  EXPECT_TRUE(cursor->FBOF);
  EXPECT_FALSE(cursor->FEOF);
  cursor->GotoRecordNumber(9);
  EXPECT_TRUE(cursor->FEOF);
  EXPECT_FALSE(cursor->FBOF);
  EXPECT_FALSE(cursor->SetToRecordNumber(9));
  EXPECT_TRUE(cursor->SetToRecordNumber(5));
  EXPECT_EQ(CurrentCount(cursor), 5);
}

TEST_F(Navigation, SwitchingIndexesKeepsTheRecord) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 50; ++count) Insert(cursor, Name(50 - count), count);
  cursor->SetIndexName("ByCount");
  ASSERT_TRUE(cursor->SetToRecordNumber(20));
  cursor->SetIndexName("byname");
  EXPECT_EQ(cursor->GetActiveIndexName(), "ByName");
  EXPECT_EQ(CurrentCount(cursor), 20);
  std::vector<TRow> byName = FRows;
  std::sort(byName.begin(), byName.end(), [](const TRow& a, const TRow& b) {
    return std::tie(a.Name, a.ID) < std::tie(b.Name, b.ID);
  });
  const auto place =
      std::find_if(byName.begin(), byName.end(), [](const TRow& row) { return row.Count == 20; });
  EXPECT_EQ(cursor->GetRecordNumber(), place - byName.begin() + 1);
  // The active index in any letter case: nothing happens, not even a move.
  cursor->FSequenceNumber = 51;
  cursor->SetIndexName("BYNAME");
  EXPECT_EQ(cursor->GetRecordNumber(), 51);
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  EXPECT_EQ(CurrentCount(cursor), 20);
  EXPECT_EQ(cursor->GetBookmarkSize(), 4);
  cursor->SetIndexName("");
  EXPECT_EQ(cursor->FIndexPos, 0);
  EXPECT_EQ(CurrentCount(cursor), 20);

  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->SetIndexName("Missing"); }, &names), NORVIK_INVALIDINDEXNAME);
  EXPECT_EQ(names.IndexName, "Missing");
  EXPECT_EQ(cursor->FIndexPos, 0);
  // A slot without a usable definition leaves the cursor on its index.
  EXPECT_NE(RaisedCode([&] { cursor->SetIndexPos(7); }), 0);
  EXPECT_EQ(cursor->FIndexPos, 0);
  EXPECT_EQ(cursor->FKeySize, 5);
}

TEST_F(Navigation, BookmarksTakeTheCursorBack) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 120; ++count) Insert(cursor, Name(count % 7), count);
  for (uint8_t slot : {uint8_t{1}, uint8_t{3}, PHYSICAL_INDEX_POS}) {
    SCOPED_TRACE(int{slot});
    cursor->SetIndexPos(slot);
    EXPECT_EQ(cursor->GetBookmarkSize(), slot == PHYSICAL_INDEX_POS ? 4 : cursor->FKeySize);
    std::vector<std::pair<TKeyBuffer, int32_t>> marks;
    for (int32_t number : {1, 37, 64, 120}) {
      cursor->GotoRecordNumber(number);
      cursor->RefreshCurrentRecord(0);
      TKeyBuffer mark{};
      cursor->GetBookmark(mark.data());
      marks.emplace_back(mark, CurrentCount(cursor));
    }
    cursor->SetToEnd();
    for (const auto& [mark, count] : marks) {
      EXPECT_TRUE(cursor->SetToBookmark(mark.data(), false, false));
      EXPECT_EQ(CurrentCount(cursor), count);
      EXPECT_FALSE(cursor->FBOF || cursor->FEOF);
      TKeyBuffer again{};
      cursor->GetBookmark(again.data());
      EXPECT_EQ(cursor->CompareBookmarks(again.data(), mark.data()), 0);
    }
  }
  // A bookmarked record that is gone: near the place with NearSet, else not reached.
  cursor->SetIndexName("ByCount");
  cursor->GotoRecordNumber(64);
  cursor->RefreshCurrentRecord(0);
  TKeyBuffer mark{};
  cursor->GetBookmark(mark.data());
  DeleteCurrent(cursor);
  EXPECT_FALSE(cursor->SetToBookmark(mark.data(), false, false));
  EXPECT_TRUE(cursor->SetToBookmark(mark.data(), true, false));
  EXPECT_EQ(CurrentCount(cursor), 65);

  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  uint8_t five[4];
  uint8_t nine[4];
  PutInt32(five, 5);
  PutInt32(nine, 9);
  EXPECT_EQ(cursor->CompareBookmarks(five, nine), -1);
  EXPECT_EQ(cursor->CompareBookmarks(nine, five), 1);
  EXPECT_EQ(cursor->CompareBookmarks(nine, nine), 0);
  uint8_t cleared[4] = {1, 2, 3, 4};
  cursor->ClearBookmark(cleared);
  EXPECT_EQ(GetInt32(cleared), 0);
}

TEST_F(Navigation, ACrackSurvivesARefindOfTheFirstRecord) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 5; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  cursor->SetToBegin();
  ASSERT_TRUE(cursor->FBOF);
  TKeyBuffer key{};
  cursor->GetKeyValues(cursor->GetCurrentRecordBuffer(), key.data());
  EXPECT_TRUE(cursor->FindIndexKey(key.data(), true, true));
  EXPECT_TRUE(cursor->FBOF);
  EXPECT_FALSE(cursor->FindIndexKey(key.data(), true, false) && cursor->FBOF);
  cursor->SetToEnd();
  cursor->RepositionCurrentRecord();
  EXPECT_TRUE(cursor->FEOF);
  EXPECT_EQ(CurrentCount(cursor), 5);
}

TEST_F(Navigation, ServerCursorsReturnToTheClientsPosition) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 10; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  ASSERT_TRUE(cursor->SetToRecordNumber(3));
  TKeyBuffer client{};
  cursor->GetBookmark(client.data());
  cursor->SkipIndexKeys(4);
  cursor->VerifyBookmarkPosition(client.data(), false, false);
  EXPECT_EQ(cursor->GetRecordNumber(), 7) << "a synchronised cursor does not move";
  cursor->FServerSynched = false;
  cursor->VerifyBookmarkPosition(client.data(), false, false);
  EXPECT_EQ(cursor->GetRecordNumber(), 3);
  EXPECT_TRUE(cursor->FServerSynched);
}

TEST_F(Navigation, AnotherCursorsRecordIsFoundOrMissing) {
  MakeTable();
  TDataCursor* cursor = Open(false);
  for (int32_t count = 1; count <= 30; ++count) Insert(cursor, Name(count), count);
  TDataCursor* other = Open(false);
  other->SetIndexName("ByName");
  cursor->SetIndexName("ByCount");
  ASSERT_TRUE(cursor->SetToRecordNumber(12));
  other->SetToDataCursor(*cursor);
  EXPECT_EQ(CurrentCount(other), 12);
  other->SetIndexPos(PHYSICAL_INDEX_POS);
  cursor->SetToRecordNumber(20);
  other->SetToDataCursor(*cursor);
  EXPECT_EQ(CurrentCount(other), 20);

  // A range that leaves the record out.
  other->SetIndexName("ByCount");
  SetCountRange(other, 1, 10);
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { other->SetToDataCursor(*cursor); }, &names), NORVIK_RECNOTFOUND);
  EXPECT_EQ(names.TableName, "T");
}

// A walk steps on its copy of the leaf and reads records from the data cache's read window:
// another cursor's deletes and inserts on the same leaf between two steps are seen all the same.
// Inside a transaction the leaf stays dirty in the cache from the first insert on, and the
// walk's own reads of it leave the copy current; the writer's changes to it still do not.
class WalkBesideAWriter : public testing::TNavigationTest,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(WalkBesideAWriter, SeesTheWritersChangesAhead) {
  MakeTable();
  TDataCursor* walker = Open(false);
  if (GetParam()) FDatabase->StartTransaction(false, {});
  for (int32_t count = 1; count <= 40; ++count) Insert(walker, "r", count);
  TDataCursor* writer = Open(false);
  walker->SetIndexName("ByCount");
  walker->SetToBegin();
  for (int32_t count = 1; count <= 5; ++count) {
    Next(walker);
    ASSERT_EQ(CurrentCount(walker), count);
  }
  Delete(writer, 6);
  Delete(writer, 8);
  Insert(writer, "s", 9);
  std::vector<int32_t> seen;
  for (int step = 0; step < 5; ++step) {
    Next(walker);
    seen.push_back(CurrentCount(walker));
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 9, 9, 10, 11}));
  // Keys that the writer puts in or takes out before the walker's record on its leaf move
  // that record: a step goes on from the record, not from its old place on the leaf.
  const auto at = [&] { return CurrentName(walker) + std::to_string(CurrentCount(walker)); };
  Insert(writer, "u", 10);
  Next(walker);
  EXPECT_EQ(at(), "r12");
  Delete(writer, 7);
  Prior(walker);
  EXPECT_EQ(at(), "r11");
  Insert(writer, "t", 10);
  std::vector<std::string> back;
  for (int step = 0; step < 5; ++step) {
    Prior(walker);
    back.push_back(at());
  }
  EXPECT_EQ(back, (std::vector<std::string>{"t10", "u10", "r10", "s9", "r9"}));
  if (GetParam()) FDatabase->CommitTransaction(false, true, false);
}

INSTANTIATE_TEST_SUITE_P(Navigation, WalkBesideAWriter, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InATransaction" : "OutsideTransactions";
                         });

// Steps to the neighbouring key of a leaf take the record out of the read window; a record
// that the file holds as deleted behind a key still on the leaf (a damaged index) is passed
// over there as anywhere, in both directions, inside a range and without one.
TEST_F(Navigation, StepsOutOfTheReadWindowPassOverADeletedRecordOnTheLeaf) {
  MakeTable(4096);
  TDataCursor* writer = Open();
  for (int32_t count = 1; count <= 60; ++count) Insert(writer, "r", count);
  {
    THeldRecord record;
    ASSERT_TRUE(writer->GetRecord(30, false, 0, record, true));
    record->SetStatus(RECORD_DELETED);
    record->SetIsDirty(true);
  }
  writer->CloseCursor(false);
  TDataCursor* cursor = Open(false);
  cursor->SetIndexName("ByCount");
  const auto walk = [&](bool forward) {
    std::vector<int32_t> counts;
    if (forward) {
      cursor->SetToBegin();
    } else {
      cursor->SetToEnd();
    }
    while ((forward ? cursor->GetNextRecord(nullptr) : cursor->GetPriorRecord(nullptr)) ==
           NORVIK_NONE) {
      counts.push_back(CurrentCount(cursor));
    }
    return counts;
  };
  const auto expected = [](int32_t low, int32_t high, bool forward) {
    std::vector<int32_t> counts;
    for (int32_t count = low; count <= high; ++count)
      if (count != 30) counts.push_back(count);
    if (!forward) std::reverse(counts.begin(), counts.end());
    return counts;
  };
  // Walked twice each way: the later walks read through the windows of the earlier ones.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(walk(true), expected(1, 60, true));
    EXPECT_EQ(walk(false), expected(1, 60, false));
  }
  SetCountRange(cursor, 20, 40);
  TFaultOSSystem calls;
  TScopedOSSystem use(calls);
  EXPECT_EQ(walk(true), expected(20, 40, true));
  EXPECT_EQ(walk(false), expected(20, 40, false));
  // Out of windows, not a read a record.
  EXPECT_LT(calls.Count(TOSCall::Read), 10);
}

TEST_F(Navigation, ReadAheadFollowsTheCurrentLeaf) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 30; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  cursor->GotoFirstIndexPosition();
  EXPECT_EQ(cursor->GetNumReadAheadRecords(8, 1), 8);
  EXPECT_EQ(cursor->GetNumReadAheadRecords(8, 2), 1);
}

// A walk copies the records it reaches out of the read window, so a read caches only the
// record asked for. While another cursor's writes leave each window stale before the walk
// gets to its records, the walk has its runs cached instead of reading a window a record, and
// goes back to the window once one serves it again.
TEST_F(Navigation, AWalkCachesItsRunsOnlyWhileReadWindowsGoStale) {
  MakeTable();
  TDataCursor* walker = Open(false);
  for (int32_t count = 1; count <= 300; ++count) Insert(walker, "r", count);
  TDataCursor* writer = Open(false);
  walker->SetIndexName("ByCount");
  TDataFile& file = walker->FDataTable->GetDataFile();
  walker->FDataTable->FlushBuffers();
  walker->FDataTable->FreeBuffers(false, false, false);
  const auto walk = [&](int32_t from, int32_t to, bool write) {
    const int32_t reads = file.GetReads();
    for (int32_t count = from; count <= to; ++count) {
      if (write) Insert(writer, "w", 1000 + count);
      EXPECT_EQ(walker->GetNextRecord(nullptr), NORVIK_NONE);
      EXPECT_EQ(CurrentCount(walker), count);
    }
    return file.GetReads() - reads;
  };
  walker->SetToBegin();
  const int32_t quiet = walk(1, 100, false);
  EXPECT_LE(quiet, 10);
  EXPECT_LE(file.GetBufferCount(), quiet + 4);
  EXPECT_FALSE(file.GetWindowWentStale());
  // Each write moves the table's change mark past the window.
  EXPECT_LE(walk(101, 200, true), 20);
  EXPECT_TRUE(file.GetWindowWentStale());
  EXPECT_GE(file.GetBufferCount(), 20);
  EXPECT_LE(walk(201, 300, false), 10);
  EXPECT_FALSE(file.GetWindowWentStale());
}

TEST_F(Navigation, BitsFromIndexKeysAreCheckedAgainstTheDataFile) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 200; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  TKeyBuffer low{};
  TKeyBuffer high{};
  testing::PutInteger(*cursor, record, 2, 50);
  cursor->GetKeyValues(record.data(), low.data());
  cursor->SetLowBytes(low.data(), cursor->GetKeyFieldsLength(1));
  testing::PutInteger(*cursor, record, 2, 150);
  cursor->GetKeyValues(record.data(), high.data());
  cursor->SetHighBytes(high.data(), cursor->GetKeyFieldsLength(1));

  // Keys 50 to 150 across several leaves.
  const auto collect = [&](TDataBitmap& bitmap) {
    ASSERT_TRUE(cursor->FindIndexKey(low.data(), true, false) || !cursor->FEOF);
    THeldPage page;
    ASSERT_TRUE(cursor->GetPage(cursor->FCurrentPage->GetNumber(), page));
    bool restart = false;
    int32_t keyPos = cursor->FCurKeyCounter;
    bitmap.SetBitCount(cursor->GetPhysicalRecordsUsed());
    cursor->FilterSetIndexedBits(page, bitmap, restart, keyPos,
                                 TKeyBufferRange(*cursor, low.data(), high.data()));
    EXPECT_FALSE(restart);
  };
  TDataBitmap bitmap;
  collect(bitmap);
  EXPECT_EQ(bitmap.TotalBitsSet(), 101);
  EXPECT_TRUE(bitmap.BitSet(50) && bitmap.BitSet(150) && !bitmap.BitSet(49));

  // A leaf whose key names a record beyond the data file is a damaged index.
  cursor->SetToRecordNumber(120);
  {
    THeldPage page;
    ASSERT_TRUE(cursor->GetPage(cursor->FCurrentPage->GetNumber(), page));
    page->SetRecordNumber(cursor->FCurKeyCounter, 5000);
  }
  TDataBitmap damaged;
  EXPECT_EQ(RaisedCode([&] { collect(damaged); }), NORVIK_INDEXCORRUPT);
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

// A set narrowed as an active filter narrows it (FFilterBitmap in index order), walked through
// the index with the filter steps and, for a small set, through its filter keys.
class FilteredNavigation : public testing::TNavigationTest {
 protected:
  void SetUp() override {
    TNavigationTest::SetUp();
    MakeTable();
    FCursor = Open();
    for (int32_t count = 0; count < 300; ++count) Insert(FCursor, "r", 299 - count);
    FCursor->SetIndexName("ByCount");
  }

  // The records whose count is a multiple of Step, as the set.
  void KeepMultiplesOf(int32_t step) {
    FCursor->FFiltersInEffect = true;
    FCursor->FFilterBitmap.SetBitCount(FCursor->GetPhysicalRecordsUsed());
    FCursor->FFilterBitmap.ClearBits();
    for (const TRow& row : FRows) {
      if (row.Count % step == 0) FCursor->FFilterBitmap.SetBit(row.Number);
    }
    FCursor->FFilterRecordCount = FCursor->FFilterBitmap.TotalBitsSet();
  }

  std::vector<int32_t> CountsForward() {
    std::vector<int32_t> counts;
    FCursor->SetToBegin();
    for (Next(FCursor); !FCursor->FEOF; Next(FCursor)) counts.push_back(CurrentCount(FCursor));
    return counts;
  }
  std::vector<int32_t> CountsBackward() {
    std::vector<int32_t> counts;
    FCursor->SetToEnd();
    for (Prior(FCursor); !FCursor->FBOF; Prior(FCursor)) counts.push_back(CurrentCount(FCursor));
    return counts;
  }

  TDataCursor* FCursor = nullptr;
};

std::vector<int32_t> Multiples(int32_t step, int32_t from, int32_t to) {
  std::vector<int32_t> counts;
  for (int32_t count = from; count <= to; ++count) {
    if (count % step == 0) counts.push_back(count);
  }
  return counts;
}

TEST_F(FilteredNavigation, FilterStepsVisitOnlyTheSet) {
  KeepMultiplesOf(7);
  EXPECT_EQ(FCursor->GetRecordCount(), 43);
  EXPECT_EQ(CountsForward(), Multiples(7, 0, 299));
  std::vector<int32_t> backward = Multiples(7, 0, 299);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(CountsBackward(), backward);
  // Record numbers are places in the set: the third record of the set is count 14.
  EXPECT_TRUE(FCursor->SetToRecordNumber(3));
  EXPECT_EQ(CurrentCount(FCursor), 14);
  EXPECT_EQ(FCursor->GetRecordNumber(), 3);
  EXPECT_FALSE(FCursor->SetToRecordNumber(44));
  EXPECT_EQ(CurrentCount(FCursor), 294);
  EXPECT_TRUE(FCursor->FEOF);
  EXPECT_TRUE(FCursor->SetToRecordNumber(4));
  EXPECT_EQ(CurrentCount(FCursor), 21);
  FCursor->SkipIndexKeys(3);
  FCursor->RefreshCurrentRecord(1);
  EXPECT_EQ(CurrentCount(FCursor), 42);
  FCursor->SkipIndexKeys(-100);
  FCursor->RefreshCurrentRecord(2);
  EXPECT_EQ(CurrentCount(FCursor), 0);
  EXPECT_TRUE(FCursor->FBOF);
  // A soft seek ends on the next record of the set.
  std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
  testing::PutInteger(*FCursor, record, 2, 100);
  EXPECT_FALSE(FCursor->Find(false, record.data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentCount(FCursor), 105);
  testing::PutInteger(*FCursor, record, 2, 294);
  EXPECT_TRUE(FCursor->Find(false, record.data(), 0, false, 0, nullptr));
  testing::PutInteger(*FCursor, record, 2, 295);
  EXPECT_FALSE(FCursor->Find(false, record.data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentCount(FCursor), 294);
}

TEST_F(FilteredNavigation, FilterRangeStepsStayInsideTheRange) {
  SetCountRange(FCursor, 50, 120);
  KeepMultiplesOf(9);
  FCursor->FFilterBitmap.ClearBit(FRows[299 - 54].Number);  // the set within the range
  std::vector<int32_t> expected = Multiples(9, 50, 120);
  expected.erase(expected.begin());  // 54 left the set
  EXPECT_EQ(CountsForward(), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(CountsBackward(), expected);
}

TEST_F(FilteredNavigation, FilterKeysGiveTheSameWalks) {
  KeepMultiplesOf(13);
  const std::vector<int32_t> forward = CountsForward();
  const std::vector<int32_t> backward = CountsBackward();
  DataEngine().FFilterIndexThreshhold = 10;
  FCursor->RebuildFilterKeys();
  DataEngine().FFilterIndexThreshhold = DEFAULT_FILTER_INDEX_THRESHHOLD;
  ASSERT_EQ(FCursor->FFilterKeys.size(), 24u);
  EXPECT_EQ(FCursor->FFilterKeyIndexPos, FCursor->FIndexPos);
  EXPECT_EQ(CountsForward(), forward);
  EXPECT_EQ(CountsBackward(), backward);
  EXPECT_TRUE(FCursor->SetToRecordNumber(3));
  EXPECT_EQ(CurrentCount(FCursor), 26);
  FCursor->SkipIndexKeys(2);
  FCursor->RefreshCurrentRecord(1);
  EXPECT_EQ(CurrentCount(FCursor), 52);
  FCursor->SkipIndexKeys(30);
  FCursor->RefreshCurrentRecord(1);
  EXPECT_EQ(CurrentCount(FCursor), 299 - 299 % 13);
  EXPECT_TRUE(FCursor->FEOF);
  std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
  testing::PutInteger(*FCursor, record, 2, 40);
  EXPECT_FALSE(FCursor->Find(false, record.data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentCount(FCursor), 52);
  // A record that leaves the set leaves its keys.
  FCursor->DeleteRecordFilterKey(FCursor->GetCurrentRecordBuffer());
  EXPECT_EQ(FCursor->FFilterKeys.size(), 23u);
  // Too large a set has none.
  KeepMultiplesOf(2);
  FCursor->RebuildFilterKeys();
  EXPECT_TRUE(FCursor->FFilterKeys.empty());
}

// A locate through another index (the names) can pass over a record that left a filter's set;
// the set's keys are of the counts, and must neither be searched with a name key
// (wider than the keys held) nor be left stale.
TEST_F(FilteredNavigation, ALocateThroughAnotherIndexKeepsTheSetsKeysSound) {
  TFilter* filter = FCursor->AddFilter(nullptr, "\"Count\" < 3", nullptr, nullptr,
                                       {.FreeTokens = true, .CalculateCosts = true});
  FCursor->ActivateFilter(filter);
  ASSERT_EQ(FCursor->FFilterKeys.size(), 3u);
  // The set still holds the first record by name (count 299), as when another user's change
  // to it is not seen yet: the locate meets it, finds it outside the filter and moves on.
  FCursor->FFilterBitmap.SetBit(FRows[0].Number);
  ++FCursor->FFilterRecordCount;
  std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
  testing::PutText(*FCursor, record, 1, "r");
  const uint16_t fields[] = {1};
  ASSERT_TRUE(FCursor->Locate(1, fields, record.data(), false, 0, nullptr));
  EXPECT_LT(CurrentCount(FCursor), 3);
  EXPECT_EQ(CountsForward(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(CountsBackward(), (std::vector<int32_t>{2, 1, 0}));
  // Dropping the filter leaves no keys behind for the upkeep of later writes.
  FCursor->DropFilter(filter);
  EXPECT_TRUE(FCursor->FFilterKeys.empty());
}

}  // namespace
}  // namespace norvik

namespace norvik {
namespace {

class DamagedIndex : public testing::TNavigationTest {};

TEST_F(DamagedIndex, WalksRefuseLevelsThatDoNotRunAsOneChain) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 200; ++count) Insert(cursor, "r", count);
  cursor->SetIndexName("ByCount");
  cursor->GotoFirstIndexPosition();
  const int32_t first = cursor->FCurrentPage->GetNumber();
  cursor->GotoLastIndexPosition();
  const int32_t last = cursor->FCurrentPage->GetNumber();
  ASSERT_NE(first, last);
  // The last leaf leads back to the first: a circle instead of an end.
  {
    THeldPage page;
    ASSERT_TRUE(cursor->GetPage(last, page));
    page->SetRightNumber(first);
  }
  cursor->GotoLastIndexPosition();
  EXPECT_EQ(testing::RaisedCode([&] { cursor->SkipIndexKeys(1); }), NORVIK_INDEXCORRUPT);
  // A neighbour without keys.
  {
    THeldPage page;
    ASSERT_TRUE(cursor->GetPage(last, page));
    page->SetRightNumber(0);
    ASSERT_TRUE(cursor->GetPage(first, page));
    const int32_t second = page->GetRightNumber();
    ASSERT_TRUE(cursor->GetPage(second, page));
    page->SetNumberOfKeys(0);
  }
  cursor->GotoFirstIndexPosition();
  EXPECT_EQ(testing::RaisedCode([&] {
              for (int i = 0; i < 200; ++i) cursor->SkipIndexKeys(1);
            }),
            NORVIK_INDEXCORRUPT);
  // A lower-key count no index can have.
  {
    THeldPage root;
    bool changed = false;
    ASSERT_TRUE(cursor->GetRootPage(root, changed));
    root->SetLowerKeyCount(1, INT32_MAX);
  }
  EXPECT_EQ(testing::RaisedCode([&] { cursor->GotoLastIndexPosition(); }), NORVIK_INDEXCORRUPT);
  // The table goes without writing the damage.
  cursor->FreeBuffers(false, false, false);
}

// Found by the navigation fuzz target: a switch to an index whose repositioning fails leaves
// the cursor on the new index with the old index's leaf, and the bookmark of that position
// read the new index's key size out of the old index's shorter keys.
TEST_F(DamagedIndex, AFailedSwitchLeavesNoKeyOfTheOldIndex) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 200; ++count) Insert(cursor, Name(count), count);
  cursor->SetIndexName("ByName");
  const uint8_t byName = cursor->FIndexPos;
  const int32_t nameRoot = cursor->GetRootPageNumber();
  cursor->SetIndexName("ByCount");
  cursor->GotoLastIndexPosition();
  ASSERT_GT(cursor->FKeySize, 0);
  // ByName's root is a leaf of ByCount: its keys do not have ByName's size.
  cursor->FDataTable->SetRootPageNumber(byName, cursor->FCurrentPage->GetNumber());
  EXPECT_EQ(testing::RaisedCode([&] { cursor->SetIndexName("ByName"); }), NORVIK_INDEXCORRUPT);
  ASSERT_EQ(cursor->FIndexPos, byName);
  std::vector<uint8_t> bookmark(cursor->GetBookmarkSize(), 0xee);
  cursor->GetBookmark(bookmark.data());
  EXPECT_EQ(bookmark, std::vector<uint8_t>(bookmark.size(), 0));
  cursor->FDataTable->SetRootPageNumber(byName, nameRoot);
  cursor->FreeBuffers(false, false, false);
}

}  // namespace
}  // namespace norvik

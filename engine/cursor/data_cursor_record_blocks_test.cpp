// Record blocks on a local cursor: blocks read in every direction compared with record-by-record
// reads, the two ways to an absolute block agreeing, and the per-row outcomes of refresh, add,
// update and delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;

// Several tests depend on this number: the block size 1000 must be more than half of it, and the
// offsets 599 to 602 must lie around its half. The insertion order in SetUp also needs kRecords +
// 1 to have no factor 7.
constexpr int32_t kRecords = 1200;

// A row's status and code.
std::pair<int, int> Outcome(int status, int code) {
  // One pair lets a single comparison check both and print both when it fails.
  return {status, code};
}

// A table of records numbered 1 to kRecords in N, read in the order of N. A row's N is therefore
// also its expected record number, until a test adds or deletes records.
class RecordBlocks : public testing::TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    TTableStructure structure =
        testing::Structure({testing::Field("N", TYPE_INT32), testing::Field("S", TYPE_ZSTRING, 12),
                            testing::Field("B", TYPE_BLOB)});
    testing::AddIndex(structure, "ByN", {1}, true);
    Create("Items", structure);
    FCursor = NewCursor("Items", false);
    FCursor->OpenCursor();
    // Inserted out of order: N = 7 * i mod 1201 is a permutation of 1..1200.
    for (int32_t i = 1; i <= kRecords; ++i) Append(i * 7 % (kRecords + 1));
    // The records went in shuffled, so only reads that follow this index give N in ascending
    // order.
    FCursor->SetIndexName("ByN");
    FRecordSize = FCursor->FRecordSize;
    FBookmarkSize = FCursor->GetBookmarkSize();
  }

  void Append(int32_t n) {
    std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
    testing::PutInteger(*FCursor, record, 1, n);
    testing::PutText(*FCursor, record, 2, "s" + std::to_string(n));
    FCursor->AppendRecord(record.data(), false);
  }

  // What one block call gave back: its status, the raw buffers, and the N of each row the call
  // reported as filled.
  struct TBlock {
    TErrorCode Status = 0;
    std::vector<int32_t> Ns;
    std::vector<uint8_t> Records, Bookmarks;
  };
  using TRead = std::function<TErrorCode(int32_t&, uint8_t*, uint8_t*)>;
  TBlock Read(int32_t count, const TRead& read) {
    TBlock block;
    // Filled with a byte that is neither zero nor a usual value, so rows the call left alone
    // differ from rows it cleared.
    block.Records.assign(static_cast<size_t>(count) * FRecordSize, 0xEE);
    block.Bookmarks.assign(static_cast<size_t>(count) * FBookmarkSize, 0xEE);
    // The call overwrites its count, so it gets a copy. Only the rows it reports back are decoded,
    // as those after them may hold no record.
    int32_t n = count;
    block.Status = read(n, block.Records.data(), block.Bookmarks.data());
    for (int32_t row = 0; row < n; ++row) {
      block.Ns.push_back(GetInteger(*FCursor, block.Records.data() + row * FRecordSize, 1));
    }
    return block;
  }
  TBlock Next(int32_t count) {
    return Read(count, [&](int32_t& n, uint8_t* r, uint8_t* b) {
      return FCursor->ReadNextRecordBlock(n, r, b);
    });
  }
  TBlock Prior(int32_t count) {
    return Read(count, [&](int32_t& n, uint8_t* r, uint8_t* b) {
      return FCursor->ReadPriorRecordBlock(n, r, b);
    });
  }
  // Counts down when From is above To, so it never gives an empty list: Span(1201, 1200) is 1201,
  // 1200. A test that expects no rows must say so itself.
  static std::vector<int32_t> Span(int32_t from, int32_t to) {
    std::vector<int32_t> ns;
    for (int32_t n = from; from <= to ? n <= to : n >= to; from <= to ? ++n : --n) ns.push_back(n);
    return ns;
  }
  // Finding the record moves the cursor to it. Tests that need another position afterwards must
  // set it again.
  std::vector<uint8_t> BookmarkOf(int32_t n) {
    std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
    testing::PutInteger(*FCursor, record, 1, n);
    EXPECT_TRUE(FCursor->Find(false, record.data(), 1, false, 0, nullptr));
    std::vector<uint8_t> bookmark(FBookmarkSize);
    FCursor->GetBookmark(bookmark.data());
    return bookmark;
  }

  TDataCursor* FCursor = nullptr;
  int32_t FRecordSize = 0;
  int32_t FBookmarkSize = 0;
};

TEST_F(RecordBlocks, BlocksInEveryDirectionAreTheRecordsInOrder) {
  // With 1 and 2 every block is full; with 1000 the second block in either direction has only 200
  // records left.
  for (const int32_t size : {1, 2, 1000}) {
    SCOPED_TRACE(size);
    TBlock first = Read(size, [&](int32_t& n, uint8_t* r, uint8_t* b) {
      return FCursor->ReadFirstRecordBlock(n, r, b);
    });
    EXPECT_EQ(first.Status, 0);
    EXPECT_EQ(first.Ns, Span(1, size));
    // Each row's bookmark finds its record.
    for (int32_t row = 0; row < size; row += std::max(1, size / 7)) {
      // About seven rows are sampled from a large block: for 1000 the step is 142, giving rows 0,
      // 142 and so on to 994. Small blocks are checked row by row.
      ASSERT_TRUE(
          FCursor->SetToBookmark(first.Bookmarks.data() + row * FBookmarkSize, false, false));
      std::vector<uint8_t> record(FRecordSize);
      FCursor->GetCurrentRecord(record.data(), false);
      EXPECT_EQ(GetInteger(*FCursor, record.data(), 1), row + 1);
    }
    // The bookmark checks moved the cursor, so it goes back to the block's last record, where the
    // read had left it.
    FCursor->SetToBookmark(first.Bookmarks.data() + (size - 1) * FBookmarkSize, false, false);
    const TBlock next = Next(size);
    // For size 1000 this is 1001 to 1200, and the missing 800 rows make the status NORVIK_EOF.
    EXPECT_EQ(next.Ns, Span(size + 1, std::min(2 * size, kRecords)));
    EXPECT_EQ(next.Status, 2 * size > kRecords ? NORVIK_EOF : 0);

    const TBlock last = Read(size, [&](int32_t& n, uint8_t* r, uint8_t* b) {
      return FCursor->ReadLastRecordBlock(n, r, b);
    });
    EXPECT_EQ(last.Ns, Span(kRecords - size + 1, kRecords));
    // Follows the last block without repositioning: that read ended on its first row, 201 for size
    // 1000, so this one gives 1 to 200.
    const TBlock prior = Prior(size);
    EXPECT_EQ(prior.Ns, Span(std::max(1, kRecords - 2 * size + 1), kRecords - size));
  }
  // Backward, running out: the rows filled move to the start, in ascending order.
  FCursor->SetToBookmark(BookmarkOf(5).data(), false, false);
  // Only records 4, 3, 2 and 1 lie before record 5, so six of the ten rows find nothing.
  const TBlock shifted = Prior(10);
  EXPECT_EQ(shifted.Status, NORVIK_BOF);
  EXPECT_EQ(shifted.Ns, Span(1, 4));
  // Forward, running out.
  FCursor->SetToBookmark(BookmarkOf(kRecords - 2).data(), false, false);
  // From record 1198 two records are left, and the third step meets the end.
  const TBlock end = Next(10);
  EXPECT_EQ(end.Status, NORVIK_EOF);
  EXPECT_EQ(end.Ns, Span(kRecords - 1, kRecords));
}

TEST_F(RecordBlocks, BlocksKeepToRangesAndFilters) {
  const std::vector<uint8_t> low = BookmarkOf(100), high = BookmarkOf(110);
  FCursor->SetRange(true, low.data(), 1, high.data(), 1);
  TBlock block = Read(50, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadFirstRecordBlock(n, r, b);
  });
  EXPECT_EQ(block.Status, NORVIK_EOF);
  // Both bounds belong to the range, which makes 11 rows of the 50 asked for.
  EXPECT_EQ(block.Ns, Span(100, 110));
  block = Read(50, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    // The offset counts within the range, so record 3 is N = 102 and not N = 3.
    return FCursor->ReadAbsoluteRecordBlock(3, n, r, b);
  });
  EXPECT_EQ(block.Ns, Span(102, 110));
  FCursor->ResetRange();

  FCursor->ActivateFilter(
      FCursor->AddFilter(nullptr, "N > 1190 or N < 3", nullptr, nullptr, {.FreeTokens = true}));
  block = Read(50, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadLastRecordBlock(n, r, b);
  });
  // Twelve records pass the filter, 1, 2 and 1191 to 1200, so a backward block of 50 reaches the
  // beginning and is shifted to the start of the buffers.
  EXPECT_EQ(block.Status, NORVIK_BOF);
  std::vector<int32_t> expected = {1, 2};
  for (int32_t n = 1191; n <= kRecords; ++n) expected.push_back(n);
  EXPECT_EQ(block.Ns, expected);
}

TEST_F(RecordBlocks, BothWaysToAnAbsoluteBlockStartAtTheRecordOfThatNumber) {
  // The extremes check that the offset less one does not overflow. The values around 600 check the
  // change of direction: with 1200 records, 601 still walks from the first record and 602 is the
  // first to walk from the last.
  for (const int32_t offset :
       {INT_MIN, -5, 0, 1, 2, 3, 599, 600, 601, 602, 1199, 1200, 1201, INT_MAX}) {
    for (const bool walkKeys : {false, true}) {
      SCOPED_TRACE(std::to_string(offset) + (walkKeys ? " walking keys" : " by number"));
      const TBlock block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
        // The steps are called directly so that both ways run over the same table;
        // ReadAbsoluteRecordBlock would choose one of them itself.
        FCursor->PositionBeforeRecord(offset, walkKeys);
        return FCursor->PopulateRecordBlockForward(1, n, r, b);
      });
      // Offsets below 1 read from record 1, and those above 1200 all become 1201, which stands for
      // an empty block. Offset 1199 gives two rows, 1199 and 1200.
      const int32_t from = std::clamp(offset, 1, kRecords + 1);
      EXPECT_EQ(block.Ns, from > kRecords ? std::vector<int32_t>{}
                                          : Span(from, std::min(from + 2, kRecords)));
    }
  }
  const TBlock block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadAbsoluteRecordBlock(600, n, r, b);
  });
  EXPECT_EQ(block.Ns, Span(600, 602));
}

TEST_F(RecordBlocks, BookmarkBlocksStartAfterTheBookmarkAndMayGoBack) {
  const std::vector<uint8_t> at50 = BookmarkOf(50);
  // The cursor starts far away, so the rows from 51 on show that the block is measured from the
  // bookmark and not from the cursor.
  FCursor->SetToBookmark(BookmarkOf(900).data(), false, false);
  TBlock block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadBookmarkRecordBlock(1, at50.data(), true, n, r, b);
  });
  EXPECT_EQ(block.Ns, Span(51, 53));
  std::vector<uint8_t> here(FBookmarkSize);
  FCursor->GetBookmark(here.data());
  // With the reset asked for, the cursor is at record 50 itself, neither at 900 where it was nor
  // at 53 where the block ended.
  EXPECT_EQ(here, at50);
  block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    // Nine keys are skipped from record 50 to 59, and the block's first step leads to 60.
    return FCursor->ReadBookmarkRecordBlock(10, at50.data(), false, n, r, b);
  });
  EXPECT_EQ(block.Ns, Span(60, 62));

  // The bookmark of a deleted record finds nothing.
  std::vector<uint8_t> record(FRecordSize);
  // The block before left the cursor at 62, so it must return to record 50 for that one to be
  // deleted.
  FCursor->SetToBookmark(at50.data(), false, false);
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->DeleteRecord(record.data(), false);
  block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadBookmarkRecordBlock(1, at50.data(), false, n, r, b);
  });
  EXPECT_EQ(block.Status, NORVIK_EOF);
  EXPECT_TRUE(block.Ns.empty());
}

TEST_F(RecordBlocks, RowsAtBookmarksReportTheirOwnOutcome) {
  TBlock block = Read(3, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadAbsoluteRecordBlock(10, n, r, b);
  });
  ASSERT_EQ(block.Ns, Span(10, 12));
  // Record 11 goes; record 12 changes.
  std::vector<uint8_t> record(FRecordSize);
  FCursor->SetToBookmark(BookmarkOf(11).data(), false, false);
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->DeleteRecord(record.data(), false);
  FCursor->SetToBookmark(BookmarkOf(12).data(), false, false);
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->GetCurrentRecord(record.data(), true);
  testing::PutText(*FCursor, record, 2, "changed");
  FCursor->ModifyRecord(record.data(), true, false);

  std::vector<uint8_t> refreshed = block.Records, marks = block.Bookmarks;
  FCursor->RefreshRecordBlock(3, refreshed.data(), marks.data());
  const auto status = [&](const std::vector<uint8_t>& rows, int32_t row) {
    const uint8_t* at = rows.data() + row * FRecordSize;
    // The status is the record's first byte and the code is read from its next free number, the
    // two places where the block calls put a row's outcome.
    return Outcome(at[0], GetRecordNextFreeNumber(at));
  };
  EXPECT_EQ(status(refreshed, 0), Outcome(RECORD_VALID, 0));
  EXPECT_EQ(status(refreshed, 1), Outcome(RECORD_DELETED, NORVIK_KEYORRECDELETED));
  EXPECT_EQ(status(refreshed, 2), Outcome(RECORD_VALID, 0));
  EXPECT_EQ(GetText(*FCursor, refreshed.data() + 2 * FRecordSize, 2), "changed");

  // Delete: rows 1 and 3 go (row 3 with the record as refreshed), row 2 was gone already.
  int32_t deleted = 0;
  // The refreshed rows are passed and not those first read: row 3 changed in between, and its
  // first copy would no longer match the stored record.
  FCursor->DeleteRecordBlock(3, deleted, refreshed.data(), marks.data());
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(status(refreshed, 0), Outcome(RECORD_DELETED, 0));
  EXPECT_EQ(status(refreshed, 1), Outcome(RECORD_DELETED, NORVIK_KEYORRECDELETED));
  EXPECT_EQ(status(refreshed, 2), Outcome(RECORD_DELETED, 0));
  // Two were deleted by the block and record 11 before it.
  EXPECT_EQ(FCursor->GetRecordCount(), kRecords - 3);

  // A row whose record changed since it was read is not deleted: its hash no longer matches.
  block = Read(1, [&](int32_t& n, uint8_t* r, uint8_t* b) {
    return FCursor->ReadAbsoluteRecordBlock(20, n, r, b);
  });
  FCursor->SetToBookmark(block.Bookmarks.data(), false, false);
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->GetCurrentRecord(record.data(), true);
  testing::PutText(*FCursor, record, 2, "again");
  FCursor->ModifyRecord(record.data(), true, false);
  FCursor->DeleteRecordBlock(1, deleted, block.Records.data(), block.Bookmarks.data());
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(block.Records[0], RECORD_ERROR);
  // Only that some code is reported is checked here, not which one.
  EXPECT_NE(GetRecordNextFreeNumber(block.Records.data()), 0);
}

TEST_F(RecordBlocks, AddAndUpdateTakeTheParameterBufferWithItsBlobs) {
  const std::vector<TFieldDefinition>& fields = FCursor->FFieldDefinitions;
  const int32_t text = fields[1].DataSize + 1;
  // N takes a null byte and four bytes of value, S its data size and a null byte, and B the fixed
  // size of a BLOB's entry.
  ASSERT_EQ(FCursor->GetRecordBlockParamSize(), 5 + text + BLOB_PARAM_SIZE);
  // N, S, and B: its length and its index among the call's BLOBs.
  const std::string blob(3000, 'x');
  // Builds one parameter buffer by hand: N at 0, S at 5 and B after S, each led by a nonzero byte
  // for a value that is not null. BLOB length and index are free to be wrong, which the failing
  // cases below use.
  const auto params = [&](int32_t n, const char* s, int32_t blobLength, uint32_t index) {
    std::vector<uint8_t> buffer(static_cast<size_t>(FCursor->GetRecordBlockParamSize()), 0);
    buffer[0] = 1;
    std::memcpy(buffer.data() + 1, &n, 4);
    buffer[5] = 1;
    std::strncpy(reinterpret_cast<char*>(buffer.data()) + 6, s, 12);
    uint8_t* entry = buffer.data() + 5 + text;
    entry[0] = 1;
    std::memcpy(entry + 1, &blobLength, 4);
    std::memcpy(entry + 5, &index, 4);
    return buffer;
  };
  const TRecordBlockBlobs blobs = {
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size())};
  std::vector<uint8_t> record = testing::EmptyRecord(*FCursor);
  std::vector<uint8_t> bookmark(FBookmarkSize);
  int32_t added = 0;
  // The buffer that params returns is a temporary; it lasts until the call has ended, which is as
  // long as its pointer is used here.
  FCursor->AddRecordBlock(added, params(5000, "added", 3000, 0).data(), blobs, record.data(),
                          bookmark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(record[0], RECORD_VALID);
  // Besides giving the bookmark to compare, this puts the cursor on the new record, which the next
  // read relies on.
  EXPECT_EQ(bookmark, BookmarkOf(5000));
  std::vector<uint8_t> stored(FRecordSize);
  FCursor->GetCurrentRecord(stored.data(), false);
  EXPECT_EQ(GetText(*FCursor, stored.data(), 2), "added");
  int32_t size = 0;
  FCursor->OpenBlob(3, stored.data(), BLOB_OPENREADONLY, false, false, size);
  EXPECT_EQ(size, 3000);
  FCursor->FreeBlob(3, stored.data(), false, false);

  // A BLOB entry that names no value, or states another length, adds nothing.
  for (const auto& [length, index] :
       {std::pair{3000, 1u}, std::pair{2999, 0u}, std::pair{-1, 0u}}) {
    // The failed call before wrote its outcome into the buffer's header, so each case starts with
    // an empty record.
    record = testing::EmptyRecord(*FCursor);
    FCursor->AddRecordBlock(added, params(6000, "bad", length, index).data(), blobs, record.data(),
                            bookmark.data());
    EXPECT_EQ(added, 0);
    EXPECT_EQ(record[0], RECORD_ERROR);
    EXPECT_EQ(GetRecordNextFreeNumber(record.data()), NORVIK_UNCOMPRESS);
  }
  // Only record 5000 was added; the three failed rows left nothing behind.
  EXPECT_EQ(FCursor->GetRecordCount(), kRecords + 1);

  // Update: the record at the bookmark as the client read it.
  bookmark = BookmarkOf(7);
  FCursor->GetCurrentRecord(record.data(), false);
  int32_t updated = 0;
  FCursor->UpdateRecordBlock(updated, params(7, "updated", 0, 0).data(), {}, record.data(),
                             bookmark.data());
  EXPECT_EQ(updated, 0);  // a length of 0 with a value names a BLOB the call lacks
  std::vector<uint8_t> cleared = params(7, "updated", 0, 0);
  // This is the null byte of B, which follows the 5 bytes of N and the entry of S. With it zero,
  // the length and index are not checked, so the call needs no BLOBs.
  cleared[5 + text] = 0;  // the BLOB null
  // Read again because the failed update left its error mark in the buffer's header.
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->UpdateRecordBlock(updated, cleared.data(), {}, record.data(), bookmark.data());
  EXPECT_EQ(updated, 1);
  FCursor->SetToBookmark(BookmarkOf(7).data(), false, false);
  FCursor->GetCurrentRecord(stored.data(), false);
  EXPECT_EQ(GetText(*FCursor, stored.data(), 2), "updated");
  // A bookmark that finds nothing.
  FCursor->GetCurrentRecord(record.data(), false);
  FCursor->DeleteRecord(record.data(), false);
  // Bookmark still names record 7, which was deleted just above, so the update finds nothing and
  // reports that in the row instead of raising an error.
  FCursor->UpdateRecordBlock(updated, cleared.data(), {}, record.data(), bookmark.data());
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(record[0], RECORD_DELETED);
  EXPECT_EQ(GetRecordNextFreeNumber(record.data()), NORVIK_KEYORRECDELETED);
}

}  // namespace
}  // namespace norvik

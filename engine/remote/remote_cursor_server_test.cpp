// A remote cursor through a real server on 127.0.0.1 gives what a local cursor on the same
// table gives: the same records, positions and counts for every sequence of moves and reads
// (with and without read-ahead, in physical and index order, in ranges and filters), and its
// writes reach the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/stored_bytes.h"
#include "engine/remote/remote_cursor.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::RaisedCode;

// Where a record's hash starts in its header.
constexpr size_t kHashOffset = 9;

// What a read gives and where it leaves the cursor.
struct TRead {
  TErrorCode Result = 0;
  // Holds -1 when the read gave no record, which no row in these tests has as its N.
  int32_t N = 0;
  int32_t RecordNumber = 0;
  int32_t Physical = 0;
  int32_t Count = 0;
  bool BOF = false;
  bool EOF_ = false;
  // The defaulted comparison covers each field, so one ASSERT_EQ checks the result, the value,
  // both record numbers, the count and both end flags.
  friend bool operator==(const TRead&, const TRead&) = default;
};

// gtest prints a mismatch through this operator, so a failing comparison shows both states in
// words rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const TRead& r) {
  return out << "{result " << r.Result << ", N " << r.N << ", number " << r.RecordNumber
             << ", physical " << r.Physical << ", count " << r.Count << ", bof " << r.BOF
             << ", eof " << r.EOF_ << "}";
}

// Each test starts from one table of 40 rows that two cursors have open: FLocal straight on the
// files and FRemote through the server. The tests do the same to both and compare, so the local
// cursor supplies most of the expected values.
class RemoteCursorOnServer : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    TTableStructure structure = testing::Structure(
        {testing::Field("N", TYPE_INT32), testing::Field("S", TYPE_ZSTRING, 20)});
    testing::AddIndex(structure, "ByN", {1});
    Create("Items", structure);
    {
      // The writer lives only in this block and is gone before the compared cursors open. Since 41
      // is prime, i * 17 mod 41 runs through each of 1 to 40 once: 17, 34, 10, 27 and so on. So N
      // is unique, and in ByN order a row's number equals its N.
      std::unique_ptr<TDataCursor> writer(NewCursor("Items", false));
      writer->OpenCursor();
      // 40 records in an order that differs from N's.
      for (int32_t i = 1; i <= 40; ++i) Append(*writer, (i * 17) % 41);
    }
    FLocal.reset(NewCursor("Items", false));
    FLocal->OpenCursor();
    // The server's database is the test's own directory, so both cursors work on the same files.
    StartServer([&](TServerSettings&, TConfigurationData& data) {
      data.Databases = {testing::TestDatabase(Path())};
    });
    FSession = RemoteSession();
    FDb = FSession->OpenDataDirectory("Db", "", false, false, false);
    FRemote = std::make_unique<TDataCursor>(FDb);
    FRemote->SetTableName("Items");
    FRemote->OpenCursor();
  }
  // The cursors go before the base class tears down, because FRemote was built on a directory of
  // the remote session and must not outlive it.
  void TearDown() override {
    FRemote.reset();
    FLocal.reset();
    TServerTest::TearDown();
  }

  // S is derived from N ("s17" for 17), so a row that mixes the fields of two records would show.
  static void Append(TDataCursor& cursor, int32_t n) {
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    testing::PutInteger(cursor, record, 1, n);
    testing::PutText(cursor, record, 2, "s" + std::to_string(n));
    cursor.AppendRecord(record.data(), false);
  }

  // Makes one read and then takes the cursor's whole visible state. Step 0 reads the next record,
  // 1 the prior one, and any other value the current one.
  static TRead Read(TDataCursor& cursor, int step) {
    std::vector<uint8_t> record(cursor.RecordSize());
    TRead read;
    switch (step) {
      case 0:
        read.Result = cursor.GetNextRecord(record.data());
        break;
      case 1:
        read.Result = cursor.GetPriorRecord(record.data());
        break;
      default:
        read.Result = cursor.GetCurrentRecord(record.data(), false);
        break;
    }
    // The buffer is decoded only after a successful read; otherwise its content would not be a
    // record, and comparing it would mean nothing.
    read.N = read.Result == NORVIK_NONE ? GetInteger(cursor, record.data(), 1) : -1;
    read.RecordNumber = cursor.GetRecordNumber();
    read.Physical = cursor.GetPhysicalRecordNumber();
    read.Count = cursor.GetRecordCount();
    read.BOF = cursor.IsBOF();
    read.EOF_ = cursor.IsEOF();
    return read;
  }

  // The whole set forward, then backward.
  static std::vector<TRead> Walk(TDataCursor& cursor) {
    // Both loops also keep the read that fails, so the result and flags at each end are compared
    // too. 40 rows give 41 entries forward and 41 backward, and an empty set still gives one each
    // way.
    std::vector<TRead> reads;
    cursor.SetToBegin();
    do reads.push_back(Read(cursor, 0));
    while (reads.back().Result == NORVIK_NONE);
    cursor.SetToEnd();
    do reads.push_back(Read(cursor, 1));
    while (reads.back().Result == NORVIK_NONE);
    return reads;
  }

  // The same random moves and reads on both cursors, compared after each.
  void CompareMoves(uint32_t seed, int steps) {
    // A fixed seed makes the sequence repeatable, so the step number in a failure's trace leads to
    // the same move on the next run. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    std::mt19937 random(seed);
    // The bookmarks last from step to step, so a kind 8 step may return to a place marked long
    // before. Until the first kind 7 step, both cursors are given equally zero-filled buffers.
    std::vector<uint8_t> mark(sizeof(TKeyBuffer)), remoteMark(sizeof(TKeyBuffer));
    FLocal->SetToBegin();
    FRemote->SetToBegin();
    for (int i = 0; i < steps; ++i) {
      // Of ten kinds, three read forward and two backward, so the cursors tend to drift towards
      // the end while still turning round often. A turn is where rows read ahead could leave the
      // two out of step.
      const int kind = static_cast<int>(random() % 10);
      SCOPED_TRACE("step " + std::to_string(i) + " kind " + std::to_string(kind));
      if (kind < 3) {
        ASSERT_EQ(Read(*FRemote, 0), Read(*FLocal, 0));
      } else if (kind < 5) {
        ASSERT_EQ(Read(*FRemote, 1), Read(*FLocal, 1));
      } else if (kind == 5) {
        ASSERT_EQ(Read(*FRemote, 2), Read(*FLocal, 2));
      } else if (kind == 6) {
        // Gives 1 to 45. The table has 40 rows, so 41 to 45 also try numbers past the last record,
        // and within a range many more do.
        const int32_t number = 1 + static_cast<int32_t>(random() % 45);
        FLocal->SetToRecordNumber(number);
        FRemote->SetToRecordNumber(number);
        ASSERT_EQ(Read(*FRemote, 2), Read(*FLocal, 2));
      } else if (kind == 7) {
        // Only the first GetBookmarkSize() bytes are compared; the buffers are as large as a whole
        // TKeyBuffer, and the rest is not part of the bookmark.
        FLocal->GetBookmark(mark.data());
        FRemote->GetBookmark(remoteMark.data());
        ASSERT_EQ(std::vector<uint8_t>(remoteMark.begin(),
                                       remoteMark.begin() + FRemote->GetBookmarkSize()),
                  std::vector<uint8_t>(mark.begin(), mark.begin() + FLocal->GetBookmarkSize()));
      } else if (kind == 8) {
        // Whether the bookmark was reached must agree as well as the row the cursor then stands
        // on.
        ASSERT_EQ(FRemote->SetToBookmark(remoteMark.data(), true, false),
                  FLocal->SetToBookmark(mark.data(), true, false));
        ASSERT_EQ(Read(*FRemote, 2), Read(*FLocal, 2));
      } else {
        (random() % 2 ? FLocal->SetToEnd() : FLocal->SetToBegin());
        // The random draw is not kept, so the local cursor's BOF flag tells which end it went to
        // and the remote one follows. Nothing is compared here; the next read shows any
        // difference.
        FLocal->IsBOF() ? FRemote->SetToBegin() : FRemote->SetToEnd();
      }
    }
  }

  // The two must change order together, or the same moves would lead to different rows.
  void BothIndex(const std::string& name) {
    FLocal->SetIndexName(name);
    FRemote->SetIndexName(name);
  }

  std::unique_ptr<TDataCursor> FLocal;
  std::unique_ptr<TDataCursor> FRemote;
  // The session and its directory are held as plain pointers, and this fixture does not delete
  // them.
  TDataSession* FSession = nullptr;
  TDataDirectory* FDb = nullptr;
};

TEST_F(RemoteCursorOnServer, ReadsAndMovesMatchALocalCursor) {
  // With 7, a walk over 40 rows ends in a partial block, as 40 is five sevens and 5 more. The
  // value also goes into the seeds (12 and 18, then 24 and 30), so no two of the four runs repeat
  // a sequence.
  for (const int32_t readAhead : {1, 7}) {
    SCOPED_TRACE("read-ahead " + std::to_string(readAhead));
    FRemote->SetRecordsToRead(readAhead);
    BothIndex("");
    EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));
    CompareMoves(11 + readAhead, 120);
    BothIndex("ByN");
    EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));
    CompareMoves(23 + readAhead, 120);
  }
}

TEST_F(RemoteCursorOnServer, RangesAndFiltersMatchALocalCursor) {
  FRemote->SetRecordsToRead(5);
  BothIndex("ByN");
  // Both bounds start as empty records, and only field 1 is filled, since the ranges below are set
  // on one field.
  std::vector<uint8_t> low = testing::EmptyRecord(*FLocal), high = low;
  testing::PutInteger(*FLocal, low, 1, 8);
  testing::PutInteger(*FLocal, high, 1, 30);
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
  }
  // Both bounds belong to the range: 30 - 8 + 1 = 23. A fixed number here keeps the comparisons
  // below from passing on two equally wrong ranges.
  EXPECT_EQ(FRemote->GetRecordCount(), 23);
  EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));
  CompareMoves(5, 80);

  // The filter works within the range: of 8 to 30 it leaves 21 to 30 without 25, nine rows. Each
  // cursor gets and activates a filter of its own.
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
    TFilter* filter = cursor->AddFilter(nullptr, "N > 20 and N <> 25", nullptr, {});
    cursor->ActivateFilter(filter);
  }
  EXPECT_EQ(FRemote->GetRecordCount(), FLocal->GetRecordCount());
  EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));
  CompareMoves(6, 80);

  // The filter stays active when the range goes, so the walk now covers 21 to 40 without 25, 19
  // rows.
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->ResetRange();
  EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));

  // An empty set: no current record on either.
  testing::PutInteger(*FLocal, low, 1, 100);
  testing::PutInteger(*FLocal, high, 1, 200);
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
    cursor->SetToBegin();
  }
  // The first check only shows that the two agree; the next one fixes which error an empty set
  // must give.
  EXPECT_EQ(Read(*FRemote, 2), Read(*FLocal, 2));
  EXPECT_EQ(Read(*FRemote, 2).Result, NORVIK_NOCURRREC);
}

TEST_F(RemoteCursorOnServer, WritesReachTheTableAndNoStaleRowIsReadAhead) {
  FRemote->SetRecordsToRead(10);
  BothIndex("ByN");
  FRemote->SetToBegin();
  std::vector<uint8_t> record(FRemote->RecordSize());
  // Three rows read from a block of ten; then the third is changed and the fourth deleted.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(FRemote->GetNextRecord(record.data()), NORVIK_NONE);
  // In ByN order the third row is N = 3. The block of ten has also brought rows that the writes
  // below make out of date.
  EXPECT_EQ(GetInteger(*FRemote, record.data(), 1), 3);
  ASSERT_EQ(FRemote->GetCurrentRecord(record.data(), true), NORVIK_NONE);
  testing::PutInteger(*FRemote, record, 1, 50);
  FRemote->ModifyRecord(record.data(), true, true);
  // The modify has to give up the row's lock in the client's own bookkeeping too, not only at the
  // server.
  EXPECT_FALSE(FRemote->DataTable()->RecordIsLocked(FRemote->GetPhysicalRecordNumber()));
  // The cursor follows the changed row. The keys are now 1, 2, 4 to 40 and 50, still 40 rows, so
  // 50 is the last and has number 40.
  EXPECT_EQ(FRemote->GetRecordNumber(), 40);

  FRemote->SetToBegin();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(FRemote->GetNextRecord(record.data()), NORVIK_NONE);
  // With 3 moved to the end, the third row is now 4. A block kept from before the change would
  // still give 3.
  EXPECT_EQ(GetInteger(*FRemote, record.data(), 1), 4);
  FRemote->DeleteRecord(record.data(), true);
  // Neither the deleted row nor the changed one comes from the block read before.
  ASSERT_EQ(FRemote->GetNextRecord(record.data()), NORVIK_NONE);
  EXPECT_GT(GetInteger(*FRemote, record.data(), 1), 4);

  record = testing::EmptyRecord(*FRemote);
  // A row with N = 7 already exists, so the value of N alone could not show where the cursor
  // stands. The text "new" proves it is on the added row and not on the older 7.
  testing::PutInteger(*FRemote, record, 1, 7);
  testing::PutText(*FRemote, record, 2, "new");
  FRemote->AppendRecord(record.data(), true);
  ASSERT_EQ(FRemote->GetCurrentRecord(record.data(), false), NORVIK_NONE);
  EXPECT_EQ(testing::GetText(*FRemote, record.data(), 2), "new");

  // A fresh local cursor sees what the remote one sees.
  FLocal.reset(NewCursor("Items", false));
  FLocal->OpenCursor();
  FLocal->SetIndexName("ByN");
  // 40 rows, one deleted and one added; the changed row moved but did not alter the count.
  EXPECT_EQ(FLocal->GetRecordCount(), 40);
  EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));

  // A stale copy is refused by the server as a local cursor refuses it.
  FLocal->SetToBegin();
  FRemote->SetToBegin();
  std::vector<uint8_t> stale(FRemote->RecordSize());
  ASSERT_EQ(FRemote->GetNextRecord(stale.data()), NORVIK_NONE);
  // Flipping one bit of the hash makes the copy look like a record that has changed since it was
  // read, without a second writer being needed.
  stale[kHashOffset] ^= 1;
  EXPECT_EQ(RaisedCode([&] { FRemote->DeleteRecord(stale.data(), true); }), NORVIK_KEYORRECDELETED);
}

TEST_F(RemoteCursorOnServer, LocksSemaphoresFlushesAndSizesAreTheServers) {
  // Two rows shown of a block of ten: the lock leaves the cursor on the second.
  FRemote->SetRecordsToRead(10);
  FRemote->SetToBegin();
  // A null buffer moves the cursor without handing the record back.
  ASSERT_EQ(FRemote->GetNextRecord(nullptr), NORVIK_NONE);
  ASSERT_EQ(FRemote->GetNextRecord(nullptr), NORVIK_NONE);
  FRemote->LockTable();
  // The server's cursor may be rows ahead of the one shown here. LockTable first brings it back to
  // this cursor's row, because the reply's state replaces the client's; otherwise the number would
  // not be 2.
  EXPECT_EQ(FRemote->GetRecordNumber(), 2);
  EXPECT_TRUE(FRemote->DataTable()->TableIsLocked());
  // Another client cannot write while the table is locked.
  TDataSession* other = RemoteSession();
  // The server gives up soon on the second client's behalf.
  other->SetLockRetries(1);
  other->SetLockWait(10);
  TDataDirectory* db = other->OpenDataDirectory("Db", "", false, false, false);
  TDataCursor second(db);
  second.SetTableName("Items");
  second.OpenCursor();
  std::vector<uint8_t> record = testing::EmptyRecord(second);
  testing::PutInteger(second, record, 1, 99);
  // Any error will do; the check is only that the append raised one.
  EXPECT_NE(RaisedCode([&] { second.AppendRecord(record.data(), false); }), 0);
  FRemote->UnlockTable();
  EXPECT_FALSE(FRemote->DataTable()->TableIsLocked());
  // The same record goes in once the lock is released, which shows that the lock alone stopped it.
  second.AppendRecord(record.data(), false);

  EXPECT_TRUE(FRemote->LockSemaphore(3));
  // A semaphore held by another session is answered with false, not with an error.
  EXPECT_FALSE(second.LockSemaphore(3));
  EXPECT_TRUE(FRemote->UnlockSemaphore(3));
  EXPECT_TRUE(second.LockSemaphore(3));
  EXPECT_TRUE(second.UnlockSemaphore(3));

  FRemote->FlushBuffers(true, {.ForceDataHeader = true});
  FRemote->FlushOSBuffers();
  EXPECT_EQ(FRemote->GetTableSize(), FLocal->GetTableSize());
  // A remote cursor refuses to lock a row by its number.
  EXPECT_EQ(RaisedCode([&] { FRemote->LockRecord(1); }), NORVIK_REMOTEINVREQUEST);
}

// One block read on a cursor: its result, the rows filled and where it leaves the cursor.
struct TBlock {
  TErrorCode Result = 0;
  // The rows asked for on the way in and the rows filled on the way out.
  int32_t Rows = 0;
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Bookmarks;
  int32_t RecordNumber = 0;
  bool BOF = false;
  bool EOF_ = false;
  friend bool operator==(const TBlock&, const TBlock&) = default;
};

// Records and Bookmarks are compared but not printed, so if both sides of a failure look the same,
// the difference is in those bytes.
std::ostream& operator<<(std::ostream& out, const TBlock& b) {
  return out << "{result " << b.Result << ", rows " << b.Rows << ", number " << b.RecordNumber
             << ", bof " << b.BOF << ", eof " << b.EOF_ << "}";
}

// Kinds 0 to 3 read the first, next, prior and last block, 4 starts from record number 5, and 5
// and 6 start from the bookmark and differ in one flag. mark is used only by these last two, so
// other kinds may pass an empty one.
TBlock ReadBlock(TDataCursor& cursor, int kind, int32_t rows, const std::vector<uint8_t>& mark) {
  const int32_t size = cursor.RecordSize(), markSize = cursor.GetBookmarkSize();
  // The buffers have room for every row asked for, as the calls fill them in place.
  std::vector<uint8_t> records(static_cast<size_t>(rows) * size);
  std::vector<uint8_t> bookmarks(static_cast<size_t>(rows) * markSize);
  TBlock block;
  block.Rows = rows;
  switch (kind) {
    case 0:
      block.Result = cursor.ReadFirstRecordBlock(block.Rows, records.data(), bookmarks.data());
      break;
    case 1:
      block.Result = cursor.ReadNextRecordBlock(block.Rows, records.data(), bookmarks.data());
      break;
    case 2:
      block.Result = cursor.ReadPriorRecordBlock(block.Rows, records.data(), bookmarks.data());
      break;
    case 3:
      block.Result = cursor.ReadLastRecordBlock(block.Rows, records.data(), bookmarks.data());
      break;
    case 4:
      block.Result =
          cursor.ReadAbsoluteRecordBlock(5, block.Rows, records.data(), bookmarks.data());
      break;
    default:
      block.Result = cursor.ReadBookmarkRecordBlock(2, mark.data(), kind == 5, block.Rows,
                                                    records.data(), bookmarks.data());
      break;
  }
  // Only the filled rows are kept. A request for 1000 rows of a table of 40 leaves most of the
  // buffer untouched, and that part says nothing about the cursor.
  block.Records.assign(records.begin(), records.begin() + static_cast<size_t>(block.Rows) * size);
  block.Bookmarks.assign(bookmarks.begin(),
                         bookmarks.begin() + static_cast<size_t>(block.Rows) * markSize);
  block.RecordNumber = cursor.GetRecordNumber();
  block.BOF = cursor.IsBOF();
  block.EOF_ = cursor.IsEOF();
  return block;
}

TEST_F(RemoteCursorOnServer, RecordBlocksMatchALocalCursor) {
  BothIndex("ByN");
  // The bookmark of N = 10.
  std::vector<uint8_t> mark(sizeof(TKeyBuffer));
  FLocal->SetToRecordNumber(10);
  // One bookmark, taken from the local cursor, serves both; this works because the two kinds of
  // cursor make the same bookmark bytes. N = 10 also lies inside the range 8 to 30 used later, so
  // the mark is valid in both passes.
  FLocal->GetBookmark(mark.data());
  std::vector<uint8_t> low = testing::EmptyRecord(*FLocal), high = low;
  testing::PutInteger(*FLocal, low, 1, 8);
  testing::PutInteger(*FLocal, high, 1, 30);
  // The pass without a range must come first, since the range is not reset afterwards.
  for (const bool inRange : {false, true}) {
    if (inRange) {
      for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
        cursor->SetRange(false, low.data(), 1, high.data(), 1);
      }
    }
    // A single row, a small block, and more rows than the table holds.
    for (const int32_t rows : {1, 2, 1000}) {
      for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE("range " + std::to_string(inRange) + " rows " + std::to_string(rows) +
                     " kind " + std::to_string(kind));
        // From the beginning, then on from where the first block left the cursor.
        FLocal->SetToBegin();
        FRemote->SetToBegin();
        ASSERT_EQ(ReadBlock(*FRemote, kind, rows, mark), ReadBlock(*FLocal, kind, rows, mark));
        ASSERT_EQ(ReadBlock(*FRemote, 1, rows, mark), ReadBlock(*FLocal, 1, rows, mark));
        ASSERT_EQ(ReadBlock(*FRemote, 2, rows, mark), ReadBlock(*FLocal, 2, rows, mark));
      }
    }
  }
}

TEST_F(RemoteCursorOnServer, RecordBlocksSeeAnotherClientsWritesAndChangeRecords) {
  BothIndex("ByN");
  FRemote->SetToBegin();
  FLocal->SetToBegin();
  // An empty mark is enough, because this test reads only next blocks.
  const std::vector<uint8_t> none;
  ASSERT_EQ(ReadBlock(*FRemote, 1, 3, none), ReadBlock(*FLocal, 1, 3, none));
  // A second client adds records between the blocks.
  TDataSession* other = RemoteSession();
  TDataCursor writer(other->OpenDataDirectory("Db", "", false, false, false));
  writer.SetTableName("Items");
  writer.OpenCursor();
  // 0 sorts before the rows already read, 5 doubles a key still ahead, and 60 goes to the end.
  // After 1, 2 and 3 the rows ahead are therefore 4 to 40, a second 5 and 60, 39 in all.
  for (const int32_t n : {0, 5, 60}) Append(writer, n);
  ASSERT_EQ(ReadBlock(*FRemote, 1, 1000, none), ReadBlock(*FLocal, 1, 1000, none));
  EXPECT_EQ(FRemote->GetRecordCount(), FLocal->GetRecordCount());

  // Three rows; the second is deleted first, then all three.
  const int32_t size = FRemote->RecordSize(), markSize = FRemote->GetBookmarkSize();
  FRemote->SetToBegin();
  int32_t rows = 3;
  std::vector<uint8_t> records(3 * size), bookmarks(3 * markSize);
  ASSERT_EQ(FRemote->ReadNextRecordBlock(rows, records.data(), bookmarks.data()), NORVIK_NONE);
  int32_t deleted = 0;
  // The first delete works on a copy, so records keeps the second row as it was read and the later
  // call meets a row that is already gone.
  std::vector<uint8_t> second(records.begin() + size, records.begin() + 2 * size);
  FRemote->DeleteRecordBlock(1, deleted, second.data(), bookmarks.data() + markSize);
  EXPECT_EQ(deleted, 1);
  FRemote->DeleteRecordBlock(3, deleted, records.data(), bookmarks.data());
  // The block delete goes on past the row that fails and deletes the other two. The count is of
  // this call alone; added to the earlier one it would be 3.
  EXPECT_EQ(deleted, 2);
  for (int32_t row = 0; row < 3; ++row) {
    // The row that could not be deleted is marked as deleted too.
    EXPECT_EQ(records[static_cast<size_t>(row) * size], RECORD_DELETED) << row;
  }
  // The failed row's error code stands in the four bytes after its status byte.
  EXPECT_EQ(GetInt32(records.data() + size + 1), NORVIK_KEYORRECDELETED);

  // A record added from a parameter buffer: N = 77, S null.
  std::vector<uint8_t> params;
  for (const TFieldDefinition& field : FRemote->FieldDefinitions()) {
    // Each field takes one flag byte and then DataSize bytes of value. N gets flag 1 and 77, while
    // the zero flag of S leaves it null.
    std::vector<uint8_t> entry(1 + field.DataSize, 0);
    if (field.FieldNum == 1) {
      entry[0] = 1;
      PutInt32(entry.data() + 1, 77);
    }
    params.insert(params.end(), entry.begin(), entry.end());
  }
  std::vector<uint8_t> record = testing::EmptyRecord(*FRemote), bookmark(markSize);
  int32_t added = 0;
  FRemote->AddRecordBlock(added, params.data(), {}, record.data(), bookmark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(GetInteger(*FRemote, record.data(), 1), 77);
  FLocal.reset(NewCursor("Items", false));
  FLocal->OpenCursor();
  FLocal->SetIndexName("ByN");
  // 40 rows at the start, 3 from the second client, 3 deleted and 1 added from parameters make 41.
  EXPECT_EQ(FLocal->GetRecordCount(), 41);
  EXPECT_EQ(Walk(*FRemote), Walk(*FLocal));
}

}  // namespace
}  // namespace norvik

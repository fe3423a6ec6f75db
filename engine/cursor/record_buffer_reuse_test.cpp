// The record buffers of a table's cache outlive the table: a table opened after another was
// closed takes them over (the process's buffer pool) instead of making its own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/storage/buffer_pool.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::EmptyRecord;
using testing::Field;
using testing::GetText;
using testing::PutInteger;
using testing::PutText;
using testing::Structure;

constexpr int32_t RECORDS = 300;

class RecordBufferReuse : public testing::TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    RecordBufferPool().Clear();
    // Two tables of one record size, a third of another.
    Create("First", Structure({Field("Name", TYPE_ZSTRING, 20), Field("Amount", TYPE_INT32)}));
    Create("Second", Structure({Field("Name", TYPE_ZSTRING, 20), Field("Amount", TYPE_INT32)}));
    Create("Wider", Structure({Field("Name", TYPE_ZSTRING, 60), Field("Amount", TYPE_INT32)}));
  }
  void TearDown() override {
    RecordBufferPool().Clear();
    TCursorTest::TearDown();
  }

  // Appends RECORDS records named Prefix-i, with an amount only when WithAmount, through an
  // open cursor.
  static void Append(TDataCursor* cursor, const std::string& prefix, bool withAmount) {
    for (int32_t i = 0; i < RECORDS; ++i) {
      std::vector<uint8_t> record = EmptyRecord(*cursor);
      PutText(*cursor, record, 1, prefix + "-" + std::to_string(i));
      if (withAmount) PutInteger(*cursor, record, 2, 1000 + i);
      cursor->AppendRecord(record.data(), false);
    }
  }
  // The same into a table opened for it and closed again.
  void Fill(const std::string& table, const std::string& prefix, bool withAmount) {
    TDataCursor* cursor = NewCursor(table);
    cursor->OpenCursor();
    Append(cursor, prefix, withAmount);
    delete cursor;
  }
};

TEST_F(RecordBufferReuse, AClosedTablesBuffersServeTheNextTableOfTheirSize) {
  Fill("First", "first", true);
  const size_t left = RecordBufferPool().Count();
  // The cache's records went to the pool when the table closed.
  ASSERT_GT(left, 0u);

  // A table of another record size makes its own: none of these is taken.
  TDataCursor* wider = NewCursor("Wider");
  wider->OpenCursor();
  Append(wider, "wider", true);
  EXPECT_GE(RecordBufferPool().Count(), left);
  delete wider;

  RecordBufferPool().Clear();
  Fill("First", "first", true);
  const size_t before = RecordBufferPool().Count();
  // One of the same size takes them while it fills its cache, and gives them back at close.
  TDataCursor* second = NewCursor("Second");
  second->OpenCursor();
  Append(second, "second", false);
  EXPECT_LT(RecordBufferPool().Count(), before);
  delete second;
  EXPECT_GE(RecordBufferPool().Count(), before);

  // The records are the second table's own: every amount is still null.
  TDataCursor* cursor = NewCursor("Second");
  cursor->OpenCursor();
  std::vector<uint8_t> record(cursor->FRecordSize);
  int32_t count = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    EXPECT_EQ(GetText(*cursor, record.data(), 1), "second-" + std::to_string(count));
    EXPECT_EQ(GetText(*cursor, record.data(), 2), "<null>");
    ++count;
  }
  EXPECT_EQ(count, RECORDS);
  delete cursor;
}

}  // namespace
}  // namespace norvik

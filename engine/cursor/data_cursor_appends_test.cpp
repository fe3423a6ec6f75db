// Records appended through a cursor are seen at once: by the cursor that wrote them and by
// another cursor of the same session on the same table, whatever the cursor's order, range,
// filters, sharing and transaction.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cursor/record_write_testutil.h"

namespace norvik {
namespace {

using testing::GetText;

enum class TOrder { Primary, Secondary, Physical, Range, Filter };

struct TAppendCase {
  const char* Name;
  TOrder Order;
  bool Exclusive;
  bool InTransaction;
  bool CreatedOpen;  // the cursor that created the table appends
};

class CursorAppendsBase : public testing::TRecordWriteTest {
 protected:
  // Puts the cursor in the case's order; the range and the filter select every count >= 0.
  static void Arrange(TDataCursor* cursor, TOrder order) {
    switch (order) {
      case TOrder::Primary:
        break;
      case TOrder::Secondary:
        cursor->SetIndexName("ByCount");
        break;
      case TOrder::Physical:
        cursor->SetIndexPos(PHYSICAL_INDEX_POS);
        break;
      case TOrder::Range: {
        cursor->SetIndexName("ByCount");
        std::vector<uint8_t> low = Row(cursor, "", 0);
        std::vector<uint8_t> high = Row(cursor, "", 1000);
        cursor->SetRange(false, low.data(), 1, high.data(), 1);
        break;
      }
      case TOrder::Filter:
        cursor->ActivateFilter(
            cursor->AddFilter(nullptr, "Number > 0", nullptr, nullptr, {.FreeTokens = true}));
        break;
    }
  }

  // The names the cursor walks from the start, checked against its record count and finds.
  static std::vector<std::string> Names(TDataCursor* cursor) {
    std::vector<std::string> names;
    cursor->SetToBegin();
    std::vector<uint8_t> record(cursor->FRecordSize);
    while (cursor->GetNextRecord(record.data()) == 0) {
      names.push_back(GetText(*cursor, record.data(), 1));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

class CursorAppends : public CursorAppendsBase,
                      public ::testing::WithParamInterface<TAppendCase> {};

using CursorAppendsUnrefreshed = CursorAppendsBase;
using CursorAppendPlaces = CursorAppendsBase;

TEST_P(CursorAppends, AreSeenAtOnceByTheWriterAndBySiblingCursors) {
  const TAppendCase& c = GetParam();
  TDataCursor* writer = nullptr;
  if (c.CreatedOpen) {
    TTableStructure structure = testing::Structure(
        {testing::Field("Name", TYPE_ZSTRING, 20), testing::Field("Count", TYPE_INT32),
         testing::Field("Number", TYPE_INT32, 0, SUBTYPE_AUTOINC)},
        1024);
    testing::AddIndex(structure, "ByName", {1}, true);
    testing::AddIndex(structure, "ByCount", {2});
    writer = NewCursor("Items", c.Exclusive);
    writer->CreateTable(structure, false, true);
  } else {
    MakeItems();
    writer = OpenItems(c.Exclusive);
  }
  TDataCursor* sibling = nullptr;
  if (!c.Exclusive) {
    sibling = OpenItems(false);
    Arrange(sibling, c.Order);
    EXPECT_EQ(sibling->GetRecordCount(), 0);
  }
  Arrange(writer, c.Order);
  EXPECT_EQ(writer->GetRecordCount(), 0);
  if (c.InTransaction) FDatabase->StartTransaction(false, {});

  std::vector<std::string> expected;
  for (int i = 0; i < 25; ++i) {
    const std::string name = "n" + std::to_string(100 + i);
    Insert(writer, name, i % 4);
    expected.push_back(name);
    ASSERT_EQ(writer->GetRecordCount(), i + 1) << name;
    std::vector<uint8_t> record(writer->FRecordSize);
    ASSERT_EQ(writer->GetCurrentRecord(record.data(), false), 0) << name;
    EXPECT_EQ(GetText(*writer, record.data(), 1), name);
    if (sibling && i % 8 == 0) {
      // The count is the set as last computed; a refresh brings in the other cursor's writes.
      sibling->Refresh();
      EXPECT_EQ(sibling->GetRecordCount(), i + 1) << name;
      EXPECT_EQ(Names(sibling), expected);
    }
  }
  EXPECT_EQ(Names(writer), expected);
  if (sibling) {
    sibling->Refresh();
    EXPECT_EQ(sibling->GetRecordCount(), 25);
    EXPECT_EQ(Names(sibling), expected);
    std::vector<uint8_t> record;
    EXPECT_TRUE(Seek(sibling, "n117", record));
  }
  std::vector<uint8_t> record;
  EXPECT_TRUE(Seek(writer, "n117", record));
  if (c.InTransaction) FDatabase->CommitTransaction(true, true, false);
  EXPECT_EQ(writer->GetRecordCount(), 25);
}

constexpr TAppendCase kAppendCases[] = {
    {"Primary", TOrder::Primary, true, false, false},
    {"PrimaryShared", TOrder::Primary, false, false, false},
    {"PrimaryTransaction", TOrder::Primary, false, true, false},
    {"Secondary", TOrder::Secondary, false, false, false},
    {"SecondaryTransaction", TOrder::Secondary, false, true, false},
    {"Physical", TOrder::Physical, true, false, false},
    {"PhysicalShared", TOrder::Physical, false, false, false},
    {"PhysicalTransaction", TOrder::Physical, false, true, false},
    {"Range", TOrder::Range, false, false, false},
    {"RangeTransaction", TOrder::Range, false, true, false},
    {"Filter", TOrder::Filter, false, false, false},
    {"FilterTransaction", TOrder::Filter, false, true, false},
    {"CreatedOpen", TOrder::Primary, true, false, true},
    {"CreatedOpenPhysical", TOrder::Physical, true, false, true},
    {"CreatedOpenTransaction", TOrder::Physical, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CursorAppends, ::testing::ValuesIn(kAppendCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Writes that leave the set alone (result tables, copies, statements) are seen by the writer
// without a refresh in index order (with or without a range), exclusive or shared (whose own
// writes advance the stamps that change detection compares); a bitmap set (filters, physical
// order) takes them in with a forced refresh.
TEST_F(CursorAppendsUnrefreshed, AreSeenByTheWriterInIndexOrderAndAfterARefreshOtherwise) {
  MakeItems();
  for (const bool exclusive : {true, false}) {
    TDataCursor* cursor = OpenItems(exclusive);
    for (const TOrder order :
         {TOrder::Primary, TOrder::Secondary, TOrder::Range, TOrder::Physical, TOrder::Filter}) {
      SCOPED_TRACE(std::to_string(exclusive) + " " + std::to_string(static_cast<int>(order)));
      cursor->DropAllFilters();
      cursor->SetIndexName("");
      if (exclusive) {
        cursor->EmptyTable();
      } else {
        // A delete leaves the cursor on the next record: each round starts again.
        std::vector<uint8_t> record(cursor->FRecordSize);
        for (cursor->SetToBegin(); cursor->GetNextRecord(record.data()) == 0;
             cursor->SetToBegin()) {
          cursor->DeleteRecord(record.data(), true);
        }
      }
      Arrange(cursor, order);
      const bool bitmap = order == TOrder::Physical || order == TOrder::Filter;
      std::vector<std::string> expected;
      for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> record = Row(cursor, "n" + std::to_string(10 + i), i + 1);
        cursor->AppendRecord(record.data(), false);
        expected.push_back("n" + std::to_string(10 + i));
      }
      if (bitmap) cursor->ForceRefresh();
      EXPECT_EQ(cursor->GetRecordCount(), 12);
      EXPECT_EQ(Names(cursor), expected);

      // A delete and a change that leave the set alone, likewise.
      std::vector<uint8_t> record;
      ASSERT_TRUE(Seek(cursor, "n12", record));
      cursor->DeleteRecord(record.data(), false);
      ASSERT_TRUE(Seek(cursor, "n13", record));
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
      testing::PutText(*cursor, record, 1, "n99");
      cursor->ModifyRecord(record.data(), true, false);
      if (bitmap) cursor->ForceRefresh();
      expected.erase(expected.begin() + 2, expected.begin() + 4);
      expected.push_back("n99");
      EXPECT_EQ(cursor->GetRecordCount(), 11);
      EXPECT_EQ(Names(cursor), expected);
    }
    delete cursor;
  }
}

// The writer stands on each record it appends, at the record's place in its active index:
// appended at the end of the primary index, and in the middle of a unique and a non-unique
// secondary one, on pages that the inserts split (leaves and their parents).
TEST_F(CursorAppendPlaces, TheWriterStandsOnEachNewRecordAtItsPlaceInItsIndex) {
  MakeItems();
  TDataCursor* writer = OpenItems(false);
  std::vector<std::string> names;
  // Count, then the order of insertion, which the record IDs that end the keys follow.
  std::vector<std::pair<int32_t, int32_t>> counts;
  std::vector<uint8_t> record(writer->FRecordSize);
  for (int32_t i = 0; i < 450; ++i) {
    const char* index[] = {"", "ByName", "ByCount"};
    writer->SetIndexName(index[i % 3]);
    const std::string name = "n" + std::to_string(1000 + (i * 7919) % 1000);
    const int32_t count = (i * 37) % 11;
    Insert(writer, name, count);
    names.push_back(name);
    counts.emplace_back(count, i);
    int32_t place = i + 1;
    if (i % 3 == 1) {
      place = 1 + static_cast<int32_t>(std::count_if(names.begin(), names.end(),
                                                     [&](const auto& n) { return n < name; }));
    } else if (i % 3 == 2) {
      place =
          1 + static_cast<int32_t>(std::count_if(counts.begin(), counts.end(),
                                                 [&](const auto& c) { return c < counts.back(); }));
    }
    ASSERT_EQ(writer->GetRecordNumber(), place) << i;
    ASSERT_EQ(writer->GetCurrentRecord(record.data(), false), 0) << i;
    EXPECT_EQ(GetText(*writer, record.data(), 1), name) << i;
    // The position is one the cursor walks from: a step back and forward returns to it.
    if (place > 1) {
      ASSERT_EQ(writer->GetPriorRecord(record.data()), 0) << i;
      EXPECT_EQ(writer->GetRecordNumber(), place - 1) << i;
      ASSERT_EQ(writer->GetNextRecord(record.data()), 0) << i;
      EXPECT_EQ(GetText(*writer, record.data(), 1), name) << i;
    }
  }
  EXPECT_EQ(writer->GetRecordCount(), 450);
}

// Counts that the inserts keep in trees of three levels: a writer appending at the end of its
// index, then at its start, stands on each new record at its place.
TEST_F(CursorAppendPlaces, PlacesStayRightInTreesOfThreeLevels) {
  MakeItems();
  TDataCursor* writer = OpenItems(false);
  constexpr int32_t kRecords = 3000;
  writer->SetIndexName("ByCount");
  for (int32_t i = 0; i < kRecords; ++i) {
    Insert(writer, "a" + std::to_string(i), i);
    ASSERT_EQ(writer->GetRecordNumber(), i + 1) << i;
  }
  for (int32_t i = 1; i <= 200; ++i) {
    Insert(writer, "b" + std::to_string(i), -i);
    ASSERT_EQ(writer->GetRecordNumber(), 1) << i;
  }
  EXPECT_EQ(writer->GetRecordCount(), kRecords + 200);
}

}  // namespace
}  // namespace norvik

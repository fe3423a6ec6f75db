// Finding keys (exact, partial, soft) and locating records by field values, through an index
// or record by record.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/navigation_testutil.h"

namespace norvik {
namespace {

using testing::EmptyRecord;
using testing::PutInteger;
using testing::PutText;

class Find : public testing::TNavigationTest {
 protected:
  // Names with shared prefixes, each with the count of its place, and a second "abc".
  TDataCursor* MakeNames() {
    MakeTable();
    TDataCursor* cursor = Open();
    int32_t count = 0;
    for (const char* name : {"xyz", "abcx", "abc", "ab", "abd", "abcd", "abc", "b"}) {
      Insert(cursor, name, ++count);
    }
    return cursor;
  }

  std::vector<uint8_t> Record(TDataCursor* cursor, const char* name, int32_t count = -1) {
    std::vector<uint8_t> record = EmptyRecord(*cursor);
    if (name) PutText(*cursor, record, 1, name);
    if (count >= 0) PutInteger(*cursor, record, 2, count);
    return record;
  }

  // Names of the records from the current one to the end.
  std::vector<std::string> NamesFromHere(TDataCursor* cursor) {
    std::vector<std::string> names;
    for (; !cursor->FEOF; Next(cursor)) names.push_back(CurrentName(cursor));
    return names;
  }
};

TEST_F(Find, UniqueKeysExactlyOrByTheNextKey) {
  TDataCursor* cursor = MakeNames();
  cursor->SetIndexName("ByNameCount");
  std::vector<uint8_t> found = EmptyRecord(*cursor);
  std::vector<uint8_t> key = Record(cursor, "abd", 5);
  EXPECT_TRUE(cursor->Find(false, key.data(), 0, false, 0, found.data()));
  EXPECT_EQ(testing::GetInteger(*cursor, found.data(), 2), 5);
  EXPECT_EQ(CurrentCount(cursor), 5);

  // Missing without soft seek: the cursor stays.
  key = Record(cursor, "abd", 9);
  EXPECT_FALSE(cursor->Find(false, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 5);
  // With soft seek: on the next key.
  EXPECT_FALSE(cursor->Find(false, key.data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentName(cursor), "b");
  EXPECT_FALSE(cursor->FBOF || cursor->FEOF);
  // Beyond the last key: the descent stands after the last record; Find then on it.
  key = Record(cursor, "zzz", 1);
  TKeyBuffer built{};
  cursor->GetKeyValues(key.data(), built.data());
  EXPECT_FALSE(cursor->FindIndexKey(built.data(), true, false));
  EXPECT_TRUE(cursor->FEOF);
  EXPECT_FALSE(cursor->Find(false, key.data(), 0, true, 0, nullptr));
  EXPECT_EQ(CurrentName(cursor), "xyz");
  EXPECT_FALSE(cursor->FEOF);

  // A ready key, and a nil buffer.
  key = Record(cursor, "abc", 7);
  cursor->GetKeyValues(key.data(), built.data());
  EXPECT_TRUE(cursor->Find(true, built.data(), 0, false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 7);
  EXPECT_FALSE(cursor->Find(false, nullptr, 0, false, 0, nullptr));
}

// A find reads only the record it lands on and its neighbour; each step on from there reads
// twice as far ahead as the one before (records 1 to 40 follow one another in Count order).
TEST_F(Find, ReadsTwoRecordsAndReadsAheadOnlyAsTheStepsGoOn) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t count = 1; count <= 40; ++count) Insert(cursor, Name(count), count);
  cursor->SetIndexName("ByCount");
  cursor->FDataTable->FlushBuffers();
  cursor->FDataTable->FreeBuffers(false, false, false);
  const auto readAhead = [&] {
    const int32_t total = cursor->FTotalSizeReadAheads;
    cursor->FTotalSizeReadAheads = 0;
    return total;
  };
  std::vector<uint8_t> key = Record(cursor, nullptr, 5);
  ASSERT_TRUE(cursor->Find(false, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(readAhead(), 2);
  // Steps 1, 2, 3 and 4 may read 4, 8, 16 and 32 records: 6 was read with 5, then 7 to 14
  // (the rest are cached).
  std::vector<int32_t> counts;
  std::vector<int32_t> reads;
  for (int step = 0; step < 4; ++step) {
    ASSERT_EQ(cursor->GetNextRecord(nullptr), NORVIK_NONE);
    counts.push_back(CurrentCount(cursor));
    reads.push_back(readAhead());
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{6, 7, 8, 9}));
  EXPECT_EQ(reads, (std::vector<int32_t>{0, 8, 0, 0}));
  // Backward the same: a find, then steps that double.
  cursor->FDataTable->FreeBuffers(false, false, false);
  key = Record(cursor, nullptr, 30);
  ASSERT_TRUE(cursor->Find(false, key.data(), 0, false, 0, nullptr));
  EXPECT_EQ(readAhead(), 2);
  ASSERT_EQ(cursor->GetPriorRecord(nullptr), NORVIK_NONE);
  EXPECT_EQ(CurrentCount(cursor), 29);
  EXPECT_EQ(readAhead(), 4);
}

TEST_F(Find, NonUniqueKeysLandOnTheFirstMatch) {
  MakeTable();
  TDataCursor* cursor = Open();
  for (int32_t i = 0; i < 300; ++i) Insert(cursor, Name(i), i % 25);
  cursor->SetIndexName("ByCount");
  for (int32_t count : {0, 7, 24}) {
    std::vector<uint8_t> key = Record(cursor, nullptr, count);
    ASSERT_TRUE(cursor->Find(false, key.data(), 0, false, 0, nullptr)) << count;
    EXPECT_EQ(CurrentCount(cursor), count);
    // The first of its value: the one with the lowest record ID.
    EXPECT_EQ(TDataCursor::GetRecordID(cursor->GetCurrentRecordBuffer()), count + 1);
    Prior(cursor);
    EXPECT_TRUE(cursor->FBOF || CurrentCount(cursor) == count - 1);
  }
  std::vector<uint8_t> key = Record(cursor, nullptr, 99);
  EXPECT_FALSE(cursor->Find(false, key.data(), 0, false, 0, nullptr));
  // Exact lookups ignore the record ID too.
  key = Record(cursor, nullptr, 13);
  std::vector<uint8_t> found = EmptyRecord(*cursor);
  EXPECT_TRUE(cursor->ExactFind(key.data(), found.data()));
  EXPECT_EQ(testing::GetInteger(*cursor, found.data(), 2), 13);
  key = Record(cursor, nullptr, 25);
  EXPECT_FALSE(cursor->ExactFind(key.data(), nullptr));
}

TEST_F(Find, PartialKeysMatchAPrefix) {
  TDataCursor* cursor = MakeNames();
  for (const char* index : {"ByName", "ByNameCount"}) {
    SCOPED_TRACE(index);
    cursor->SetIndexName(index);
    // The first three characters of the first field.
    std::vector<uint8_t> key = Record(cursor, "abc???");
    EXPECT_TRUE(cursor->Find(false, key.data(), 0, false, 3, nullptr));
    EXPECT_EQ(CurrentName(cursor), "abc");
    EXPECT_EQ(CurrentCount(cursor), 3);
    EXPECT_EQ(NamesFromHere(cursor),
              (std::vector<std::string>{"abc", "abc", "abcd", "abcx", "abd", "b", "xyz"}));
    key = Record(cursor, "abz");
    EXPECT_FALSE(cursor->Find(false, key.data(), 0, false, 3, nullptr));
    EXPECT_EQ(CurrentName(cursor), "b");
  }
  // The whole first field of two: every count of "abc", from the lowest.
  std::vector<uint8_t> key = Record(cursor, "abc", 99);
  EXPECT_TRUE(cursor->Find(false, key.data(), 1, false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 3);
  // Soft seek on the first field: true while the key reached does not lie above it.
  EXPECT_TRUE(cursor->CompareFind(key.data(), 1));
  EXPECT_EQ(CurrentName(cursor), "abc");
  key = Record(cursor, "abcc", 0);
  EXPECT_FALSE(cursor->CompareFind(key.data(), 1));
  EXPECT_EQ(CurrentName(cursor), "abcd");
}

TEST_F(Find, LocateThroughAnIndexOrRecordByRecord) {
  TDataCursor* cursor = MakeNames();
  cursor->SetIndexName("ByCount");
  std::vector<uint8_t> found = EmptyRecord(*cursor);
  const uint16_t name[] = {1};
  const uint16_t countThenName[] = {2, 1};
  const uint16_t nameThenCount[] = {1, 2};

  // The index ByName answers: its first "abc" is count 3.
  std::vector<uint8_t> values = Record(cursor, "abc", 7);
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), false, 0, found.data()));
  EXPECT_EQ(CurrentCount(cursor), 3);
  EXPECT_EQ(testing::GetInteger(*cursor, found.data(), 2), 3);
  EXPECT_TRUE(cursor->Locate(2, nameThenCount, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 7);
  // No index is led by the count and then the name: record by record.
  EXPECT_TRUE(cursor->Locate(2, countThenName, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 7);
  values = Record(cursor, "abcd", 7);
  EXPECT_FALSE(cursor->Locate(2, countThenName, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 7) << "a locate that finds nothing leaves the cursor";
  EXPECT_FALSE(cursor->Locate(2, nameThenCount, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 7);

  // Prefixes, through the index and record by record.
  values = Record(cursor, "abcz", 1);
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), false, 3, nullptr));
  EXPECT_EQ(CurrentName(cursor), "abc");
  EXPECT_EQ(CurrentCount(cursor), 3);
  values = Record(cursor, "abz", 6);
  EXPECT_TRUE(cursor->Locate(2, countThenName, values.data(), false, 2, nullptr));
  EXPECT_EQ(CurrentName(cursor), "abcd");

  // Case: the case-sensitive index can't answer a case-insensitive request.
  values = Record(cursor, "ABD");
  int32_t slot = -1;
  EXPECT_FALSE(cursor->IndexAvailableForFields(1, name, slot, false, true));
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), true, 0, nullptr));
  EXPECT_EQ(CurrentName(cursor), "abd");
  EXPECT_FALSE(cursor->Locate(1, name, values.data(), false, 0, nullptr));

  // Null matches null.
  values = Record(cursor, nullptr);
  std::vector<uint8_t> nameless = EmptyRecord(*cursor);
  PutInteger(*cursor, nameless, 2, 40);
  cursor->AppendRecord(nameless.data(), true);
  EXPECT_TRUE(cursor->Locate(2, countThenName, nameless.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 40);
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 40);

  // A range on another index: the index of the fields may not be used.
  SetCountRange(cursor, 1, 4);
  values = Record(cursor, "abcd");
  EXPECT_FALSE(cursor->Locate(1, name, values.data(), false, 0, nullptr));
  values = Record(cursor, "ab");
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), false, 0, nullptr));
  EXPECT_EQ(CurrentCount(cursor), 4);
}

TEST_F(Find, LocateInPhysicalOrder) {
  TDataCursor* cursor = MakeNames();
  cursor->SetIndexPos(PHYSICAL_INDEX_POS);
  const uint16_t name[] = {1};
  std::vector<uint8_t> values = Record(cursor, "abd");
  EXPECT_TRUE(cursor->Locate(1, name, values.data(), false, 0, nullptr));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 5);
  EXPECT_EQ(cursor->FIndexPos, PHYSICAL_INDEX_POS);
  values = Record(cursor, "nothing");
  cursor->SetToEnd();
  EXPECT_FALSE(cursor->Locate(1, name, values.data(), false, 0, nullptr));
  EXPECT_TRUE(cursor->FEOF);
}

TEST_F(Find, IndexDefinitionsCompareByLeadingFields) {
  TDataCursor* cursor = MakeNames();
  const TIndexDefinition& byNameCount = cursor->GetIndexDefinition(3);
  TIndexDefinition name;
  name.KeyFieldCount = 1;
  name.KeyFields[0] = 1;
  EXPECT_TRUE(cursor->CompareIndexDefinitions(name, byNameCount, true, false));
  EXPECT_FALSE(cursor->CompareIndexDefinitions(name, byNameCount, false, false));
  name.KeyCaseInsensitive = true;
  EXPECT_FALSE(cursor->CompareIndexDefinitions(name, byNameCount, true, false));
  // Case does not matter to a count.
  TIndexDefinition count = name;
  count.KeyFields[0] = 2;
  EXPECT_TRUE(cursor->CompareIndexDefinitions(count, cursor->GetIndexDefinition(2), true, false));
  count.KeyDescendingFields[0] = true;
  EXPECT_TRUE(cursor->CompareIndexDefinitions(count, cursor->GetIndexDefinition(2), true, false));
  EXPECT_FALSE(cursor->CompareIndexDefinitions(count, cursor->GetIndexDefinition(2), true, true));
  int32_t slot = -1;
  const uint16_t fields[] = {1, 2};
  EXPECT_TRUE(cursor->IndexAvailableForFields(2, fields, slot, false, false));
  EXPECT_EQ(slot, 3);
}

}  // namespace
}  // namespace norvik

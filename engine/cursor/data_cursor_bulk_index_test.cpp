/*
 * Compares indexes built in bulk over existing records with the same indexes maintained insert by
 * insert. A case describes an index; two tables get identical writes, one having the index from
 * the start and the other gaining it afterwards, and walks in index order must agree before and
 * after further writes. Record contents are computed from a running number alone, so helpers can
 * find or delete a record again without remembering what was inserted. Further tests cover unique
 * keys that collide, a table rebuild that must keep every index definition and order, and keys
 * that differ only late in their bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/index_definition.h"

namespace norvik {
namespace {

// An index added over the records a table holds is built bottom-up; the same index kept by
// inserts from the table's creation on is the reference: both hold the same keys in the same
// order, verify, and take later writes alike.
class BulkIndexBuild : public testing::TRecordWriteTest {
 protected:
  // Even and divisible by 3: the names form 750 complete case pairs, and deleting every third
  // record from 0 removes exactly 500.
  static constexpr int RECORDS = 1500;

  struct TCase {
    const char* Name;
    // Field numbers count from 1 in the order MakeTable declares them: 1 is Name, 2 is Count, 3 is
    // Number.
    std::vector<uint16_t> Fields;
    bool Unique;
    bool Descending;
    bool CaseInsensitive;
    bool SecondFieldDescending;
    TIndexCompression Compression;
  };

  static TIndexDefinition Definition(const TCase& c) {
    TIndexDefinition index;
    index.IndexName = c.Name;
    index.KeyUnique = c.Unique;
    index.KeyDescending = c.Descending;
    index.KeyCaseInsensitive = c.CaseInsensitive;
    index.KeyCompressionType = c.Compression;
    for (size_t i = 0; i < c.Fields.size(); ++i) {
      index.KeyFields[i] = c.Fields[i];
      // Descending applies to every key field, SecondFieldDescending to the one at position 1
      // only. CountThenName, with fields {2, 1}, thus sorts Count ascending and Name descending.
      index.KeyDescendingFields[i] = c.Descending || (i == 1 && c.SecondFieldDescending);
    }
    return index;
  }

  // Unique names of varied lengths, pairs of which differ only in case; counts that repeat.
  static std::pair<std::string, int32_t> Values(int i) {
    std::string name;
    // Both i / 2 and the loop give 2k and 2k + 1 the same letters. For i = 12, n runs 7, 1 and
    // yields "jf", and 6 % 5 adds one 'x': "jfx"; i = 13 becomes "JFX". The largest i used here
    // stays within 8 characters, well inside the field's 20.
    for (int n = i / 2 + 1; n > 0; n /= 7) name += static_cast<char>('a' + (n * 5) % 26);
    name += std::string(static_cast<size_t>((i / 2) % 5), 'x');
    if (i % 2 == 1) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // 37 and 101 share no factor, so 101 consecutive records take each count from 0 to 100 once.
    // Over 1500 records each count occurs 14 or 15 times, which gives an index on Count alone many
    // ties.
    return {name, (i * 37) % 101};
  }

  // Fills a table with the records, then deletes every third.
  static void Fill(TDataCursor* cursor, int from, int to) {
    for (int i = from; i < to; ++i) {
      const auto [name, count] = Values(i);
      Insert(cursor, name, count);
    }
  }
  static void DeleteEveryThird(TDataCursor* cursor, int from, int to) {
    std::vector<uint8_t> record;
    for (int i = from; i < to; i += 3) {
      // Seek also fills the buffer that DeleteRecord is given. A failed assertion returns from
      // this helper only; the calling test carries on.
      ASSERT_TRUE(Seek(cursor, Values(i).first, record));
      cursor->DeleteRecord(record.data(), true);
    }
  }

  // The record numbers and names of the table in the order of an index.
  static std::vector<std::pair<int32_t, std::string>> InOrder(TDataCursor* cursor,
                                                              const std::string& index) {
    // The index is chosen before SetToBegin so that the walk starts at its first key. The cursor
    // is left on this index at the end of the walk, not on the one it had before.
    cursor->SetIndexName(index);
    cursor->SetToBegin();
    std::vector<std::pair<int32_t, std::string>> order;
    std::vector<uint8_t> record(cursor->FRecordSize);
    while (cursor->GetNextRecord(record.data()) == 0) {
      order.emplace_back(TDataCursor::GetRecordNo(record.data()),
                         testing::GetText(*cursor, record.data(), 1));
    }
    return order;
  }

  // With extra given, the index exists before the first record and is kept by inserts; with null
  // the table starts with ByName alone, ready for a later AddSecondaryIndex. The cursor is
  // returned open.
  TDataCursor* MakeTable(const std::string& name, const TIndexDefinition* extra,
                         int32_t localeID = 0) {
    TTableStructure structure = testing::Structure(
        {testing::Field("Name", TYPE_ZSTRING, 20), testing::Field("Count", TYPE_INT32),
         testing::Field("Number", TYPE_INT32, 0, SUBTYPE_AUTOINC)},
        1024);
    structure.NewLocaleID = localeID;
    testing::AddIndex(structure, "ByName", {1}, true);
    // Slot 0 is not included in NumberOfIndexes, so the incremented count is itself the next slot
    // to fill.
    if (extra) structure.IndexDefinitions[++structure.NumberOfIndexes] = *extra;
    Create(name, structure);
    TDataCursor* cursor = NewCursor(name, true);
    cursor->OpenCursor();
    return cursor;
  }

  // Each index of Cases added bottom-up to a table under the locale, against the same index
  // kept by inserts.
  void ExpectBuildsMatchInserts(const std::vector<TCase>& cases, int32_t localeID) {
    int table = 0;
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      const TIndexDefinition definition = Definition(c);
      const std::string suffix = std::to_string(++table);
      TDataCursor* reference = MakeTable("Reference" + suffix, &definition, localeID);
      TDataCursor* built = MakeTable("Built" + suffix, nullptr, localeID);
      // Both tables go through the same writes in the same order, since the later comparison
      // includes record numbers. Deleting before the index is added leaves deleted records in the
      // data file, which the bulk walk has to skip.
      for (TDataCursor* cursor : {reference, built}) {
        Fill(cursor, 0, RECORDS);
        DeleteEveryThird(cursor, 0, RECORDS);
      }
      // Rounds the number of deletions up, as record 0 is the first to go: 1500 - 1502 / 3 = 1000.
      const int32_t left = RECORDS - (RECORDS + 2) / 3;
      // Taken just before the index is added, so the subtraction below counts only the pages that
      // the build used.
      const int32_t pagesBefore = built->GetPhysicalPagesUsed();
      TIndexDefinition added = definition;
      built->AddSecondaryIndex(added, false, false, false);
      EXPECT_EQ(built->GetIndexCount(), 2);
      // Full leaves take fewer pages than the halves that splits leave.
      EXPECT_LT(built->GetPhysicalPagesUsed() - pagesBefore, reference->GetPhysicalPagesUsed());
      ExpectIndexesSound(built, left);
      // Entries pair the record number with the name, so records with equal keys must also come in
      // the same order, not just the keys.
      EXPECT_EQ(InOrder(built, c.Name), InOrder(reference, c.Name));

      // Later writes split and empty the full pages as they do any others.
      for (TDataCursor* cursor : {reference, built}) {
        Fill(cursor, RECORDS, RECORDS + 600);
        // Starting at 1 hits 1, 4, 7 and so on, none of them a multiple of 3, so each record
        // sought is still there. 700 deletions from 1600 records leave 900.
        DeleteEveryThird(cursor, 1, RECORDS + 600);
      }
      const int32_t after = built->GetTotalRecordCount();
      ExpectIndexesSound(built, after);
      ExpectIndexesSound(reference, after);
      EXPECT_EQ(InOrder(built, c.Name), InOrder(reference, c.Name));
      for (TDataCursor* cursor : {reference, built}) cursor->CloseCursor(false);
    }
  }
};

// Unique cases need keys that stay distinct: names that differ at least in case, or the
// autoincrement Number. NoCaseName cannot be unique, because the two names of a pair become equal.
TEST_F(BulkIndexBuild, MatchesTheIndexKeptByInserts) {
  const std::vector<TCase> cases = {
      {"UniqueName", {1}, true, false, false, false, icFull},
      {"DescendingCount", {2}, false, true, false, false, icDuplicateByte},
      {"NoCaseName", {1}, false, false, true, false, icFull},
      {"UniqueNoCaseNumber", {3}, true, false, true, false, icTrailingByte},
      {"CountThenName", {2, 1}, true, false, false, true, icFull},
      {"PlainCount", {2}, false, false, false, false, icNone},
  };
  ExpectBuildsMatchInserts(cases, 0);
}

TEST_F(BulkIndexBuild, KeysUnderALocalesCollationMatchTheIndexKeptByInserts) {
  // Strings ordered by the collator, ascending and descending, alone and with other fields.
  const std::vector<TCase> cases = {
      {"UniqueName", {1}, true, false, false, false, icFull},
      {"NoCaseName", {1}, false, false, true, false, icFull},
      {"DescendingName", {1}, false, true, false, false, icFull},
      {"CountThenName", {2, 1}, true, false, false, true, icFull},
  };
  // The locale goes into both tables' structures. No expected order is spelled out; the collated
  // keys are judged by the agreement of the two tables.
  ExpectBuildsMatchInserts(cases, 0x0429);
}

TEST_F(BulkIndexBuild, EqualKeysOfAUniqueIndexLeaveTheChoiceToTheKeyByKeyBuild) {
  TDataCursor* cursor = MakeTable("Items", nullptr);
  Fill(cursor, 0, 400);
  // Names equal but for case: the first record of each pair in physical order stays.
  TIndexDefinition noCase = Definition({"NoCase", {1}, true, false, true, false, icFull});
  // The 400 names make 200 pairs with equal NoCase keys. The bulk load refuses equal keys of a
  // unique index, so the build falls back to adding key by key, and with the first flag true the
  // later record of each pair goes, leaving 200.
  cursor->AddSecondaryIndex(noCase, true, false, false);
  ExpectIndexesSound(cursor, 200);
  std::vector<uint8_t> record;
  // Records 10 and 11 are "e" and "E"; only the earlier one remains.
  EXPECT_TRUE(Seek(cursor, Values(10).first, record));
  EXPECT_FALSE(Seek(cursor, Values(11).first, record));
}

TEST_F(BulkIndexBuild, OptimiseBuildsEveryIndexAsItWas) {
  const TIndexDefinition compound =
      Definition({"CountThenName", {2, 1}, true, false, false, true, icFull});
  TDataCursor* cursor = MakeTable("Items", &compound);
  TIndexDefinition noCase = Definition({"NoCaseName", {1}, false, false, true, false, icFull});
  cursor->AddSecondaryIndex(noCase, false, false, false);
  TIndexDefinition descending =
      Definition({"DescendingCount", {2}, false, true, false, false, icDuplicateByte});
  cursor->AddSecondaryIndex(descending, false, false, false);
  Fill(cursor, 0, RECORDS);
  DeleteEveryThird(cursor, 0, RECORDS);
  const int32_t left = RECORDS - (RECORDS + 2) / 3;
  // Keeps the names and drops the record numbers, which may change when the rebuild appends the
  // remaining records to a new data file.
  const auto names = [&](TDataCursor* c, const std::string& index) {
    std::vector<std::string> order;
    for (const auto& entry : InOrder(c, index)) order.push_back(entry.second);
    return order;
  };
  const std::vector<std::string> indexes = {"ByName", "CountThenName", "NoCaseName",
                                            "DescendingCount"};
  std::vector<std::vector<std::string>> before;
  for (const std::string& index : indexes) before.push_back(names(cursor, index));
  std::vector<TIndexDefinition> definitions;
  // The upper bound is inclusive because slot 0 is not part of GetIndexCount. The definitions are
  // copied, as the cursor they come from is deleted before they are compared.
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    definitions.push_back(cursor->GetIndexDefinition(slot));
  }
  cursor->CloseCursor(false);
  delete cursor;

  cursor = NewCursor("Items", true);
  EXPECT_EQ(cursor->OptimizeTable("DescendingCount", true, false), left);
  delete cursor;
  cursor = NewCursor("Items", true);
  cursor->OpenCursor();
  // Has to stop the test on a mismatch: the loop below indexes definitions by slot and would run
  // past its end if there were more indexes than before.
  ASSERT_EQ(cursor->GetIndexCount() + 1, static_cast<int32_t>(definitions.size()));
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    const TIndexDefinition& was = definitions[static_cast<size_t>(slot)];
    const TIndexDefinition& is = cursor->GetIndexDefinition(slot);
    EXPECT_EQ(is.IndexName, was.IndexName);
    EXPECT_EQ(is.KeySize, was.KeySize);
    EXPECT_EQ(is.KeyUnique, was.KeyUnique);
    EXPECT_EQ(is.KeyDescending, was.KeyDescending);
    EXPECT_EQ(is.KeyCaseInsensitive, was.KeyCaseInsensitive);
    EXPECT_EQ(is.KeyCompressionType, was.KeyCompressionType);
    EXPECT_EQ(is.NoKeyStatistics, was.NoKeyStatistics);
    EXPECT_EQ(is.KeyFields, was.KeyFields);
    EXPECT_EQ(is.KeyDescendingFields, was.KeyDescendingFields);
  }
  ExpectIndexesSound(cursor, left);
  for (size_t i = 0; i < indexes.size(); ++i) {
    EXPECT_EQ(names(cursor, indexes[i]), before[i]) << indexes[i];
  }
  Fill(cursor, RECORDS, RECORDS + 300);
  DeleteEveryThird(cursor, 1, RECORDS + 300);
  ExpectIndexesSound(cursor, cursor->GetTotalRecordCount());
  cursor->CloseCursor(false);
  delete cursor;
}

TEST_F(BulkIndexBuild, KeysThatShareLongPrefixesOrEightBytesSortInFull) {
  // Names alike in their first 7 characters and, in thirds, in their next 8; counts that are
  // equal in groups (the record-ID suffix decides), inserted in no order.
  TDataCursor* cursor = MakeTable("Items", nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) {
    // 211 and 500 share no factor, so n takes each value from 0 to 499 once, in scattered order.
    // For i = 1, n = 211 gives "shared-bbbbbbbb490" with count 3. Names are unique, since n % 3
    // picks the letter and n / 3 the number.
    const int n = (i * 211) % 500;
    std::string name = "shared-" + std::string(8, static_cast<char>('a' + n % 3)) +
                       std::to_string(n / 3 * 7 % 1000);
    names.push_back(name);
    Insert(cursor, name, n % 4);
  }
  for (const TCase& c :
       std::vector<TCase>{{"PlainName", {1}, false, false, false, false, icFull},
                          {"PlainCount", {2}, false, false, false, false, icNone}}) {
    TIndexDefinition added = Definition(c);
    cursor->AddSecondaryIndex(added, false, false, false);
  }
  ExpectIndexesSound(cursor, 500);
  std::vector<std::string> inOrder;
  for (const auto& entry : InOrder(cursor, "PlainName")) inOrder.push_back(entry.second);
  // The table has locale 0, so the index is expected to follow the plain byte order that std::sort
  // gives strings.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(inOrder, names);
  // Equal counts follow their record IDs, which follow the inserts.
  int32_t lastCount = -1;
  int32_t lastRecord = 0;
  // InOrder finishes its walk before the loop body first runs, so the Seek calls inside cannot
  // disturb it. They fetch each record by its unique name because the walk returns no counts.
  for (const auto& entry : InOrder(cursor, "PlainCount")) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Seek(cursor, entry.second, record));
    bool blank = false;
    uint8_t bytes[4];
    cursor->GetField(2, record.data(), bytes, blank);
    const int32_t count = GetInt32(bytes);
    EXPECT_TRUE(count > lastCount || (count == lastCount && entry.first > lastRecord));
    lastCount = count;
    lastRecord = entry.first;
  }
  cursor->CloseCursor(false);
}

}  // namespace
}  // namespace norvik

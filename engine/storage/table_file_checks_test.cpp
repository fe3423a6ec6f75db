// Header checks and repairs of the data and index files (the BLOB file's are in
// blob_file_test.cpp).
#include "engine/storage/table_file_checks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/library/native_types.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::MakeField;
using testing::RaisedCode;
using testing::TTestCacheCursor;
using testing::TTestTable;

using TLog = std::vector<std::string>;

std::vector<TFieldDefinition> IntegerFields(const std::vector<std::string>& names) {
  std::vector<TFieldDefinition> fields;
  for (size_t i = 0; i < names.size(); ++i) {
    // Field numbers start at 1, so the name at index 0 becomes field 1.
    fields.push_back(MakeField(static_cast<uint16_t>(i + 1), names[i], TYPE_INT32));
  }
  return fields;
}

class TableFileChecksTest : public testing::TTestDirectory {
 protected:
  // The log lines of a verify, then of a repair, and the results.
  template <typename File>
  std::pair<TLog, TLog> VerifyThenRepair(File& file, bool& verified, bool& repaired) {
    TTestCacheCursor verify, repair;
    // The verify goes first because it leaves the faults in place for the repair to find; the
    // other way round it would see a mended header.
    verified = file.RepairHeader(&verify, true);
    repaired = file.RepairHeader(&repair, false);
    return {verify.Log, repair.Log};
  }
};

TEST_F(TableFileChecksTest, ValidFilesPass) {
  TTestTable t(Path(), "T");
  t.Create(IntegerFields({"A", "B"}), 1024, 512);
  EXPECT_NO_THROW(t.Data.CheckHeader());
  EXPECT_NO_THROW(t.Index.CheckHeader());
  // One log serves both files, so a line from either of them fails the last check.
  TTestCacheCursor log;
  EXPECT_TRUE(t.Data.RepairHeader(&log, true));
  EXPECT_TRUE(t.Index.RepairHeader(&log, true));
  EXPECT_TRUE(log.Log.empty());
}

// The first table object ends with the inner block, so that the file is measured and lengthened
// while no object of this test has it open. The second one then opens the lengthened file.
TEST_F(TableFileChecksTest, PartialTrailingRecord) {
  {
    TTestTable t(Path(), "T");
    t.Create(IntegerFields({"A"}), 1024, 512);
    TBuffer* record = nullptr;
    // One valid record gives the file a body, so that the bytes added later follow a whole record.
    ASSERT_TRUE(t.Data.GetBuffer(nullptr, 0, 1, false, 0, record));
    static_cast<TRecord*>(record)->SetStatus(RECORD_VALID);
    t.Data.PutBuffer(record);
    t.Flush();
  }
  const auto size = std::filesystem::file_size(Name("T.dat"));
  // Ten more bytes make a partial record at the end, which is the only fault of this file.
  std::filesystem::resize_file(Name("T.dat"), size + 10);
  TTestTable t(Path(), "T");
  t.Open();
  // CheckHeader raises an error where RepairHeader logs and returns false; both must notice the
  // same fault.
  EXPECT_EQ(RaisedCode([&] { t.Data.CheckHeader(); }), NORVIK_HEADERCORRUPT);
  bool verified, repaired;
  const auto [verify, repair] = VerifyThenRepair(t.Data, verified, repaired);
  EXPECT_FALSE(verified);
  // A repair returns false even when it fixed everything, because the result tells whether faults
  // were found. That the fix worked is shown by the CheckHeader that follows.
  EXPECT_FALSE(repaired);
  EXPECT_EQ(verify, TLog{"Physical records not aligned on even record size boundaries"});
  EXPECT_EQ(repair,
            TLog{"Physical records not aligned on even record size boundaries, error fixed"});
  // The partial record is cut off, back to the size measured before the ten bytes were added.
  EXPECT_EQ(std::filesystem::file_size(Name("T.dat")), size);
  EXPECT_NO_THROW(t.Data.CheckHeader());
}

TEST_F(TableFileChecksTest, FieldNames) {
  // Each case gives the names a table is created with, the lines expected of the verify and of the
  // repair, and the names after it. In the first case the verify logs Amount twice, once for each
  // field that carries it. The repair logs it once: field 3 becomes _3Amount, which leaves field 5
  // as the only Amount.
  const struct {
    const char* What;
    std::vector<std::string> Names;
    TLog Verify, Repair;
    std::vector<std::string> After;
    bool PassesAfterRepair;
  } kCases[] = {
      {"duplicates",
       {"A", "B", "Amount", "C", "Amount"},
       {"Invalid field name (duplicate) for field Amount in table header",
        "Invalid field name (duplicate) for field Amount in table header"},
       {"Invalid field name (duplicate) for field Amount in table header, error fixed"},
       {"A", "B", "_3Amount", "C", "Amount"},
       true},  // "_" keeps the renamed field's first character valid
      {"first character",
       {"1st"},
       {"Invalid field name (first character) for field 1st in table header"},
       {"Invalid field name (first character) for field 1st in table header, error fixed"},
       {"_1st"},
       true},
      {"blank",
       {"A", ""},
       {"Invalid field name (blank) for field # 2 in table header"},
       {"Invalid field name (blank) for field # 2 in table header, error fixed"},
       {"A", "Repaired_Fld2"},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // The cases share one directory, so each takes its own table name from the first letter of
    // What: D, F or B.
    TTestTable t(Path(), c.What[0] == 'd' ? "D" : c.What[0] == 'f' ? "F" : "B");
    t.Create(IntegerFields(c.Names), 1024, 512);
    EXPECT_EQ(RaisedCode([&] { t.Data.CheckHeader(); }), NORVIK_HEADERCORRUPT);
    bool verified, repaired;
    const auto [verify, repair] = VerifyThenRepair(t.Data, verified, repaired);
    EXPECT_FALSE(verified);
    EXPECT_FALSE(repaired);
    EXPECT_EQ(verify, c.Verify);
    EXPECT_EQ(repair, c.Repair);
    for (size_t i = 0; i < c.After.size(); ++i) {
      // Positions count from 1, the expected names from 0.
      EXPECT_EQ(t.Data.GetFieldDefinitionByPos(static_cast<int32_t>(i + 1))->FieldName, c.After[i]);
    }
    // The repair changes the definitions in memory and must leave them marked as changed.
    EXPECT_TRUE(t.Data.GetFieldsAreDirty());
    if (c.PassesAfterRepair) {
      EXPECT_NO_THROW(t.Data.CheckHeader());
    }
  }
}

// Damages field B in five ways and the next free record number in a sixth, then expects one line
// for each in a fixed order: length, default, decimals, offset, field number and at last the
// record pointer.
TEST_F(TableFileChecksTest, FieldLayoutAndCounters) {
  TTestTable t(Path(), "T");
  t.Create(IntegerFields({"A", "B"}), 1024, 512);
  // A reference into the table's own definitions: the edits below damage them directly, and after
  // the repair the same reference shows the mended values.
  TFieldDefinition& b = *t.Data.GetFieldDefinitionByPos(2);
  b.Offset = 40;
  b.FieldNum = 7;
  b.Decimals = 2;
  b.Length = 3;
  b.Default = "x";
  t.Data.SetNextFreeRecordNumber(5);
  EXPECT_EQ(RaisedCode([&] { t.Data.CheckHeader(); }), NORVIK_HEADERCORRUPT);
  bool verified, repaired;
  const auto [verify, repair] = VerifyThenRepair(t.Data, verified, repaired);
  EXPECT_EQ(verify, (TLog{"Invalid field length for field B in table header",
                          "Invalid default value for field B in table header",
                          "Invalid field decimals for field B in table header",
                          "Invalid field offset for field B in table header",
                          "Invalid field number for field B in table header",
                          "Invalid next free record pointer"}));
  // The repair finds the same six faults; only the line for the offset is compared in full.
  EXPECT_EQ(repair.size(), 6u);
  EXPECT_EQ(repair[3], "Invalid field offset for field B in table header, error fixed");
  // The values set above go back to what fits the field: offset 40 to 30, number 7 to its position
  // 2, decimals 2 and length 3 to 0, and the default "x" to none.
  EXPECT_EQ(b.Offset, 30);
  EXPECT_EQ(b.FieldNum, 2);
  EXPECT_EQ(b.Decimals, 0);
  EXPECT_EQ(b.Length, 0);
  EXPECT_TRUE(b.Default.empty());
  // No record was ever added, so the next free one is 1 again instead of 5.
  EXPECT_EQ(t.Data.GetNextFreeRecordNumber(), 1);
  EXPECT_NO_THROW(t.Data.CheckHeader());

  // A locale that cannot be served.
  t.Data.UpdateHeader(99999, 0, 0, 512, 1024, "", {}, false, 0);
  // This fault carries an error code of its own, not NORVIK_HEADERCORRUPT like the ones above.
  EXPECT_EQ(RaisedCode([&] { t.Data.CheckHeader(); }), NORVIK_CANNOTLOADLDDRV);
}

TEST_F(TableFileChecksTest, IndexKeyFields) {
  TIndexDefinition d;
  d.IndexName = "ByThree";
  // Three key fields are counted but only the first and third are set, so the list reads 3, 0, 4
  // with a hole in the middle.
  d.KeyFieldCount = 3;
  d.KeyFields[0] = 3;
  d.KeyFields[2] = 4;
  d.KeySize = 14;
  TTestTable t(Path(), "T");
  t.Create(IntegerFields({"A", "B", "C", "D"}), 1024, 512, "", {AutoPrimaryIndex(), d});
  EXPECT_EQ(RaisedCode([&] { t.Index.CheckHeader(); }), NORVIK_HEADERCORRUPT);
  bool verified, repaired;
  const auto [verify, repair] = VerifyThenRepair(t.Index, verified, repaired);
  EXPECT_FALSE(verified);
  EXPECT_FALSE(repaired);
  EXPECT_EQ(verify, TLog{"Invalid field number 0 in index ByThree"});
  // The repair logs a second line that the verify does not: taking out the hole leaves two key
  // fields, and the count of 3 is wrong only from then on.
  EXPECT_EQ(repair, (TLog{"Invalid field number 0 in index ByThree, error fixed and field "
                          "removed from index",
                          "Invalid key field count of 3 for index ByThree, error fixed"}));
  // Position 1, since the automatic primary index is at 0.
  const TIndexDefinition& fixed = t.Index.GetIndexDefinition(1);
  EXPECT_EQ(fixed.KeyFieldCount, 2);
  // The field after the hole moves up and the freed place is cleared: 3, 0, 4 becomes 3, 4, 0.
  EXPECT_EQ(fixed.KeyFields[0], 3);
  EXPECT_EQ(fixed.KeyFields[1], 4);
  EXPECT_EQ(fixed.KeyFields[2], 0);
  EXPECT_TRUE(t.Index.GetIndexesAreDirty());
  EXPECT_NO_THROW(t.Index.CheckHeader());
}

// An index whose key is too large cannot be mended, so the repair removes it. As it was the
// primary index, the automatic one takes its place, with a key size of 5 instead of 402.
TEST_F(TableFileChecksTest, OversizedKeyRemovesTheIndex) {
  TIndexDefinition primary;
  primary.KeyFieldCount = 1;
  primary.KeyFields[0] = 1;
  primary.KeySize = 402;
  primary.KeyUnique = true;
  TTestTable t(Path(), "T");
  t.Create({MakeField(1, "Text", TYPE_ZSTRING, 0, 400)}, 1024, 512, "", {primary});
  EXPECT_FALSE(t.Index.GetAutoPrimaryIndex());
  // A second fault: the new index file has no page 3 for the root to point to. The repair sets the
  // root page back to 0.
  t.Index.SetRootPageNumber(0, 3);
  EXPECT_EQ(RaisedCode([&] { t.Index.CheckHeader(); }), NORVIK_HEADERCORRUPT);
  bool verified, repaired;
  const auto [verify, repair] = VerifyThenRepair(t.Index, verified, repaired);
  EXPECT_EQ(verify,
            (TLog{"Invalid key size of 402 for index ", "Invalid root page pointer for index "}));
  EXPECT_EQ(repair, (TLog{"Invalid key size of 402 for index , error fixed and index removed",
                          "Invalid root page pointer for index , error fixed"}));
  EXPECT_TRUE(t.Index.GetAutoPrimaryIndex());
  EXPECT_EQ(t.Index.GetIndexDefinition(0).KeySize, 5);
  EXPECT_EQ(t.Index.GetRootPageNumber(0), 0);
  EXPECT_NO_THROW(t.Index.CheckHeader());
}

TEST_F(TableFileChecksTest, PageAndBlockNumbers) {
  TTestTable t(Path(), "T");
  t.Create({MakeField(1, "Memo", TYPE_BLOB, SUBTYPE_MEMO)}, 1024, 512);
  // Neither file holds a page or block yet, so 0 is accepted while 1 already lies past the end.
  for (const int32_t number : {0, 1, -1}) {
    EXPECT_EQ(t.Index.CheckPageNumber(number), number == 0) << number;
    EXPECT_EQ(t.Blob.CheckBlockNumber(number), number == 0) << number;
  }
  // Asks for pages 1 and 2, which makes them part of the file: 2 is then accepted, while 3 is
  // still past the end and negative numbers stay refused.
  for (int i = 0; i < 2; ++i) {
    TBuffer* page = nullptr;
    ASSERT_TRUE(t.Index.GetBuffer(nullptr, 0, i + 1, false, 0, page));
    t.Index.PutBuffer(page);
  }
  EXPECT_TRUE(t.Index.CheckPageNumber(2));
  EXPECT_FALSE(t.Index.CheckPageNumber(3));
  EXPECT_FALSE(t.Index.CheckPageNumber(-2));
}

TEST_F(TableFileChecksTest, Helpers) {
  // The blank between the letters stays; the tab goes because control characters count as blanks.
  EXPECT_EQ(TrimBlanks("  a b \t"), "a b");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(UpperName("Amount"), "AMOUNT");
}

}  // namespace
}  // namespace norvik

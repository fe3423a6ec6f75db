/*
 * Checks how indexes of a table are added, refused, deleted, rebuilt and measured through a
 * cursor. Most tests start from the same ten records, change the indexes, and then have
 * ExpectIndexesSound compare them with the number of records that should remain. Slot 0 holds the
 * primary index and GetIndexCount leaves it out, so the expected counts are those of the secondary
 * indexes. The table must exist before it is opened, and a cursor must be closed before its files
 * are removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/record_write_testutil.h"
#include "engine/storage/index_definition.h"

namespace norvik {
namespace {

using testing::RaisedCode;

class IndexManagement : public testing::TRecordWriteTest {
 protected:
  // Items with records whose counts repeat: n0..n9 with counts 0..4 twice.
  TDataCursor* Filled() {
    MakeItems();
    TDataCursor* cursor = OpenItems(true);
    // The remainder makes pairs: n0 and n5 both get count 0, n4 and n9 both get count 4. A unique
    // index over the count therefore meets five duplicates.
    for (int i = 0; i < 10; ++i) Insert(cursor, "n" + std::to_string(i), i % 5);
    return cursor;
  }
  // Sets only the first key field, so each definition made here describes a key of one field.
  static TIndexDefinition On(const std::string& name, uint16_t field, bool unique) {
    TIndexDefinition index;
    index.IndexName = name;
    index.KeyUnique = unique;
    index.KeyFields[0] = field;
    return index;
  }
};

TEST_F(IndexManagement, ASecondaryIndexIsBuiltOverTheRecords) {
  TDataCursor* cursor = Filled();
  TIndexDefinition byNumber = On("ByNumber", 3, false);
  cursor->AddSecondaryIndex(byNumber, false, false, false);
  // AddSecondaryIndex writes the computed size back into the caller's definition: 1 + 4 + 4 = 9.
  EXPECT_EQ(byNumber.KeySize, 9);  // has-value byte, 4 bytes, record ID
  // The table starts with two secondary indexes, and this one makes three.
  EXPECT_EQ(cursor->GetIndexCount(), 3);
  ExpectIndexesSound(cursor, 10);
  EXPECT_FALSE(std::filesystem::exists(FDirectory / "Items.ibk"));
  // Writes keep the new index too.
  Insert(cursor, "new", 9);
  ExpectIndexesSound(cursor, 11);
}

TEST_F(IndexManagement, DuplicatesOfANewUniqueIndexGoFromEveryIndex) {
  // Both passes use the same table name, so each must delete its table at the end for the next
  // Filled to start afresh.
  for (const bool primary : {false, true}) {
    SCOPED_TRACE(primary ? "primary" : "secondary");
    TDataCursor* cursor = Filled();
    std::vector<int> progress;
    cursor->SetProgressCallback(
        nullptr, [&](TClientObject*, uint16_t percent) { progress.push_back(percent); });
    TIndexDefinition byCount = On("UniqueCount", 2, true);
    if (primary) {
      // With true as the second argument the duplicates are dropped and the index is built; no
      // data-lost callback is set here to answer for them.
      cursor->AddPrimaryIndex(byCount, true, false, false);
    } else {
      cursor->AddSecondaryIndex(byCount, true, false, false);
    }
    // The first record of each count in physical order stays.
    ExpectIndexesSound(cursor, 5);
    std::vector<uint8_t> record;
    // n4 is the first record with count 4 and stays, while n5 repeats the count 0 of n0 and goes.
    EXPECT_TRUE(Seek(cursor, "n4", record));
    EXPECT_FALSE(Seek(cursor, "n5", record));
    EXPECT_EQ(progress.back(), 100);
    cursor->CloseCursor(false);
    delete cursor;
    TDataCursor remover(FDatabase);
    remover.SetTableName("Items");
    remover.DeleteTable();
  }
}

TEST_F(IndexManagement, AStopAnswerKeepsThePreviousIndexFile) {
  TDataCursor* cursor = Filled();
  // Taken before the attempt, so that the comparison at the end can show the file unchanged byte
  // for byte.
  const auto index = FileBytes("Items.idx");
  int asked = 0;
  cursor->SetDataLostCallback(nullptr,
                              [&](TClientObject*, TDataLossCause cause, const std::string& context,
                                  bool& continueOperation, bool&) {
                                ++asked;
                                EXPECT_EQ(cause, dlKeyViolation);
                                EXPECT_EQ(context, "UniqueCount");
                                // Refuses the loss. Five records repeat a count, yet the callback
                                // is asked once, because this answer ends the build.
                                continueOperation = false;
                              });
  TIndexDefinition byCount = On("UniqueCount", 2, true);
  cursor->AddSecondaryIndex(byCount, false, false, false);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cursor->GetIndexCount(), 2);
  ExpectIndexesSound(cursor, 10);
  EXPECT_EQ(FileBytes("Items.idx"), index);
}

TEST_F(IndexManagement, KeySizesAreChecked) {
  MakeItems(1024);
  TDataCursor* cursor = OpenItems(true);
  // A key whose first field number is 0 is refused, and the raised error carries the index name.
  TIndexDefinition none = On("None", 0, false);
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->AddSecondaryIndex(none, false, false, false); }, &names),
            NORVIK_INVALIDKEY);
  EXPECT_EQ(names.IndexName, "None");
  // Clearing the flag directly puts the cursor in the state of a shared open without reopening the
  // table.
  cursor->FExclusive = false;
  TIndexDefinition byName = On("ByName2", 1, false);
  EXPECT_EQ(RaisedCode([&] { cursor->AddSecondaryIndex(byName, false, false, false); }),
            NORVIK_NEEDEXCLACCESS);
}

TEST_F(IndexManagement, DeletingIndexesFreesTheirPagesAndKeepsAPrimaryIndex) {
  TDataCursor* cursor = Filled();
  TIndexDefinition primary = On("", 1, true);
  cursor->AddPrimaryIndex(primary, false, false, false);
  EXPECT_FALSE(cursor->GetAutoPrimaryIndex());
  ExpectIndexesSound(cursor, 10);
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteIndex("Nothing"); }), NORVIK_INVALIDINDEXNAME);
  // The blanks around the name do not prevent the match: the count falls from 2 to 1.
  cursor->DeleteIndex("  bycount ");
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  // The automatic index that takes its place reuses the freed pages.
  const int32_t pages = cursor->GetPhysicalPagesUsed();
  // Position 0 is the primary index. Deleting it leaves no gap, since an automatic one is built in
  // the same slot.
  cursor->DeleteIndexByPos(0, true, true);
  EXPECT_TRUE(cursor->GetAutoPrimaryIndex());
  EXPECT_EQ(cursor->GetPhysicalPagesUsed(), pages);
  ExpectIndexesSound(cursor, 10);
  cursor->DeleteAllIndexes();
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  ExpectIndexesSound(cursor, 10);
}

TEST_F(IndexManagement, AMissingIndexFileIsRebuiltAtOpen) {
  TDataCursor* cursor = Filled();
  cursor->CloseCursor(false);
  // The file goes while the cursor is closed, so the next open has to build it again.
  std::filesystem::remove(FDirectory / "Items.idx");
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->GetAutoPrimaryIndex());
  // The secondary indexes do not come back with the rebuilt file; only the automatic primary and
  // the text index do.
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  EXPECT_EQ(cursor->GetIndexDefinition(TEXT_INDEX_POS).IndexName, TEXT_INDEX_NAME);
  ExpectIndexesSound(cursor, 10);
}

TEST_F(IndexManagement, DumpsAndSpaceStatistics) {
  MakeItems();
  TDataCursor* cursor = OpenItems(true);
  EXPECT_EQ(cursor->DumpIndex(1), "");
  for (int i = 0; i < 3; ++i) Insert(cursor, "k" + std::to_string(i), i);
  const std::string dump = cursor->DumpIndex(1);
  // The 25 characters are the two line breaks (4) and the heading (21). Three keys fit on one
  // page, which is root and leaf at once.
  EXPECT_EQ(dump.substr(0, 25), "\r\n\r\nRoot/External Page # ");
  EXPECT_NE(dump.find("Key Count: 3\r\n"), std::string::npos);
  EXPECT_NE(dump.find("Row/Page Pointer: 3\r\n"), std::string::npos);
  const TDataCursor::TIndexSpaceStats used = cursor->GetIndexSpaceStats(1);
  EXPECT_EQ(used.ExternalCount, 1);
  EXPECT_EQ(used.KeyCount, 3);
  // Each entry takes 4 bytes besides its key, so a key size of 20 would give 3 * 24 = 72.
  EXPECT_EQ(used.ExternalSpace, 3 * (cursor->GetIndexDefinition(1).KeySize + 4));
  const TDataCursor::TIndexSpaceStats free = cursor->GetIndexFreeSpaceStats(1);
  EXPECT_EQ(free.ExternalSpace, cursor->GetIndexPageBufferSize() - used.ExternalSpace);
  EXPECT_EQ(free.InternalCount, 0);
}

}  // namespace
}  // namespace norvik

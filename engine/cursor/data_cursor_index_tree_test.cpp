/*
 * Checks a cursor's index calls on a small table with a unique index over one integer field. The
 * fixture opens the cursor and makes that index active, and keys are encoded from a scratch record
 * as the active index describes them. The test then provokes errors and looks at the names they
 * carry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::RaisedCode;
using testing::Structure;

// The cursor hands its index work to the B-tree of its active index; the tree's errors come
// back naming the cursor's table and index.
class CursorIndexTree : public testing::TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    TTableStructure structure = Structure({Field("I", TYPE_INT32)}, 1024);
    AddIndex(structure, "ByKey", {1}, true, icNone);
    Create("T", structure);
    FCursor.reset(NewCursor("T"));
    FCursor->OpenCursor();
    // Slot 1 is ByKey, and Key() needs it active, since the key's size and layout come from the
    // active slot.
    FCursor->InternalSetIndexPos(1);
  }
  void TearDown() override {
    FCursor.reset();
    TCursorTest::TearDown();
  }

  std::vector<uint8_t> Key(int32_t value) {
    uint8_t* record = FCursor->FScratchRecord->GetBuffer();
    // Clearing the record keeps bytes of an earlier key out of this one.
    std::memset(record, 0, FCursor->FRecordSize);
    uint8_t number[4];
    PutInt32(number, value);
    FCursor->PutField(1, record, number);
    std::vector<uint8_t> key(FCursor->FKeySize);
    FCursor->GetKeyValues(record, key.data());
    return key;
  }

  std::unique_ptr<TDataCursor> FCursor;
};

TEST_F(CursorIndexTree, KeyViolationsAndMissingKeysNameTheTableAndIndex) {
  FCursor->AddIndexKey(Key(5).data(), 1);
  EXPECT_TRUE(FCursor->CheckForKeyViolation(Key(5).data()));
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { FCursor->AddIndexKey(Key(5).data(), 2); }, &names), NORVIK_KEYVIOL);
  EXPECT_EQ(names.IndexName, "ByKey");
  EXPECT_EQ(names.TableName, "T");
  // Key 6 was never added, so the removal raises and key 7 is not inserted.
  EXPECT_EQ(RaisedCode([&] { FCursor->UpdateIndexKey(Key(6).data(), Key(7).data(), 1); }, &names),
            NORVIK_INDEXCORRUPT);
  EXPECT_EQ(names.TableName, "T");
  FCursor->InternalSetIndexPos(0);
  EXPECT_EQ(RaisedCode([&] { FCursor->RaiseKeyViolationError(); }, &names), NORVIK_KEYVIOL);
  EXPECT_EQ(names.IndexName, "Primary");
  FCursor->InternalSetIndexPos(1);
  // Key 5 still points to record 1: neither the refused insert for record 2 nor the failed update
  // changed it.
  EXPECT_TRUE(FCursor->VerifyIndexKey(Key(5).data(), 1));
}

}  // namespace
}  // namespace norvik

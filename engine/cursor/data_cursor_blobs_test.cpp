/*
 * Exercises the BLOB fields of records through cursors on real table files, from opening a value
 * to its posted chain of blocks. The fixture makes a table of a name, a plain BLOB and a
 * compressed one, and its helpers edit raw record buffers. A field in such a buffer holds either a
 * block number or, while its value is open, a handle, so a value is opened, written, posted with
 * its record and only then freed. The tests compare values, block counts, signatures and file
 * bytes after updates, deletes, rollbacks, failed writes, changes by other cursors and damage to
 * the files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/expr/exp_token.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_format.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_hooks.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

using testing::GetText;
using testing::PutText;
using testing::RaisedCode;

// Field numbers count from 1 in the order of the structure built in SetUp, where Name is 1.
constexpr uint16_t NOTES = 2;   // a plain memo
constexpr uint16_t PACKED = 3;  // stored compressed
// The bytes of a value that fit in one block. Lengths are given as multiples of it to land just on
// or just past a block boundary: BLOCK_BUFFER bytes take one block, BLOCK_BUFFER + 1 take two.
constexpr int32_t BLOCK_BUFFER = DEFAULT_BLOCK_SIZE - BLOCK_HEADER_SIZE;

// A table Docs of a name and two BLOBs, the second compressed.
class Blobs : public testing::TCursorTest {
 protected:
  // The order of the fields here must agree with NOTES and PACKED, since the helpers reach the
  // fields by number only.
  void SetUp() override {
    TCursorTest::SetUp();
    TFieldDefinition packed = testing::Field("Packed", TYPE_BLOB, 0, SUBTYPE_BINARY);
    packed.Compression = 6;
    Create("Docs",
           testing::Structure({testing::Field("Name", TYPE_ZSTRING, 20),
                               testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO), packed}));
  }
  // One test installs a callback that refers to a counter on its own stack. It is dropped here so
  // that it can't be called after that test has ended, even when an assertion left the test early.
  void TearDown() override {
    DataEngine().SetErrorCallback({});
    TCursorTest::TearDown();
  }

  // Exclusive unless told otherwise. A test that has a second cursor on the table at the same time
  // passes false.
  TDataCursor* Open(bool exclusive = true) {
    TDataCursor* cursor = NewCursor("Docs", exclusive);
    cursor->OpenCursor();
    return cursor;
  }
  // The cursor is deleted too, so the caller's pointer must be set again or left alone afterwards.
  static void Close(TDataCursor* cursor) {
    cursor->CloseCursor(false);
    delete cursor;
  }
  // The BLOB fields of a record made this way are null with block 0, so opening one gives an empty
  // value without a chain.
  static std::vector<uint8_t> Row(TDataCursor* cursor, const std::string& name) {
    std::vector<uint8_t> record(cursor->FRecordSize);
    cursor->InitRecord(record.data());
    PutText(*cursor, record, 1, name);
    return record;
  }
  // Opens the field for writing and gives it the value; the BLOB stays open.
  static void Write(TDataCursor* cursor, std::vector<uint8_t>& record, uint16_t field,
                    const std::string& value) {
    int32_t size = 0;
    cursor->OpenBlob(field, record.data(), BLOB_OPENREADWRITE, false, false, size);
    // PutBlob only overwrites from offset 0, so without the truncation the tail of a longer old
    // value would stay: "short" put over two full blocks would still be two blocks long. It is
    // also what empties the field when the new value is "".
    cursor->TruncateBlob(field, record.data(), 0, false);
    cursor->PutBlob(field, record.data(), 0, value.data(), static_cast<int32_t>(value.size()),
                    false);
  }
  // Edits the current record (read into Record): Field gets Value, is posted and let go of.
  static void Update(TDataCursor* cursor, std::vector<uint8_t>& record, uint16_t field,
                     const std::string& value) {
    // A failed ASSERT returns from this helper alone, not from the test, which is why callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    Write(cursor, record, field, value);
    // The post finds the changed buffer through the handle in the record, so the value may be
    // freed only after it. Freed first, the field would name no buffer and the new value would not
    // be written.
    cursor->ModifyRecord(record.data(), true, true);
    cursor->FreeBlob(field, record.data(), false, false);
  }
  // Opens, reads and frees in one go. The free puts the block number back in place of the handle,
  // so the same record buffer can be read again.
  static std::string Read(TDataCursor* cursor, std::vector<uint8_t>& record, uint16_t field) {
    int32_t size = 0;
    cursor->OpenBlob(field, record.data(), BLOB_OPENREADONLY, false, false, size);
    std::string value(size, '\0');
    int32_t actual = 0;
    cursor->GetBlob(field, record.data(), 0, value.data(), size, actual, false);
    cursor->FreeBlob(field, record.data(), false, false);
    // Cuts the string to what was really read, so a read that returns less than the announced size
    // shows up as a different value.
    value.resize(actual);
    return value;
  }
  static void Insert(TDataCursor* cursor, const std::string& name, const std::string& notes,
                     const std::string& packed = "") {
    // Both BLOBs are opened and written even when the value is empty, so each needs its own free
    // after the append. The last expectation catches a buffer that a free or the append left
    // behind.
    std::vector<uint8_t> record = Row(cursor, name);
    Write(cursor, record, NOTES, notes);
    Write(cursor, record, PACKED, packed);
    cursor->AppendRecord(record.data(), true);
    cursor->FreeBlob(NOTES, record.data(), false, false);
    cursor->FreeBlob(PACKED, record.data(), false, false);
    EXPECT_TRUE(cursor->FBlobBuffers.empty());
  }
  // Puts the cursor on the record of that name and copies it.
  static bool Find(TDataCursor* cursor, const std::string& name, std::vector<uint8_t>& record) {
    // A linear walk from the first record. Callers also use it to read a record again after a
    // post, since the old copy holds the earlier signature. When no name matches, the buffer is
    // left with whatever the walk put there last.
    record.assign(cursor->FRecordSize, 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      if (GetText(*cursor, record.data(), 1) == name) return true;
    }
    return false;
  }
  static int32_t FirstBlock(TDataCursor* cursor, const std::vector<uint8_t>& record,
                            uint16_t field) {
    // A BLOB field in a record is a flag byte, the first block at +1 and the signature at +5.
    // While the value is open the place of the block number holds the handle, which is negative,
    // so this gives a block only for a closed field.
    return GetInt32(record.data() + cursor->GetFieldDefinitionByPos(field).Offset + 1);
  }
  // The error code of opening the record's Notes for reading (0 when it opens).
  static int OpenCode(TDataCursor* cursor, std::vector<uint8_t>& record) {
    // Nothing is freed here: a value that does open stays open with its handle in the record. The
    // callers expect an error, and check that it left no buffer.
    int32_t size = 0;
    return RaisedCode(
        [&] { cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, false, size); });
  }
  // The field's value as an expression over the record buffer reads it, inside a cursor
  // operation (which lets go of any read lock the reads took).
  static std::string ExpressionValue(TDataCursor* cursor, const std::vector<uint8_t>& record,
                                     uint16_t field) {
    // The token is filled in by hand as a parsed field reference would be. Its value is taken as a
    // zero-terminated string, so this suits text without zero bytes.
    TCursorReadScope operation(*cursor, false);
    TExpToken token;
    token.FTokenType = etFIELD;
    token.FFieldNumber = field;
    token.FDataType = TYPE_BLOB;
    token.FSubType = SUBTYPE_MEMO;
    EXPECT_TRUE(cursor->EvaluateCalculatedFieldData(record.data(), token));
    if (token.FIsNull) return "";
    return std::string(reinterpret_cast<const char*>(token.GetValue()));
  }
  static bool HasValue(TDataCursor* cursor, const std::vector<uint8_t>& record, uint16_t field) {
    // Looks at the flag byte alone. The block number says nothing about a value: an emptied field
    // keeps its chain, so it can have a block above 0 and still be null.
    return record[cursor->GetFieldDefinitionByPos(field).Offset] == 1;
  }
  // The header is returned by value because the hold on the block ends with this function.
  static TBlockHeader BlockHeader(TDataCursor* cursor, int32_t block) {
    THeldBlock held;
    EXPECT_TRUE(cursor->GetBlock(block, false, held, 1));
    return held->GetBlockHeader();
  }
  void WriteFile(const std::string& extension, const std::vector<uint8_t>& bytes) const {
    // Replaces the whole file. The tests close their cursors first and open a new one afterwards,
    // so that the altered bytes are what gets read.
    std::ofstream(FDirectory / ("Docs" + extension), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
};

// Byte i is the seed plus i * 7 % 26, so seed 'a' gives "ahovc" and so on, repeating after 26
// bytes. Texts of different seeds differ at every position, which makes a block of the wrong value
// visible. High seeds run past 'z', so the bytes aren't always letters.
std::string Text(size_t length, char seed = 'a') {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(seed + i * 7 % 26);
  return text;
}

TEST_F(Blobs, OpenReadWriteAndFreeAnOpenValue) {
  TDataCursor* cursor = Open();
  std::vector<uint8_t> record = Row(cursor, "a");
  // Block 0: an empty value, and a field that stays null.
  int32_t size = -1;
  // The size starts at -1 so that the 0 expected next must come from the call. Opening alone
  // doesn't give the field a value; the flag is set by the first PutBlob, without waiting for a
  // post.
  cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADWRITE, false, false, size);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(HasValue(cursor, record, NOTES));
  // A second open of the same field shares the buffer; the first free keeps it open.
  cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADWRITE, false, false, size);
  ASSERT_EQ(cursor->FBlobBuffers.size(), 1u);
  EXPECT_EQ(cursor->FBlobBuffers[0]->FUseCount, 2);
  cursor->PutBlob(NOTES, record.data(), 0, "hello", 5, false);
  EXPECT_TRUE(HasValue(cursor, record, NOTES));
  // The value is 5 bytes long and the write starts at 7, so bytes 5 and 6 become zero and the size
  // is 7 + 1 = 8.
  cursor->PutBlob(NOTES, record.data(), 7, "!", 1, false);  // grows zero-filled
  cursor->GetBlobSize(NOTES, record.data(), size, false);
  EXPECT_EQ(size, 8);

  struct TCase {
    int32_t Offset, Asked, Expected;
  };
  // Of the 8 bytes, 10 asked from offset 6 give the last 2. An offset at the end or beyond it
  // gives 0 bytes and raises nothing; only a negative offset is an error.
  for (const TCase& c : {TCase{0, 5, 5}, TCase{6, 10, 2}, TCase{8, 4, 0}, TCase{20, 4, 0}}) {
    char bytes[16] = {};
    int32_t actual = -1;
    cursor->GetBlob(NOTES, record.data(), c.Offset, bytes, c.Asked, actual, false);
    EXPECT_EQ(actual, c.Expected) << c.Offset;
  }
  // Two opens need two frees. The first brings the use count from 2 to 1 and the handle stays
  // valid; the second drops the buffer and puts block 0 back, since nothing was posted and the
  // value never got a chain.
  cursor->FreeBlob(NOTES, record.data(), false, false);
  EXPECT_TRUE(cursor->ValidBlobHandle(NOTES, record.data(), false));
  cursor->FreeBlob(NOTES, record.data(), false, false);
  EXPECT_FALSE(cursor->ValidBlobHandle(NOTES, record.data(), false));
  EXPECT_EQ(FirstBlock(cursor, record, NOTES), 0);
  EXPECT_TRUE(cursor->FBlobBuffers.empty());

  // Read-only values ignore writes; truncating to 0 makes the field null.
  cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, false, size);
  // The write and the truncation to 4 bytes are both passed over without an error, so the size
  // stays 0 and the buffer isn't marked as changed.
  cursor->PutBlob(NOTES, record.data(), 0, "x", 1, false);
  cursor->TruncateBlob(NOTES, record.data(), 4, false);
  cursor->GetBlobSize(NOTES, record.data(), size, false);
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(cursor->FBlobBuffers[0]->FIsDirty);
  cursor->FreeBlob(NOTES, record.data(), false, false);
  Write(cursor, record, NOTES, "abc");
  cursor->TruncateBlob(NOTES, record.data(), 0, false);
  EXPECT_FALSE(HasValue(cursor, record, NOTES));
  // The value opened by Write has not been freed and is still changed; this drops it all the same,
  // unposted.
  cursor->FreeAllBlobs(true);
  EXPECT_TRUE(cursor->FBlobBuffers.empty());
  Close(cursor);
}

TEST_F(Blobs, UpdatingBlobBlocksGivesAReadRowItsChainsBack) {
  TDataCursor* cursor = Open();
  Insert(cursor, "a", "some notes");
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(cursor, "a", record));
  const int32_t block = FirstBlock(cursor, record, NOTES);
  ASSERT_GT(block, 0);
  // Both BLOBs opened by the engine from the row leave their handles in it; the empty one has
  // no chain.
  int32_t size = 0;
  // Opened as the engine's own, the value leaves its handle in the row, where a reader of the row
  // would otherwise expect a block number.
  cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, true, size);
  cursor->OpenBlob(PACKED, record.data(), BLOB_OPENREADONLY, false, true, size);
  EXPECT_LT(FirstBlock(cursor, record, NOTES), 0);
  // Must come before the buffers are freed, as it looks them up by the handles in the row. Notes
  // gets its block number back and its flag set to 1. Packed has block 0, so it gets 0 and its
  // flag is left as it was, which keeps it null.
  cursor->UpdateBlobBlocks(record.data(), false, false);
  cursor->FreeAllBlobs(false);
  EXPECT_TRUE(cursor->FBlobBuffers.empty());
  EXPECT_EQ(FirstBlock(cursor, record, NOTES), block);
  EXPECT_TRUE(HasValue(cursor, record, NOTES));
  EXPECT_EQ(FirstBlock(cursor, record, PACKED), 0);
  EXPECT_FALSE(HasValue(cursor, record, PACKED));
  // The row reads as before, again and again.
  EXPECT_EQ(Read(cursor, record, NOTES), "some notes");
  EXPECT_EQ(Read(cursor, record, NOTES), "some notes");
  Close(cursor);
}

TEST_F(Blobs, HandlesOffsetsAndTheOpenLimitAreChecked) {
  TDataCursor* cursor = Open();
  std::vector<uint8_t> record = Row(cursor, "a");
  char byte = 0;
  int32_t actual = 0;
  int32_t size = 0;
  // A closed field, a negative value that is no handle, a field that is no BLOB.
  EXPECT_EQ(RaisedCode([&] { cursor->GetBlob(NOTES, record.data(), 0, &byte, 1, actual, false); }),
            NORVIK_INVALIDBLOBHANDLE);
  EXPECT_EQ(RaisedCode([&] { cursor->FreeBlob(NOTES, record.data(), false, false); }),
            NORVIK_INVALIDBLOBHANDLE);
  // Any negative number in the block's place reads as a handle, and this one belongs to no open
  // buffer. Opening the field reports a bad offset, while calls that need an open value report a
  // bad handle.
  PutInt32(record.data() + cursor->GetFieldDefinitionByPos(NOTES).Offset + 1, -123456789);
  EXPECT_EQ(RaisedCode([&] {
              cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, false, size);
            }),
            NORVIK_INVALIDBLOBOFFSET);
  EXPECT_EQ(RaisedCode([&] { cursor->GetBlobSize(NOTES, record.data(), size, false); }),
            NORVIK_INVALIDBLOBHANDLE);
  EXPECT_EQ(RaisedCode(
                [&] { cursor->OpenBlob(1, record.data(), BLOB_OPENREADONLY, false, false, size); }),
            NORVIK_NOTABLOB);

  record = Row(cursor, "a");
  Write(cursor, record, NOTES, "abc");
  EXPECT_EQ(RaisedCode([&] { cursor->PutBlob(NOTES, record.data(), -1, "x", 1, false); }),
            NORVIK_INVALIDBLOBOFFSET);
  // The end of this write would be INT32_MAX + 1, which doesn't fit in 32 bits. It is reported as
  // a bad length, unlike the negative offset before it.
  EXPECT_EQ(RaisedCode([&] { cursor->PutBlob(NOTES, record.data(), INT32_MAX, "x", 1, false); }),
            NORVIK_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { cursor->TruncateBlob(NOTES, record.data(), -1, false); }),
            NORVIK_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { cursor->GetBlob(NOTES, record.data(), -1, &byte, 1, actual, false); }),
            NORVIK_INVALIDBLOBOFFSET);
  // A handle put into another field is no handle of that field.
  const uint8_t* notes = record.data() + cursor->GetFieldDefinitionByPos(NOTES).Offset + 1;
  // The number now names an open buffer, but one opened for Notes. A handle therefore counts only
  // together with its field; otherwise a write to Packed would land in the value of Notes.
  PutInt32(record.data() + cursor->GetFieldDefinitionByPos(PACKED).Offset + 1, GetInt32(notes));
  EXPECT_EQ(RaisedCode([&] { cursor->GetBlob(PACKED, record.data(), 0, &byte, 1, actual, false); }),
            NORVIK_INVALIDBLOBHANDLE);
  EXPECT_EQ(RaisedCode([&] {
              cursor->OpenBlob(PACKED, record.data(), BLOB_OPENREADWRITE, false, false, size);
            }),
            NORVIK_INVALIDBLOBOFFSET);
  cursor->FreeAllBlobs(true);

  // 128 open values at most.
  std::vector<std::vector<uint8_t>> records(MAX_OPEN_BLOBS + 1, Row(cursor, "b"));
  // Each open has a record buffer of its own. Opening the same field of one buffer again would
  // only raise its use count and never reach the limit.
  for (int i = 0; i < MAX_OPEN_BLOBS; ++i) {
    cursor->OpenBlob(NOTES, records[i].data(), BLOB_OPENREADONLY, false, false, size);
  }
  EXPECT_EQ(RaisedCode([&] {
              cursor->OpenBlob(NOTES, records.back().data(), BLOB_OPENREADONLY, false, false, size);
            }),
            NORVIK_OPENBLOBLIMIT);
  // The refused open left nothing behind: the count is still the limit, not one more.
  EXPECT_EQ(cursor->FBlobBuffers.size(), static_cast<size_t>(MAX_OPEN_BLOBS));
  Close(cursor);
}

TEST_F(Blobs, ValuesSurviveTheCloseAndTakeWholeBlocks) {
  struct TCase {
    std::string Name;
    size_t Length;
    int32_t Blocks;
  };
  // The blocks are the length divided by BLOCK_BUFFER, rounded up, and an empty value takes none
  // at all. Nothing is deleted from this table, so no record finds an old chain to reuse and the
  // growth of the file is exactly the size of the new chain.
  const std::vector<TCase> cases = {{"empty", 0, 0},
                                    {"one", 1, 1},
                                    {"full", BLOCK_BUFFER, 1},
                                    {"full+1", BLOCK_BUFFER + 1, 2},
                                    {"three", 3 * BLOCK_BUFFER, 3},
                                    {"three+1", 3 * BLOCK_BUFFER + 1, 4}};
  TDataCursor* cursor = Open();
  for (const TCase& c : cases) {
    const int32_t before = cursor->GetPhysicalBlocksUsed();
    Insert(cursor, c.Name, Text(c.Length));
    EXPECT_EQ(cursor->GetPhysicalBlocksUsed() - before, c.Blocks) << c.Name;
  }
  Close(cursor);

  // Opened anew, so that the values come from the files and not from the buffers of the cursor
  // that wrote them.
  cursor = Open();
  std::vector<uint8_t> record;
  for (const TCase& c : cases) {
    ASSERT_TRUE(Find(cursor, c.Name, record));
    EXPECT_EQ(Read(cursor, record, NOTES), Text(c.Length)) << c.Name;
    EXPECT_EQ(HasValue(cursor, record, NOTES), c.Length > 0) << c.Name;
    EXPECT_EQ(Read(cursor, record, PACKED), "") << c.Name;
    if (c.Blocks > 0) {
      const TBlockHeader first = BlockHeader(cursor, FirstBlock(cursor, record, NOTES));
      // The first block holds the length of the whole value, not of its own part: "three+1" has 3
      // * BLOCK_BUFFER + 1 there, spread over 4 blocks.
      EXPECT_EQ(first.TotalLength, static_cast<int32_t>(c.Length));
      // The post gives a changed value one signature, stored both in the record and in its chain.
      // DeleteAllBlobs relies on the two being equal to tell that a chain belongs to the record.
      EXPECT_EQ(first.Signature,
                GetInt32(record.data() + cursor->GetFieldDefinitionByPos(NOTES).Offset + 5));
    }
  }
  Close(cursor);
}

TEST_F(Blobs, CompressionIsPerField) {
  TDataCursor* cursor = Open();
  // Exactly 20 full blocks when stored plainly. The same value of one repeated letter compresses
  // into a single block, so the file goes from 20 blocks to 21.
  const std::string value(20 * BLOCK_BUFFER, 'z');
  Insert(cursor, "plain", value, "");
  const int32_t plainBlocks = cursor->GetPhysicalBlocksUsed();
  Insert(cursor, "packed", "", value);
  EXPECT_EQ(plainBlocks, 20);
  EXPECT_EQ(cursor->GetPhysicalBlocksUsed(), plainBlocks + 1);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(cursor, "packed", record));
  const TBlockHeader first = BlockHeader(cursor, FirstBlock(cursor, record, PACKED));
  EXPECT_GT(first.TotalLength, 0);
  // For a compressed field the header holds the stored length, here less than one block, while the
  // read still returns all 20 blocks' worth.
  EXPECT_LT(first.TotalLength, BLOCK_BUFFER);
  EXPECT_EQ(Read(cursor, record, PACKED), value);
  ASSERT_TRUE(Find(cursor, "plain", record));
  EXPECT_EQ(Read(cursor, record, NOTES), value);
  Close(cursor);
}

TEST_F(Blobs, UpdatesRewriteTheChainAndDeletesLeaveItEmptyForTheNextRecord) {
  TDataCursor* cursor = Open();
  Insert(cursor, "a", Text(3 * BLOCK_BUFFER));
  Insert(cursor, "b", "bee");
  // Three blocks for "a" and one for "b", so 4. The counts in the cases are relative to this and
  // not to the previous case.
  const int32_t used = cursor->GetPhysicalBlocksUsed();
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(cursor, "a", record));
  const int32_t first = FirstBlock(cursor, record, NOTES);

  struct TCase {
    size_t Length;
    int32_t BlocksAdded;
  };
  // Shorter values keep the chain (its tail stays linked); a longer one grows it at the end.
  for (const TCase& c : {TCase{10, 0}, TCase{3 * BLOCK_BUFFER, 0}, TCase{4 * BLOCK_BUFFER, 1}}) {
    ASSERT_TRUE(Find(cursor, "a", record));
    // With 10 bytes the chain still has 3 blocks, so going back to 3 full blocks takes no new one.
    // Only the fourth block of the last case is added, which leaves the file with 5.
    ASSERT_NO_FATAL_FAILURE(Update(cursor, record, NOTES, Text(c.Length, 'k')));
    ASSERT_TRUE(Find(cursor, "a", record));
    EXPECT_EQ(FirstBlock(cursor, record, NOTES), first);
    EXPECT_EQ(Read(cursor, record, NOTES), Text(c.Length, 'k'));
    EXPECT_EQ(cursor->GetPhysicalBlocksUsed(), used + c.BlocksAdded);
  }
  // An update that leaves the BLOB alone does not touch it.
  ASSERT_TRUE(Find(cursor, "b", record));
  const int32_t signature =
      GetInt32(record.data() + cursor->GetFieldDefinitionByPos(NOTES).Offset + 5);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  PutText(*cursor, record, 1, "b2");
  // No buffer is open for Notes, so there is nothing to post for it. Only a changed buffer gets a
  // new signature, and the unchanged one shows that the chain was not rewritten.
  cursor->ModifyRecord(record.data(), true, true);
  ASSERT_TRUE(Find(cursor, "b2", record));
  EXPECT_EQ(GetInt32(record.data() + cursor->GetFieldDefinitionByPos(NOTES).Offset + 5), signature);
  EXPECT_EQ(Read(cursor, record, NOTES), "bee");

  // Truncated to 0 and posted: the first block says 0 bytes, the field keeps its block.
  ASSERT_TRUE(Find(cursor, "b2", record));
  const int32_t bBlock = FirstBlock(cursor, record, NOTES);
  // An empty value goes through RemoveBlob instead of WriteBlob. The post then stores the block
  // number with the flag 0, so the chain isn't lost to the record.
  ASSERT_NO_FATAL_FAILURE(Update(cursor, record, NOTES, ""));
  ASSERT_TRUE(Find(cursor, "b2", record));
  EXPECT_EQ(FirstBlock(cursor, record, NOTES), bBlock);
  EXPECT_FALSE(HasValue(cursor, record, NOTES));
  EXPECT_EQ(BlockHeader(cursor, bBlock).TotalLength, 0);
  EXPECT_EQ(Read(cursor, record, NOTES), "");

  // Made null without being opened: the value is gone for every reader, the chain stays the
  // field's and the next value is written into it.
  ASSERT_TRUE(Find(cursor, "b2", record));
  ASSERT_NO_FATAL_FAILURE(Update(cursor, record, NOTES, "bee again"));
  ASSERT_TRUE(Find(cursor, "b2", record));
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  // Sets the field to null in the record only; no buffer exists that could empty the chain. Both
  // ways of reading, through a cursor and through an expression, must still give an empty value.
  cursor->PutField(NOTES, record.data(), nullptr);
  cursor->ModifyRecord(record.data(), true, true);
  ASSERT_TRUE(Find(cursor, "b2", record));
  EXPECT_FALSE(HasValue(cursor, record, NOTES));
  EXPECT_EQ(Read(cursor, record, NOTES), "");
  EXPECT_EQ(ExpressionValue(cursor, record, NOTES), "");
  ASSERT_NO_FATAL_FAILURE(Update(cursor, record, NOTES, "bee"));
  ASSERT_TRUE(Find(cursor, "b2", record));
  EXPECT_EQ(FirstBlock(cursor, record, NOTES), bBlock);
  EXPECT_EQ(Read(cursor, record, NOTES), "bee");

  // A delete empties the chain; the next record in the freed slot writes into it.
  const int32_t usedNow = cursor->GetPhysicalBlocksUsed();
  ASSERT_TRUE(Find(cursor, "a", record));
  cursor->DeleteRecord(record.data(), true);
  // DeleteAllBlobs opens a buffer for each chain to empty it, and those are the engine's to free.
  // The caller has no handle for them.
  EXPECT_TRUE(cursor->FBlobBuffers.empty());
  EXPECT_EQ(BlockHeader(cursor, first).TotalLength, 0);
  // The chain left by "a" has 4 blocks by now and the new value needs 2, so the file doesn't grow
  // and the new record starts at the same first block.
  Insert(cursor, "c", Text(2 * BLOCK_BUFFER, 'q'));
  EXPECT_EQ(cursor->GetPhysicalBlocksUsed(), usedNow);
  ASSERT_TRUE(Find(cursor, "c", record));
  EXPECT_EQ(FirstBlock(cursor, record, NOTES), first);
  EXPECT_EQ(Read(cursor, record, NOTES), Text(2 * BLOCK_BUFFER, 'q'));
  // A record put into a freed slot without a BLOB value has none.
  ASSERT_TRUE(Find(cursor, "c", record));
  cursor->DeleteRecord(record.data(), true);
  std::vector<uint8_t> bare = Row(cursor, "d");
  // The record has no open BLOB, yet its slot brings a chain along. CarryBlobBlocks clears the
  // flag for a new record, so the inherited block number doesn't make it look as if it had a
  // value.
  cursor->AppendRecord(bare.data(), true);
  ASSERT_TRUE(Find(cursor, "d", record));
  EXPECT_FALSE(HasValue(cursor, record, NOTES));
  EXPECT_EQ(Read(cursor, record, NOTES), "");
  Close(cursor);
}

// A long walk forward reads the values of the records that follow out of the BLOB file's read
// window, a read for many values instead of one each; a value that another process rewrites
// ahead of the walk is read as written, not from the window read before. A walk backward reads
// no window (the values that it reads next lie behind the one it reads).
TEST_F(Blobs, AForwardWalkReadsTheValuesThatFollowFromTheReadWindow) {
  constexpr int32_t RECORDS = 120;
  // Every record has another length and the seeds change from one to the next, so a value taken
  // from a neighbour in the window would not compare equal.
  const auto notes = [](int32_t n) { return Text(BLOCK_BUFFER + 100 + n, 'a' + n % 20); };
  TDataCursor* walker = Open(false);
  for (int32_t n = 0; n < RECORDS; ++n) Insert(walker, std::to_string(n), notes(n));
  TBlobFile& file = walker->FDataTable->GetBlobFile();
  bool rewritten = false;
  const auto walk = [&](bool forward, const std::function<void(int32_t)>& before) {
    // Without emptying the buffers the values would come from memory and the count of reads would
    // say nothing about the window. The count is taken only after this, so that the flush isn't
    // part of it.
    walker->FDataTable->FlushBuffers();
    walker->FDataTable->FreeBuffers(false, false, false);
    const int32_t reads = file.GetReads();
    std::vector<uint8_t> record(walker->FRecordSize);
    forward ? walker->SetToBegin() : walker->SetToEnd();
    for (int32_t i = 0; i < RECORDS; ++i) {
      const int32_t n = forward ? i : RECORDS - 1 - i;
      // Called before the cursor moves to record n, so a change made here for n = 58 lies two
      // records ahead of the walk.
      before(n);
      EXPECT_EQ(
          forward ? walker->GetNextRecord(record.data()) : walker->GetPriorRecord(record.data()),
          NORVIK_NONE);
      EXPECT_EQ(GetText(*walker, record.data(), 1), std::to_string(n));
      EXPECT_EQ(Read(walker, record, NOTES), rewritten && n == 60 ? "rewritten" : notes(n)) << n;
    }
    return file.GetReads() - reads;
  };
  // Two blocks a value: without the window, two reads each (as in the walk's first steps).
  EXPECT_LE(walk(true, [](int32_t) {}), RECORDS / 2);
  // Backward, 120 values of two blocks cost at least 240 reads, against at most 60 for the same
  // values forward.
  EXPECT_GE(walk(false, [](int32_t) {}), 2 * RECORDS);

  TDataCursor* other = NewForeignCursor("Docs");
  other->OpenCursor();
  EXPECT_LE(walk(true,
                 [&](int32_t n) {
                   // By now the walk is long enough to be reading from the window, and record 60
                   // is close enough to lie in it already. The limit on reads is the same as for
                   // the undisturbed walk, so one foreign change must not make the walk give up
                   // the window.
                   if (n != 58) return;
                   std::vector<uint8_t> record;
                   ASSERT_TRUE(Find(other, "60", record));
                   ASSERT_NO_FATAL_FAILURE(Update(other, record, NOTES, "rewritten"));
                   rewritten = true;
                 }),
            RECORDS / 2);
  Close(other);
  Close(walker);
}

// Encrypted, the blocks of a long forward walk's read windows are decrypted ahead on other
// threads: every value reads as written, a value rewritten ahead of the walk by another cursor
// reads as rewritten, and the walk begun again reads them all again.
TEST_F(Blobs, AnEncryptedForwardWalkReadsEveryValueAsWritten) {
  // Has the same fields in the same order as Docs, so the helpers and the field numbers work on it
  // unchanged.
  TFieldDefinition packed = testing::Field("Packed", TYPE_BLOB, 0, SUBTYPE_BINARY);
  packed.Compression = 6;
  TTableStructure structure =
      testing::Structure({testing::Field("Name", TYPE_ZSTRING, 20),
                          testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO), packed});
  structure.NewEncrypted = true;
  structure.NewPassword = "secret";
  Create("Secret", structure);
  constexpr int32_t RECORDS = 600;
  constexpr int32_t REWRITTEN = 450;
  // Lengths run from 20 bytes to a little over 3 blocks, so chains of one to four blocks are mixed
  // and the values don't line up with the windows. Every seventh record, from 0 on, ends in the
  // word that the filter looks for later.
  const auto notes = [](int32_t n) {
    // Letters 7 apart: "needle" is only where it is put.
    return Text(static_cast<size_t>(20 + n * 397 % (3 * BLOCK_BUFFER)),
                static_cast<char>('a' + n % 26)) +
           (n % 7 == 0 ? "needle" : "");
  };
  TDataCursor* walker = NewCursor("Secret", false);
  walker->OpenCursor();
  for (int32_t n = 0; n < RECORDS; ++n) Insert(walker, std::to_string(n), notes(n));
  TDataCursor* editor = NewCursor("Secret", false);
  editor->OpenCursor();
  TBlobFile& file = walker->FDataTable->GetBlobFile();
  bool rewritten = false;
  // The first round reads the values as written. In the second, record 450 is rewritten while the
  // walk is at 200, and the third reads everything again with that change in place from the start.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    walker->FDataTable->FlushBuffers();
    // Drops what the earlier round or the inserts left in memory, so that this round has to go to
    // the file and can gain window hits.
    walker->FDataTable->FreeBuffers(false, false, false);
    const int64_t hits = file.GetWindowHits();
    std::vector<uint8_t> record(walker->FRecordSize);
    walker->SetToBegin();
    for (int32_t n = 0; n < RECORDS; ++n) {
      if (round == 1 && n == 200) {
        std::vector<uint8_t> other;
        ASSERT_TRUE(Find(editor, std::to_string(REWRITTEN), other));
        ASSERT_NO_FATAL_FAILURE(Update(editor, other, NOTES, "rewritten"));
        rewritten = true;
      }
      ASSERT_EQ(walker->GetNextRecord(record.data()), NORVIK_NONE);
      ASSERT_EQ(GetText(*walker, record.data(), 1), std::to_string(n));
      ASSERT_EQ(Read(walker, record, NOTES), rewritten && n == REWRITTEN ? "rewritten" : notes(n))
          << n;
    }
    EXPECT_GT(file.GetWindowHits(), hits);
  }

  // A filter over the values tests each record of its set in a record walk, which reads the
  // values that follow out of the window too: far fewer reads than values.
  walker->FDataTable->FlushBuffers();
  walker->FDataTable->FreeBuffers(false, false, false);
  const int32_t reads = file.GetReads();
  // The reads are counted from before the filter is added, so those made while it tests its
  // records are part of the limit below.
  TFilter* filter =
      walker->AddFilter(nullptr, "Notes LIKE '%needle%'", nullptr, nullptr, {.FreeTokens = true});
  walker->ActivateFilter(filter);
  std::vector<std::string> found;
  std::vector<uint8_t> record(walker->FRecordSize);
  walker->SetToBegin();
  while (walker->GetNextRecord(record.data()) == NORVIK_NONE) {
    found.push_back(GetText(*walker, record.data(), 1));
  }
  std::vector<std::string> expected;
  for (int32_t n = 0; n < RECORDS; ++n) {
    // The numbers 0, 7, 14 up to 595, which makes 86 records. The rewritten record is left out
    // because its new text doesn't contain the word, whatever its number.
    if (n % 7 == 0 && n != REWRITTEN) expected.push_back(std::to_string(n));
  }
  EXPECT_EQ(found, expected);
  // 600 values are tested, most of them longer than one block, yet fewer than 200 reads are
  // allowed. Without the window each value would cost at least one.
  EXPECT_LT(file.GetReads() - reads, RECORDS / 3);
  Close(editor);
  Close(walker);
}

TEST_F(Blobs, AValueRewrittenByAnotherWriterIsReadFromTheStoredRecordOnce) {
  {
    TDataCursor* writer = Open();
    Insert(writer, "a", "first");
    Close(writer);
  }
  // Shared, as other cursors change the table while this one keeps its old copy of the record.
  TDataCursor* reader = Open(false);
  std::vector<uint8_t> stale;
  ASSERT_TRUE(Find(reader, "a", stale));

  // Another cursor of the session, then another process's session.
  for (TDataCursor* other : {Open(false), [&] {
                               // The list is built before the loop starts, so both cursors are
                               // open throughout, and the second updates a record that the first
                               // has changed since.
                               TDataCursor* foreign = NewForeignCursor("Docs");
                               foreign->OpenCursor();
                               return foreign;
                             }()}) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Find(other, "a", record));
    const std::string value = "by " + std::to_string(other->Handle());
    ASSERT_NO_FATAL_FAILURE(Update(other, record, NOTES, value));
    // Reading stores a handle and then a block number in the buffer it is given. Working on a copy
    // leaves the stale record as it was, so the next round starts again from the very first
    // signature.
    std::vector<uint8_t> copy = stale;
    EXPECT_EQ(Read(reader, copy, NOTES), value);
    // An expression over the stale record reads the value the stored record names too.
    EXPECT_EQ(ExpressionValue(reader, stale, NOTES), value);
  }

  // The record deleted meanwhile: its BLOB is gone with it.
  TDataCursor* deleter = Open(false);
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(deleter, "a", record));
  deleter->DeleteRecord(record.data(), true);
  int32_t size = 0;
  EXPECT_EQ(RaisedCode([&] {
              reader->OpenBlob(NOTES, stale.data(), BLOB_OPENREADONLY, false, false, size);
            }),
            NORVIK_KEYORRECDELETED);
  // The failed open must take its buffer back, or it would stay in the list with no handle for the
  // caller to free it by.
  EXPECT_TRUE(reader->FBlobBuffers.empty());
}

TEST_F(Blobs, AFailedWriteLeavesAllThreeFilesAndItsBlobsAsTheyWere) {
  TDataCursor* cursor = Open();
  Insert(cursor, "a", Text(2 * BLOCK_BUFFER));
  // The bytes after the first insert. Each failed operation below must leave all three files
  // exactly like this, not merely readable.
  const auto data = FileBytes("Docs.dat");
  const auto index = FileBytes("Docs.idx");
  const auto blob = FileBytes("Docs.blb");
  const auto unchanged = [&] {
    EXPECT_EQ(FileBytes("Docs.dat"), data);
    EXPECT_EQ(FileBytes("Docs.idx"), index);
    EXPECT_EQ(FileBytes("Docs.blb"), blob);
  };
  // This record and its open value are kept through the whole test: the first append fails, and
  // the retry at the end stores it.
  std::vector<uint8_t> record = Row(cursor, "b");
  Write(cursor, record, NOTES, Text(3 * BLOCK_BUFFER, 'n'));
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    // Makes writing fail as on a full disk from the first write on. The fault holds only inside
    // these braces, so the comparison that follows reads the files normally.
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { cursor->AppendRecord(record.data(), true); }), 0);
  }
  unchanged();
  // The value is still open and changed: a later post writes it.
  ASSERT_EQ(cursor->FBlobBuffers.size(), 1u);
  EXPECT_TRUE(cursor->FBlobBuffers[0]->FIsDirty);
  // The attempt may have given the value blocks that were then taken back. Its block number must
  // return to 0, or a later post would take those blocks for an existing chain.
  EXPECT_EQ(cursor->FBlobBuffers[0]->FBlockNumber, 0);

  std::vector<uint8_t> stored;
  ASSERT_TRUE(Find(cursor, "a", stored));
  ASSERT_EQ(cursor->GetCurrentRecord(stored.data(), true), 0);
  Write(cursor, stored, NOTES, "short");
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { cursor->ModifyRecord(stored.data(), true, true); }), 0);
  }
  unchanged();
  // Only the value of this edit is freed, before the edit itself is cancelled. The value of the
  // unposted "b" stays open.
  cursor->FreeBlob(NOTES, stored.data(), false, false);
  cursor->CancelRecord();
  ASSERT_TRUE(Find(cursor, "a", stored));
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { cursor->DeleteRecord(stored.data(), true); }), 0);
  }
  unchanged();
  ASSERT_EQ(cursor->FBlobBuffers.size(), 1u);  // the engine's BLOB of the delete is gone

  // A retry after a failed attempt writes the value once, into the blocks it takes then.
  int attempts = 0;
  DataEngine().SetErrorCallback([&](uint8_t, TDataSession*, TDataDirectory*, TDataCursor*, int32_t,
                                    uint8_t*, const std::exception&, uint8_t& response) {
    ++attempts;
    response = ERROR_RESPONSE_RETRY;
  });
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    // The last argument limits the fault to a single write, so the attempt made after the
    // callback's answer goes through. The callback is therefore called exactly once.
    faults.FailAfter(TOSCall::Write, 0, EIO, 1);
    cursor->AppendRecord(record.data(), true);
  }
  EXPECT_EQ(attempts, 1);
  cursor->FreeBlob(NOTES, record.data(), false, false);
  // Two blocks for "a" and three for "b". Had a failed attempt kept its blocks, the file would
  // have more.
  EXPECT_EQ(cursor->GetPhysicalBlocksUsed(), 2 + 3);
  Close(cursor);
  cursor = Open();
  ASSERT_TRUE(Find(cursor, "b", record));
  EXPECT_EQ(Read(cursor, record, NOTES), Text(3 * BLOCK_BUFFER, 'n'));
  ASSERT_TRUE(Find(cursor, "a", record));
  EXPECT_EQ(Read(cursor, record, NOTES), Text(2 * BLOCK_BUFFER));
  Close(cursor);
}

TEST_F(Blobs, ATransactionRollsBlobWritesBackOrCommitsThem) {
  TDataCursor* cursor = Open(false);
  Insert(cursor, "a", "old");
  // Taken before the transaction starts. The rollback is compared with these byte for byte, which
  // also covers the blocks added at the end of the BLOB file.
  const auto blob = FileBytes("Docs.blb");
  const auto data = FileBytes("Docs.dat");
  const auto update = [&](const std::string& value) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Find(cursor, "a", record));
    ASSERT_NO_FATAL_FAILURE(Update(cursor, record, NOTES, value));
  };
  std::vector<uint8_t> record;
  FDatabase->StartTransaction(false, {});
  update(Text(2 * BLOCK_BUFFER, 'n'));
  Insert(cursor, "b", Text(3 * BLOCK_BUFFER));
  // Within the transaction the cursor reads its own uncommitted value, now two blocks in place of
  // "old".
  ASSERT_TRUE(Find(cursor, "a", record));
  EXPECT_EQ(Read(cursor, record, NOTES), Text(2 * BLOCK_BUFFER, 'n'));
  FDatabase->RollbackTransaction(false);
  EXPECT_EQ(FileBytes("Docs.blb"), blob);
  EXPECT_EQ(FileBytes("Docs.dat"), data);
  ASSERT_TRUE(Find(cursor, "a", record));
  EXPECT_EQ(Read(cursor, record, NOTES), "old");
  EXPECT_FALSE(Find(cursor, "b", record));

  FDatabase->StartTransaction(false, {});
  update("committed");
  FDatabase->CommitTransaction(false, true, false);
  // Reading through a newly opened cursor shows that the commit reached the files.
  Close(cursor);
  cursor = Open();
  ASSERT_TRUE(Find(cursor, "a", record));
  EXPECT_EQ(Read(cursor, record, NOTES), "committed");
  Close(cursor);
}

TEST_F(Blobs, AClonedRecordGetsItsOwnCopyOfEachValue) {
  TDataCursor* cursor = Open();
  Insert(cursor, "a", Text(2 * BLOCK_BUFFER), "packed");
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(cursor, "a", record));
  std::vector<uint8_t> clone(cursor->FRecordSize);
  ASSERT_EQ(cursor->CloneCurrentRecord(clone.data()), 0);
  // Only the new record's values stay open, for the insert to write.
  EXPECT_EQ(cursor->FBlobBuffers.size(), 2u);
  PutText(*cursor, clone, 1, "b");
  // The insert itself lets go of the buffers made for the clone. There is no FreeBlob here, unlike
  // for values that the caller opened.
  cursor->AppendRecord(clone.data(), true);
  EXPECT_TRUE(cursor->FBlobBuffers.empty());
  std::vector<uint8_t> copy;
  ASSERT_TRUE(Find(cursor, "b", copy));
  ASSERT_TRUE(Find(cursor, "a", record));
  // The clone must have chains of its own. With a shared first block, a later update or delete of
  // one record would change the value of the other.
  EXPECT_NE(FirstBlock(cursor, copy, NOTES), FirstBlock(cursor, record, NOTES));
  EXPECT_EQ(Read(cursor, copy, NOTES), Text(2 * BLOCK_BUFFER));
  EXPECT_EQ(Read(cursor, copy, PACKED), "packed");
  EXPECT_EQ(Read(cursor, record, NOTES), Text(2 * BLOCK_BUFFER));
  Close(cursor);
}

TEST_F(Blobs, CopiesKeepOldValuesAndCancelFreesUnchangedBlobs) {
  TDataCursor* cursor = Open();
  Insert(cursor, "a", "old");
  std::vector<uint8_t> record;
  ASSERT_TRUE(Find(cursor, "a", record));
  std::vector<uint8_t> old = record;
  // Reads the old values into buffers now, ahead of the edit. A chain is rewritten in place, so
  // after the post the old value could no longer be read from the file. The post skips these
  // buffers because they are opened as copies.
  cursor->CreateBlobCopies(old.data(), true);
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
  Write(cursor, record, NOTES, "new");
  cursor->ModifyRecord(record.data(), true, true);
  // The copy still reads the old value, and the post did not write it back.
  char bytes[8] = {};
  int32_t actual = 0;
  // The copies were made with the physical fields, so reading, freeing and checking them pass true
  // as well.
  cursor->GetBlob(NOTES, old.data(), 0, bytes, 8, actual, true);
  EXPECT_EQ(std::string(bytes, actual), "old");
  cursor->FreeBlobCopies(old.data(), true);
  EXPECT_FALSE(cursor->ValidBlobHandle(NOTES, old.data(), true));
  cursor->FreeBlob(NOTES, record.data(), false, false);
  ASSERT_TRUE(Find(cursor, "a", record));
  EXPECT_EQ(Read(cursor, record, NOTES), "new");

  // An abandoned edit: the unchanged BLOB is freed, the changed one stays the caller's.
  int32_t size = 0;
  // Opened and left unchanged, next to a changed Packed. Notes has a value here, which matters:
  // CancelAllBlobs looks only at fields whose flag is 1.
  cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADWRITE, false, false, size);
  Write(cursor, record, PACKED, "changed");
  cursor->CancelAllBlobs(record.data());
  EXPECT_FALSE(cursor->ValidBlobHandle(NOTES, record.data(), false));
  EXPECT_TRUE(cursor->ValidBlobHandle(PACKED, record.data(), false));
  Close(cursor);
}

TEST_F(Blobs, ADamagedBlobFileRaisesInsteadOfCrashing) {
  {
    TDataCursor* cursor = Open();
    Insert(cursor, "a", Text(3 * BLOCK_BUFFER));
    Close(cursor);
  }
  const auto original = FileBytes("Docs.blb");
  // Header fields of block 1 (the first of the chain): NextNumber at 4, TotalLength at 14.
  struct TCase {
    const char* What;
    int Offset;
    int32_t Value;
    TErrorCode Code;
  };
  // The chain has 3 blocks, of which block 1 is damaged. A link of 0 is valid in itself but ends
  // the chain after one block while the length asks for three, hence its different code. A link or
  // a length that can't be true for this file counts as corruption.
  const TCase cases[] = {
      {"link outside the file", 4, 99, NORVIK_MEMOCORRUPT},
      {"negative link", 4, -5, NORVIK_MEMOCORRUPT},
      {"link back to itself", 4, 1, NORVIK_MEMOCORRUPT},
      {"chain ends early", 4, 0, NORVIK_ENDOFBLOB},
      {"length beyond the file", 14, 1 << 30, NORVIK_MEMOCORRUPT},
      {"negative length", 14, -1, NORVIK_MEMOCORRUPT},
  };
  for (const TCase& c : cases) {
    // A fresh copy for each case, so that the damages don't add up.
    auto damaged = original;
    PutInt32(damaged.data() + TABLE_HEADER_SIZE + c.Offset, c.Value);
    WriteFile(".blb", damaged);
    TDataCursor* cursor = Open();
    std::vector<uint8_t> record;
    ASSERT_TRUE(Find(cursor, "a", record));
    EXPECT_EQ(OpenCode(cursor, record), c.Code) << c.What;
    EXPECT_TRUE(cursor->FBlobBuffers.empty());
    Close(cursor);
  }
  WriteFile(".blb", original);

  // A record's block number that names no block of the file.
  const auto data = FileBytes("Docs.dat");
  const auto index = FileBytes("Docs.idx");
  // One number is beyond the end of the file, the other negative. The negative one is taken for a
  // handle that isn't open, so it raises the code for a bad offset instead of the one for
  // corruption.
  for (const int32_t block : {1 << 30, -7}) {
    auto damaged = data;
    // Opened only to learn where the field lies in a record, and closed again before the file is
    // replaced.
    TDataCursor* probe = Open();
    const int32_t offset =
        TABLE_HEADER_SIZE + 768 * 3 + probe->GetFieldDefinitionByPos(NOTES).Offset + 1;
    Close(probe);
    PutInt32(damaged.data() + offset, block);
    WriteFile(".dat", damaged);
    TDataCursor* cursor = Open();
    std::vector<uint8_t> record;
    ASSERT_TRUE(Find(cursor, "a", record));
    EXPECT_EQ(OpenCode(cursor, record), block < 0 ? NORVIK_INVALIDBLOBOFFSET : NORVIK_MEMOCORRUPT);
    // The record can still be deleted: it lets go of a chain that is not its own.
    cursor->DeleteRecord(record.data(), true);
    EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
    Close(cursor);
    // The delete has changed the records and the index, so both are put back before the next block
    // number is tried.
    WriteFile(".dat", data);
    WriteFile(".idx", index);
  }
}

TEST_F(Blobs, EveryDamagedByteOfTheBlobFileIsReadOrRaised) {
  {
    TDataCursor* cursor = Open();
    Insert(cursor, "a", Text(3 * BLOCK_BUFFER), Text(5000, 'p'));
    Insert(cursor, "b", Text(BLOCK_BUFFER + 3, 'r'));
    Close(cursor);
  }
  const auto original = FileBytes("Docs.blb");
  const auto data = FileBytes("Docs.dat");
  const auto index = FileBytes("Docs.idx");
  for (size_t k = 0; k < 150; ++k) {
    auto damaged = original;
    // Spreads 150 positions over the file in the same way on every run: 0 for k = 0, then 7920 and
    // 15842 for the next two, each modulo the file's size.
    const size_t offset = (k * 7919 + k * k) % damaged.size();
    // The mask runs from 1 to 255 and is never 0, so the byte always changes: k = 0 gives 1, k = 1
    // gives 38, and k = 7 gives 1 + 259 % 255 = 5.
    damaged[offset] ^= static_cast<uint8_t>(1 + (k * 37) % 255);
    // All three files are written anew, because the round before may have updated and deleted
    // records in them.
    WriteFile(".blb", damaged);
    WriteFile(".dat", data);
    WriteFile(".idx", index);
    TDataCursor* cursor = NewCursor("Docs");
    try {
      // Inside the try, since the damaged byte may lie where opening the table already reports it.
      cursor->OpenCursor();
      std::vector<uint8_t> record;
      for (const char* name : {"a", "b"}) {
        if (!Find(cursor, name, record)) continue;
        Read(cursor, record, NOTES);
        Read(cursor, record, PACKED);
        ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
        // Four blocks are more than the chains of "a" and "b" have, so the write has to follow the
        // old links, damaged or not, to their end and then add blocks.
        Write(cursor, record, NOTES, Text(4 * BLOCK_BUFFER, 'w'));
        cursor->ModifyRecord(record.data(), true, true);
        cursor->FreeAllBlobs(true);
        ASSERT_TRUE(Find(cursor, name, record));
        cursor->DeleteRecord(record.data(), true);
      }
    } catch (const ENORVIKEngineError&) {
      // Damage found and reported.
    }
    // An error can come while values are still open. They are dropped here before the cursor is
    // closed, whichever step raised it.
    cursor->FreeAllBlobs(true);
    Close(cursor);
  }
}

}  // namespace
}  // namespace norvik

// The BLOBs of a remote cursor on a scripted channel: what opening, freeing, record writes and
// clones send and take, that reads and writes of an open value send nothing, and the replies
// that must be refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/remote/remote_cursor_testutil.h"
#include "engine/storage/blob_buffer.h"

namespace norvik::testing {
namespace {

using RemoteBlobs = TRemoteCursorTest;

constexpr uint16_t kNotes = 3;

// A record of T whose memo holds BlockOrHandle (a block number, or a handle negated) and
// Signature, with the has-value byte HasValue; the other bytes are Fill.
TValue NotesRecord(TDataCursor& cursor, int32_t blockOrHandle, int32_t signature,
                   uint8_t hasValue = 1, uint8_t fill = 0) {
  TValue record(cursor.RecordSize(), fill);
  const TFieldDefinition& notes = *cursor.GetFieldDefinition(kNotes);
  record[notes.Offset] = hasValue;
  std::memcpy(record.data() + notes.Offset + 1, &blockOrHandle, 4);
  std::memcpy(record.data() + notes.Offset + 5, &signature, 4);
  return record;
}

int32_t NotesValue(TDataCursor& cursor, const TValue& record) {
  int32_t value = 0;
  std::memcpy(&value, record.data() + cursor.GetFieldDefinition(kNotes)->Offset + 1, 4);
  return value;
}

std::string Read(TDataCursor& cursor, const TValue& record) {
  int32_t size = 0;
  cursor.GetBlobSize(kNotes, record.data(), size, false);
  std::string text(static_cast<size_t>(size), '\0');
  int32_t actual = 0;
  cursor.GetBlob(kNotes, record.data(), 0, text.data(), size, actual, false);
  text.resize(static_cast<size_t>(actual));
  return text;
}

TValue Bytes(const std::string& text) {
  return TValue(text.begin(), text.end());
}

std::vector<TValue> Position() {
  const TCursorInfo info;
  return {Int32Value(77), info.Bookmark, ByteValue(info.BOF), ByteValue(info.EOF_)};
}

std::vector<TValue> Values(std::initializer_list<std::vector<TValue>> parts) {
  std::vector<TValue> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(RemoteBlobs, AnOpenValueIsACopyThatTravelsWithTheRecordWrite) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const TValue stored = NotesRecord(*cursor, 9, 0x1234, 1, 0x20);
  TValue record = stored;

  Reply({NotesRecord(*cursor, -41, 0x1234, 1, 0x20), Int32Value(5), Bytes("hello")});
  int32_t size = 0;
  cursor->OpenBlob(kNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(LastRequest().Code, REQUEST_OPENBLOB);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), Int16Value(kNotes), stored,
                                 ByteValue(BLOB_OPENREADWRITE), ByteValue(0)}));
  // The field names the cursor's own buffer, not the server's.
  ASSERT_TRUE(cursor->ValidBlobHandle(kNotes, record.data(), false));
  EXPECT_NE(NotesValue(*cursor, record), -41);
  EXPECT_EQ(cursor->BlobBuffers().back()->FRemoteID, 41);

  // Reads, writes, sizes and a second open stay on the copy.
  const size_t requests = FChannel->Requests.size();
  cursor->PutBlob(kNotes, record.data(), 5, "!!", 2, false);
  cursor->OpenBlob(kNotes, record.data(), BLOB_OPENREADONLY, false, false, size);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(Read(*cursor, record), "hello!!");
  EXPECT_EQ(FChannel->Requests.size(), requests);

  // The write names the value by the server's handle and carries the changed bytes once.
  const TValue sent = NotesRecord(*cursor, -41, 0x1234, 1, 0x20);
  Reply(CursorInfoValues());
  cursor->ModifyRecord(record.data(), false, true);
  EXPECT_EQ(LastRequest().Code, REQUEST_MODIFYRECORD);
  EXPECT_EQ(LastRequest().Values,
            Values({Position(),
                    {sent, ByteValue(0), ByteValue(1), Int32Value(1), Int32Value(41), ByteValue(0),
                     Int32Value(7), Bytes("hello!!")}}));
  // Written once: the copy is clean until it changes again.
  Reply(CursorInfoValues());
  cursor->ModifyRecord(record.data(), false, true);
  EXPECT_EQ(LastRequest().Values,
            Values({Position(), {sent, ByteValue(0), ByteValue(1), Int32Value(0)}}));

  // The first free keeps the second open's use; the last asks the server to free its twin and
  // gives the field its block number back.
  cursor->FreeBlob(kNotes, record.data(), false, false);
  EXPECT_EQ(FChannel->Requests.size(), requests + 2);
  Reply({});
  cursor->FreeBlob(kNotes, record.data(), false, false);
  EXPECT_EQ(LastRequest().Code, REQUEST_FREEBLOB);
  EXPECT_EQ(LastRequest().Values,
            (std::vector<TValue>{Int32Value(77), Int16Value(kNotes), sent, ByteValue(1)}));
  EXPECT_EQ(record, stored);
  EXPECT_TRUE(cursor->BlobBuffers().empty());

  Reply({});
  cursor->FreeAllBlobs(true);
  EXPECT_EQ(LastRequest().Code, REQUEST_FREEALLBLOBS);
  EXPECT_EQ(LastRequest().Values, (std::vector<TValue>{Int32Value(77), ByteValue(1)}));
  EXPECT_EQ(FChannel->LockDepth, 0);
}

TEST_F(RemoteBlobs, AClonesBlobCopiesAreTheReplysLastBuffersAndGoWithTheAppend) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const TValue cloned = NotesRecord(*cursor, -52, 7);
  std::vector<TValue> reply = Values({{Int16Value(NORVIK_NONE)}, CursorInfoValues(), {cloned}});
  // A buffer the server's cursor had open before comes first.
  for (const TValue& value : {Int32Value(3), Bytes("old"), Int32Value(4), Bytes("abcd")}) {
    reply.push_back(value);
  }
  Reply(reply);
  TValue record(cursor->RecordSize(), 0);
  ASSERT_EQ(cursor->CloneCurrentRecord(record.data()), NORVIK_NONE);
  ASSERT_EQ(cursor->BlobBuffers().size(), 1u);
  const TBlobBuffer& copy = *cursor->BlobBuffers().back();
  EXPECT_EQ(copy.FRemoteID, 52);
  EXPECT_TRUE(copy.FEngineAllocated);
  EXPECT_FALSE(copy.FIsDirty);
  EXPECT_EQ(Read(*cursor, record), "abcd");

  cursor->PutBlob(kNotes, record.data(), 0, "X", 1, false);
  Reply(CursorInfoValues());
  cursor->AppendRecord(record.data(), false);
  EXPECT_EQ(LastRequest().Values,
            Values({Position(),
                    {NotesRecord(*cursor, -52, 7), ByteValue(0), Int32Value(1), Int32Value(52),
                     ByteValue(1), Int32Value(4), Bytes("Xbcd")}}));
  // The server's write freed the engine's copy: so did the cursor.
  EXPECT_TRUE(cursor->BlobBuffers().empty());
}

TEST_F(RemoteBlobs, RepliesWhoseSizesOrHandlesDoNotHoldAreRefused) {
  std::unique_ptr<TDataCursor> cursor = OpenRemoteCursor();
  const TValue stored = NotesRecord(*cursor, 9, 3);
  const TValue echo = NotesRecord(*cursor, -41, 3);
  const struct {
    const char* Name;
    std::vector<TValue> Reply;
  } opens[] = {
      {"more bytes stated than came", {echo, Int32Value(6), Bytes("hello")}},
      {"fewer bytes stated than came", {echo, Int32Value(4), Bytes("hello")}},
      {"a size beyond the reply", {echo, Int32Value(INT32_MAX), Bytes("hello")}},
      {"a negative size", {echo, Int32Value(-1), Bytes("")}},
      {"no handle in the field", {stored, Int32Value(5), Bytes("hello")}},
      {"the lowest integer as handle", {NotesRecord(*cursor, INT32_MIN, 3), Int32Value(0), {}}},
      {"a short record", {TValue(4, 0), Int32Value(0), {}}},
      {"the value missing", {echo, Int32Value(5)}},
  };
  for (const auto& c : opens) {
    SCOPED_TRACE(c.Name);
    TValue record = stored;
    Reply(c.Reply);
    int32_t size = -1;
    try {
      cursor->OpenBlob(kNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
      ADD_FAILURE() << "accepted";
    } catch (const ENORVIKEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), NORVIK_UNCOMPRESS);
    }
    EXPECT_EQ(record, stored);
    EXPECT_TRUE(cursor->BlobBuffers().empty());
    EXPECT_EQ(FChannel->LockDepth, 0);
  }

  // A clone whose record names more copies than the reply holds takes none.
  Reply(Values({{Int16Value(NORVIK_NONE)}, CursorInfoValues(), {echo}}));
  TValue record(cursor->RecordSize(), 0);
  try {
    cursor->CloneCurrentRecord(record.data());
    ADD_FAILURE() << "accepted";
  } catch (const ENORVIKEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), NORVIK_UNCOMPRESS);
  }
  EXPECT_TRUE(cursor->BlobBuffers().empty());

  // Handles the cursor never gave are refused before anything is sent.
  const size_t requests = FChannel->Requests.size();
  TValue forged = NotesRecord(*cursor, -3, 0);
  int32_t size = 0;
  try {
    cursor->OpenBlob(kNotes, forged.data(), BLOB_OPENREADONLY, false, false, size);
    ADD_FAILURE() << "accepted";
  } catch (const ENORVIKEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), NORVIK_INVALIDBLOBOFFSET);
  }
  try {
    cursor->FreeBlob(kNotes, forged.data(), false, false);
    ADD_FAILURE() << "accepted";
  } catch (const ENORVIKEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), NORVIK_INVALIDBLOBHANDLE);
  }
  EXPECT_EQ(FChannel->Requests.size(), requests);
}

}  // namespace
}  // namespace norvik::testing

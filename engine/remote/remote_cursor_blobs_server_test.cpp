// A remote cursor's BLOBs through a real server on 127.0.0.1: values written, changed,
// truncated, cloned and deleted remotely are stored as the same calls on a local cursor store
// them, and read back alike; a large value travels whole inside TLS with compressed frames; a
// write whose stated BLOB length and bytes disagree is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::PutInteger;
using testing::RaisedCode;

// Runs BLOB writes through a remote cursor and through a local one and compares what both leave
// stored. The fixture creates two tables of one structure and starts a server over them; Script
// applies the same steps to whichever cursor its open function returns, and Rows turns a table
// into plain values that can be compared. One test checks equality from both sides of the server,
// one moves a value of several megabytes in pieces, and one builds a write request by hand to
// state a wrong length. Values opened by Put stay open until the caller frees them.
constexpr uint16_t kN = 1, kMemo = 2, kData = 3;

// Bytes of Size that differ with Seed (all 256 byte values for the binary field).
std::string Bytes(int32_t seed, size_t size, bool binary) {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) {
    // Since 31 is odd, each run of 256 binary bytes holds every byte value once. Text changes
    // letter every 7 bytes: seed 3 and size 10 give seven d and three e.
    bytes[i] = binary ? static_cast<char>((i * 31 + seed) & 0xFF)
                      : static_cast<char>('a' + (i / 7 + seed) % 26);
  }
  return bytes;
}

// Leaves the value open, because the changed bytes are held in the cursor's buffer until
// AppendRecord or ModifyRecord stores them. The caller frees it after that write.
void Put(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field, int32_t offset,
         const std::string& bytes) {
  int32_t size = 0;
  cursor.OpenBlob(field, record.data(), BLOB_OPENREADWRITE, false, false, size);
  cursor.PutBlob(field, record.data(), offset, bytes.data(), static_cast<int32_t>(bytes.size()),
                 false);
}

// The field's value read whole, "<null>" for a field without one.
std::string Value(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field) {
  // The byte at the field's offset is its has-value byte. Testing it first keeps a field without a
  // value apart from an empty one and opens nothing for it.
  if (record[cursor.GetFieldDefinition(field)->Offset] == 0) return "<null>";
  int32_t size = 0;
  cursor.OpenBlob(field, record.data(), BLOB_OPENREADONLY, false, false, size);
  std::string value(static_cast<size_t>(size), '\0');
  int32_t actual = 0;
  cursor.GetBlob(field, record.data(), 0, value.data(), size, actual, false);
  value.resize(static_cast<size_t>(actual));
  // Reads past the end give what is there.
  char tail[8];
  // For a size of 5 this reads from offset 2 and gets 3 bytes of the 8 asked; for a size of 2 it
  // starts at 0 and gets 2.
  cursor.GetBlob(field, record.data(), std::max(size - 3, 0), tail, 8, actual, false);
  EXPECT_EQ(actual, std::min(size, 3));
  // Balances the open above, so that walking a whole table leaves no buffer behind in the cursor.
  cursor.FreeBlob(field, record.data(), false, false);
  return value;
}

// Holds contents only. The raw record bytes would not do for comparing, since a BLOB field carries
// a block number or handle that may differ between tables.
struct TRow {
  int32_t N = 0;
  std::string Memo, Data;
  friend bool operator==(const TRow&, const TRow&) = default;
};

std::vector<TRow> Rows(TDataCursor& cursor) {
  std::vector<TRow> rows;
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == NORVIK_NONE) {
    rows.push_back({GetInteger(cursor, record.data(), kN), Value(cursor, record, kMemo),
                    Value(cursor, record, kData)});
  }
  return rows;
}

class RemoteBlobsOnServer : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    // The order of the fields must match kN, kMemo and kData, which address them by number from 1.
    TTableStructure structure = testing::Structure(
        {testing::Field("N", TYPE_INT32), testing::Field("Memo", TYPE_BLOB, 0, SUBTYPE_MEMO),
         testing::Field("Data", TYPE_BLOB)});
    for (const char* table : {"Remote", "Local"}) Create(table, structure);
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      settings.EncryptionPassword = testing::kEncryptionPassword;
      data.Databases = {testing::TestDatabase(Path())};
    });
  }

  std::unique_ptr<TDataCursor> OpenRemote(TDataSession* session, const std::string& table) {
    TDataDirectory* db = session->OpenDataDirectory("Db", "", false, false, false);
    auto cursor = std::make_unique<TDataCursor>(db);
    cursor->SetTableName(table);
    cursor->OpenCursor();
    return cursor;
  }

  // The same writes on either kind of cursor, each a new one from Open: appends with values of
  // 0 to 20,000 bytes (several blocks); then an edit that writes past the end, truncations to
  // 10 and to 0, a value opened for reading whose writes are ignored, a delete, and a clone
  // whose copy is changed before it is appended.
  static void Script(const std::function<std::unique_ptr<TDataCursor>()>& open) {
    {
      std::unique_ptr<TDataCursor> appender = open();
      TDataCursor& cursor = *appender;
      // Record 1 gets no values, so both its BLOB fields stay null. The binary value is twice the
      // size listed, up to 40,000 bytes in record 4.
      const size_t sizes[] = {0, 5, 3000, 20000, 17};
      for (int32_t n = 1; n <= 5; ++n) {
        std::vector<uint8_t> record = testing::EmptyRecord(cursor);
        PutInteger(cursor, record, kN, n);
        const size_t size = sizes[n - 1];
        if (size > 0) {
          Put(cursor, record, kMemo, 0, Bytes(n, size, false));
          Put(cursor, record, kData, 0, Bytes(n, size * 2, true));
        }
        // The append has to come before the frees, as it takes the bytes from the open buffers.
        cursor.AppendRecord(record.data(), false);
        if (size > 0) {
          cursor.FreeBlob(kMemo, record.data(), false, false);
          cursor.FreeBlob(kData, record.data(), false, false);
        }
      }
    }
    std::unique_ptr<TDataCursor> editor = open();
    TDataCursor& cursor = *editor;
    std::vector<uint8_t> record(cursor.RecordSize());
    // Finds record n by scanning from the start, lets change alter the open record, then stores
    // it. A failed assertion inside leaves only this lambda; the ASSERT_NO_FATAL_FAILURE around
    // Script is what ends the test.
    const auto edit = [&](int32_t n, const std::function<void()>& change) {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(record.data()) == NORVIK_NONE) {
        if (GetInteger(cursor, record.data(), kN) != n) continue;
        ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), NORVIK_NONE);
        change();
        cursor.ModifyRecord(record.data(), true, false);
        // The change functions leave their values open, so this one call releases whatever they
        // opened.
        cursor.FreeAllBlobs(true);
        return;
      }
      FAIL() << "no record " << n;
    };
    // The memo holds 5 bytes; writing 12 at offset 3 overwrites the last two and extends it to 15.
    edit(2, [&] { Put(cursor, record, kMemo, 3, "past the end"); });
    edit(3, [&] {
      int32_t size = 0;
      cursor.OpenBlob(kMemo, record.data(), BLOB_OPENREADWRITE, false, false, size);
      cursor.TruncateBlob(kMemo, record.data(), 10, false);
      cursor.OpenBlob(kData, record.data(), BLOB_OPENREADWRITE, false, false, size);
      // A value cut to 0 bytes is expected back as null, not as an empty string.
      cursor.TruncateBlob(kData, record.data(), 0, false);
    });
    edit(4, [&] {
      int32_t size = 0;
      cursor.OpenBlob(kMemo, record.data(), BLOB_OPENREADONLY, false, false, size);
      cursor.PutBlob(kMemo, record.data(), 0, "ignored", 7, false);
    });
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(record.data()), NORVIK_NONE);
    ASSERT_EQ(GetInteger(cursor, record.data(), kN), 5);
    cursor.DeleteRecord(record.data(), false);
    cursor.SetToBegin();
    // A null buffer moves the cursor without returning the record; two steps from the start stand
    // on record 2.
    cursor.GetNextRecord(nullptr);
    cursor.GetNextRecord(nullptr);
    ASSERT_EQ(cursor.CloneCurrentRecord(record.data()), NORVIK_NONE);
    PutInteger(cursor, record, kN, 6);
    // No OpenBlob is needed: the clone arrives with its own open copies. The 15-byte memo keeps
    // its length, and only its first 5 bytes change.
    cursor.PutBlob(kMemo, record.data(), 0, "CLONE", 5, false);
    cursor.AppendRecord(record.data(), false);
    // Nothing was freed by hand here. The copies were allocated by the engine for the clone, and
    // the append releases them.
    EXPECT_TRUE(cursor.BlobBuffers().empty());
  }
};

TEST_F(RemoteBlobsOnServer, WritesThroughTheServerStoreWhatLocalWritesStore) {
  TDataSession* session = RemoteSession();
  ASSERT_NO_FATAL_FAILURE(Script([&] { return OpenRemote(session, "Remote"); }));
  ASSERT_NO_FATAL_FAILURE(Script([&] {
    std::unique_ptr<TDataCursor> local(NewCursor("Local", false));
    local->OpenCursor();
    return local;
  }));
  std::unique_ptr<TDataCursor> local(NewCursor("Local", false));
  local->OpenCursor();
  std::unique_ptr<TDataCursor> remote = OpenRemote(session, "Remote");

  const std::vector<TRow> expected = Rows(*local);
  // Five appended, record 5 deleted and record 6 cloned, so index 4 is N = 6.
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(expected[1].Memo, Bytes(2, 5, false).substr(0, 3) + "past the end");
  EXPECT_EQ(expected[2].Memo, Bytes(3, 10, false));
  EXPECT_EQ(expected[2].Data, "<null>");
  EXPECT_EQ(expected[3].Memo, Bytes(4, 20000, false));
  EXPECT_EQ(expected[4].N, 6);
  EXPECT_EQ(expected[4].Memo, "CLONE" + expected[1].Memo.substr(5));
  EXPECT_EQ(expected[4].Data, expected[1].Data);
  // The remotely written table read locally, and both read through the server.
  std::unique_ptr<TDataCursor> stored(NewCursor("Remote", false));
  stored->OpenCursor();
  // Reading the remotely written table without the server shows what was really stored; reading
  // the local table through the server below tests the remote read path apart from the remote
  // writes.
  EXPECT_TRUE(Rows(*stored) == expected);
  EXPECT_TRUE(Rows(*remote) == expected);
  EXPECT_TRUE(Rows(*OpenRemote(session, "Local")) == expected);
  EXPECT_TRUE(remote->BlobBuffers().empty());
}

TEST_F(RemoteBlobsOnServer, ALargeValueTravelsWholeInsideTlsWithCompressedFrames) {
  // Megabytes in 1 MB pieces: 3 in the suite; NORVIK_BLOB_TEST_MB=50 for the long run.
  constexpr int32_t kPiece = 1 << 20;
  const char* megabytes = std::getenv("NORVIK_BLOB_TEST_MB");
  // Text that is not a number counts as 0 and is raised to 1. The limit of 60 keeps every offset
  // and the total size well within int32_t.
  const int32_t pieces = megabytes ? std::clamp(std::atoi(megabytes), 1, 60) : 3;
  const auto piece = [](int32_t i) {
    std::string bytes(kPiece, ' ');
    // Each 64-byte line names its piece and offset, so lost, repeated or shifted bytes show up in
    // the comparison, while the padding of spaces compresses well. The longest line is far below
    // 64 characters, so replace never lengthens the string.
    for (int32_t at = 0; at < kPiece; at += 64) {
      const std::string line = "piece " + std::to_string(i) + " line " + std::to_string(at);
      bytes.replace(static_cast<size_t>(at), line.size(), line);
    }
    return bytes;
  };
  TDataSession* session = RemoteSession(testing::kUser, testing::kUserPassword, true, 6);
  {
    std::unique_ptr<TDataCursor> writer = OpenRemote(session, "Remote");
    std::vector<uint8_t> record = testing::EmptyRecord(*writer);
    PutInteger(*writer, record, kN, 1);
    // The pieces gather in the cursor's open copy, each written where the last one ended; the
    // whole value then travels with AppendRecord.
    for (int32_t i = 0; i < pieces; ++i) Put(*writer, record, kData, i * kPiece, piece(i));
    writer->AppendRecord(record.data(), false);
    writer->FreeAllBlobs(true);
  }
  // A new cursor has no copy of the value, so the bytes compared must come from the server.
  std::unique_ptr<TDataCursor> reader = OpenRemote(session, "Remote");
  std::vector<uint8_t> record(reader->RecordSize());
  ASSERT_EQ(reader->GetNextRecord(record.data()), NORVIK_NONE);
  int32_t size = 0;
  reader->OpenBlob(kData, record.data(), BLOB_OPENREADONLY, false, false, size);
  ASSERT_EQ(size, pieces * kPiece);
  std::string read(kPiece, '\0');
  for (int32_t i = 0; i < pieces; ++i) {
    int32_t actual = 0;
    reader->GetBlob(kData, record.data(), i * kPiece, read.data(), kPiece, actual, false);
    ASSERT_EQ(actual, kPiece);
    ASSERT_TRUE(read == piece(i)) << i;
  }
}

TEST_F(RemoteBlobsOnServer, AWriteWhoseBlobLengthDisagreesWithItsBytesIsRefused) {
  TDataSession* session = RemoteSession();
  std::unique_ptr<TDataCursor> cursor = OpenRemote(session, "Remote");
  std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
  PutInteger(*cursor, record, kN, 1);
  Put(*cursor, record, kMemo, 0, "kept");
  cursor->AppendRecord(record.data(), false);
  // The value is still open after the append, so the server's handle stays valid for the requests
  // below.
  const int32_t handle = cursor->BlobBuffers().back()->FRemoteID;
  // The record names the value by the server's handle, as the cursor sends it.
  std::vector<uint8_t> sent = record;
  const int32_t negated = -handle;
  // Skips the has-value byte and writes the handle negated, which tells it from a block number:
  // handle 41 is stored as -41.
  std::memcpy(sent.data() + cursor->GetFieldDefinition(kMemo)->Offset + 1, &negated, 4);
  // The value sent has 4 bytes, so these lengths are one too many, one too few and negative.
  for (const int32_t stated : {5, 3, -1}) {
    SCOPED_TRACE(stated);
    EXPECT_EQ(RaisedCode([&] {
                // Packed by hand because the cursor would state the true length. The order is
                // cursor ID, bookmark, two position flags, record, the two ModifyRecord flags, the
                // number of changed values, then for that value its handle, engine-allocated flag,
                // length and bytes.
                TRemoteRequest request(ChannelOf(*session), REQUEST_MODIFYRECORD);
                request.PackInt32(cursor->RemoteID());
                request.Channel().Pack(cursor->BookmarkBuffer().data(), cursor->GetBookmarkSize());
                request.PackBool(false);
                request.PackBool(false);
                request.Channel().Pack(sent.data(), cursor->RecordSize());
                request.PackBool(false);
                request.PackBool(false);
                request.PackInt32(1);
                request.PackInt32(handle);
                request.PackBool(false);
                request.PackInt32(stated);
                request.PackString("four");
                request.Exchange();
              }),
              NORVIK_UNCOMPRESS);
  }
  // Goes over the same session, so it also needs the channel to be still usable after three
  // refusals.
  cursor->FreeAllBlobs(true);
  std::unique_ptr<TDataCursor> stored(NewCursor("Remote", false));
  stored->OpenCursor();
  const std::vector<TRow> rows = Rows(*stored);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Memo, "kept");
}

}  // namespace
}  // namespace norvik

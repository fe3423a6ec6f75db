// The server's cursor requests end to end: request frames built here value by value, sent over
// a remote session's connection to a real server on 127.0.0.1, and their replies read as the
// layout says and compared with a local cursor on the same table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/field_definition.h"
#include "engine/library/native_types.h"
#include "engine/library/request_codes.h"
#include "engine/remote/server_session.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/blob_buffer.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_header.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/index_header.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

using testing::RaisedCode;

// The cursor state of a reply.
struct TState {
  // The fields stand in the order in which ReadState takes them off the reply: five 4-byte
  // integers, a double, one more integer, the bookmark and the two flags.
  int32_t RecordNumber = 0;
  int32_t PhysicalNumber = 0;
  int32_t RecordCount = 0;
  int32_t RecordsUsed = 0;
  int32_t LastAutoInc = 0;
  double LastUpdated = 0;
  int32_t TotalRecords = 0;
  // Its length is not part of the state: ReadState sizes it from what the caller knows about the
  // cursor's index.
  std::vector<uint8_t> Bookmark;
  bool BOF = false;
  // The underscore keeps the name apart from EOF, which is a macro of the C library.
  bool EOF_ = false;
};

// Values are taken in the order in which the server packs the state, so a wrong bookmark size
// makes the read fail. The size depends on the cursor's index at the time of the reply:
// FOpenBookmarkSize right after an open, FBookmarkSize once ByN is set.
TState ReadState(TRemoteReply& reply, int32_t bookmarkSize) {
  TState state;
  state.RecordNumber = reply.UnpackInt32();
  state.PhysicalNumber = reply.UnpackInt32();
  state.RecordCount = reply.UnpackInt32();
  state.RecordsUsed = reply.UnpackInt32();
  state.LastAutoInc = reply.UnpackInt32();
  state.LastUpdated = reply.UnpackDouble();
  state.TotalRecords = reply.UnpackInt32();
  // UnpackExactly writes into memory that must already be there, so the vector gets its size
  // first.
  state.Bookmark.resize(bookmarkSize);
  reply.UnpackExactly(state.Bookmark.data(), bookmarkSize);
  state.BOF = reply.UnpackBool();
  state.EOF_ = reply.UnpackBool();
  return state;
}

// Deliberately out of order, so that the order of appending and the order of ByN differ: 10 is
// appended second but is record number 1 under ByN, and 40 is appended last but is number 4.
constexpr int32_t kCounts[] = {30, 10, 50, 20, 40};

struct TTableInfo {
  bool ReadOnly = false;
  std::string Password;
};

// SetUp fills the table locally, with no server yet. A test then calls Start, which sets FRemote
// and FDb, and after that the request helpers, which all go through Call and so through the
// channel of whatever session FRemote points to at that moment. Replies are decoded with the
// record layout and sizes taken from FLocal.
class ServerCursors : public testing::TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    TTableStructure structure =
        testing::Structure({testing::Field("N", TYPE_INT32), testing::Field("S", TYPE_ZSTRING, 20),
                            testing::Field("B", TYPE_BLOB)});
    // Field numbers count from 1, so this index is on N.
    testing::AddIndex(structure, "ByN", {1}, true);
    Create("Items", structure);
    FLocal = NewCursor("Items", false);
    FLocal->OpenCursor();
    for (const int32_t n : kCounts) Append(*FLocal, n);
    // The size and the slot are taken before the index is set, because the server's reply to an
    // open describes a cursor that still stands in the order it was opened in. OpenItems reads
    // that reply with these two values.
    FOpenBookmarkSize = FLocal->GetBookmarkSize();
    FOpenSlot = FLocal->IndexPos();
    // From here on FLocal is in the same order as the cursors OpenItems returns, so record
    // numbers, bookmarks and the bookmark size can be compared with theirs.
    FLocal->SetIndexName("ByN");
    FRecordSize = FLocal->RecordSize();
    FBookmarkSize = FLocal->GetBookmarkSize();
  }

  // S repeats N as text ("s40" for 40), so a row can be recognised by either field. B stays as
  // EmptyRecord leaves it, which is why a BLOB opened on one of these rows starts with size 0.
  void Append(TDataCursor& cursor, int32_t n) {
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    testing::PutInteger(cursor, record, 1, n);
    testing::PutText(cursor, record, 2, "s" + std::to_string(n));
    cursor.AppendRecord(record.data(), false);
  }

  // A server with "Db" on which the user holds Rights; a remote session logged in to it with
  // the database open.
  void Start(int32_t rights = ADMINISTRATOR_RIGHTS) {
    // The rights are a mask in which each right is a bit number: 1 << READ_RIGHT makes a user who
    // may read and nothing else.
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      settings.EncryptionPassword = testing::kEncryptionPassword;
      data.Databases = {testing::TestDatabase(Path(), rights)};
    });
    // The database is opened through the logged-in session. The remote ID of FDb is the handle
    // that CreateCursor sends, so no cursor can be made before this has run.
    FRemote = RemoteSession();
    FDb = FRemote->OpenDataDirectory("Db", "", false, false, false);
  }

  // Sends one request and returns the server's answer code.
  TErrorCode Call(TRequestCode code, const std::function<void(TRemoteRequest&)>& pack,
                  const std::function<void(TRemoteReply&)>& read = {}) {
    // Whatever is raised between packing and reading becomes the returned code, and 0 means that
    // nothing was raised. An error raised while the reply is being read therefore counts as well.
    return RaisedCode([&] {
      TRemoteRequest request(FRemote->Channel(), code);
      pack(request);
      // All values have to be packed before the exchange, as it sends the request and waits for
      // the answer.
      request.Exchange();
      TRemoteReply reply = request.Reply();
      // Not reached when the request is refused, so variables that the callback fills keep the
      // values they had before the call.
      if (read) read(reply);
    });
  }
  // Sends the bytes as one value of the given size. The server compares that size with the one it
  // expects, so a caller can send a record or key of the wrong length on purpose; a size of 0
  // sends an empty value, which a range takes as no key.
  void Raw(TRemoteRequest& request, const void* bytes, int32_t size) {
    request.Channel().Pack(bytes, size);
  }

  uint32_t CreateCursor() {
    // Stays 0 if the request fails, and 0 is no valid cursor handle, so later requests are refused
    // instead of reaching some other cursor.
    uint32_t handle = 0;
    EXPECT_EQ(Call(
                  REQUEST_CREATECURSOR, [&](TRemoteRequest& r) { r.PackInt32(FDb->GetRemoteID()); },
                  [&](TRemoteReply& r) { handle = static_cast<uint32_t>(r.UnpackInt32()); }),
              0);
    return handle;
  }

  // Opens Items, whose table information comes when ExpectInfo says so; then sets ByN.
  uint32_t OpenItems(bool expectInfo) {
    // ExpectInfo must agree with the server, which packs the table information only when the
    // table's client use count is 1. If it is wrong, the state is read from the wrong place in the
    // reply.
    const uint32_t handle = CreateCursor();
    EXPECT_EQ(Call(
                  REQUEST_OPENCURSOR,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(static_cast<int32_t>(handle));
                    r.PackString("Items");
                    // Neither exclusive nor read-only: the tests keep several cursors on Items at
                    // once, FLocal among them.
                    r.PackBool(false);
                    r.PackBool(false);
                  },
                  [&](TRemoteReply& r) {
                    if (expectInfo) FInfo = ReadTableInfo(r);
                    const TState state = ReadState(r, FOpenBookmarkSize);
                    // These are the five rows of SetUp, so a test has to open its cursors with
                    // this helper while the table holds five records.
                    EXPECT_EQ(state.TotalRecords, 5);
                    EXPECT_EQ(r.UnpackUInt8(), FOpenSlot);
                  }),
              0);
    // The position goes out in the old bookmark size, because DoMoveCursor reads it before it
    // changes the index. The state comes back in the size of ByN, because it is packed after the
    // change.
    Position(
        REQUEST_SETINDEXNAME, handle, {}, [](TRemoteRequest& r) { r.PackString("ByN"); },
        FOpenBookmarkSize);
    return handle;
  }

  // Reads (and checks) the table information of Items.
  TTableInfo ReadTableInfo(TRemoteReply& r) {
    // Everything up to the end of the table information has to be consumed even where its content
    // is not checked, since OpenItems reads the cursor state from the same reply straight after
    // it.
    TTableInfo info;
    info.ReadOnly = r.UnpackBool();
    EXPECT_FALSE(r.UnpackBool());
    uint8_t header[TABLE_HEADER_SIZE];
    r.UnpackExactly(header, TABLE_HEADER_SIZE);
    TDataHeader decoded;
    // The decoded header is needed for more than the check: its field count says how many
    // definitions follow.
    EXPECT_TRUE(DecodeDataHeader(header, decoded));
    EXPECT_EQ(decoded.FieldCount, 3);
    info.Password = r.UnpackString();
    // One buffer takes each definition in turn, and the contents are dropped; the reads only move
    // the reply forward.
    std::vector<uint8_t> definition(FIELD_DEFINITION_SIZE);
    for (int i = 0; i < decoded.FieldCount; ++i) {
      r.UnpackExactly(definition.data(), FIELD_DEFINITION_SIZE);
    }
    r.UnpackExactly(header, TABLE_HEADER_SIZE);
    // The index count has to be decoded before going on, as it decides how many blocks come next.
    const int32_t indexes = DecodeIndexHeader(header).IndexCount;
    EXPECT_EQ(indexes, 1);
    // With the one index of Items this passes over 1 + 2 = 3 blocks, each as large as a field
    // definition, which is why the same buffer serves.
    for (int i = 0; i < indexes + 2; ++i) r.UnpackExactly(definition.data(), FIELD_DEFINITION_SIZE);
    r.UnpackExactly(header, TABLE_HEADER_SIZE);
    return info;
  }

  // A positioned request: the handle, the client's position (Bookmark, BOF, EOF; an empty
  // bookmark is BookmarkSize zero bytes), then what Pack adds; the reply's state.
  TErrorCode Position(TRequestCode code, uint32_t handle, std::vector<uint8_t> bookmark,
                      const std::function<void(TRemoteRequest&)>& pack, int32_t bookmarkSize,
                      TState* state = nullptr, bool bof = false, bool eof = false) {
    // BookmarkSize matters only for an empty bookmark. One that is given goes out in its own
    // length, whatever that is.
    if (bookmark.empty()) bookmark.assign(bookmarkSize, 0);
    return Call(
        code,
        [&](TRemoteRequest& r) {
          r.PackInt32(static_cast<int32_t>(handle));
          Raw(r, bookmark.data(), static_cast<int32_t>(bookmark.size()));
          r.PackBool(bof);
          r.PackBool(eof);
          // Pack may be empty, as for a refresh or a range reset, which add nothing to the
          // position. Calling an empty std::function would throw.
          if (pack) pack(r);
        },
        [&](TRemoteReply& r) {
          // The reply is read in the size of ByN even when the request went out in another size;
          // see the index change in OpenItems. State is left alone when the request is refused.
          const TState read = ReadState(r, FBookmarkSize);
          if (state) *state = read;
        });
  }

  // Request 250 or 260 for Count records from the client's position: the statuses and the N
  // of each record.
  std::vector<std::pair<uint16_t, int32_t>> Records(TRequestCode code, uint32_t handle,
                                                    const std::vector<uint8_t>& bookmark,
                                                    int32_t count, bool bof = false,
                                                    bool eof = false, TState* last = nullptr) {
    // Mirrors the loop of DoGetRecords: one status, state and record per step, ending after Count
    // steps or after the first status that is not 0. Asking for 10 from the bookmark of 10 gives
    // 20, 30, 40, 50 and the end, so five entries.
    std::vector<std::pair<uint16_t, int32_t>> rows;
    EXPECT_EQ(Call(
                  code,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(static_cast<int32_t>(handle));
                    // FBookmarkSize bytes are read from the vector whatever its length, so the
                    // caller must pass a full one; unlike in Position, an empty vector does not
                    // stand for zeros.
                    Raw(r, bookmark.data(), FBookmarkSize);
                    r.PackBool(bof);
                    r.PackBool(eof);
                    r.PackInt32(count);
                  },
                  [&](TRemoteReply& r) {
                    for (int32_t i = 0; i < count; ++i) {
                      const uint16_t status = r.UnpackUInt16();
                      const TState state = ReadState(r, FBookmarkSize);
                      // Overwritten at each step, so the caller ends up with the state that came
                      // with the last entry, also when that entry is the end of the table.
                      if (last) *last = state;
                      std::vector<uint8_t> record(FRecordSize);
                      r.UnpackExactly(record.data(), FRecordSize);
                      rows.emplace_back(
                          status, status == 0 ? testing::GetInteger(*FLocal, record.data(), 1) : 0);
                      // The server sends nothing after a status other than 0, so reading on would
                      // run past the end of the reply.
                      if (status != 0) break;
                    }
                  }),
              0);
    return rows;
  }

  // The bookmark of record N under ByN, as a new cursor of the database sees the table.
  std::vector<uint8_t> BookmarkOf(int32_t n) {
    // A cursor of its own, so that the lookup moves neither FLocal nor the server's cursor. It is
    // made for each call and therefore also finds records that the test has just written.
    TDataCursor* cursor = NewForeignCursor("Items");
    cursor->OpenCursor();
    // Has to come before the search and the bookmark: the one-field search is for N in this index,
    // and FBookmarkSize is right for this order only.
    cursor->SetIndexName("ByN");
    std::vector<uint8_t> record = testing::EmptyRecord(*cursor);
    testing::PutInteger(*cursor, record, 1, n);
    // The first argument is false because a whole record is passed; DoFind passes true with a bare
    // key. One field is compared and there is no soft seek, so a missing N is a failure and not
    // the next record.
    EXPECT_TRUE(cursor->Find(false, record.data(), 1, false, 0, nullptr)) << n;
    std::vector<uint8_t> bookmark(FBookmarkSize);
    cursor->GetBookmark(bookmark.data());
    delete cursor;
    return bookmark;
  }
  // A request of the handle alone (and what Pack adds).
  TErrorCode Plain(TRequestCode code, uint32_t handle,
                   const std::function<void(TRemoteRequest&)>& pack = {},
                   const std::function<void(TRemoteReply&)>& read = {}) {
    // For requests that carry no position, and for those whose layout after the handle the caller
    // packs itself.
    return Call(
        code,
        [&](TRemoteRequest& r) {
          r.PackInt32(static_cast<int32_t>(handle));
          if (pack) pack(r);
        },
        read);
  }
  // A record of Items with N and S.
  std::vector<uint8_t> Record(int32_t n, const std::string& s) {
    // FLocal supplies the layout only; nothing is written to the table here.
    std::vector<uint8_t> record = testing::EmptyRecord(*FLocal);
    testing::PutInteger(*FLocal, record, 1, n);
    testing::PutText(*FLocal, record, 2, s);
    return record;
  }
  // The values of Items as another user of the database sees them, in N order.
  std::vector<std::string> LocalRows() {
    TDataCursor* cursor = NewForeignCursor("Items");
    cursor->OpenCursor();
    cursor->SetIndexName("ByN");
    // The cursor then stands before the first record, so the first GetNextRecord gives the lowest
    // N.
    cursor->SetToBegin();
    std::vector<std::string> rows;
    std::vector<uint8_t> record(cursor->RecordSize());
    // Any status other than 0 ends the loop. Each row becomes text such as "20=s20", so that one
    // comparison covers order, number and content.
    while (cursor->GetNextRecord(record.data()) == 0) {
      rows.push_back(std::to_string(testing::GetInteger(*cursor, record.data(), 1)) + "=" +
                     testing::GetText(*cursor, record.data(), 2));
    }
    delete cursor;
    return rows;
  }

  // Request 230 at Bookmark (Lock: for an edit, which sends the record read before): the
  // status and the record.
  TErrorCode Current(uint32_t handle, const std::vector<uint8_t>& bookmark, bool lock,
                     std::vector<uint8_t>* record = nullptr) {
    // A plain read can send zeros, as the server overwrites the buffer. For a lock the record must
    // be the one read before, because the server compares it with the stored one.
    std::vector<uint8_t> buffer(FRecordSize, 0);
    // A vector that is still empty, as on a first read, fails the size test and leaves the zeros
    // in place.
    if (record && record->size() == buffer.size()) buffer = *record;
    return Call(
        REQUEST_GETCURRECORD,
        [&](TRemoteRequest& r) {
          r.PackInt32(static_cast<int32_t>(handle));
          Raw(r, bookmark.data(), FBookmarkSize);
          r.PackBool(false);
          r.PackBool(false);
          Raw(r, buffer.data(), FRecordSize);
          r.PackBool(lock);
        },
        [&](TRemoteReply& r) {
          EXPECT_EQ(r.UnpackUInt16(), 0);
          ReadState(r, FBookmarkSize);
          std::vector<uint8_t> read(FRecordSize);
          r.UnpackExactly(read.data(), FRecordSize);
          // The caller's record is replaced by what the server returned, so passing the same
          // vector to successive calls sends each time the record read last. A caller that needs
          // its old content has to pass a copy.
          if (record) *record = read;
        });
  }
  // A BLOB request on field 3 (B) of Record; Pack adds what follows the record.
  TErrorCode Blob(uint32_t handle, const std::vector<uint8_t>& record, TRequestCode code,
                  const std::function<void(TRemoteRequest&)>& pack,
                  const std::function<void(TRemoteReply&)>& read = {}) {
    return Plain(
        code, handle,
        [&](TRemoteRequest& r) {
          r.PackUInt16(3);
          // The record tells the server which BLOB is meant: once opened, its B field refers to
          // the buffer by the negated handle. Callers must therefore keep the record that comes
          // back and send that one next time.
          Raw(r, record.data(), FRecordSize);
          pack(r);
        },
        read);
  }
  // Requests 270, 280 and 290 with Record at Bookmark (no BLOBs).
  TErrorCode Write(TRequestCode code, uint32_t handle, const std::vector<uint8_t>& bookmark,
                   const std::vector<uint8_t>& record, TState* state = nullptr) {
    // The parts after the position follow DoWriteRecord: the record, for 280 the unlock flag, the
    // refresh flag, and the BLOB count. A delete has no BLOB count; for the other two it must be
    // sent even when it is 0, as ReadBlobBuffers starts by reading it.
    return Position(
        code, handle, bookmark,
        [&](TRemoteRequest& r) {
          Raw(r, record.data(), FRecordSize);
          if (code == REQUEST_MODIFYRECORD) r.PackBool(true);  // unlock
          r.PackBool(false);                                   // refresh filter
          if (code != REQUEST_DELETERECORD) r.PackInt32(0);    // no BLOBs
        },
        FBookmarkSize, state);
  }

  // A record block read by Code (with Offset and Bookmark where the request has them): the
  // status, the N of each row and the rows' bookmarks.
  struct TBlock {
    // The block's one status: 0 when all the rows asked for came, otherwise the end that the read
    // ran into.
    uint16_t Status = 0;
    std::vector<int32_t> Ns;
    // Rows lie end to end: row i starts at i * FRecordSize in Records and at i * FBookmarkSize in
    // Bookmarks. Tests cut single rows out of them to send back in update, delete and refresh
    // requests.
    std::vector<uint8_t> Records, Bookmarks;
    TState State;
  };
  TErrorCode ReadBlock(TRequestCode code, uint32_t handle, int32_t count, TBlock& block,
                       int32_t offset = 0, const std::vector<uint8_t>& bookmark = {}) {
    // Ns is appended to below, so a block used for an earlier read must be emptied first. After a
    // refused read it stays empty, and the rows read before are lost.
    block = {};
    return Plain(
        code, handle,
        [&](TRemoteRequest& r) {
          if (code == REQUEST_READABSOLUTERECORDBLOCK || code == REQUEST_READBOOKMARKRECORDBLOCK) {
            r.PackInt32(offset);
          }
          // The bookmark comes after the offset and before the count; the other block reads send
          // neither of the first two, apart from the absolute one, which sends its offset.
          if (code == REQUEST_READBOOKMARKRECORDBLOCK) {
            Raw(r, bookmark.data(), FBookmarkSize);
            r.PackBool(true);
          }
          r.PackInt32(count);
        },
        [&](TRemoteReply& r) {
          block.Status = r.UnpackUInt16();
          block.State = ReadState(r, FBookmarkSize);
          // May be less than Count when the table ends first.
          const int32_t read = r.UnpackInt32();
          // A fatal assertion returns from this callback at once, so a count outside the range
          // never reaches the resizing below, where a negative one would turn into a huge size.
          ASSERT_GE(read, 0);
          ASSERT_LE(read, count);
          block.Records.resize(static_cast<size_t>(read) * FRecordSize);
          block.Bookmarks.resize(static_cast<size_t>(read) * FBookmarkSize);
          // All the records come as one value and all the bookmarks as the next, not row by row.
          r.UnpackExactly(block.Records.data(), static_cast<int32_t>(block.Records.size()));
          r.UnpackExactly(block.Bookmarks.data(), static_cast<int32_t>(block.Bookmarks.size()));
          for (int32_t row = 0; row < read; ++row) {
            block.Ns.push_back(
                testing::GetInteger(*FLocal, block.Records.data() + row * FRecordSize, 1));
          }
        });
  }
  // The field values of a block add or update: N, S and the BLOB B (its stated length may
  // differ from the bytes sent).
  void PackValues(TRemoteRequest& r, int32_t n, const std::string& s, const std::string& blob,
                  int32_t statedLength) {
    // Each of the three entries is one byte set to 1 followed by the value's room in the record.
    // Here the 1 fills all five bytes, and the last four are then overwritten by n.
    std::vector<uint8_t> entry(5, 1);
    std::memcpy(entry.data() + 1, &n, 4);
    Raw(r, entry.data(), 5);
    // The entry has the field's full size plus the leading byte, and the zeros fill what the text
    // does not use. S must fit in the field's size, as the copy does not check it.
    entry.assign(FLocal->FieldDefinitions()[1].DataSize + 1, 0);
    entry[0] = 1;
    std::memcpy(entry.data() + 1, s.data(), s.size());
    Raw(r, entry.data(), static_cast<int32_t>(entry.size()));
    entry.assign(9, 0);
    entry[0] = 1;
    // The stated length goes into the entry and the bytes follow as a value of their own below,
    // which lets a caller make the two disagree, as with 4999 stated for 5000 bytes.
    std::memcpy(entry.data() + 1, &statedLength, 4);
    Raw(r, entry.data(), 9);
    // Sent even when the BLOB is empty; the server then gets a value of size 0.
    Raw(r, blob.data(), static_cast<int32_t>(blob.size()));
  }

  // Where FLocal stands now, unlike BookmarkOf, which looks a record up. It relies on FLocal
  // staying in ByN, to which FBookmarkSize belongs.
  std::vector<uint8_t> LocalBookmark() {
    std::vector<uint8_t> bookmark(FBookmarkSize);
    FLocal->GetBookmark(bookmark.data());
    return bookmark;
  }

  TDataCursor* FLocal = nullptr;
  // Tests put another session here for a while to speak as a second client, and then put the first
  // one back. A cursor handle belongs to the session it was made in, so the two must be changed
  // together.
  TDataSession* FRemote = nullptr;
  // Has to belong to the session in FRemote whenever a cursor is created, since its remote ID is
  // valid in that session.
  TDataDirectory* FDb = nullptr;
  int32_t FRecordSize = 0;
  int32_t FBookmarkSize = 0;
  // Bookmark size and index slot of a cursor that has just been opened, before any index is set.
  int32_t FOpenBookmarkSize = 0;
  uint8_t FOpenSlot = 0;
  // Filled by OpenItems(true) only; it keeps the values of the last open that brought table
  // information.
  TTableInfo FInfo;
};

TEST_F(ServerCursors, TableInformationGoesWithTheFirstCursorOnlyAndHandlesAreTheSessionsOwn) {
  Start();
  // FLocal has Items open too, but the count the server looks at is that of client cursors, so
  // this one is the first.
  const uint32_t first = OpenItems(true);
  EXPECT_FALSE(FInfo.ReadOnly);
  EXPECT_EQ(FInfo.Password, "");
  const uint32_t second = OpenItems(false);
  EXPECT_NE(first, second);

  // Freed: the handle names nothing any more.
  EXPECT_EQ(Plain(REQUEST_FREECURSOR, second), 0);
  // The handle was removed from the session together with the cursor, so a move and a second free
  // are both refused at the lookup, before any cursor is touched.
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, second), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(Plain(REQUEST_FREECURSOR, second), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, 0), NORVIK_REMOTEINVREQUEST);
  // A database handle is no cursor handle.
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, static_cast<uint32_t>(FDb->GetRemoteID())),
            NORVIK_REMOTEINVREQUEST);

  // Another client's session does not reach this one's cursor.
  TDataSession* own = FRemote;
  // Only the session changes; the handle sent is the same number. Being refused here shows that
  // handles are looked up per session and not across the server.
  FRemote = RemoteSession();
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, first), NORVIK_REMOTEINVREQUEST);
  FRemote = own;
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, first), 0);

  // A closed cursor answers no moves; opened again it is the table's only client cursor.
  EXPECT_EQ(Plain(REQUEST_CLOSECURSOR, first), 0);
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, first), NORVIK_REMOTEINVREQUEST);
  // Closing twice is no error: the handle is still known, and the server skips the close when the
  // cursor is not open. Moves are different, as they need an open cursor.
  EXPECT_EQ(Plain(REQUEST_CLOSECURSOR, first), 0);
  // The second cursor has been freed and the first closed, so the client use count is 1 again and
  // the information is sent once more.
  const uint32_t third = OpenItems(true);

  // Table names are bare names of the database.
  const uint32_t fourth = CreateCursor();
  // The first three hold a slash, the fourth consists of dots alone and the last is empty; these
  // are the ways in which BareTableName says no. The check comes before the cursor gets the name,
  // so the same closed cursor can be used for all five.
  for (const std::string name : {"../Items", "/etc/passwd", "sub/Items", "..", ""}) {
    EXPECT_EQ(Plain(REQUEST_OPENCURSOR, fourth,
                    [&](TRemoteRequest& r) {
                      r.PackString(name);
                      r.PackBool(false);
                      r.PackBool(false);
                    }),
              NORVIK_REMOTENOTAUTH)
        << name;
  }

  // The last close of the database takes its cursors with it.
  EXPECT_EQ(Call(REQUEST_CLOSEDATADIR, [&](TRemoteRequest& r) { r.PackInt32(FDb->GetRemoteID()); }),
            0);
  // The cursors are gone and not just closed: even freeing is refused, also for the fourth one,
  // which was created but never opened.
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, third), NORVIK_REMOTEINVREQUEST);
  EXPECT_EQ(Plain(REQUEST_FREECURSOR, fourth), NORVIK_REMOTEINVREQUEST);
}

TEST_F(ServerCursors, MovesAndReadsMatchALocalCursor) {
  Start();
  const uint32_t cursor = OpenItems(true);
  // Stands for a position without a record. It is sent together with the BOF flag when the client
  // is before the first record.
  const std::vector<uint8_t> none(FBookmarkSize, 0);
  TState state;
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, cursor, {},
                  [&](TRemoteReply& r) { state = ReadState(r, FBookmarkSize); }),
            0);
  EXPECT_TRUE(state.BOF);
  EXPECT_EQ(state.RecordCount, 5);

  using TRows = std::vector<std::pair<uint16_t, int32_t>>;
  EXPECT_EQ(Records(REQUEST_GETNEXTRECORD, cursor, none, 1, true, false, &state), (TRows{{0, 10}}));
  EXPECT_EQ(state.Bookmark, BookmarkOf(10));
  // Record numbers follow the index: 10 was appended second but comes first in ByN.
  EXPECT_EQ(state.RecordNumber, 1);
  // Reading ahead: four records and the end.
  EXPECT_EQ(Records(REQUEST_GETNEXTRECORD, cursor, BookmarkOf(10), 10),
            (TRows{{0, 20}, {0, 30}, {0, 40}, {0, 50}, {NORVIK_EOF, 0}}));
  // The client shows 20: its next request puts the server's cursor back there first.
  EXPECT_EQ(Records(REQUEST_GETNEXTRECORD, cursor, BookmarkOf(20), 1), (TRows{{0, 30}}));
  // One record at a time keeps the cursor where the client is: a position naming another
  // record does not move it.
  EXPECT_EQ(Records(REQUEST_GETNEXTRECORD, cursor, BookmarkOf(10), 1), (TRows{{0, 40}}));
  // The single read before left the cursor on 40, where the client is. Of the five records asked
  // for, only 30, 20 and 10 exist, and the fourth entry carries the beginning of the table.
  EXPECT_EQ(Records(REQUEST_GETPRIORRECORD, cursor, BookmarkOf(40), 5),
            (TRows{{0, 30}, {0, 20}, {0, 10}, {NORVIK_BOF, 0}}));

  // Record numbers, bookmarks, find, locate and ranges, each against the local cursor.
  EXPECT_EQ(Plain(
                REQUEST_SETTORECNO, cursor, [](TRemoteRequest& r) { r.PackInt32(4); },
                [&](TRemoteReply& r) { state = ReadState(r, FBookmarkSize); }),
            0);
  // Number 4 in ByN is 40. The local cursor makes the same move, so that the numbers and the
  // bookmark can be compared without fixed values in the test.
  FLocal->SetToRecordNumber(4);
  EXPECT_EQ(state.RecordNumber, FLocal->GetRecordNumber());
  EXPECT_EQ(state.PhysicalNumber, FLocal->GetPhysicalRecordNumber());
  EXPECT_EQ(state.Bookmark, LocalBookmark());

  const std::vector<uint8_t> at20 = BookmarkOf(20);
  bool result = false;
  EXPECT_EQ(Plain(
                REQUEST_SETTOBOOKMARK, cursor,
                [&](TRemoteRequest& r) {
                  Raw(r, at20.data(), FBookmarkSize);
                  r.PackBool(false);
                  r.PackBool(false);
                },
                [&](TRemoteReply& r) {
                  result = r.UnpackBool();
                  state = ReadState(r, FBookmarkSize);
                }),
            0);
  EXPECT_TRUE(result);
  EXPECT_EQ(state.Bookmark, at20);

  // This bookmark is used as the key as well. DoFind takes exactly the cursor's key size, and
  // under ByN that is the size of the bookmark.
  const std::vector<uint8_t> key = BookmarkOf(50);
  // The reply carries a record only when one was asked for, so both layouts are read. N starts at
  // 0 in each round and must stay so when no record comes.
  for (const bool wantRecord : {false, true}) {
    int32_t n = 0;
    EXPECT_EQ(Call(
                  REQUEST_FIND,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(static_cast<int32_t>(cursor));
                    Raw(r, at20.data(), FBookmarkSize);
                    r.PackBool(false);
                    r.PackBool(false);
                    Raw(r, key.data(), static_cast<int32_t>(key.size()));
                    // One field of the key is compared, then follow no soft seek, partial length 0
                    // and whether the record is wanted.
                    r.PackInt32(1);
                    r.PackBool(false);
                    r.PackUInt16(0);
                    r.PackBool(wantRecord);
                  },
                  [&](TRemoteReply& r) {
                    result = r.UnpackBool();
                    state = ReadState(r, FBookmarkSize);
                    if (wantRecord) {
                      std::vector<uint8_t> record(FRecordSize);
                      r.UnpackExactly(record.data(), FRecordSize);
                      n = testing::GetInteger(*FLocal, record.data(), 1);
                    }
                  }),
              0);
    EXPECT_TRUE(result);
    EXPECT_EQ(state.Bookmark, key);
    EXPECT_EQ(n, wantRecord ? 50 : 0);
  }

  // Only S is to be compared. N is 0, which no row has, so the locate would fail if the server
  // looked at that field too.
  const std::vector<uint8_t> values = Record(0, "s40");
  int32_t located = 0;
  EXPECT_EQ(Call(
                REQUEST_LOCATE,
                [&](TRemoteRequest& r) {
                  r.PackInt32(static_cast<int32_t>(cursor));
                  Raw(r, key.data(), FBookmarkSize);
                  r.PackBool(false);
                  r.PackBool(false);
                  r.PackUInt16(1);
                  std::array<uint8_t, 256> fields{};
                  // The 256 bytes are 128 field numbers of two bytes, low byte first. A 2 followed
                  // by a 0 is 2 | (0 << 8) = 2, the number of S; the other slots are ignored
                  // because the count is 1.
                  fields[0] = 2;
                  Raw(r, fields.data(), 256);
                  Raw(r, values.data(), FRecordSize);
                  r.PackBool(false);
                  r.PackUInt16(0);
                  r.PackBool(true);
                },
                [&](TRemoteReply& r) {
                  result = r.UnpackBool();
                  state = ReadState(r, FBookmarkSize);
                  std::vector<uint8_t> record(FRecordSize);
                  r.UnpackExactly(record.data(), FRecordSize);
                  located = testing::GetInteger(*FLocal, record.data(), 1);
                }),
            0);
  EXPECT_TRUE(result);
  EXPECT_EQ(located, 40);
  EXPECT_EQ(state.Bookmark, BookmarkOf(40));

  // Bookmarks serve as range keys here for the same reason as in the find above. The range takes
  // in both ends, so it holds 20, 30 and 40.
  const std::vector<uint8_t> low = BookmarkOf(20), high = BookmarkOf(40);
  EXPECT_EQ(Position(
                REQUEST_SETRANGE, cursor, BookmarkOf(40),
                [&](TRemoteRequest& r) {
                  Raw(r, low.data(), FBookmarkSize);
                  r.PackInt32(1);
                  Raw(r, high.data(), FBookmarkSize);
                  r.PackInt32(1);
                },
                FBookmarkSize, &state),
            0);
  // FLocal keeps this range to the end of the test; what is asked of it afterwards is the record
  // layout and the table's size.
  FLocal->SetRange(true, low.data(), 1, high.data(), 1);
  EXPECT_EQ(state.RecordCount, 3);
  EXPECT_EQ(state.RecordCount, FLocal->GetRecordCount());
  // State supplies the position sent and also receives the answer. That works because Position
  // takes the bookmark by value.
  EXPECT_EQ(Position(REQUEST_RESETRANGE, cursor, state.Bookmark, {}, FBookmarkSize, &state), 0);
  EXPECT_EQ(state.RecordCount, 5);

  // The current record (the cursor stands where the client is, on 40: the bookmark of 20 in
  // the position is not looked at), and the table's size.
  uint16_t status = 1;
  int32_t current = 0;
  const std::vector<uint8_t> buffer(FRecordSize, 0);
  EXPECT_EQ(Call(
                REQUEST_GETCURRECORD,
                [&](TRemoteRequest& r) {
                  r.PackInt32(static_cast<int32_t>(cursor));
                  Raw(r, low.data(), FBookmarkSize);
                  r.PackBool(false);
                  r.PackBool(false);
                  Raw(r, buffer.data(), FRecordSize);
                  r.PackBool(false);
                },
                [&](TRemoteReply& r) {
                  status = r.UnpackUInt16();
                  state = ReadState(r, FBookmarkSize);
                  std::vector<uint8_t> record(FRecordSize);
                  r.UnpackExactly(record.data(), FRecordSize);
                  current = testing::GetInteger(*FLocal, record.data(), 1);
                }),
            0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(current, 40);
  int64_t bytes = 0;
  EXPECT_EQ(Plain(REQUEST_TABLESIZE, cursor, {},
                  [&](TRemoteReply& r) {
                    // The size is one 8-byte value, read as raw bytes and copied, so it is taken
                    // in this machine's byte order.
                    uint8_t raw[8];
                    r.UnpackExactly(raw, 8);
                    std::memcpy(&bytes, raw, 8);
                  }),
            0);
  EXPECT_EQ(bytes, FLocal->GetTableSize());
}

TEST_F(ServerCursors, WritesReachTheTableAndNeedTheirRights) {
  Start();
  const uint32_t cursor = OpenItems(true);
  TState state;
  // The state comes back after the append, so its total already counts the new record: 5 + 1 = 6.
  EXPECT_EQ(Write(REQUEST_APPENDRECORD, cursor, BookmarkOf(10), Record(60, "new"), &state), 0);
  EXPECT_EQ(state.TotalRecords, 6);
  std::vector<uint8_t> record;
  ASSERT_EQ(Current(cursor, BookmarkOf(60), false, &record), 0);
  EXPECT_EQ(testing::GetInteger(*FLocal, record.data(), 1), 60);
  // An edit locks the record the client read (compared by its hash).
  ASSERT_EQ(Current(cursor, BookmarkOf(60), true, &record), 0);
  // Only S changes in the record just read and locked; N and the rest go back as they came.
  testing::PutText(*FLocal, record, 2, "changed");
  EXPECT_EQ(Write(REQUEST_MODIFYRECORD, cursor, BookmarkOf(60), record), 0);
  const std::vector<uint8_t> at10 = BookmarkOf(10);
  // Back to the first record, which is deleted as the client read it.
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, cursor), 0);
  // A cursor in step with its client is not moved by another bookmark in the position, so it is
  // walked to 10: first to the beginning, then one record on.
  EXPECT_EQ(Records(REQUEST_GETNEXTRECORD, cursor, std::vector<uint8_t>(FBookmarkSize), 1, true),
            (std::vector<std::pair<uint16_t, int32_t>>{{0, 10}}));
  // The delete sends the record as the server holds it, so it is read again first. The vector
  // still held 60 until now.
  EXPECT_EQ(Current(cursor, at10, false, &record), 0);
  EXPECT_EQ(Write(REQUEST_DELETERECORD, cursor, at10, record, &state), 0);
  // Six records less the deleted one.
  EXPECT_EQ(state.TotalRecords, 5);
  EXPECT_EQ(LocalRows(),
            (std::vector<std::string>{"20=s20", "30=s30", "40=s40", "50=s50", "60=changed"}));
  // Locks and flushes.
  bool done = false;
  // A table lock answers with a state, while the unlock answers with nothing and the semaphore
  // requests with one flag.
  EXPECT_EQ(
      Plain(REQUEST_LOCKTABLE, cursor, {}, [&](TRemoteReply& r) { ReadState(r, FBookmarkSize); }),
      0);
  EXPECT_EQ(Plain(REQUEST_UNLOCKTABLE, cursor), 0);
  EXPECT_EQ(Plain(
                REQUEST_LOCKSEMAPHORE, cursor, [](TRemoteRequest& r) { r.PackInt32(3); },
                [&](TRemoteReply& r) { done = r.UnpackBool(); }),
            0);
  EXPECT_TRUE(done);
  EXPECT_EQ(Plain(
                REQUEST_UNLOCKSEMAPHORE, cursor, [](TRemoteRequest& r) { r.PackInt32(3); },
                [&](TRemoteReply& r) { done = r.UnpackBool(); }),
            0);
  EXPECT_TRUE(done);
  EXPECT_EQ(Plain(REQUEST_FLUSHBUFFERS, cursor,
                  [](TRemoteRequest& r) {
                    // The five flags are force, adjust buffers, and force for the data, index and
                    // BLOB headers.
                    for (int i = 0; i < 5; ++i) r.PackBool(true);
                  }),
            0);
  EXPECT_EQ(Plain(REQUEST_FLUSHOSBUFFERS, cursor), 0);
  EXPECT_EQ(Plain(REQUEST_CANCELRECORD, cursor), 0);
}

TEST_F(ServerCursors, AReadOnlyUserGetsReadOnlyTablesAndNoWrites) {
  Start(1 << READ_RIGHT);
  const uint32_t cursor = OpenItems(true);
  // OpenItems asked for a writable cursor. The server makes it read-only itself when the user
  // holds none of the three write rights.
  EXPECT_TRUE(FInfo.ReadOnly);
  const std::vector<uint8_t> at20 = BookmarkOf(20);
  EXPECT_EQ(Plain(
                REQUEST_SETTOBOOKMARK, cursor,
                [&](TRemoteRequest& r) {
                  // Moves the server's cursor for real. Without this the bookmark that Current
                  // sends could be passed over, as the cursor counts as being where the client is.
                  Raw(r, at20.data(), FBookmarkSize);
                  r.PackBool(false);
                  r.PackBool(false);
                },
                [&](TRemoteReply& r) { EXPECT_TRUE(r.UnpackBool()); }),
            0);
  std::vector<uint8_t> record;
  EXPECT_EQ(Current(cursor, at20, false, &record), 0);
  EXPECT_EQ(testing::GetInteger(*FLocal, record.data(), 1), 20);
  // Each entry needs a right the user lacks: the first three insert, update and delete, the
  // locking read update, and the two locks any of the three. The table lock and the semaphore are
  // refused before anything is locked.
  const std::vector<std::function<TErrorCode()>> writes = {
      [&] { return Write(REQUEST_APPENDRECORD, cursor, at20, Record(70, "x")); },
      [&] { return Write(REQUEST_MODIFYRECORD, cursor, at20, record); },
      [&] { return Write(REQUEST_DELETERECORD, cursor, at20, record); },
      [&] { return Current(cursor, at20, true); },
      [&] { return Plain(REQUEST_LOCKTABLE, cursor); },
      [&] {
        return Plain(REQUEST_LOCKSEMAPHORE, cursor, [](TRemoteRequest& r) { r.PackInt32(1); });
      },
  };
  // The index in the message tells which of the writes was not refused.
  for (size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i](), NORVIK_REMOTENOTAUTH) << i;
  EXPECT_EQ(LocalRows().size(), 5u);
}

TEST_F(ServerCursors, HostileCountsLengthsAndHandlesAreRefused) {
  Start();
  const uint32_t cursor = OpenItems(true);
  const std::vector<uint8_t> at20 = BookmarkOf(20);
  const std::vector<uint8_t> record = Record(80, "h");
  // The handle and position are valid, so an error can only come from what Pack adds. The reply is
  // not read, as no case expects one.
  const auto positioned = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& pack) {
    return Call(code, [&](TRemoteRequest& r) {
      r.PackInt32(static_cast<int32_t>(cursor));
      Raw(r, at20.data(), FBookmarkSize);
      r.PackBool(false);
      r.PackBool(false);
      pack(r);
    });
  };
  const auto locate = [&](uint16_t count, uint16_t field) {
    // Count and field are captured by value because the returned function outlives this call; the
    // record and the sizes live as long as the test.
    return [&, count, field](TRemoteRequest& r) {
      r.PackUInt16(count);
      std::array<uint8_t, 256> fields{};
      fields[0] = static_cast<uint8_t>(field);
      Raw(r, fields.data(), 256);
      Raw(r, record.data(), FRecordSize);
      r.PackBool(false);
      r.PackUInt16(0);
      r.PackBool(false);
    };
  };
  const auto append = [&](int32_t blobs, uint32_t handle) {
    // Always packs one buffer entry, whatever count is stated. With their lengths, its handle (8
    // bytes), flag (5) and size (8) take 21 bytes, so the server finds room for 21 / 21 = 1 buffer
    // and refuses a count of 1000000 before its loop. A count of 1 passes, and then the handle is
    // what is refused.
    return [&, blobs, handle](TRemoteRequest& r) {
      Raw(r, record.data(), FRecordSize);
      r.PackBool(false);
      r.PackInt32(blobs);
      r.PackInt32(static_cast<int32_t>(handle));
      r.PackBool(false);
      r.PackInt32(0);
    };
  };
  struct TCase {
    const char* What;
    TRequestCode Code;
    std::function<void(TRemoteRequest&)> Pack;
    TErrorCode Expected;
  };
  // The first two fail in CheckReplyCount: -1 by its sign, and 0x7fffffff against the frame limit
  // divided by the size of one entry, which avoids a product that could overflow. 129 fields are
  // one more than the 128 slots, and field 99 is beyond the three of Items.
  const TCase cases[] = {
      {"negative count", REQUEST_GETNEXTRECORD, [](TRemoteRequest& r) { r.PackInt32(-1); },
       NORVIK_UNCOMPRESS},
      {"count beyond any frame", REQUEST_GETPRIORRECORD,
       [](TRemoteRequest& r) { r.PackInt32(0x7fffffff); }, NORVIK_UNCOMPRESS},
      {"request ends early", REQUEST_GETNEXTRECORD, [](TRemoteRequest&) {}, NORVIK_UNCOMPRESS},
      {"no fields to locate", REQUEST_LOCATE, locate(0, 2), NORVIK_UNCOMPRESS},
      {"too many fields to locate", REQUEST_LOCATE, locate(129, 2), NORVIK_UNCOMPRESS},
      {"field beyond the table", REQUEST_LOCATE, locate(1, 99), NORVIK_UNCOMPRESS},
      {"short record", REQUEST_APPENDRECORD,
       [&](TRemoteRequest& r) {
         Raw(r, record.data(), FRecordSize - 1);
         r.PackBool(false);
         r.PackInt32(0);
       },
       NORVIK_UNCOMPRESS},
      {"BLOB count beyond the request", REQUEST_APPENDRECORD, append(1000000, 1),
       NORVIK_UNCOMPRESS},
      {"BLOB handle the cursor lacks", REQUEST_APPENDRECORD, append(1, 12345),
       NORVIK_REMOTEINVREQUEST},
      {"range key of another size", REQUEST_SETRANGE,
       [&](TRemoteRequest& r) {
         // One byte short but not empty, as an empty key would mean that the range is open at this
         // end. The end key below is empty in that sense.
         Raw(r, at20.data(), FBookmarkSize - 1);
         r.PackInt32(1);
         Raw(r, at20.data(), 0);
         r.PackInt32(0);
       },
       NORVIK_UNCOMPRESS},
  };
  for (const TCase& c : cases) EXPECT_EQ(positioned(c.Code, c.Pack), c.Expected) << c.What;
  // A bookmark of another size than the cursor's.
  std::vector<uint8_t> longer = at20;
  // The extra byte has to be really there, because Raw reads as many bytes as it is told to send.
  longer.push_back(0);
  EXPECT_EQ(Call(REQUEST_REFRESH,
                 [&](TRemoteRequest& r) {
                   r.PackInt32(static_cast<int32_t>(cursor));
                   Raw(r, longer.data(), FBookmarkSize + 1);
                   r.PackBool(false);
                   r.PackBool(false);
                 }),
            NORVIK_UNCOMPRESS);
  // A source cursor that is not a live cursor of the session.
  EXPECT_EQ(positioned(REQUEST_SETTOCURSOR, [](TRemoteRequest& r) { r.PackInt32(777); }),
            NORVIK_REMOTEINVREQUEST);
  // Nothing was written, and the connection still serves.
  EXPECT_EQ(LocalRows().size(), 5u);
  EXPECT_EQ(Plain(REQUEST_SETTOBEGIN, cursor), 0);
}

TEST_F(ServerCursors, TheEngineSessionAsksTheServerAboutDatabases) {
  Start((1 << READ_RIGHT) | (1 << INSERT_RIGHT));
  const uint32_t session = static_cast<uint32_t>(ChannelOf(*FRemote).GetRemoteID());
  // The function runs with the server's own session for this client. The assertion also covers the
  // lookup: it fails if the server has no session of that number.
  ASSERT_TRUE(Server().WithServerSession(session, [&](TServerSession& served) {
    TDataSession& data = served.DataSession();
    std::string path;
    data.DoGetPath("MEMORY", path);
    // The in-memory database has a path that depends on the session number.
    EXPECT_EQ(path, ServerMemoryPath(session));
    // Database names are matched without regard to case: the server's name is "Db".
    data.DoGetPath("db", path);
    EXPECT_EQ(path, Path());
    EXPECT_EQ(RaisedCode([&] { data.DoGetPath("Nowhere", path); }), NORVIK_REMOTENODB);
    int32_t rights = 0;
    data.DoGetRights("Db", rights);
    EXPECT_EQ(rights, (1 << READ_RIGHT) | (1 << INSERT_RIGHT));
    data.DoGetRights("memory", rights);
    // In the in-memory database the user holds full rights, although this one may only read and
    // insert in "Db".
    EXPECT_EQ(rights, ADMINISTRATOR_RIGHTS);
    TDataDirectory& db = served.Databases().Find(static_cast<uint32_t>(FDb->GetRemoteID()));
    EXPECT_EQ(RaisedCode([&] { data.DoCheckRights(db, INSERT_RIGHT); }), 0);
    EXPECT_EQ(RaisedCode([&] { data.DoCheckRights(db, DELETE_RIGHT); }), NORVIK_REMOTENOTAUTH);
    // A right number that has no bit in the 32-bit mask raises no error.
    EXPECT_EQ(RaisedCode([&] { data.DoCheckRights(db, 200); }), 0);
  }));
}

TEST_F(ServerCursors, RecordBlocksReadAsTheLocalCursorReadsThem) {
  Start();
  const uint32_t cursor = OpenItems(true);
  TBlock block;
  ASSERT_EQ(ReadBlock(REQUEST_READFIRSTRECORDBLOCK, cursor, 2, block), 0);
  EXPECT_EQ(block.Status, 0);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{10, 20}));
  // Bookmarks of a block follow each other without gaps, so the expected value is the one of 10
  // with the one of 20 appended.
  std::vector<uint8_t> marks = BookmarkOf(10);
  const std::vector<uint8_t> at20 = BookmarkOf(20);
  marks.insert(marks.end(), at20.begin(), at20.end());
  EXPECT_EQ(block.Bookmarks, marks);
  // After the block the cursor stands on its last row, and that is where the next block goes on.
  EXPECT_EQ(block.State.Bookmark, at20);
  // A thousand are asked for, but after 20 only three are left. The rows found still come,
  // together with the status for the end.
  ASSERT_EQ(ReadBlock(REQUEST_READNEXTRECORDBLOCK, cursor, 1000, block), 0);
  EXPECT_EQ(block.Status, NORVIK_EOF);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{30, 40, 50}));
  ASSERT_EQ(ReadBlock(REQUEST_READLASTRECORDBLOCK, cursor, 2, block), 0);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{40, 50}));
  ASSERT_EQ(ReadBlock(REQUEST_READPRIORRECORDBLOCK, cursor, 10, block), 0);
  EXPECT_EQ(block.Status, NORVIK_BOF);
  // The block lies before 40, the first row of the one read last. Its rows are in index order,
  // although they are found going backwards.
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{10, 20, 30}));
  // The first row of an absolute block is the record of that number.
  ASSERT_EQ(ReadBlock(REQUEST_READABSOLUTERECORDBLOCK, cursor, 2, block, 2), 0);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{20, 30}));
  // The offset counts from the bookmark: one after 20 is 30, the first row.
  ASSERT_EQ(ReadBlock(REQUEST_READBOOKMARKRECORDBLOCK, cursor, 2, block, 1, at20), 0);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{30, 40}));
  EXPECT_EQ(block.State.Bookmark, at20);  // the position went back to the bookmark

  // A writer in a second client: after a refresh the blocks of this one show its record.
  TDataSession* own = FRemote;
  TDataDirectory* ownDb = FDb;
  FRemote = RemoteSession();
  FDb = FRemote->OpenDataDirectory("Db", "", false, false, false);
  // The first client's cursor is still open on Items, yet the table information is sent: the count
  // starts anew in this session.
  const uint32_t writer = OpenItems(true);
  // 35 falls between two existing rows, so the later block shows whether it also has its right
  // place in the index.
  EXPECT_EQ(Write(REQUEST_APPENDRECORD, writer, at20, Record(35, "w")), 0);
  FRemote = own;
  FDb = ownDb;
  // Without strict change detection a cursor looks for other writers when it refreshes.
  EXPECT_EQ(Position(REQUEST_REFRESH, cursor, at20, {}, FBookmarkSize), 0);
  ASSERT_EQ(ReadBlock(REQUEST_READFIRSTRECORDBLOCK, cursor, 10, block), 0);
  EXPECT_EQ(block.Ns, (std::vector<int32_t>{10, 20, 30, 35, 40, 50}));
}

TEST_F(ServerCursors, RecordBlockWritesCarryTheirBlobsBesideTheRecord) {
  Start();
  const uint32_t cursor = OpenItems(true);
  TBlock block;
  // Read before the writes and kept: the update, the deletes and the refresh below send back rows
  // cut from this block.
  ASSERT_EQ(ReadBlock(REQUEST_READFIRSTRECORDBLOCK, cursor, 5, block), 0);
  const std::vector<uint8_t> empty(FRecordSize, 0), none(FBookmarkSize, 0);
  const std::string blob(5000, 'b');
  int32_t done = -1;
  std::vector<uint8_t> record(FRecordSize), bookmark(FBookmarkSize);
  // Start is the record as the client knew it and At its bookmark. An add has neither and sends
  // zeros for both; an update sends the row as it was read.
  const auto addOrUpdate = [&](TRequestCode code, const std::vector<uint8_t>& start,
                               const std::vector<uint8_t>& at, int32_t n, int32_t stated) {
    return Plain(
        code, cursor,
        [&](TRemoteRequest& r) {
          Raw(r, start.data(), FRecordSize);
          Raw(r, at.data(), FBookmarkSize);
          PackValues(r, n, "v" + std::to_string(n), blob, stated);
        },
        [&](TRemoteReply& r) {
          ReadState(r, FBookmarkSize);
          // The number of records written comes before the record and its bookmark.
          done = r.UnpackInt32();
          r.UnpackExactly(record.data(), FRecordSize);
          r.UnpackExactly(bookmark.data(), FBookmarkSize);
        });
  };
  ASSERT_EQ(addOrUpdate(REQUEST_ADDRECORDBLOCK, empty, none, 60, 5000), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(record[0], RECORD_VALID);
  EXPECT_EQ(bookmark, BookmarkOf(60));
  // The stated length and the bytes that came must agree.
  EXPECT_EQ(addOrUpdate(REQUEST_ADDRECORDBLOCK, empty, none, 61, 4999), NORVIK_UNCOMPRESS);
  // Both refused adds use 61, so the full list of rows below would show it if either had been
  // stored.
  EXPECT_EQ(addOrUpdate(REQUEST_ADDRECORDBLOCK, empty, none, 61, -1), NORVIK_UNCOMPRESS);
  // Update the first record as it was read.
  const std::vector<uint8_t> first(block.Records.begin(), block.Records.begin() + FRecordSize);
  ASSERT_EQ(addOrUpdate(REQUEST_UPDATERECORDBLOCK, first, BookmarkOf(10), 10, 5000), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(LocalRows(),
            (std::vector<std::string>{"10=v10", "20=s20", "30=s30", "40=s40", "50=s50", "60=v60"}));

  // Delete rows 2 and 3 of the block; then a refresh finds them gone.
  const auto rows = [&](TRequestCode code, int32_t count, int32_t from, int32_t sent) {
    // Count is what the request states and Sent how many rows really follow, starting at row From
    // of the block. They are separate so that a test can make them disagree.
    std::vector<uint8_t> records(block.Records.begin() + from * FRecordSize,
                                 block.Records.begin() + (from + sent) * FRecordSize);
    std::vector<uint8_t> marks(block.Bookmarks.begin() + from * FBookmarkSize,
                               block.Bookmarks.begin() + (from + sent) * FBookmarkSize);
    return Plain(
        code, cursor,
        [&](TRemoteRequest& r) {
          r.PackInt32(count);
          Raw(r, records.data(), static_cast<int32_t>(records.size()));
          Raw(r, marks.data(), static_cast<int32_t>(marks.size()));
        },
        [&](TRemoteReply& r) {
          ReadState(r, FBookmarkSize);
          // Only the delete reports how many rows it handled; reading that number from a refresh
          // reply would take the records for it.
          if (code == REQUEST_DELETERECORDBLOCK) done = r.UnpackInt32();
          // Record shrinks or grows to the rows sent. addOrUpdate expects room for one record in
          // it, so its calls come before those of this function.
          record.resize(records.size());
          r.UnpackExactly(record.data(), static_cast<int32_t>(records.size()));
        });
  };
  // Rows count from 0, so starting at 1 these are 20 and 30, as they were before the update of 10.
  // Of the six rows four remain.
  ASSERT_EQ(rows(REQUEST_DELETERECORDBLOCK, 2, 1, 2), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(LocalRows().size(), 4u);
  ASSERT_EQ(rows(REQUEST_REFRESHRECORDBLOCK, 3, 1, 3), 0);
  EXPECT_EQ(record[0], RECORD_DELETED);
  // In a row found deleted, the next-free number of the record holds the reason as an error code.
  EXPECT_EQ(GetRecordNextFreeNumber(record.data()), NORVIK_KEYORRECDELETED);
  // The third row sent is 40, which still exists, so one missing row does not spoil the others.
  EXPECT_EQ(record[2 * FRecordSize], RECORD_VALID);

  // Counts that the values do not hold, or that no reply could carry.
  EXPECT_EQ(rows(REQUEST_REFRESHRECORDBLOCK, 3, 1, 2), NORVIK_UNCOMPRESS);
  EXPECT_EQ(rows(REQUEST_DELETERECORDBLOCK, -1, 1, 0), NORVIK_UNCOMPRESS);
  // 0x40000000 rows multiplied by the record size do not fit in 32 bits, so this would pass a
  // check that lets the product wrap.
  EXPECT_EQ(rows(REQUEST_DELETERECORDBLOCK, 0x40000000, 1, 1), NORVIK_UNCOMPRESS);
  for (const int32_t count : {-1, 0x7fffffff}) {
    EXPECT_EQ(ReadBlock(REQUEST_READNEXTRECORDBLOCK, cursor, count, block), NORVIK_UNCOMPRESS);
  }
  EXPECT_EQ(LocalRows().size(), 4u);
}

TEST_F(ServerCursors, AReadOnlyUserWritesNoRecordBlocks) {
  Start(1 << READ_RIGHT);
  const uint32_t cursor = OpenItems(true);
  TBlock block;
  ASSERT_EQ(ReadBlock(REQUEST_READFIRSTRECORDBLOCK, cursor, 2, block), 0);
  const std::vector<uint8_t> empty(FRecordSize, 0);
  for (const TRequestCode code : {REQUEST_ADDRECORDBLOCK, REQUEST_UPDATERECORDBLOCK}) {
    EXPECT_EQ(Plain(code, cursor,
                    [&](TRemoteRequest& r) {
                      Raw(r, empty.data(), FRecordSize);
                      Raw(r, block.Bookmarks.data(), FBookmarkSize);
                      // The stated length and the bytes agree (both 0), so the refusal comes from
                      // the missing right and not from the values.
                      PackValues(r, 70, "x", "", 0);
                    }),
              NORVIK_REMOTENOTAUTH);
  }
  EXPECT_EQ(Plain(REQUEST_DELETERECORDBLOCK, cursor,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(2);
                    Raw(r, block.Records.data(), static_cast<int32_t>(block.Records.size()));
                    Raw(r, block.Bookmarks.data(), static_cast<int32_t>(block.Bookmarks.size()));
                  }),
            NORVIK_REMOTENOTAUTH);
  EXPECT_EQ(LocalRows().size(), 5u);
}

TEST_F(ServerCursors, BlobsAreOpenedWrittenAndReadThroughTheirHandles) {
  Start();
  const uint32_t cursor = OpenItems(true);
  const std::vector<uint8_t> at20 = BookmarkOf(20);
  ASSERT_EQ(Plain(REQUEST_SETTOBOOKMARK, cursor,
                  [&](TRemoteRequest& r) {
                    Raw(r, at20.data(), FBookmarkSize);
                    r.PackBool(false);
                    r.PackBool(false);
                  }),
            0);
  std::vector<uint8_t> record;
  ASSERT_EQ(Current(cursor, at20, false, &record), 0);
  // Record is captured by reference, so each request sends it as the last reply left it. That
  // matters after the open, which puts the buffer's handle into the B field.
  const auto blob = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& pack,
                        const std::function<void(TRemoteReply&)>& read = {}) {
    return Blob(cursor, record, code, pack, read);
  };
  const auto takeRecord = [&](TRemoteReply& r) { r.UnpackExactly(record.data(), FRecordSize); };
  int32_t size = -1;
  ASSERT_EQ(blob(
                REQUEST_OPENBLOB,
                [](TRemoteRequest& r) {
                  r.PackUInt8(BLOB_OPENREADWRITE);
                  r.PackBool(false);
                },
                [&](TRemoteReply& r) {
                  takeRecord(r);
                  size = r.UnpackInt32();
                  EXPECT_EQ(r.UnpackString(), "");
                }),
            0);
  // The rows of SetUp have no value in B, so the open finds nothing and the value in its reply is
  // empty.
  EXPECT_EQ(size, 0);
  // The request holds the offset, the stated length, the bytes and a flag. The length is separate
  // from the string so that it can be given wrongly.
  const auto put = [&](const std::string& bytes, int32_t stated) {
    return blob(
        REQUEST_PUTBLOB,
        [&](TRemoteRequest& r) {
          r.PackInt32(0);
          r.PackInt32(stated);
          r.PackString(bytes);
          r.PackBool(false);
        },
        takeRecord);
  };
  EXPECT_EQ(put("hello", 5), 0);
  EXPECT_EQ(put("hello", 6), NORVIK_UNCOMPRESS);
  // Neither refused write changes the buffer: the read below still finds "hello".
  EXPECT_EQ(put("hello", -1), NORVIK_UNCOMPRESS);
  std::string read;
  EXPECT_EQ(blob(
                REQUEST_GETBLOB,
                [](TRemoteRequest& r) {
                  // Offsets count from 0, so three bytes from offset 1 of "hello" are "ell".
                  r.PackInt32(1);
                  r.PackInt32(3);
                  r.PackBool(false);
                },
                [&](TRemoteReply& r) {
                  EXPECT_EQ(r.UnpackInt32(), 3);
                  read = r.UnpackString();
                }),
            0);
  EXPECT_EQ(read, "ell");
  // The length asked for is refused as such; it is not cut down to the five bytes that exist.
  EXPECT_EQ(blob(REQUEST_GETBLOB,
                 [](TRemoteRequest& r) {
                   r.PackInt32(0);
                   r.PackInt32(0x7fffffff);
                   r.PackBool(false);
                 }),
            NORVIK_UNCOMPRESS);
  EXPECT_EQ(blob(
                REQUEST_TRUNCATEBLOB,
                [](TRemoteRequest& r) {
                  // Here the number is the length that stays, so two of the five bytes are left.
                  r.PackInt32(2);
                  r.PackBool(false);
                },
                takeRecord),
            0);
  EXPECT_EQ(blob(
                REQUEST_GETBLOBSIZE, [](TRemoteRequest& r) { r.PackBool(false); },
                [&](TRemoteReply& r) { size = r.UnpackInt32(); }),
            0);
  EXPECT_EQ(size, 2);
  // A record whose BLOB field names a handle this cursor never opened.
  std::vector<uint8_t> forged = record;
  const int32_t made = -12345;
  // Fields count from 0 in this list, so 2 is B. Its value starts one byte after the field's
  // offset and is the negated handle, copied bytewise because it may not be aligned.
  std::memcpy(forged.data() + FLocal->FieldDefinitions()[2].Offset + 1, &made, 4);
  EXPECT_NE(Blob(cursor, forged, REQUEST_GETBLOBSIZE, [](TRemoteRequest& r) { r.PackBool(false); }),
            0);
  EXPECT_EQ(Plain(REQUEST_FREEALLBLOBS, cursor, [](TRemoteRequest& r) { r.PackBool(true); }), 0);
}

TEST_F(ServerCursors, AReadOnlyUserOpensBlobsForReadingOnly) {
  Start(1 << READ_RIGHT);
  const uint32_t cursor = OpenItems(true);
  std::vector<uint8_t> record;
  ASSERT_EQ(Current(cursor, BookmarkOf(10), false, &record), 0);
  const auto open = [&](uint8_t mode) {
    return Blob(cursor, record, REQUEST_OPENBLOB, [&](TRemoteRequest& r) {
      r.PackUInt8(mode);
      r.PackBool(false);
    });
  };
  // The refused open leaves nothing behind that would hinder the read-only one after it.
  EXPECT_EQ(open(BLOB_OPENREADWRITE), NORVIK_REMOTENOTAUTH);
  EXPECT_EQ(open(BLOB_OPENREADONLY), 0);
  for (const TRequestCode code : {REQUEST_PUTBLOB, REQUEST_TRUNCATEBLOB}) {
    EXPECT_EQ(Blob(cursor, record, code,
                   [&](TRemoteRequest& r) {
                     // The offset for a put and the new length for a truncation. A put also sends
                     // a length and a matching byte, so that it is complete and can fail on the
                     // right alone.
                     r.PackInt32(0);
                     if (code == REQUEST_PUTBLOB) {
                       r.PackInt32(1);
                       r.PackString("x");
                     }
                     r.PackBool(false);
                   }),
              NORVIK_REMOTENOTAUTH);
  }
}

TEST_F(ServerCursors, FiltersOfARemoteCursorRunOnTheServer) {
  Start();
  // A real remote cursor, whose own code makes the requests, in place of requests packed by hand.
  auto cursor = std::make_unique<TDataCursor>(FDb);
  cursor->SetTableName("Items");
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  TFilter* expression =
      cursor->AddFilter(nullptr, "N > 20", nullptr, nullptr, {.FreeTokens = true});
  // Adding a filter does not yet restrict the cursor; activating it leaves 30, 40 and 50.
  cursor->ActivateFilter(expression);
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  cursor->DeactivateFilter(expression);
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  // A callback filter: the server asks this client about each record.
  int asked = 0;
  TFilter* callback =
      cursor->AddFilter(nullptr, "", nullptr,
                        [&](TClientObject*, int32_t, const uint8_t* record, int32_t) {
                          ++asked;
                          return testing::GetInteger(*cursor, record, 1) % 20 == 0;
                        },
                        {});
  cursor->ActivateFilter(callback);
  // At least once for each of the five records; the server may ask more than once for the same
  // one.
  EXPECT_GE(asked, 5);
  // Of the five values, 20 and 40 are divisible by 20.
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor->DropFilter(callback);
  EXPECT_EQ(cursor->GetRecordCount(), 5);

  // A handle that names no filter of this cursor, or a tree that is no tree.
  const uint32_t other = OpenItems(false);  // the table's second client cursor
  const std::vector<uint8_t> none(FBookmarkSize, 0);
  EXPECT_EQ(Position(
                REQUEST_ACTIVATEFILTER, other, none, [](TRemoteRequest& r) { r.PackInt32(12345); },
                FBookmarkSize),
            NORVIK_REMOTEINVREQUEST);
  for (const std::string& tree : {std::string("\x01\x02\x03", 3), std::string(200, '\xff')}) {
    EXPECT_EQ(Plain(REQUEST_ADDEXPRFILTER, other,
                    [&](TRemoteRequest& r) {
                      // The stated size agrees with the bytes, so the refusal concerns the
                      // content. The request after this loop has the two disagree instead: 5
                      // stated, 3 sent.
                      r.PackInt32(static_cast<int32_t>(tree.size()));
                      r.PackString(tree);
                      r.PackBool(true);
                      r.PackBool(false);
                      r.PackBool(false);
                    }),
              NORVIK_UNCOMPRESS);
  }
  EXPECT_EQ(Plain(REQUEST_ADDEXPRFILTER, other,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(5);
                    r.PackString("abc");
                    r.PackBool(true);
                    r.PackBool(false);
                    r.PackBool(false);
                  }),
            NORVIK_UNCOMPRESS);
  cursor.reset();
}

TEST_F(ServerCursors, ARemoteCursorReadsTheFullTextParametersOfTheServer) {
  Start();
  auto cursor = std::make_unique<TDataCursor>(FDb);
  cursor->SetTableName("Items");
  cursor->OpenCursor();
  // Both cursors have to load their parameters before the lists and character sets are read from
  // them.
  cursor->GetTextIndexParams();
  FLocal->GetTextIndexParams();
  const TLocaleStringList& remoteWords = cursor->GetTextStopWords();
  const TLocaleStringList& localWords = FLocal->GetTextStopWords();
  ASSERT_EQ(remoteWords.Count(), localWords.Count());
  // Two empty lists would be equal as well, so the comparison needs at least one word.
  EXPECT_GT(remoteWords.Count(), 0);
  for (int32_t i = 0; i < remoteWords.Count(); ++i) {
    EXPECT_EQ(remoteWords.Items()[i].Text, localWords.Items()[i].Text);
  }
  EXPECT_EQ(cursor->GetTextSpaceChars(), FLocal->GetTextSpaceChars());
  EXPECT_EQ(cursor->GetTextIncludeChars(), FLocal->GetTextIncludeChars());
}

TEST_F(ServerCursors, AMissingTablePasswordIsAskedOfTheClient) {
  TTableStructure structure = testing::Structure({testing::Field("N", TYPE_INT32)});
  // The table is made locally before the server starts, so the server's session has no password
  // for it.
  structure.NewEncrypted = true;
  structure.NewPassword = "secret pw";
  Create("Secret", structure);
  Start();
  const uint32_t cursor = CreateCursor();
  const auto open = [&] {
    // The reply is not read: the result is whether the open succeeded.
    return Plain(REQUEST_OPENCURSOR, cursor, [](TRemoteRequest& r) {
      r.PackString("Secret");
      r.PackBool(false);
      r.PackBool(false);
    });
  };
  // No answer: the server's session goes on without the password.
  EXPECT_NE(open(), 0);
  // The client adds the password while the server waits, and says so.
  int asked = 0;
  TRemoteChannelHandlers handlers;
  // Called on this side during the exchange of the open, while the server waits for an answer. The
  // password goes to the session first; returning true then tells the server to try again.
  handlers.AskForPassword = [&] {
    ++asked;
    FRemote->AddPassword("secret pw");
    return true;
  };
  // Set only after the first open, which had to fail for want of an answer.
  ChannelOf(*FRemote).SetHandlers(handlers);
  EXPECT_EQ(open(), 0);
  EXPECT_EQ(asked, 1);
  // The handler refers to a local variable of this test and must not stay with the channel, which
  // lives longer.
  ChannelOf(*FRemote).SetHandlers({});
  // The table's header goes to the client, its password never.
  std::string password = "unread";
  EXPECT_EQ(Plain(
                REQUEST_GETDATAHEADER, cursor, [](TRemoteRequest& r) { r.PackString("Secret"); },
                [&](TRemoteReply& r) {
                  uint8_t header[TABLE_HEADER_SIZE];
                  r.UnpackExactly(header, TABLE_HEADER_SIZE);
                  TDataHeader decoded;
                  EXPECT_TRUE(DecodeDataHeader(header, decoded));
                  EXPECT_TRUE(decoded.Encrypted);
                  password = r.UnpackString();
                }),
            0);
  EXPECT_EQ(password, "");
}

TEST_F(ServerCursors, ALargeBlobTravelsInPiecesCompressedInsideTls) {
  Start();
  // Start already opened a session and database. Both are replaced here, so that the helpers work
  // through the new session.
  FRemote = RemoteSession(testing::kUser, testing::kUserPassword, true, 6);
  FDb = FRemote->OpenDataDirectory("Db", "", false, false, false);
  const uint32_t cursor = OpenItems(true);
  const std::vector<uint8_t> at20 = BookmarkOf(20);
  std::vector<uint8_t> record;
  ASSERT_EQ(Current(cursor, at20, false, &record), 0);
  const auto blob = [&](TRequestCode code, const std::function<void(TRemoteRequest&)>& pack,
                        const std::function<void(TRemoteReply&)>& read) {
    return Blob(cursor, record, code, pack, read);
  };
  // Megabytes of text that compresses, with a counter so that no two pieces are alike: 3 in
  // the suite, as many as NORVIK_BLOB_TEST_MB says for a long run (50 takes some 15 seconds).
  constexpr int32_t kPiece = 1 << 20;
  const char* megabytes = std::getenv("NORVIK_BLOB_TEST_MB");
  // Text that is not a number gives 0 and so becomes 1. The upper limit of 60 pieces keeps the
  // total, 62914560 bytes, within the 32-bit sizes and offsets of the requests.
  const int32_t kPieces = megabytes ? std::clamp(std::atoi(megabytes), 1, 60) : 3;
  // Has to follow each request that returns the record, or the next one would send a B field
  // without the open buffer's handle.
  const auto takeRecord = [&](TRemoteReply& r) { r.UnpackExactly(record.data(), FRecordSize); };
  const auto openBlob = [&](uint8_t mode) {
    return blob(
        REQUEST_OPENBLOB,
        [&](TRemoteRequest& r) {
          r.PackUInt8(mode);
          r.PackBool(false);
        },
        [&](TRemoteReply& r) {
          takeRecord(r);
          // The size is not needed, but it stands before the value and must be taken off first.
          r.UnpackInt32();
          // The whole value comes with the open; the pieces below read it again.
          std::vector<uint8_t> whole(static_cast<size_t>(kPieces) * kPiece);
          // The first open brings an empty value and the second one the whole BLOB, hence a read
          // that accepts fewer bytes than there is room for.
          r.UnpackAtMost(whole.data(), static_cast<int32_t>(whole.size()));
        });
  };
  const auto piece = [&](int32_t i) {
    std::string bytes(kPiece, ' ');
    for (int32_t at = 0; at < kPiece; at += 64) {
      const std::string line = "piece " + std::to_string(i) + " line " + std::to_string(at);
      // Replaces as many characters as it inserts, so the piece keeps its size. The longest line
      // has 21 characters and fits in its 64.
      bytes.replace(static_cast<size_t>(at), line.size(), line);
    }
    return bytes;
  };
  ASSERT_EQ(openBlob(BLOB_OPENREADWRITE), 0);
  for (int32_t i = 0; i < kPieces; ++i) {
    const std::string bytes = piece(i);
    ASSERT_EQ(blob(
                  REQUEST_PUTBLOB,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(i * kPiece);
                    r.PackInt32(kPiece);
                    r.PackString(bytes);
                    r.PackBool(false);
                  },
                  takeRecord),
              0);
  }
  // Stored with its record, then read back in pieces.
  std::vector<uint8_t> edited = record;
  // The locking read overwrites its vector with the stored record. It gets a copy, so that the B
  // field in Record goes on naming the buffer that holds the new bytes.
  ASSERT_EQ(Current(cursor, at20, true, &edited), 0);
  // The request itself carries no BLOBs: the pieces are already in the cursor's buffer on the
  // server, and the record refers to it.
  ASSERT_EQ(Write(REQUEST_MODIFYRECORD, cursor, at20, record), 0);
  // Reads the record anew, so that the open after it starts from the stored value and not from the
  // handle used for writing.
  ASSERT_EQ(Current(cursor, at20, false, &record), 0);
  ASSERT_EQ(openBlob(BLOB_OPENREADONLY), 0);
  // Takes each piece when there are few and a sample when there are many: 3 pieces give a step of
  // 1, and 50 give a step of 7, which reads the eight pieces 0, 7 and so on up to 49.
  for (int32_t i = 0; i < kPieces; i += 1 + kPieces / 8) {
    std::string read;
    ASSERT_EQ(blob(
                  REQUEST_GETBLOB,
                  [&](TRemoteRequest& r) {
                    r.PackInt32(i * kPiece);
                    r.PackInt32(kPiece);
                    r.PackBool(false);
                  },
                  [&](TRemoteReply& r) {
                    EXPECT_EQ(r.UnpackInt32(), kPiece);
                    read = r.UnpackString();
                  }),
              0);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both megabyte strings on a
    // failure.
    EXPECT_TRUE(read == piece(i)) << i;
  }
  int32_t size = 0;
  ASSERT_EQ(blob(
                REQUEST_GETBLOBSIZE, [](TRemoteRequest& r) { r.PackBool(false); },
                [&](TRemoteReply& r) { size = r.UnpackInt32(); }),
            0);
  EXPECT_EQ(size, kPieces * kPiece);
}

}  // namespace
}  // namespace norvik

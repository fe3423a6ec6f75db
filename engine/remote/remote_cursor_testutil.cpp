/*
 * Builds a remote session that talks to a script in place of a server, and replies made from the
 * bytes of a real table's files. Since the channel answers from a queue, each helper queues its
 * reply before the step that sends the request. A full open reply is put together from the static
 * table values, the cursor information and an index slot. The cursor helpers clear the recorded
 * requests at the end, so a test counts only its own.
 */
#include "engine/remote/remote_cursor_testutil.h"

#include <cstring>

#include "engine/library/native_types.h"
#include "engine/remote/remote_peers.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {

// Copies the eight bytes as they lie in memory, without going through text or an integer.
TValue DoubleValue(double value) {
  TValue bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

TValue Concat(std::initializer_list<TValue> values) {
  TValue all;
  for (const TValue& value : values) all.insert(all.end(), value.begin(), value.end());
  return all;
}

// The order is that of the reply, and the malformed-reply tests edit values by their position in
// it.
std::vector<TValue> CursorInfoValues(const TCursorInfo& info) {
  return {Int32Value(info.SequenceNumber),
          Int32Value(info.RecordNumber),
          Int32Value(info.RecordCount),
          Int32Value(info.RecordsUsed),
          Int32Value(info.LastAutoIncID),
          DoubleValue(info.LastUpdated),
          Int32Value(info.TableRecordCount),
          info.Bookmark,
          ByteValue(info.BOF),
          ByteValue(info.EOF_)};
}

// The local table must exist before a reply is built, since the replies are cut from its files.
void TRemoteCursorTest::SetUp() {
  TCursorTest::SetUp();
  TTableStructure structure =
      Structure({Field("Name", TYPE_ZSTRING, 20), Field("Count", TYPE_INT32),
                 Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)});
  AddIndex(structure, "ByCount", {2});
  Create("T", structure);
  FRemote = DataEngine().StartDataSession();
  auto channel = std::make_unique<TScriptedChannel>();
  // The session takes over ownership below, so the plain pointer is kept first. It is valid until
  // the session is closed.
  FChannel = channel.get();
  FRemote->SetIsRemote(true);
  FRemote->SetRequestChannel(std::move(channel));
  FRemote->SetRemotePeers(NewRemotePeers());
  // The reply to the database open on the next line; its first value is the database ID, 5.
  Reply({Int32Value(5), ByteValue(0)});
  FSales = FRemote->OpenDataDirectory("Sales", "", false, false, false);
}

void TRemoteCursorTest::TearDown() {
  // Closes the remote session, and with it the channel, before the base class clears up the rest.
  DataEngine().CloseDataSession(FRemote);
  TCursorTest::TearDown();
}

std::unique_ptr<TDataCursor> TRemoteCursorTest::NewRemoteCursor(bool exclusive) {
  Reply({Int32Value(77)});
  auto cursor = std::make_unique<TDataCursor>(FSales);
  cursor->SetTableName("T");
  cursor->SetExclusive(exclusive);
  FChannel->Requests.clear();
  return cursor;
}

std::vector<TValue> TRemoteCursorTest::StaticInfoValues() {
  const std::vector<uint8_t> data = FileBytes("T.dat"), index = FileBytes("T.idx"),
                             blob = FileBytes("T.blb");
  // The range must lie within the file.
  auto slice = [](const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    return TValue(bytes.begin() + offset, bytes.begin() + offset + size);
  };
  std::vector<TValue> values = {ByteValue(0), ByteValue(0), slice(data, 0, 512), TextValue("")};
  // The definitions follow a header of 512 bytes in blocks of 768, so the third field starts at
  // 512 + 2 * 768 = 2048.
  for (size_t field = 0; field < 3; ++field) values.push_back(slice(data, 512 + field * 768, 768));
  values.push_back(slice(index, 0, 512));
  // Only three slots are sent, not the empty ones between them; slot 31 starts at 512 + 31 * 768 =
  // 24320.
  for (size_t slot : {0, 1, 31}) values.push_back(slice(index, 512 + slot * 768, 768));
  values.push_back(slice(blob, 0, 512));
  return values;
}

std::vector<TValue> TRemoteCursorTest::OpenReplyValues(const TCursorInfo& info) {
  std::vector<TValue> values = StaticInfoValues();
  for (TValue& value : CursorInfoValues(info)) values.push_back(std::move(value));
  // Slot 1 makes ByCount the active index.
  values.push_back(ByteValue(1));
  return values;
}

std::unique_ptr<TDataCursor> TRemoteCursorTest::OpenRemoteCursor(bool exclusive) {
  std::unique_ptr<TDataCursor> cursor = NewRemoteCursor(exclusive);
  Reply(OpenReplyValues());
  cursor->OpenCursor();
  FChannel->Requests.clear();
  return cursor;
}

}  // namespace norvik::testing

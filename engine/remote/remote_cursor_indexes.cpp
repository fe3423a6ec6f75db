// TRemoteCursor's requests of adding and deleting whole indexes. The server builds or frees the
// index; the cursor brings its own copy of the definitions up to date and takes the cursor
// information of the reply.
//
//   request 600 add primary    position block, definition (768), send progress (1),
//                              [servers from 4.25 on: send data lost (1)] -> cursor information
//   request 610 add secondary  as 600                                     -> cursor information
//   request 620 delete         position block, index name                 -> cursor information
//   request 630 delete all     position block                             -> cursor information
//
// Key violations are the server's to settle: it asks its data-lost handling, which forwards the
// question to this cursor's callback only when asked to.

#include "engine/remote/remote_cursor.h"

#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

// Servers from this version on read the send-data-lost flag of an index addition.
constexpr TEngineVersion kIndexDataLostVersion = 42500;

}  // namespace

void TRemoteCursor::AddIndex(bool primary, TIndexDefinition& newIndexDefinition, bool sendProgress,
                             bool sendDataLost) {
  TRemoteRequest request = Request(primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX);
  PackPositionBlock(request);
  uint8_t bytes[INDEX_DEFINITION_SIZE];
  EncodeIndexDefinition(newIndexDefinition, bytes);
  request.Channel().Pack(bytes, INDEX_DEFINITION_SIZE);
  request.PackBool(sendProgress);
  if (GetRemoteEngineVersion() >= kIndexDataLostVersion) request.PackBool(sendDataLost);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  if (primary) {
    FCursor.FDataTable->AddPrimaryIndex(newIndexDefinition);
  } else {
    FCursor.FDataTable->AddSecondaryIndex(newIndexDefinition);
  }
  // The key description of an active primary index follows its new definition.
  FCursor.RetakeActiveIndex();
  UnpackCursorInfo(reply);
}

void TRemoteCursor::DeleteIndex(int32_t slot, std::string_view deleteIndexName) {
  TRemoteRequest request = Request(REQUEST_DELETEINDEX);
  PackPositionBlock(request);
  request.PackString(deleteIndexName);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  FCursor.FRangeInEffect = false;
  FCursor.FDataTable->DeleteIndex(slot, true);
  FCursor.RetakeActiveIndex();
  FCursor.InternalSetIndexPos(0);
  UnpackCursorInfo(reply);
}

void TRemoteCursor::DeleteAllIndexes() {
  TRemoteRequest request = Request(REQUEST_DELETEALLINDEXES);
  PackPositionBlock(request);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  FCursor.FRangeInEffect = false;
  for (int32_t slot = FCursor.GetIndexCount(); slot >= 0; --slot)
    FCursor.FDataTable->DeleteIndex(slot, true);
  FCursor.RetakeActiveIndex();
  FCursor.InternalSetIndexPos(0);
  UnpackCursorInfo(reply);
}

}  // namespace norvik

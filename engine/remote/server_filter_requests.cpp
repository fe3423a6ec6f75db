// The main server's filter requests on a client's cursor; "pos" is the client's position
// (server_cursor_replies.h), "state" the cursor's state, a filter handle one that 720 or 730
// gave (0: all the cursor's filters).
//
//   | Code | Request            | Values after the cursor handle           | Reply (success)     |
//   |------|--------------------|------------------------------------------|---------------------|
//   | 720  | add expression     | tree size (4), the packed tree, free     | filter handle (4),  |
//   |      | filter             | tokens (1), use existing (1), [clients   | optimisation level  |
//   |      |                    | before 4.11: one flag more], costs (1)   | (1)                 |
//   | 730  | add callback filter| use existing (1), [before 4.11: one flag | filter handle (4)   |
//   |      |                    | more], costs (1)                         |                     |
//   | 740  | drop               | pos, filter handle (4)                   | state               |
//   | 750  | activate           | pos, filter handle (4)                   | [clients from 4.06: |
//   |      |                    |                                          | evaluation time     |
//   |      |                    |                                          | (8)], state         |
//   | 760  | deactivate         | pos, filter handle (4)                   | state               |
//
// The packed tree comes from the client: a size that is not the tree's value's, or a tree the
// unpacker refuses, is 15002. A callback filter asks the client about each record (callback
// kind 1: the record, its number; the answer one flag), through the connection the session has
// when it asks; without an answer the record does not pass.

#include <memory>

#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_pack.h"
#include "engine/library/engine_errors.h"
#include "engine/remote/frame_callbacks.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"

namespace norvik {
namespace {

// Clients from this version on send no flag between use-existing and costs.
constexpr int64_t kFilterFlagsVersion = 41100;
// Clients up to this version number the nodes of a packed tree the older way.
constexpr int64_t kOlderNumberingVersion = 40500;
// Clients from this version on hear how long an activation evaluated.
constexpr int64_t kExecutionTimeVersion = 40600;

}  // namespace

bool TMainConnection::AskFilter(const uint8_t* record, int32_t recordSize, int32_t recordNumber) {
  TFrameReader answer(nullptr, 0);
  if (!Callback(
          ckFilter,
          [&](TFrameWriter& out) {
            out.Pack(record, recordSize);
            out.PackInt32(recordNumber);
          },
          answer)) {
    return false;
  }
  return answer.UnpackBool();
}

bool TMainConnection::HandleFilterRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
      DoAddFilter(code);
      return true;
    case REQUEST_DROPFILTER:
    case REQUEST_ACTIVATEFILTER:
    case REQUEST_DEACTIVATEFILTER:
      DoFilterState(code);
      return true;
    default:
      return false;
  }
}

void TMainConnection::DoAddFilter(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  TExpTree tree;
  bool freeTokens = true;
  if (code == REQUEST_ADDEXPRFILTER) {
    const int32_t size = in.UnpackInt32();
    const std::span<const uint8_t> packed = in.UnpackView();
    if (size < 0 || packed.size() != static_cast<size_t>(size)) RaiseError(NORVIK_UNCOMPRESS);
    UnpackExpressionTokens(packed.data(), size, tree, FClientVersion <= kOlderNumberingVersion);
    if (!tree) RaiseError(NORVIK_UNCOMPRESS);
    freeTokens = in.UnpackBool();
  }
  TAddFilterOptions options;
  options.UseExisting = in.UnpackBool();
  if (FClientVersion < kFilterFlagsVersion) in.UnpackBool();  // read and not used
  options.CalculateCosts = in.UnpackBool();
  // The server keeps the tree with the filter whatever the client asked: it is the server's.
  (void)freeTokens;
  options.FreeTokens = true;
  TFilter* filter = nullptr;
  if (code == REQUEST_ADDEXPRFILTER) {
    filter = cursor.AddFilter(nullptr, "", tree.release(), nullptr, options);
  } else {
    TServerSession* session = &ServerSession();
    filter = cursor.AddFilter(
        nullptr, "", nullptr,
        [session](TClientObject*, int32_t recordSize, const uint8_t* record, int32_t number) {
          auto* connection = dynamic_cast<TMainConnection*>(session->GetConnection());
          return connection != nullptr && connection->AskFilter(record, recordSize, number);
        },
        options);
  }
  const uint32_t handle = ServerSession().Filters().Add(filter, &cursor);
  TFrameWriter reply = BeginReply();
  reply.PackUInt32(handle);
  if (code == REQUEST_ADDEXPRFILTER) reply.PackUInt8(static_cast<uint8_t>(filter->FOptimizeLevel));
  EndReply();
}

void TMainConnection::DoFilterState(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  ReadPosition(in, cursor);
  const uint32_t handle = in.UnpackUInt32();
  TFilter* filter = ServerSession().Filters().Find(handle, cursor);
  switch (code) {
    case REQUEST_DROPFILTER:
      cursor.DropFilter(filter);
      if (handle != 0) ServerSession().Filters().Remove(handle);
      break;
    case REQUEST_ACTIVATEFILTER:
      cursor.ActivateFilter(filter);
      break;
    default:
      cursor.DeactivateFilter(filter);
      break;
  }
  TFrameWriter reply = BeginReply();
  if (code == REQUEST_ACTIVATEFILTER && FClientVersion >= kExecutionTimeVersion) {
    reply.PackDouble(cursor.FilterExecutionTime());
  }
  PackCursorState(reply, cursor);
  EndReply();
}

}  // namespace norvik

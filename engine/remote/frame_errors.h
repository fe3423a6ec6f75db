// Error replies. When a request fails, its reply's result code is the engine error it failed
// with (NORVIK_REMOTEUNKNOWN, 11279, for a failure that is no engine error;
// NORVIK_REMOTEINVREQUEST, 11308, for a request the server does not serve) and its body names
// the failure, value by value:
//
//   | #  | Value                                                   | Width                    |
//   |----|---------------------------------------------------------|--------------------------|
//   | 1  | user name                                               | string                   |
//   | 2  | database name                                           | string                   |
//   | 3  | table name, without its directory and data extension    | string                   |
//   | 4  | field name                                              | string                   |
//   | 5  | index name                                              | string                   |
//   | 6  | message                                                 | string                   |
//   | 7  | procedure name                                          | string                   |
//   | 8  | scheduled-event name                                    | string                   |
//   | 9  | line of the error                                       | 4 bytes, signed; only to |
//   | 10 | column of the error                                     | peers of 4.09 or later   |
//
// For a failure that is no engine error every string but the message is empty and line and
// column are 0.
#pragma once

#include <exception>
#include <string_view>

#include "engine/library/engine_errors.h"
#include "engine/remote/frame_body.h"

namespace norvik {

struct TErrorReply {
  TErrorCode Code = NORVIK_REMOTEUNKNOWN;
  TErrorArgs Args;
};

// What a request that failed with Failure answers: an engine error's code and names (the
// table name cut to its bare name, DataExtension removed), or 11279 with the message of any
// other exception.
TErrorReply ErrorReplyFor(const std::exception_ptr& failure, std::string_view dataExtension);

// The values of an error reply for a peer of PeerVersion (an invalid request's: no names).
void PackErrorReply(TFrameWriter& writer, const TErrorArgs& args, TEngineVersion peerVersion);
// Reads an error reply's values from a server of ServerVersion (line and column 0 before
// 4.09). The remote name is the reader's to fill.
TErrorArgs UnpackErrorReply(TFrameReader& reader, TEngineVersion serverVersion);

}  // namespace norvik

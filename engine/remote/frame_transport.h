// Moving whole frames over a stream, both ends alike.
//
// A frame goes out in pieces of at most 65536 bytes before one deadline. A frame comes in as
// follows: its first byte is awaited until the idle deadline (nothing by then is a time-out,
// which the caller may answer by waiting again); from then on the whole frame must arrive
// within the frame time, so that a peer that stalls in the middle of a frame is dropped at
// that deadline instead of holding the receiver. The signature and total size are checked as
// soon as their 20 bytes are in, before any memory is set aside for the frame, and the frame
// is read exactly to its end (never into the next one).
#pragma once

#include <cstdint>
#include <functional>

#include "engine/remote/frame_body.h"
#include "engine/remote/socket_stream.h"

namespace norvik {

inline constexpr size_t FRAME_TRANSFER_PIECE = 65536;

// Told of a transfer's progress: bytes done so far of Total.
using TTransferProgress = std::function<void(int64_t done, int64_t total)>;

struct TFrameReceiveLimits {
  TMD5Digest Signature;  // this engine's own signature digest
  int32_t MaxFrameSize = DEFAULT_MAX_FRAME_SIZE;
  int64_t IdleDeadline = 0;       // for the frame's first byte
  int64_t FrameMilliseconds = 0;  // for the rest, from the first byte
};

enum class TFrameReceive : uint8_t {
  TimedOut,  // no byte of a frame came before the idle deadline
  Received,  // Frame holds one whole frame, not yet opened (OpenFrame)
  Failed,    // the connection ended or failed, the frame broke off or stalled past its
             // deadline, or its signature or size was refused
};

TFrameReceive ReceiveFrame(TSocketStream& stream, TFrameBuffer& frame,
                           const TFrameReceiveLimits& limits,
                           const TTransferProgress& progress = {});

// Sends Size bytes of Frame before the deadline; false when not all went out.
bool SendFrame(TSocketStream& stream, const uint8_t* frame, size_t size, int64_t deadline,
               const TTransferProgress& progress = {});

}  // namespace norvik

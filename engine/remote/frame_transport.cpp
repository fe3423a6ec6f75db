#include "engine/remote/frame_transport.h"

#include <algorithm>

#include "engine/library/os_sockets.h"
#include "engine/library/stored_bytes.h"

namespace norvik {
namespace {

// Signature and total size: what a receiver needs to know a frame's end.
constexpr int32_t kPrefixSize = FRAME_TOTAL_SIZE_OFFSET + 4;

// Reads until Frame holds Size bytes or the deadline passes; false then, or when the
// connection ends. The frame grows with what arrives (its capacity doubling up to Size), so a
// peer that announces a large frame and sends little costs little memory.
bool ReadUpTo(TSocketStream& stream, TFrameBuffer& frame, size_t& have, size_t size,
              int64_t deadline, const TTransferProgress& progress) {
  while (have < size) {
    const size_t piece = std::min(size - have, FRAME_TRANSFER_PIECE);
    if (frame.capacity() < have + piece) {
      frame.reserve(std::min(size, std::max(have + piece, 2 * frame.capacity())));
    }
    frame.resize(have + piece);
    const int64_t read = stream.Read(frame.data() + have, piece, deadline);
    if (read <= 0) return false;
    have += static_cast<size_t>(read);
    frame.resize(have);
    if (progress) progress(static_cast<int64_t>(have), static_cast<int64_t>(size));
  }
  return true;
}

}  // namespace

TFrameReceive ReceiveFrame(TSocketStream& stream, TFrameBuffer& frame,
                           const TFrameReceiveLimits& limits, const TTransferProgress& progress) {
  ResizeFrameBuffer(frame, kPrefixSize);
  const int64_t first = stream.Read(frame.data(), kPrefixSize, limits.IdleDeadline);
  if (first == 0) return TFrameReceive::TimedOut;
  if (first < 0) return TFrameReceive::Failed;
  const int64_t deadline = OSDeadlineAfter(limits.FrameMilliseconds);
  size_t have = static_cast<size_t>(first);
  if (!ReadUpTo(stream, frame, have, kPrefixSize, deadline, {})) return TFrameReceive::Failed;
  const int32_t total = GetInt32(frame.data() + FRAME_TOTAL_SIZE_OFFSET);
  if (!IsFrameSignature(frame.data(), limits.Signature) ||
      !IsFrameSize(total, limits.MaxFrameSize)) {
    return TFrameReceive::Failed;
  }
  if (!ReadUpTo(stream, frame, have, static_cast<size_t>(total), deadline, progress)) {
    return TFrameReceive::Failed;
  }
  return TFrameReceive::Received;
}

bool SendFrame(TSocketStream& stream, const uint8_t* frame, size_t size, int64_t deadline,
               const TTransferProgress& progress) {
  size_t sent = 0;
  while (sent < size) {
    const size_t piece = std::min(size - sent, FRAME_TRANSFER_PIECE);
    if (!stream.Write(frame + sent, piece, deadline)) return false;
    sent += piece;
    if (progress) progress(static_cast<int64_t>(sent), static_cast<int64_t>(size));
  }
  return true;
}

}  // namespace norvik

// Sealing and opening whole frames: the step between a body (frame_body.h) and the bytes that
// a transport moves (frame_transport.h). Both are pure functions over one frame buffer, and
// the server's connections and the client's channel use them alike.
//
//   TFrameWriter writer(frame);            TFrameHeader reply = OpenFrame(frame, limit);
//   writer.Begin();                        TFrameReader reader(frame);
//   writer.PackInt32(cursorID);            int32_t id = reader.UnpackInt32();
//   SealFrame(frame, REQUEST_FREECURSOR, options);
//
// Compression goes through the engine object's Compress and Decompress, so that compression
// hooks installed on the engine apply to frames as they do to BLOBs and backups.
#pragma once

#include <cstdint>

#include "engine/remote/frame_body.h"
#include "engine/remote/frame_header.h"

namespace norvik {

struct TSealOptions {
  // The sender's configured level, 0 to 9 (a server uses the level the client's latest
  // request named).
  uint8_t ConfiguredLevel = 0;
  // The peer's engine version; 0 while it is not known (before the connect reply).
  TEngineVersion PeerVersion = 0;
  // This engine's signature digest.
  TMD5Digest Signature;
  // The largest frame the sender makes.
  int32_t MaxFrameSize = DEFAULT_MAX_FRAME_SIZE;
};

// Seals the frame whose body TFrameWriter wrote: compresses the body at the level that
// ChooseCompression gives, writes the header with Code and fills the frame up to a multiple
// of 8 with zeros. The frame then holds exactly the header's TotalSize bytes; the header is
// returned. A body that cannot be compressed, or a frame larger than MaxFrameSize, raises
// NORVIK_COMPRESS (15001).
TFrameHeader SealFrame(TFrameBuffer& frame, uint16_t code, const TSealOptions& options);

// Opens a whole received frame in place: checks its header against the frame (total size,
// body size, compression byte), inflates a compressed body to at most MaxFrameSize bytes of
// frame, and cuts the frame to its header and body so that the fill cannot be read as
// values. Returns the header with BodySize the plain body's size and TotalSize the frame's
// readable end (27 + BodySize); Compression stays as received, so that the sender's
// configured level can be read from it. Any fault raises NORVIK_UNCOMPRESS (15002). The
// signature and total size are the transport's to check as the first 20 bytes arrive
// (IsFrameSignature, IsFrameSize); they are checked here again.
TFrameHeader OpenFrame(TFrameBuffer& frame, const TMD5Digest& ownSignature, int32_t maxFrameSize);

}  // namespace norvik

// Frames a hostile peer sends to the database server, and a way to send one and see what the
// server did: the server's tests and the soak program (tools/norvik_soak) share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik {

struct THostileFrame {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// Total sizes -1, 0, 31, 33 and 2^31-1, a body size beyond the total, compression byte 255, a
// compressed body that does not inflate, and for each of BombSizes a compressed body of zeros
// that inflates to that many bytes. Each is a connect request as a new connection's first frame.
std::vector<THostileFrame> HostileFrames(const std::vector<uint64_t>& bombSizes);

// A zlib stream of Size zero bytes.
std::vector<uint8_t> ZipBomb(uint64_t size);

// The first 20 bytes of a ping frame: a sender that stalls in the middle of its frame.
std::vector<uint8_t> HalfFrame();

enum class TFrameOutcome : uint8_t {
  Closed,   // the server ended the connection without a reply
  Refused,  // the server replied 15002
  Other,    // the server replied something else
  Open,     // neither before the wait ended
};
const char* OutcomeName(TFrameOutcome outcome);

// Connects to Port of Address, sends Frame (after a well-formed connect request when
// AfterConnect) and waits up to Milliseconds for the server's answer to it.
TFrameOutcome SendHostileFrame(const std::string& address, int32_t port, const THostileFrame& frame,
                               int64_t milliseconds, bool afterConnect = false);

}  // namespace norvik

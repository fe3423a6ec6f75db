// The body of a frame: a sequence of values, each a signed 32-bit length (little-endian)
// followed by that many bytes. Nothing in the body names or types a value; both ends read
// the values in the order they were packed, each operation stating their widths:
//
//   | Value kind    | Bytes                                                          |
//   |---------------|----------------------------------------------------------------|
//   | integer       | its bytes little-endian, in the width the operation states     |
//   | boolean       | 1 byte: 0 false, 1 true                                        |
//   | string        | the 8-bit characters, no terminator                            |
//   | engine version| 8 bytes: signed 64-bit, the version times 10000                |
//   | date and time | 8 bytes: IEEE double, days since 1899-12-30                    |
//   | record        | the record's bytes in its documented layout                    |
//
// TFrameWriter appends values to a frame after the header's room; TFrameReader reads them
// from an opened frame (frame_codec.h). Values from the network are untrusted: a length that
// is negative, runs past the readable end or does not fit the destination raises
// NORVIK_UNCOMPRESS (15002), and a fixed-width value whose length differs from its width is
// refused the same way, never copied in part.
//
// Frame buffers grow in steps of FRAME_BUFFER_UNIT bytes and are cut back to one unit after
// each request (ShrinkFrameBuffer), so that one large transfer does not keep its memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/frame_header.h"

namespace norvik {

using TFrameBuffer = std::vector<uint8_t>;

inline constexpr size_t FRAME_BUFFER_UNIT = 65536;

// Sets the buffer to Size bytes (new bytes zero), its capacity a whole number of units.
void ResizeFrameBuffer(TFrameBuffer& buffer, size_t size);
// Gives back all but one unit of memory; the contents are lost.
void ShrinkFrameBuffer(TFrameBuffer& buffer);

class TFrameWriter {
 public:
  explicit TFrameWriter(TFrameBuffer& frame) : FFrame(frame) {}

  // Starts a new body: the frame holds the header's room only.
  void Begin();
  // Appends one value of Size bytes (a 4-byte length, then the bytes).
  void Pack(const void* data, int32_t size);
  void PackString(std::string_view text);
  void PackBool(bool value);
  void PackUInt8(uint8_t value);
  void PackUInt16(uint16_t value);
  void PackInt32(int32_t value);
  void PackUInt32(uint32_t value);
  void PackInt64(int64_t value);
  void PackDouble(double value);

  // The bytes of the body so far.
  int32_t BodySize() const;

 private:
  uint8_t* Append(int32_t size);

  TFrameBuffer& FFrame;
};

class TFrameReader {
 public:
  // Reads the values between the header and End (the opened frame's readable end).
  TFrameReader(const uint8_t* frame, int32_t end) : FFrame(frame), FEnd(end) {}
  explicit TFrameReader(const TFrameBuffer& frame)
      : TFrameReader(frame.data(), static_cast<int32_t>(frame.size())) {}

  // Copies the next value into Buffer (Capacity bytes) and returns its length.
  int32_t Unpack(void* buffer, int32_t capacity);
  // The next value, which must be exactly Size bytes.
  void UnpackExactly(void* buffer, int32_t size);
  // The next value's bytes in place (valid while the frame is).
  std::span<const uint8_t> UnpackView();
  std::string UnpackString();
  // Passes over the next value; returns its length.
  int32_t Skip();

  bool UnpackBool() { return UnpackUInt8() != 0; }
  uint8_t UnpackUInt8();
  uint16_t UnpackUInt16();
  int32_t UnpackInt32();
  uint32_t UnpackUInt32();
  int64_t UnpackInt64();
  double UnpackDouble();

  // Bytes not yet read before the readable end.
  int32_t Remaining() const { return FEnd - FPosition; }
  // Those bytes in place (valid while the frame is).
  std::span<const uint8_t> RemainingBytes() const {
    return {FFrame + FPosition, static_cast<size_t>(Remaining())};
  }
  int32_t Position() const { return FPosition; }

 private:
  // Reads the next length and checks that many bytes follow; the position is then on them.
  int32_t NextLength();

  const uint8_t* FFrame;
  int32_t FEnd;
  int32_t FPosition = FRAME_HEADER_SIZE;
};

}  // namespace norvik

// The client's frames of the server fuzz targets, and the check of what the server sent back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/library/request_codes.h"
#include "engine/remote/frame_body.h"
#include "engine/remote/frame_codec.h"

namespace norvik::fuzzing {

// Builds the byte strings a scripted client sends and takes apart what the server sent back.
// Connect and Login pack their values through the callback form of Frame, which passes the bare
// body to the other form for sealing; Replies goes the opposite way, frame by frame. Both
// directions use kMaxFrame as their size limit.
inline constexpr int32_t kMaxFrame = 1 << 20;

// A request frame whose body is Body as it travels, sealed at Level.
inline std::string Frame(uint16_t code, const std::string& body, uint8_t level = 0) {
  TFrameBuffer frame;
  TFrameWriter(frame).Begin();
  frame.insert(frame.end(), body.begin(), body.end());
  SealFrame(frame, code,
            {.ConfiguredLevel = level,
             .PeerVersion = REMOTE_ENGINE_VERSION,
             .Signature = DefaultFrameSignature(),
             .MaxFrameSize = kMaxFrame});
  return std::string(frame.begin(), frame.end());
}

inline std::string Frame(uint16_t code, const std::function<void(TFrameWriter&)>& pack) {
  TFrameBuffer body;
  TFrameWriter writer(body);
  writer.Begin();
  pack(writer);
  // The header space that Begin reserved is cut off, since the other Frame reserves its own and
  // would otherwise seal this one as body.
  return Frame(code, std::string(body.begin() + FRAME_HEADER_SIZE, body.end()));
}

inline std::string Connect() {
  return Frame(REQUEST_CONNECTPARAMS, [](TFrameWriter& w) {
    w.PackInt64(REMOTE_ENGINE_VERSION);
    w.PackBool(false);
    w.PackString("fuzzpc1234");
    w.PackInt32(7);
  });
}

inline std::string Login(const std::string& user, const std::string& password) {
  // Each length travels in one byte, so user and password may have at most 255 characters.
  std::string block(1, static_cast<char>(user.size()));
  block += user;
  block += static_cast<char>(password.size());
  block += password;
  // Zeros fill the block up to a multiple of 8: "ann" with "ann pw" takes 1+3+1+6 = 11 bytes and
  // becomes 16.
  block.resize((block.size() + 7) / 8 * 8, '\0');
  return Frame(REQUEST_LOGIN, [&](TFrameWriter& w) {
    w.PackInt32(static_cast<int32_t>(block.size()));
    w.Pack(block.data(), static_cast<int32_t>(block.size()));
  });
}

// The frames the server sent, each opened; bytes that are not whole, well-formed frames abort.
inline std::vector<TFrameBuffer> Replies(const std::string& sent) {
  std::vector<TFrameBuffer> frames;
  size_t at = 0;
  while (at < sent.size()) {
    if (sent.size() - at < FRAME_HEADER_SIZE) std::abort();
    int32_t total = 0;
    std::memcpy(&total, sent.data() + at + 16, 4);
    // The total counts the header too, so a smaller one is malformed; refusing it also keeps a
    // zero from stalling the loop and a negative from reaching the cast.
    if (total < static_cast<int32_t>(FRAME_HEADER_SIZE) ||
        static_cast<size_t>(total) > sent.size() - at) {
      std::abort();
    }
    TFrameBuffer frame(sent.begin() + static_cast<std::ptrdiff_t>(at),
                       sent.begin() + static_cast<std::ptrdiff_t>(at) + total);
    try {
      OpenFrame(frame, DefaultFrameSignature(), kMaxFrame);
    } catch (const ENORVIKEngineError&) {
      std::abort();
    }
    frames.push_back(std::move(frame));
    at += static_cast<size_t>(total);
  }
  return frames;
}

}  // namespace norvik::fuzzing

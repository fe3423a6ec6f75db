// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library
// fuzz-runs: 500
// The client's reading of a server's replies and callbacks, on untrusted frames: the connect
// reply, the login reply and its reconnect token, a request's reply with the callbacks that
// come before it (the session's own: a table password, a procedure's progress; the caller's:
// any other kind, whose values the caller reads), error replies, and after a lost connection
// the reconnect reply with its request number and kept reply. Every input either gives the
// values the frames hold or ends in an engine error (or a silent abort); nothing is read past
// a frame.
//
// Input: the frames the server sends, each as a 2-byte little-endian length and that many
// bytes; the first 16 bytes of each are replaced by the signature's digest, so that mutations
// reach what follows. An empty frame ends the connection there (the channel may connect
// again and read on); so does the end of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "engine/library/engine_errors.h"
#include "engine/library/request_codes.h"
#include "engine/library/silent_abort.h"
#include "engine/remote/tcp_request_channel.h"
#include "engine/storage/remote_request.h"

namespace {

using namespace norvik;

// The server's side of every connection the channel opens: the input's frames, in order.
class TFramesStream : public TSocketStream {
 public:
  explicit TFramesStream(std::deque<std::string>& frames) : FFrames(frames) {}
  int64_t Read(void* buffer, size_t count, int64_t) override {
    if (FFrames.empty()) return -1;
    std::string& next = FFrames.front();
    if (next.empty()) {
      FFrames.pop_front();
      return -1;
    }
    const size_t n = std::min(count, next.size());
    std::memcpy(buffer, next.data(), n);
    next.erase(0, n);
    if (next.empty()) FFrames.pop_front();
    return static_cast<int64_t>(n);
  }
  bool Write(const void*, size_t, int64_t) override { return true; }
  void Shutdown() override {}
  bool IsEncrypted() const override { return false; }
  const std::string& PeerAddress() const override { return FAddress; }

 private:
  std::deque<std::string>& FFrames;
  std::string FAddress = "127.0.0.1";
};

template <typename F>
void Try(F&& step) {
  try {
    step();
  } catch (const ENORVIKEngineError&) {
  } catch (const EAbort&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::deque<std::string> frames;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    std::string frame(reinterpret_cast<const char*>(data + at + 2), length);
    if (frame.size() >= 16) std::memcpy(frame.data(), DefaultFrameSignature().v.data(), 16);
    frames.push_back(std::move(frame));
    at += 2 + length;
  }
  TRemoteSessionSettings settings;
  settings.TimeOut = 1;
  TRemoteChannelHandlers handlers;
  handlers.AskForPassword = [] { return true; };
  handlers.ProcedureProgress = [](const std::string&, uint16_t, bool& abort) { abort = true; };
  TTcpRequestChannel channel(settings, handlers);
  channel.SetStreamOpener([&] { return std::make_unique<TFramesStream>(frames); });
  Try([&] {
    channel.Connect();
    if (channel.Login("user", "password") != 0) return;
    TRemoteRequest request(channel, REQUEST_GETCURRECORD);
    request.PackInt32(1);
    request.Exchange([&] {
      uint8_t kind = 0;
      for (;;) {
        channel.Receive(kind);
        if (channel.GetResultCode() != NORVIK_REMOTECALLBACK) return;
        // The caller's callbacks: read their values as a cursor would, answer the asking ones.
        TRemoteReply reply = request.Reply();
        uint8_t record[64];
        if (kind == 1 || kind == 8) reply.UnpackAtMost(record, sizeof record);
        if (kind == 4 || kind == 5) reply.UnpackString();
        if (kind == 2 || kind == 3 || kind == 4) reply.UnpackUInt16();
        if (kind == 1 || kind == 3 || kind == 6 || kind == 8) {
          channel.SetRequestCode(REQUEST_CALLBACKRESPONSE);
          channel.BeginPack();
          const uint8_t answer = 1;
          channel.Pack(&answer, 1);
          channel.EndPack();
          channel.Send();
        }
      }
    });
    request.UnpackInt32();
    request.UnpackString();
  });
  return 0;
}

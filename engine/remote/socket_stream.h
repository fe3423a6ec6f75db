// A connected byte stream of the remote protocol, and its plain TCP form.
//
// Every transfer has a deadline (milliseconds of the monotonic clock, OSDeadlineAfter): a
// read returns what has arrived once something has, or nothing at the deadline; a write
// returns when every byte is out, or fails at the deadline. A stream is used by one thread at
// a time (its owner); any other thread may Shutdown it, which makes the owner's waits and
// transfers end at once. Only the owner closes the descriptor (when the stream is destroyed),
// so its number is never reused while the owner still works on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace norvik {

class TSocketStream {
 public:
  virtual ~TSocketStream() = default;

  // Reads at most Count bytes: the bytes read (> 0) as soon as some have arrived, 0 when the
  // deadline passed first, -1 when the connection ended or failed.
  virtual int64_t Read(void* buffer, size_t count, int64_t deadline) = 0;
  // Writes all Count bytes; false when the connection failed or the deadline passed first.
  virtual bool Write(const void* buffer, size_t count, int64_t deadline) = 0;
  // Ends the connection from any thread.
  virtual void Shutdown() = 0;
  // True when the bytes travel encrypted (TLS).
  virtual bool IsEncrypted() const = 0;
  // The peer's numeric address.
  virtual const std::string& PeerAddress() const = 0;
};

class TTcpStream final : public TSocketStream {
 public:
  // Takes the connected socket Socket (closed by the destructor).
  TTcpStream(int32_t socket, std::string peerAddress)
      : FSocket(socket), FPeerAddress(std::move(peerAddress)) {}
  ~TTcpStream() override;
  TTcpStream(const TTcpStream&) = delete;
  TTcpStream& operator=(const TTcpStream&) = delete;

  // Connects to Port of Host before the deadline; nullptr on failure, the socket error left
  // for OSLastError.
  static std::unique_ptr<TTcpStream> Connect(const std::string& host, int32_t port,
                                             int64_t deadline);

  int64_t Read(void* buffer, size_t count, int64_t deadline) override;
  bool Write(const void* buffer, size_t count, int64_t deadline) override;
  void Shutdown() override;
  bool IsEncrypted() const override { return false; }
  const std::string& PeerAddress() const override { return FPeerAddress; }

 private:
  const int32_t FSocket;
  const std::string FPeerAddress;
  // Orders a shutdown from another thread before the owner's close.
  std::mutex FShutdownLock;
};

// A stream whose first bytes were read already (to tell how the peer talks): Read hands them
// out again before what follows on the stream below.
class TPrefixedStream final : public TSocketStream {
 public:
  TPrefixedStream(std::unique_ptr<TSocketStream> stream, std::string prefix)
      : FStream(std::move(stream)), FPrefix(std::move(prefix)) {}

  int64_t Read(void* buffer, size_t count, int64_t deadline) override;
  bool Write(const void* buffer, size_t count, int64_t deadline) override {
    return FStream->Write(buffer, count, deadline);
  }
  void Shutdown() override { FStream->Shutdown(); }
  bool IsEncrypted() const override { return FStream->IsEncrypted(); }
  const std::string& PeerAddress() const override { return FStream->PeerAddress(); }

 private:
  std::unique_ptr<TSocketStream> FStream;
  std::string FPrefix;
  size_t FAt = 0;
};

}  // namespace norvik

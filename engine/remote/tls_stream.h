// TLS 1.3 for the remote protocol, keyed by the connection's shared encryption password.
//
// An encrypted connection carries the protocol's frames unchanged inside TLS 1.3 (OpenSSL).
// There are no certificates: both ends derive one 32-byte key from the encryption password
// that the operator set on each (DeriveConnectionKey: PBKDF2-HMAC-SHA-256 with a high
// iteration count) and use it as TLS 1.3's external pre-shared key, always with an (EC)DHE
// exchange on top (psk_dhe_ke; plain psk_ke is never offered nor taken). So only a peer that
// knows the password completes the handshake, and a recorded session stays unreadable even
// to someone who learns the password later. README.md in this folder says what this meets
// and what it does not.
//
// The TLS records travel through a TSocketStream (the OS layer's sockets, with their
// deadlines and fault injection) by way of OpenSSL memory buffers, so the stream keeps the
// TSocketStream contract: deadlines on every transfer, Shutdown from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/remote/socket_stream.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;

namespace norvik {

class TDerivedKeyCache;

// Iterations of the key derivation: about half a second of one core, paid once by a server
// when it starts and once by a client session, and by anyone guessing passwords for each
// guess.
inline constexpr uint32_t CONNECTION_KEY_ITERATIONS = 600000;
// The derivation's salt. It is fixed so that both ends derive the same key without an
// exchange; the iteration count is what makes each guess of a password expensive.
inline constexpr std::string_view CONNECTION_KEY_SALT = "norvik remote connection key";

// The pre-shared key of an encryption password. An empty password has no key: asking for an
// encrypted connection without one is a configuration error (the caller raises it); so is a
// failure of the derivation. Both give an empty result. With a Cache (a client's: the engine
// object's), a password is derived once for all the connections made with it.
std::string DeriveConnectionKey(std::string_view password, TDerivedKeyCache* cache = nullptr);

// The TLS settings of one end, with its key. It outlives every stream made with it.
class TTlsContext {
 public:
  enum class TRole : uint8_t { Client, Server };

  // Key as DeriveConnectionKey gives it (not empty).
  TTlsContext(TRole role, std::string key);
  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  TRole Role() const { return FRole; }
  ssl_ctx_st* Handle() const { return FContext; }
  const std::string& Key() const { return FKey; }

 private:
  TRole FRole;
  std::string FKey;
  ssl_ctx_st* FContext = nullptr;
};

class TTlsStream final : public TSocketStream {
 public:
  ~TTlsStream() override;
  TTlsStream(const TTlsStream&) = delete;
  TTlsStream& operator=(const TTlsStream&) = delete;

  // Runs the handshake of Context's role over Transport before the deadline. On failure the
  // result is nullptr and Error says why (for a peer with another password, that the peers
  // do not share the encryption password).
  static std::unique_ptr<TTlsStream> Open(const TTlsContext& context,
                                          std::unique_ptr<TSocketStream> transport,
                                          int64_t deadline, std::string& error);

  int64_t Read(void* buffer, size_t count, int64_t deadline) override;
  bool Write(const void* buffer, size_t count, int64_t deadline) override;
  void Shutdown() override { FTransport->Shutdown(); }
  bool IsEncrypted() const override { return true; }
  const std::string& PeerAddress() const override { return FTransport->PeerAddress(); }

  // True when the handshake agreed on an ephemeral (EC)DHE key beside the pre-shared one.
  bool UsedEphemeralKey() const;

 private:
  explicit TTlsStream(std::unique_ptr<TSocketStream> transport);

  // Sends what TLS has written to its outgoing buffer.
  bool Flush(int64_t deadline);
  // Moves what has arrived (waiting until the deadline) into TLS's incoming buffer: 1 when
  // something came, 0 at the deadline, -1 when the connection ended.
  int Fill(int64_t deadline);

  std::unique_ptr<TSocketStream> FTransport;
  ssl_st* FSSL = nullptr;
  bio_st* FIncoming = nullptr;  // owned by FSSL
  bio_st* FOutgoing = nullptr;  // owned by FSSL
};

}  // namespace norvik

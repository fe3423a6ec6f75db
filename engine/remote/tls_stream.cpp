/*
 * Runs TLS 1.3 over a socket stream, keyed by a pre-shared key: OpenSSL works on two memory
 * buffers while this code moves the bytes to and from the transport. DeriveConnectionKey makes the
 * key, a TTlsContext stores it and installs its role's callback, and Open runs the handshake, in
 * which that callback hands the key to OpenSSL. Read and Write then pair each OpenSSL call with
 * Flush (outgoing buffer to transport) and, for reading, Fill (transport to incoming buffer).
 * OpenSSL's error queue belongs to the thread, so Open, Read and Write clear it before they call
 * into TLS.
 */
#include "engine/remote/tls_stream.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "engine/library/derived_key_cache.h"
#include "engine/library/password_hash.h"

namespace norvik {
namespace {

// As long as one SHA-256 output, so PBKDF2 computes a single block for it.
constexpr size_t kKeyLength = 32;

// The pre-shared key's identity: both ends have one key, so it names the scheme only.
constexpr unsigned char kIdentity[] = "norvik-remote-psk";
// Leaves out the literal's terminating zero: 18 bytes in the array, 17 in the identity.
constexpr size_t kIdentityLength = sizeof kIdentity - 1;
// TLS_AES_128_GCM_SHA256, the suite the pre-shared key is bound to.
constexpr unsigned char kPskCipher[2] = {0x13, 0x01};
// Suites both ends allow: those whose hash (SHA-256) matches the pre-shared key's.
constexpr const char* kCipherSuites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";

// TLS records move between the socket and TLS in pieces of this size.
constexpr size_t kRecordChunk = 16 * 1024 + 512;

// OpenSSL gives the callbacks only an SSL, so they reach the key through the pointer that the
// TTlsContext constructor stored in the SSL_CTX. The TTlsContext must still be alive at that
// address whenever a handshake runs.
const TTlsContext& ContextOf(SSL* ssl) {
  return *static_cast<const TTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

// Wraps the key in a new session with its cipher and protocol version, the form in which OpenSSL's
// callbacks take an external TLS 1.3 key. The caller gets the only reference; a failure in any
// step gives nullptr.
SSL_SESSION* PskSession(SSL* ssl) {
  const std::string& key = ContextOf(ssl).Key();
  const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, kPskCipher);
  SSL_SESSION* session = cipher ? SSL_SESSION_new() : nullptr;
  if (session &&
      SSL_SESSION_set1_master_key(session, reinterpret_cast<const unsigned char*>(key.data()),
                                  key.size()) == 1 &&
      SSL_SESSION_set_cipher(session, cipher) == 1 &&
      SSL_SESSION_set_protocol_version(session, TLS1_3_VERSION) == 1) {
    return session;
  }
  // The session is null here when the cipher was not found, which SSL_SESSION_free accepts.
  SSL_SESSION_free(session);
  return nullptr;
}

// The client offers its key (again after a retry request, when the hash then asked for must
// be the key's).
int UsePsk(SSL* ssl, const EVP_MD* md, const unsigned char** identity, size_t* identityLength,
           SSL_SESSION** session) {
  *session = PskSession(ssl);
  if (*session == nullptr) return 0;
  if (md != nullptr && md != SSL_CIPHER_get_handshake_digest(SSL_SESSION_get0_cipher(*session))) {
    // The session was never handed to OpenSSL, so it is released here. A null session with a
    // result of 1 offers no key, where 0 would abort the handshake.
    SSL_SESSION_free(*session);
    *session = nullptr;
  }
  *identity = kIdentity;
  *identityLength = kIdentityLength;
  return 1;
}

// The server takes the client's key under its identity; an unknown identity gets none, and
// with no certificate the handshake then fails.
int FindPsk(SSL* ssl, const unsigned char* identity, size_t identityLength, SSL_SESSION** session) {
  *session = nullptr;
  // The length is compared first, so memcmp never reads past the bytes the client sent.
  if (identityLength != kIdentityLength || std::memcmp(identity, kIdentity, kIdentityLength) != 0) {
    return 1;
  }
  *session = PskSession(ssl);
  return *session ? 1 : 0;
}

// What OpenSSL says of the handshake's failure, as a sentence.
std::string HandshakeFailure() {
  // An empty queue gives code 0, which ends below as "the peer gave up".
  const unsigned long code = ERR_peek_last_error();
  const int reason = ERR_GET_REASON(code);
  // Different passwords look different at each end: the server sees a binder that does not verify,
  // while the client may see only the alert sent back. Hence one sentence for several reasons.
  if (reason == SSL_R_TLSV1_ALERT_DECRYPT_ERROR || reason == SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE ||
      reason == SSL_R_SSLV3_ALERT_ILLEGAL_PARAMETER || reason == SSL_R_DIGEST_CHECK_FAILED ||
      reason == SSL_R_BAD_PSK || reason == SSL_R_BAD_PSK_IDENTITY ||
      reason == SSL_R_BINDER_DOES_NOT_VERIFY || reason == SSL_R_NO_SHARED_CIPHER) {
    return "the TLS handshake failed: the two ends do not share the encryption password";
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return std::string("the TLS handshake failed: ") + (code ? text : "the peer gave up");
}

}  // namespace

std::string DeriveConnectionKey(std::string_view password, TDerivedKeyCache* cache) {
  if (password.empty()) return {};
  if (cache)
    return cache->Get(password, CONNECTION_KEY_SALT, CONNECTION_KEY_ITERATIONS, kKeyLength);
  return Pbkdf2Sha256(password, CONNECTION_KEY_SALT, CONNECTION_KEY_ITERATIONS, kKeyLength);
}

TTlsContext::TTlsContext(TRole role, std::string key) : FRole(role), FKey(std::move(key)) {
  FContext = SSL_CTX_new(role == TRole::Client ? TLS_client_method() : TLS_server_method());
  if (FContext == nullptr || FKey.empty() ||
      SSL_CTX_set_min_proto_version(FContext, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(FContext, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(FContext, kCipherSuites) != 1) {
    // A constructor that throws gets no destructor call, so the context is freed by hand; null is
    // accepted.
    SSL_CTX_free(FContext);
    throw std::runtime_error("TLS cannot be set up");
  }
  // No session tickets: every connection proves the password afresh.
  SSL_CTX_set_options(FContext, SSL_OP_NO_TICKET);
  // In TLS 1.3 the option above only replaces self-contained tickets with ones backed by the
  // server's session cache; a count of 0 stops the server sending them after the handshake.
  SSL_CTX_set_num_tickets(FContext, 0);
  SSL_CTX_set_app_data(FContext, this);
  if (role == TRole::Client) {
    SSL_CTX_set_psk_use_session_callback(FContext, UsePsk);
  } else {
    SSL_CTX_set_psk_find_session_callback(FContext, FindPsk);
  }
}

TTlsContext::~TTlsContext() {
  SSL_CTX_free(FContext);
}

TTlsStream::TTlsStream(std::unique_ptr<TSocketStream> transport)
    : FTransport(std::move(transport)) {}

TTlsStream::~TTlsStream() {
  SSL_free(FSSL);  // frees both memory buffers
}

std::unique_ptr<TTlsStream> TTlsStream::Open(const TTlsContext& context,
                                             std::unique_ptr<TSocketStream> transport,
                                             int64_t deadline, std::string& error) {
  std::unique_ptr<TTlsStream> stream(new TTlsStream(std::move(transport)));
  ERR_clear_error();
  stream->FSSL = SSL_new(context.Handle());
  stream->FIncoming = BIO_new(BIO_s_mem());
  stream->FOutgoing = BIO_new(BIO_s_mem());
  if (stream->FSSL == nullptr || stream->FIncoming == nullptr || stream->FOutgoing == nullptr) {
    // Until SSL_set_bio hands them to FSSL, the buffers have no other owner. FSSL itself is freed
    // by the stream's destructor.
    BIO_free(stream->FIncoming);
    BIO_free(stream->FOutgoing);
    error = "TLS cannot be set up";
    return nullptr;
  }
  // With -1, OpenSSL reports SSL_ERROR_WANT_READ on an empty buffer, the signal on which this loop
  // and Read call Fill. End of file would end the connection instead.
  BIO_set_mem_eof_return(stream->FIncoming, -1);  // empty means "more to come"
  SSL_set_bio(stream->FSSL, stream->FIncoming, stream->FOutgoing);
  if (context.Role() == TTlsContext::TRole::Client) {
    SSL_set_connect_state(stream->FSSL);
  } else {
    SSL_set_accept_state(stream->FSSL);
  }
  // For a client, the first pass writes its hello and wants input, Flush sends it and Fill waits
  // for the answer; a later pass completes the handshake, and its last message is flushed before
  // the stream is returned.
  for (;;) {
    const int result = SSL_do_handshake(stream->FSSL);
    const int failure = result == 1 ? SSL_ERROR_NONE : SSL_get_error(stream->FSSL, result);
    // Whatever TLS wrote goes out first: the last flight, or the alert of a failure.
    const bool flushed = stream->Flush(deadline);
    if (failure == SSL_ERROR_NONE && flushed) return stream;
    if (failure != SSL_ERROR_WANT_READ) {
      error = HandshakeFailure();
      return nullptr;
    }
    const int filled = flushed ? stream->Fill(deadline) : -1;
    if (filled <= 0) {
      error = filled == 0 ? "the TLS handshake did not finish in time"
                          : "the connection ended during the TLS handshake";
      return nullptr;
    }
  }
}

bool TTlsStream::Flush(int64_t deadline) {
  char* data = nullptr;
  // The pointer leads into the buffer itself, so the reset must follow the transport's Write. It
  // happens even when that fails, since the callers then give up.
  const long pending = BIO_get_mem_data(FOutgoing, &data);
  if (pending <= 0) return true;
  const bool written = FTransport->Write(data, static_cast<size_t>(pending), deadline);
  (void)BIO_reset(FOutgoing);
  return written;
}

int TTlsStream::Fill(int64_t deadline) {
  uint8_t chunk[kRecordChunk];
  const int64_t received = FTransport->Read(chunk, sizeof chunk, deadline);
  if (received <= 0) return received == 0 ? 0 : -1;
  return BIO_write(FIncoming, chunk, static_cast<int>(received)) == received ? 1 : -1;
}

int64_t TTlsStream::Read(void* buffer, size_t count, int64_t deadline) {
  // SSL_read takes an int, so a larger count is cut to INT_MAX and the caller gets a shorter read.
  const int wanted = static_cast<int>(std::min<size_t>(count, INT_MAX));
  for (;;) {
    ERR_clear_error();
    const int read = SSL_read(FSSL, buffer, wanted);
    if (read > 0) return read;
    // SSL_read can itself produce output, such as the answer to a key update, so that is sent
    // before waiting for input. The peer's orderly close also gives -1; 0 comes only from Fill's
    // deadline.
    if (SSL_get_error(FSSL, read) != SSL_ERROR_WANT_READ || !Flush(deadline)) return -1;
    const int filled = Fill(deadline);
    if (filled <= 0) return filled;
  }
}

bool TTlsStream::Write(const void* buffer, size_t count, int64_t deadline) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    // Flushing after each piece bounds the outgoing buffer: 100000 bytes go as 67584 and then
    // 32416.
    const int piece = static_cast<int>(std::min<size_t>(count, kRecordChunk * 4));
    ERR_clear_error();
    const int written = SSL_write(FSSL, bytes, piece);
    if (written <= 0 || !Flush(deadline)) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool TTlsStream::UsedEphemeralKey() const {
  EVP_PKEY* key = nullptr;
  // Success gives the caller a reference of its own to the key, which must be freed.
  if (SSL_get_peer_tmp_key(FSSL, &key) != 1) return false;
  EVP_PKEY_free(key);
  return true;
}

}  // namespace norvik

// TDataPassword: one table password known to a session.
//
// It holds the password text, its MD5 digest and a cipher state keyed with that digest. A
// table's data header stores the digest encrypted under the password's own key (16 bytes,
// two 8-byte blocks chained from a restarted state), so a password is checked without being
// stored: decrypting those 16 bytes with a candidate's state must give the candidate's digest.
//
// The table object keeps a copy of the password that opened it; a copy refers to the cipher
// state of the session's object without owning it. A session keeps its password objects as
// long as it lives, so the state a copy refers to stays valid.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/engine_hooks.h"
#include "engine/storage/md5.h"

namespace norvik {

class TDataSession;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession* owner) : FDataSession(owner) {}
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Stores the text, computes its digest and builds the cipher state from the digest
  // (TDataEngine::CryptoInit with a 16-byte key).
  void Initialize(const std::string& password);

  // True when decrypting a copy of the stored 16 bytes gives this password's digest.
  bool CompareDigest(const TMD5Digest& stored) const;
  // The 16 bytes stored in a table header for this password: its digest encrypted with its
  // own cipher state.
  TMD5Digest EncryptedDigest() const;
  // True when text is exactly this password (case-sensitive, byte for byte).
  bool ComparePassword(const std::string& text) const { return text == FPassword; }

  // Takes the text and digest of source and refers to its cipher state without owning it.
  void Copy(const TDataPassword& source);

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  // The cipher state (null before Initialize or Copy).
  TCryptoState* Data() const { return FData; }
  // True when this object owns its cipher state (it was initialised, not copied).
  bool OwnsData() const { return FOwnedData != nullptr; }

 private:
  TDataSession* FDataSession;
  std::string FPassword;
  TMD5Digest FDigest;
  TCryptoState* FData = nullptr;
  std::unique_ptr<TCryptoState> FOwnedData;
};

}  // namespace norvik

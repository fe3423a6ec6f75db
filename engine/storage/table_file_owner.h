// TTableFileOwner: what the data, index and BLOB files need of the table object that owns
// them, beyond what their block caches need (buffered_file_owner.h). The table object
// implements it.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/library/field_definition.h"
#include "engine/storage/buffered_file_owner.h"
#include "engine/storage/md5.h"

namespace norvik {

class TTableFileOwner : public TBufferedFileOwner {
 public:
  // An encrypted table's stored password digest, met when its data file opens: takes the
  // session's password that opens it (asking for one when none does) or raises
  // NORVIK_NOTSUFFTABLERIGHTS. The password's cipher then serves Encrypt and Decrypt.
  virtual void VerifyDigest(const TMD5Digest& storedDigest) = 0;
  // The sizes the index and BLOB files are laid out by, kept in the data file's header.
  virtual int32_t GetIndexPageSize() const = 0;
  virtual int32_t GetBlobBlockSize() const = 0;
  // The table's field of that number (a pseudo-field for -1 and -2), or null: index
  // definitions are checked against the fields.
  virtual TFieldDefinition* GetFieldDefinitionByNumber(uint16_t fieldNum) = 0;
  // Decrypts part of a buffer that Decrypt would take whole, as TDataEngine::DecryptPart
  // (Previous: the 8 stored bytes before the part, null at the buffer's start). False, with
  // nothing done, when the part cannot be decrypted alone: the caller decrypts the whole (a
  // call with no bytes tells which).
  virtual bool DecryptPart(void*, int32_t, const uint8_t*) { return false; }
  // A function that decrypts whole blocks alone, as DecryptPart at a buffer's start, and that
  // other threads may call (TDataEngine::PartDecrypter); empty when the table does not encrypt
  // or its cipher cannot.
  virtual std::function<void(uint8_t*, int32_t)> PartDecrypter() { return {}; }
};

}  // namespace norvik

// The table object's password: found among the session's passwords (asking for more while none
// fits) and used for the encryption of the table's blocks, headers and definitions.
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_owner.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

// Each round searches the passwords in force again, since AskForPassword may just have added one.
// A wrong answer therefore leads to another question, and only a refusal, or a session without a
// handler, ends the loop with an error. FDataPassword changes only on a match.
void TDataTable::VerifyDigest(const TMD5Digest& storedDigest) {
  for (;;) {
    if (const TDataPassword* password = CheckForDigest(storedDigest)) {
      FDataPassword.Copy(*password);
      return;
    }
    if (!AskForPassword()) RaiseError(NORVIK_NOTSUFFTABLERIGHTS, Names());
  }
}

// Looks the password up by its exact text, not by a stored digest, and raises if it isn't in force
// and no more are given. On success the table's own password is already replaced when the digest
// is returned.
TMD5Digest TDataTable::GetDigestForPassword(const std::string& password) {
  for (;;) {
    if (const TDataPassword* found = GetDataPassword(password)) {
      FDataPassword.Copy(*found);
      return FDataPassword.EncryptedDigest();
    }
    if (!AskForPassword()) RaiseError(NORVIK_NOTSUFFTABLERIGHTS, Names());
  }
}

TDataPassword* TDataTable::CheckForDigest(const TMD5Digest& digest) {
  return Session().CheckForDigest(digest);
}

TDataPassword* TDataTable::GetDataPassword(const std::string& password) {
  return Session().GetDataPassword(password);
}

bool TDataTable::AskForPassword() {
  return Session().AskForPassword();
}

void TDataTable::Encrypt(void* buffer, int32_t size) {
  if (GetDecrypts()) DataEngine().Encrypt(*FDataPassword.Data(), buffer, size);
}

void TDataTable::Decrypt(void* buffer, int32_t size) {
  if (GetDecrypts()) DataEngine().Decrypt(*FDataPassword.Data(), buffer, size);
}

// Encrypt depends on this too: without both an encrypted file and a loaded key, buffers pass
// through unchanged.
bool TDataTable::GetDecrypts() const {
  return FDataFile.GetEncrypted() && FDataPassword.Data();
}

// True with the buffer untouched when there is nothing to decrypt.
bool TDataTable::DecryptPart(void* buffer, int32_t size, const uint8_t* previous) {
  if (!GetDecrypts()) return true;
  return DataEngine().DecryptPart(*FDataPassword.Data(), buffer, size, previous);
}

// The result is empty when nothing needs decrypting, so test it before the call: calling an empty
// std::function throws.
std::function<void(uint8_t*, int32_t)> TDataTable::PartDecrypter() {
  if (!GetDecrypts()) return {};
  return DataEngine().PartDecrypter(*FDataPassword.Data());
}

void TDataTable::UpdateDataHeader(int32_t localeID, uint16_t userMajorVersion,
                                  int32_t lastAutoIncID, int32_t blobBlockSize,
                                  int32_t indexPageSize, const std::string& description,
                                  const std::string& password, bool encrypted,
                                  uint16_t userMinorVersion) {
  // Comes before the header update because it can raise, which then leaves the header as it was.
  // Without encryption the password argument is ignored and nobody is asked.
  const TMD5Digest digest = encrypted ? GetDigestForPassword(password) : TMD5Digest{};
  FDataFile.UpdateHeader(localeID, userMajorVersion, lastAutoIncID, blobBlockSize, indexPageSize,
                         description, digest, encrypted, userMinorVersion);
}

}  // namespace norvik

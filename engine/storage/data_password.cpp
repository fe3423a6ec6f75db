/*
 * Makes and checks the stored form of a password by running its digest through a cipher keyed with
 * that digest. FData points to the state in use, owned after Initialize or borrowed after Copy, so
 * both kinds of object share the same code.
 */
#include "engine/storage/data_password.h"

#include <stdexcept>

#include "engine/storage/engine_instance.h"

namespace norvik {

void TDataPassword::Initialize(const std::string& password) {
  FPassword = password;
  FDigest = MD5String(password);
  FOwnedData = DataEngine().CryptoInit(FDigest.v.data(), static_cast<int32_t>(FDigest.v.size()));
  FData = FOwnedData.get();
}

bool TDataPassword::CompareDigest(const TMD5Digest& stored) const {
  if (!FData) return false;
  // Decrypt works in place, so it gets a copy.
  TMD5Digest decrypted = stored;
  DataEngine().Decrypt(*FData, decrypted.v.data(), static_cast<int32_t>(decrypted.v.size()));
  return decrypted == FDigest;
}

TMD5Digest TDataPassword::EncryptedDigest() const {
  if (!FData) throw std::logic_error("password used before Initialize or Copy");
  TMD5Digest encrypted = FDigest;
  DataEngine().Encrypt(*FData, encrypted.v.data(), static_cast<int32_t>(encrypted.v.size()));
  return encrypted;
}

void TDataPassword::Copy(const TDataPassword& source) {
  if (&source == this) return;
  FPassword = source.FPassword;
  FDigest = source.FDigest;
  FOwnedData.reset();
  FData = source.FData;
}

}  // namespace norvik

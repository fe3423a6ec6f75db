/*
 * Answers a request for a key from a short list of earlier results, or derives and stores it. Get
 * searches under the lock, derives without it, then locks and searches again before storing.
 * Threads that miss on the same input together may each derive it, but one entry is kept.
 */
#include "engine/library/derived_key_cache.h"

#include <openssl/crypto.h>

#include <utility>

#include "engine/library/password_hash.h"

namespace norvik {

TDerivedKeyCache::TDerivedKeyCache(TDerive derive)
    : FDerive(derive ? std::move(derive) : TDerive(Pbkdf2Sha256)) {}

TDerivedKeyCache::~TDerivedKeyCache() {
  Clear();
}

void TDerivedKeyCache::Wipe(TEntry& entry) {
  for (std::string* text : {&entry.Password, &entry.Key}) {
    // Must come before clear, which sets the size to 0 and may leave the characters in the buffer.
    if (!text->empty()) OPENSSL_cleanse(text->data(), text->size());
    text->clear();
  }
}

std::string TDerivedKeyCache::Get(std::string_view password, std::string_view salt,
                                  uint32_t iterations, size_t length) {
  const auto same = [&](const TEntry& entry) {
    return entry.Iterations == iterations && entry.Key.size() == length &&
           entry.Password == password && entry.Salt == salt;
  };
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (const TEntry& entry : FEntries) {
      if (same(entry)) return entry.Key;
    }
  }
  std::string key = FDerive(password, salt, iterations, length);
  // A key of the wrong length counts as failed, so a kept key's size equals the length asked for.
  if (key.size() != length) return {};
  std::lock_guard<std::mutex> guard(FLock);
  for (const TEntry& entry : FEntries) {
    if (same(entry)) return key;  // another thread was quicker
  }
  if (FEntries.size() >= MaxEntries) {
    Wipe(FEntries.front());
    FEntries.erase(FEntries.begin());
  }
  FEntries.push_back({std::string(password), std::string(salt), iterations, key});
  return key;
}

void TDerivedKeyCache::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  for (TEntry& entry : FEntries) Wipe(entry);
  FEntries.clear();
}

size_t TDerivedKeyCache::Size() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FEntries.size();
}

}  // namespace norvik

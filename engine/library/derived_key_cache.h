// TDerivedKeyCache: keys derived from passwords by a slow function (PBKDF2), kept in memory so
// that the same password, salt and iteration count are derived once per owner instead of once
// per use (the client derives its connection key for every new connection).
//
// The owner (the engine object) holds the cache; nothing is ever written to disk. The kept
// passwords and keys are wiped when an entry is dropped, on Clear and when the cache goes. At
// most MaxEntries entries are kept; the oldest goes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

class TDerivedKeyCache {
 public:
  // The slow function: Length bytes from Password, Salt and Iterations; empty on failure.
  using TDerive = std::function<std::string(std::string_view password, std::string_view salt,
                                            uint32_t iterations, size_t length)>;
  static constexpr size_t MaxEntries = 8;

  // Derive defaults to PBKDF2-HMAC-SHA-256 (password_hash.h).
  explicit TDerivedKeyCache(TDerive derive = {});
  ~TDerivedKeyCache();
  TDerivedKeyCache(const TDerivedKeyCache&) = delete;
  TDerivedKeyCache& operator=(const TDerivedKeyCache&) = delete;

  // The key of these inputs: derived (outside the cache's lock) the first time, the kept copy
  // later. A failed derivation (empty) is not kept.
  std::string Get(std::string_view password, std::string_view salt, uint32_t iterations,
                  size_t length);
  // Wipes and forgets every entry.
  void Clear();
  size_t Size() const;

 private:
  struct TEntry {
    std::string Password;
    std::string Salt;
    uint32_t Iterations = 0;
    std::string Key;
  };
  static void Wipe(TEntry& entry);

  TDerive FDerive;
  mutable std::mutex FLock;
  std::vector<TEntry> FEntries;  // oldest first
};

}  // namespace norvik

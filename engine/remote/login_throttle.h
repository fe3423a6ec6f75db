// TLoginThrottle: failed logins make further attempts wait.
//
// Failures are counted per client address and per user name. Once either has failed three
// times, an attempt from that address or for that user is refused, without its password being
// tried, until a delay after the last failure has passed: 1 s after the third failure, 4 s
// after the fourth, (n - 2)^2 seconds after the n-th, 60 s from the tenth on. A successful
// login clears both counts. Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace norvik {

class TLoginThrottle {
 public:
  // True when an attempt from Address for User must wait still.
  bool MustWait(const std::string& address, const std::string& userName) const;
  void Failed(const std::string& address, const std::string& userName);
  void Succeeded(const std::string& address, const std::string& userName);

  // The delay after N failures, in milliseconds.
  static int64_t DelayAfter(int32_t failures);

 private:
  struct TFailures {
    int32_t Count = 0;
    int64_t Last = 0;  // monotonic milliseconds
  };
  bool Waiting(const std::map<std::string, TFailures>& list, const std::string& key,
               int64_t now) const;

  mutable std::mutex FLock;
  std::map<std::string, TFailures> FByAddress;
  std::map<std::string, TFailures> FByUser;  // names upper-cased
};

}  // namespace norvik

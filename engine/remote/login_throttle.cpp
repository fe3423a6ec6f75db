/*
 * Keeps two failure counts, one by client address and one by upper-cased user name, under one
 * lock. MustWait only reads them, Failed raises both and Succeeded erases both; Waiting turns a
 * count into a delay that runs from the last failure. Times come from OSNowMilliseconds.
 */
#include "engine/remote/login_throttle.h"

#include <algorithm>

#include "engine/library/ascii_text.h"
#include "engine/library/os_sockets.h"

namespace norvik {
namespace {

constexpr int32_t kFreeFailures = 3;
constexpr int64_t kLongestDelay = 60000;
// Counts are forgotten this long after their last failure once a list grows past its bound.
constexpr int64_t kForgetAfter = 600000;
constexpr size_t kListBound = 10000;

std::string UserKey(const std::string& userName) {
  std::string key = userName;
  for (char& c : key) c = AsciiUpper(c);
  return key;
}

template <typename T>
void Forget(std::map<std::string, T>& list, int64_t now) {
  // Trimming starts at 10000 entries and spares recent ones, so a list can still grow past the
  // bound.
  if (list.size() < kListBound) return;
  std::erase_if(list, [&](const auto& entry) { return now - entry.second.Last > kForgetAfter; });
}

}  // namespace

int64_t TLoginThrottle::DelayAfter(int32_t failures) {
  if (failures < kFreeFailures) return 0;
  // Nine failures give step 7 and 49 s; ten give step 8, whose 64 s is cut to 60 s.
  const int64_t step = failures - kFreeFailures + 1;
  return std::min(kLongestDelay, step * step * 1000);
}

bool TLoginThrottle::Waiting(const std::map<std::string, TFailures>& list, const std::string& key,
                             int64_t now) const {
  const auto found = list.find(key);
  return found != list.end() && now < found->second.Last + DelayAfter(found->second.Count);
}

bool TLoginThrottle::MustWait(const std::string& address, const std::string& userName) const {
  std::lock_guard<std::mutex> guard(FLock);
  const int64_t now = OSNowMilliseconds();
  return Waiting(FByAddress, address, now) || Waiting(FByUser, UserKey(userName), now);
}

void TLoginThrottle::Failed(const std::string& address, const std::string& userName) {
  std::lock_guard<std::mutex> guard(FLock);
  const int64_t now = OSNowMilliseconds();
  Forget(FByAddress, now);
  Forget(FByUser, now);
  // Map elements keep their addresses on insertion, so both pointers stay valid through the loop.
  for (TFailures* failures : {&FByAddress[address], &FByUser[UserKey(userName)]}) {
    ++failures->Count;
    failures->Last = now;
  }
}

void TLoginThrottle::Succeeded(const std::string& address, const std::string& userName) {
  std::lock_guard<std::mutex> guard(FLock);
  FByAddress.erase(address);
  FByUser.erase(UserKey(userName));
}

}  // namespace norvik

// TPingThread: the keep-alive pings of a remote session, sent on a thread of their own.
//
// The thread calls Ping every Interval until it is stopped; its destructor stops it and waits
// for it (so the owner must not hold a lock that Ping takes while it frees the thread). A tick
// that comes while a ping is still under way is dropped: the next ping is one interval after
// the last one ended.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace norvik {

class TPingThread {
 public:
  TPingThread(std::function<void()> ping, int64_t intervalMilliseconds);
  ~TPingThread();
  TPingThread(const TPingThread&) = delete;
  TPingThread& operator=(const TPingThread&) = delete;

  int64_t GetIntervalMilliseconds() const { return FInterval; }

 private:
  void Run();

  std::function<void()> FPing;
  const int64_t FInterval;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

}  // namespace norvik

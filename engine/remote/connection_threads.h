// TConnectionThreads: the threads that serve a listening port's connections, one connection
// per thread at a time. A thread whose connection has ended waits for the next one when fewer
// than CacheSize threads wait already, and ends otherwise, so that a burst of connections does
// not keep its threads. Threads are joined, never detached: a thread's own clean-up (the
// per-thread state of the libraries it used) has run before its end is counted as done, so
// nothing of it is left when the owner, or the process, goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace norvik {

class TConnectionThreads {
 public:
  explicit TConnectionThreads(size_t cacheSize) : FCacheSize(cacheSize) {}
  // Waits for every thread to end and joins it (their work must have been told to end).
  ~TConnectionThreads();
  TConnectionThreads(const TConnectionThreads&) = delete;
  TConnectionThreads& operator=(const TConnectionThreads&) = delete;

  // Runs Work on a waiting thread, or on a new one. False when no thread could be made.
  bool Run(std::function<void()> work);
  // Waits until no thread runs a work (the waiting ones are let go).
  void Wait();
  // Threads alive, waiting ones included.
  size_t Count() const;

 private:
  void Serve(std::function<void()> work);
  // Joins the threads that have ended by themselves. Called without FLock held.
  void JoinEnded();

  const size_t FCacheSize;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FPending;
  size_t FAlive = 0;
  size_t FWaiting = 0;
  size_t FBusy = 0;
  bool FStopping = false;
  std::list<std::thread> FThreads;      // every thread started and not yet joined
  std::vector<std::thread::id> FEnded;  // threads whose Serve has returned
};

}  // namespace norvik

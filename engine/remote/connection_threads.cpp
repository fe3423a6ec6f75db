/*
 * Runs each work on a thread that already waits, or on a new one, under one mutex and one
 * condition variable. Run either queues the work in FPending or starts a thread in Serve, which
 * loops: do the work, then wait for another or end. An ending thread leaves its id in FEnded, and
 * a later Run joins it before it places its own work; the destructor joins whatever is left.
 */
#include "engine/remote/connection_threads.h"

#include <algorithm>
#include <system_error>

namespace norvik {

TConnectionThreads::~TConnectionThreads() {
  std::unique_lock<std::mutex> guard(FLock);
  FStopping = true;
  FChanged.notify_all();
  FChanged.wait(guard, [&] { return FAlive == 0; });
  std::list<std::thread> threads = std::move(FThreads);
  guard.unlock();
  for (std::thread& thread : threads) thread.join();
}

void TConnectionThreads::JoinEnded() {
  std::list<std::thread> ended;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FEnded.empty()) return;
    for (auto it = FThreads.begin(); it != FThreads.end();) {
      auto id = std::find(FEnded.begin(), FEnded.end(), it->get_id());
      if (id == FEnded.end()) {
        ++it;
        continue;
      }
      FEnded.erase(id);
      auto next = std::next(it);
      ended.splice(ended.end(), FThreads, it);
      it = next;
    }
  }
  // Joined without the lock: join lasts until the thread's own clean-up is over, and other threads
  // need FLock meanwhile.
  for (std::thread& thread : ended) thread.join();
}

bool TConnectionThreads::Run(std::function<void()> work) {
  JoinEnded();
  std::unique_lock<std::mutex> guard(FLock);
  ++FBusy;
  // A woken thread lowers FWaiting only once it has the lock again, so works already queued count
  // against it. With 2 waiting and 2 pending, both threads are spoken for and a new one starts.
  if (FWaiting > FPending.size()) {
    FPending.push_back(std::move(work));
    FChanged.notify_all();
    return true;
  }
  ++FAlive;
  guard.unlock();
  try {
    std::thread thread([this, first = std::move(work)]() mutable { Serve(std::move(first)); });
    guard.lock();
    FThreads.push_back(std::move(thread));
  } catch (const std::system_error&) {
    if (!guard.owns_lock()) guard.lock();
    --FAlive;
    --FBusy;
    FChanged.notify_all();
    return false;
  }
  return true;
}

void TConnectionThreads::Serve(std::function<void()> work) {
  for (;;) {
    work();
    work = nullptr;
    std::unique_lock<std::mutex> guard(FLock);
    --FBusy;
    FChanged.notify_all();
    if (FStopping || FWaiting >= FCacheSize) {
      FEnded.push_back(std::this_thread::get_id());
      --FAlive;
      FChanged.notify_all();  // under the lock: the object may go once it is released
      return;
    }
    ++FWaiting;
    FChanged.wait(guard, [&] { return FStopping || !FPending.empty(); });
    --FWaiting;
    if (FPending.empty()) {
      FEnded.push_back(std::this_thread::get_id());
      --FAlive;
      FChanged.notify_all();
      return;
    }
    work = std::move(FPending.front());
    FPending.pop_front();
  }
}

void TConnectionThreads::Wait() {
  std::unique_lock<std::mutex> guard(FLock);
  FChanged.wait(guard, [&] { return FBusy == 0; });
}

size_t TConnectionThreads::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FAlive;
}

}  // namespace norvik

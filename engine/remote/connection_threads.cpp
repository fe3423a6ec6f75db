#include "engine/remote/connection_threads.h"

#include <system_error>
#include <thread>

namespace norvik {

TConnectionThreads::~TConnectionThreads() {
  std::unique_lock<std::mutex> guard(FLock);
  FStopping = true;
  FChanged.notify_all();
  FChanged.wait(guard, [&] { return FAlive == 0; });
}

bool TConnectionThreads::Run(std::function<void()> work) {
  std::unique_lock<std::mutex> guard(FLock);
  ++FBusy;
  if (FWaiting > FPending.size()) {
    FPending.push_back(std::move(work));
    FChanged.notify_all();
    return true;
  }
  ++FAlive;
  guard.unlock();
  try {
    std::thread([this, first = std::move(work)]() mutable { Serve(std::move(first)); }).detach();
  } catch (const std::system_error&) {
    guard.lock();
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
      --FAlive;
      FChanged.notify_all();  // under the lock: the object may go once it is released
      return;
    }
    ++FWaiting;
    FChanged.wait(guard, [&] { return FStopping || !FPending.empty(); });
    --FWaiting;
    if (FPending.empty()) {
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

#include "engine/library/thread_timer.h"

#include <mutex>
#include <utility>

#include "engine/library/os_sync.h"

namespace norvik {

// One worker thread. The thread shares this state, so a worker that is left to end by itself
// (its handler changed its own timer) never touches freed memory.
struct TThreadTimer::TWorker {
  TOSEvent FEvent;    // signalled to stop the worker
  std::mutex FStart;  // held while FThread is assigned, so the worker sees it assigned
  std::thread FThread;

  void Execute(TThreadTimer* timer, uint32_t interval) {
    while (FEvent.WaitFor(interval) == TWaitResult::TimedOut) timer->FireTimer();
  }
};

TThreadTimer::~TThreadTimer() {
  StopWorker();
}

void TThreadTimer::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateTimer();
}

void TThreadTimer::SetInterval(uint32_t interval) {
  if (interval == FInterval) return;
  FInterval = interval;
  UpdateTimer();
}

void TThreadTimer::SetOnTimer(TNotifyEvent handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

void TThreadTimer::FireTimer() {
  // A copy, because the handler may replace the handler or free the timer while it runs.
  const TNotifyEvent handler = FOnTimer;
  if (handler) handler(*this);
}

void TThreadTimer::UpdateTimer() {
  StopWorker();
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  auto worker = std::make_shared<TWorker>();
  {
    std::lock_guard<std::mutex> guard(worker->FStart);
    worker->FThread = std::thread([worker, this, interval = FInterval] {
      { std::lock_guard<std::mutex> started(worker->FStart); }
      worker->Execute(this, interval);
    });
  }
  FThread = std::move(worker);
}

void TThreadTimer::StopWorker() {
  std::shared_ptr<TWorker> worker = std::move(FThread);
  if (!worker) return;
  worker->FEvent.Set();
  if (worker->FThread.get_id() == std::this_thread::get_id()) {
    worker->FThread.detach();  // called by our own handler: the worker ends after it returns
  } else {
    worker->FThread.join();
  }
}

}  // namespace norvik

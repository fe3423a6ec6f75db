// TThreadTimer: a timer that fires its handler on a worker thread of its own.
//
// Remote sessions ping with it; the server expires dead sessions and runs scheduled events
// with it. While the timer is enabled, has an interval above 0 and a handler, a worker waits
// the interval, calls the handler, and waits again, so a handler that takes 300 ms under a
// 1000 ms interval fires about every 1300 ms. The handler runs on the worker, never on the
// thread that made the timer, and takes whatever locks its work needs.
//
// Changing the interval, the enabled state or the handler replaces the worker: the old one is
// told to stop and joined (a firing in progress finishes first), so after the change returns
// no old firing is running. The destructor does the same. A handler may change or free its own
// timer: the worker that runs it is then left to end by itself as soon as the handler returns,
// and it touches nothing of the timer after that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace norvik {

class TThreadTimer {
 public:
  using TNotifyEvent = std::function<void(TThreadTimer& sender)>;

  TThreadTimer() = default;
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  uint32_t GetInterval() const { return FInterval; }
  void SetInterval(uint32_t interval);
  // Always restarts the worker (when the timer runs).
  void SetOnTimer(TNotifyEvent handler);

  // Calls the handler, if one is set, with the timer as sender.
  void FireTimer();

 private:
  struct TWorker;

  void UpdateTimer();
  void StopWorker();

  uint32_t FInterval = 1000;
  bool FEnabled = false;
  TNotifyEvent FOnTimer;
  std::shared_ptr<TWorker> FThread;  // the current worker, or none
};

}  // namespace norvik

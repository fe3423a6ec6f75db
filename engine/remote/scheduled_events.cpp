#include "engine/remote/scheduled_events.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "engine/library/os_sockets.h"
#include "engine/remote/event_schedule.h"

namespace norvik {

// What the runs share with the scheduler. A run holds it by a shared pointer, so that a run
// left behind at Stop outlives the scheduler without touching the server.
struct TScheduledEvents::TShared {
  TConfiguration* Configuration = nullptr;
  TLog Log;
  TClock Clock;

  // Held by a run while it works on the configuration or the log.
  std::mutex Lock;
  std::condition_variable Ended;
  TScheduledEventHandler Handler;
  bool Stopped = false;    // no more runs start
  bool Abandoned = false;  // the runs still going record nothing
  int32_t Running = 0;
  std::vector<uint64_t> Finished;  // runs whose threads may be joined

  // The retry delays, each with the event's values when its run failed. A leaf lock: the
  // check takes it under the configuration's lock.
  struct TRetry {
    int32_t Failures = 0;
    TDateTime NotBefore = 0;
    TConfigEvent Values;
  };
  std::mutex RetryLock;
  std::map<std::string, TRetry> Retries;

  // A failed event waits out its delay, unless it has been changed since (an administrator
  // mending it wants it tried at once).
  bool Waiting(const TConfigEvent& event, TDateTime now) {
    std::lock_guard<std::mutex> guard(RetryLock);
    const auto retry = Retries.find(event.Name);
    if (retry == Retries.end()) return false;
    TConfigEvent values = event;
    values.LastRun = retry->second.Values.LastRun;
    if (!(values == retry->second.Values)) {
      Retries.erase(retry);
      return false;
    }
    return now < retry->second.NotBefore;
  }

  // After a run: a completed one ends the delay, a failed one (Values: the event now; none
  // when it is gone) makes it longer.
  void NoteOutcome(const std::string& eventName, bool completed, const TConfigEvent* values,
                   TDateTime now) {
    std::lock_guard<std::mutex> guard(RetryLock);
    if (completed || !values) {
      Retries.erase(eventName);
      return;
    }
    TRetry& retry = Retries[eventName];
    ++retry.Failures;
    const int64_t wait = EventRetryDelay(retry.Failures) - kEventCheckTolerance;
    retry.NotBefore = now + static_cast<double>(wait) / MSECS_PER_DAY;
    retry.Values = *values;
  }
};

namespace {

std::string EventText(const std::string& eventName, const std::string& what) {
  return "Scheduled event " + eventName + " " + what;
}

}  // namespace

TScheduledEvents::TScheduledEvents(TConfiguration& configuration, TLog log,
                                   TScheduledEventSettings settings, TClock clock)
    : FSettings(settings), FShared(std::make_shared<TShared>()) {
  FShared->Configuration = &configuration;
  FShared->Log = std::move(log);
  FShared->Clock = std::move(clock);
}

TScheduledEvents::~TScheduledEvents() {
  Stop();
}

void TScheduledEvents::SetHandler(TScheduledEventHandler handler) {
  std::lock_guard<std::mutex> guard(FShared->Lock);
  FShared->Handler = std::move(handler);
}

int32_t TScheduledEvents::GetRunningCount() const {
  std::lock_guard<std::mutex> guard(FShared->Lock);
  return FShared->Running;
}

bool TScheduledEvents::WaitForRuns(int64_t milliseconds) const {
  std::unique_lock<std::mutex> guard(FShared->Lock);
  return FShared->Ended.wait_for(guard,
                                 std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)),
                                 [this] { return FShared->Running == 0; });
}

void TScheduledEvents::Start() {
  std::lock_guard<std::mutex> guard(FTimerLock);
  if (FTimer.joinable() || FStopping) return;
  FTimer = std::thread([this] { TimerLoop(); });
}

void TScheduledEvents::TimerLoop() {
  const int64_t period = std::max<int64_t>(FSettings.CheckMilliseconds, 1);
  int64_t next = OSDeadlineAfter(period);
  std::unique_lock<std::mutex> guard(FTimerLock);
  while (!FStopping) {
    const int64_t now = OSNowMilliseconds();
    if (now < next) {
      FTimerWake.wait_for(guard, std::chrono::milliseconds(next - now));
      continue;
    }
    guard.unlock();
    try {
      Check();
    } catch (const std::exception& e) {
      FShared->Log(lcError,
                   std::string("Internal error checking scheduled events [") + e.what() + "]");
    }
    guard.lock();
    // The checks keep their beat; one that took longer than the period skips the beats missed.
    next = std::max(next + period, OSNowMilliseconds() + 1);
  }
}

void TScheduledEvents::Check() {
  std::lock_guard<std::mutex> checking(FCheckLock);
  Reap();
  TShared& shared = *FShared;
  std::vector<std::string> names = shared.Configuration->GetEventList();
  // A check that met the cap goes on next time where it stopped, so no event waits for ever
  // behind others that are always due.
  const auto resume = std::find(names.begin(), names.end(), FResumeAt);
  if (resume != names.end()) std::rotate(names.begin(), resume, names.end());
  FResumeAt.clear();
  for (const std::string& eventName : names) {
    {
      std::lock_guard<std::mutex> guard(shared.Lock);
      if (shared.Stopped) return;
      if (shared.Running >= FSettings.MaxRuns) {
        FResumeAt = eventName;
        return;
      }
    }
    const TDateTime now = shared.Clock();
    const bool begun =
        shared.Configuration->BeginEventRun(eventName, now, [&](const TConfigEvent& event) {
          return IsEventDue(event, now) && !shared.Waiting(event, now);
        });
    if (begun) Launch(eventName);
  }
}

bool TScheduledEvents::Launch(const std::string& eventName) {
  TShared& shared = *FShared;
  const uint64_t serial = FNextRun++;
  TScheduledEventHandler handler;
  {
    std::lock_guard<std::mutex> guard(shared.Lock);
    handler = shared.Handler;
    ++shared.Running;
  }
  try {
    FRuns.emplace(serial, std::thread(RunEvent, FShared, eventName, std::move(handler), serial));
    return true;
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> guard(shared.Lock);
    --shared.Running;
    shared.Configuration->ModifyEventInProgress(eventName, false);
    shared.Log(lcError, EventText(eventName, std::string("error [") + e.what() + "]"));
    return false;
  }
}

void TScheduledEvents::Reap() {
  std::vector<uint64_t> finished;
  {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    finished.swap(FShared->Finished);
  }
  for (const uint64_t serial : finished) {
    const auto run = FRuns.find(serial);
    if (run == FRuns.end()) continue;
    run->second.join();
    FRuns.erase(run);
  }
}

void TScheduledEvents::Stop() {
  {
    std::lock_guard<std::mutex> guard(FTimerLock);
    FStopping = true;
  }
  FTimerWake.notify_all();
  if (FTimer.joinable()) FTimer.join();

  std::lock_guard<std::mutex> checking(FCheckLock);
  int32_t left = 0;
  {
    std::unique_lock<std::mutex> guard(FShared->Lock);
    FShared->Stopped = true;
    FShared->Ended.wait_for(
        guard, std::chrono::milliseconds(std::max<int64_t>(FSettings.StopMilliseconds, 0)),
        [this] { return FShared->Running == 0; });
    left = FShared->Running;
    if (left > 0) {
      FShared->Abandoned = true;
      FShared->Log(lcWarning, std::to_string(left) +
                                  " scheduled event run(s) still going at shutdown are left to "
                                  "finish on their own; their results are not recorded");
    }
  }
  Reap();
  // Those left: each holds the shared part, never the scheduler.
  for (auto& run : FRuns) run.second.detach();
  FRuns.clear();
}

void TScheduledEvents::RunEvent(const std::shared_ptr<TShared>& shared,
                                const std::string& eventName, const TScheduledEventHandler& handler,
                                uint64_t serial) {
  {
    std::lock_guard<std::mutex> guard(shared->Lock);
    if (!shared->Abandoned) shared->Log(lcInformation, EventText(eventName, "started"));
  }
  bool completed = false;
  bool failed = false;
  std::string error;
  try {
    completed = handler && handler(eventName);
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  } catch (...) {
    failed = true;
    error = "unknown error";
  }

  std::lock_guard<std::mutex> guard(shared->Lock);
  if (shared->Abandoned) return;
  TConfiguration& configuration = *shared->Configuration;
  try {
    if (failed) {
      completed = false;
    } else if (completed) {
      configuration.ModifyEventLastRun(eventName);
      shared->Log(lcInformation, EventText(eventName, "completed"));
    } else {
      shared->Log(lcWarning, EventText(eventName, "did not complete"));
    }
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  if (failed) shared->Log(lcError, EventText(eventName, "error [" + error + "]"));
  TConfigEvent values;
  bool inProgress = false;
  const bool present = configuration.GetEvent(eventName, values, inProgress);
  shared->NoteOutcome(eventName, completed && !failed, present ? &values : nullptr,
                      shared->Clock());
  configuration.ModifyEventInProgress(eventName, false);
  --shared->Running;
  shared->Finished.push_back(serial);
  shared->Ended.notify_all();
}

}  // namespace norvik

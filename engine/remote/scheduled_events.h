// TScheduledEvents: runs the server's scheduled events. A timer thread checks the configured
// events once every CheckMilliseconds; each event that is due (event_schedule.h) runs on a
// thread of its own, which passes the event's name to the installed handler and records the
// last run when the handler reports that the event completed.
//
// - A check marks an event in progress in the same step, under the configuration's lock, in
//   which it finds the event due, so an event is never started twice at a time.
// - At most MaxRuns runs go at once; a due event that finds them all taken waits for a later
//   check, which begins with it.
// - A run that does not complete (the handler returns false or raises, or there is no
//   handler) is tried again after a delay that grows with every failure in a row (1, 2, 4 ..
//   64 minutes), not at every check; a completed run, or a change to the event, ends the
//   delay. The delays live in memory.
// - Stop ends the timer at once and waits for the runs under way, at most StopMilliseconds;
//   a run still going then is left to finish on its own and records nothing (its handler must
//   not rely on the server any more).
//
// Log entries of a run (event type leScheduledEvent): "Scheduled event NAME started"
// (information), "... completed" (information), "... did not complete" (warning),
// "... error [MESSAGE]" (error).
//
// The clock is injectable: tests call Check with a clock of their own and no timer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/library/date_time.h"
#include "engine/remote/server_configuration.h"
#include "engine/remote/server_log.h"

namespace norvik {

// Does the event's work; true when it completed.
using TScheduledEventHandler = std::function<bool(const std::string& eventName)>;

struct TScheduledEventSettings {
  int64_t CheckMilliseconds = 60000;
  int32_t MaxRuns = 4;
  int64_t StopMilliseconds = 30000;
};

class TScheduledEvents {
 public:
  using TClock = std::function<TDateTime()>;
  using TLog = std::function<void(TLogCategory category, const std::string& text)>;

  // Configuration and Log must outlive the object (or its Stop).
  TScheduledEvents(TConfiguration& configuration, TLog log, TScheduledEventSettings settings,
                   TClock clock = CurrentDateTime);
  // Stop.
  ~TScheduledEvents();
  TScheduledEvents(const TScheduledEvents&) = delete;
  TScheduledEvents& operator=(const TScheduledEvents&) = delete;

  // Installs the handler for the runs that start from now on (empty: none).
  void SetHandler(TScheduledEventHandler handler);
  // Starts the timer thread.
  void Start();
  // Checks every configured event once and starts those that are due; returns at once.
  void Check();
  // Ends the timer and the runs (see above); later checks start nothing.
  void Stop();
  // Runs under way.
  int32_t GetRunningCount() const;
  // Waits until no run is under way, at most Milliseconds; true when none is.
  bool WaitForRuns(int64_t milliseconds) const;

 private:
  struct TShared;

  // The body of a run's thread.
  static void RunEvent(const std::shared_ptr<TShared>& shared, const std::string& eventName,
                       const TScheduledEventHandler& handler, uint64_t serial);
  void TimerLoop();
  bool Launch(const std::string& eventName);
  // Joins the threads of runs that have ended.
  void Reap();

  TScheduledEventSettings FSettings;
  std::shared_ptr<TShared> FShared;

  std::mutex FCheckLock;  // one check at a time
  std::map<uint64_t, std::thread> FRuns;
  std::string FResumeAt;  // the event a check stopped at when the runs were all taken
  uint64_t FNextRun = 1;

  std::mutex FTimerLock;
  std::condition_variable FTimerWake;
  bool FStopping = false;
  std::thread FTimer;
};

}  // namespace norvik

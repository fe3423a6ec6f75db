/*
 * Tests the scheduler that starts due events on threads of their own, mostly with a clock moved by
 * hand. CheckAfter advances that clock and runs one check on the test's thread, while a gate can
 * hold handlers inside their runs so that the scheduler is seen with runs under way. Results are
 * read back from the configuration and the collected log. One test uses the timer thread instead,
 * and the last goes through a whole server on the real date.
 */
#include "engine/remote/scheduled_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "engine/library/password_hash.h"
#include "engine/remote/event_schedule.h"
#include "engine/remote/server_testutil.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kBound = 10000;  // milliseconds; only a broken scheduler waits this long
// Clock values count days, so CheckAfter(60) adds 60/86400, which is one minute.
constexpr double kSecond = 1.0 / 86400;

// Handlers that wait until the test lets them go, counting who came and who left.
class TGate {
 public:
  // The handler: waits for Open, then gives Result (or raises when Raise).
  bool Pass(const std::string& eventName) {
    std::unique_lock<std::mutex> guard(FLock);
    FNames.push_back(eventName);
    ++FEntered;
    FChanged.notify_all();
    FChanged.wait(guard, [this] { return FOpen; });
    // Counted before the raise below, so WaitReturned covers a handler that raises too. The
    // scheduler records the run only after this; WaitForRuns waits for that.
    ++FReturned;
    FChanged.notify_all();
    if (FRaise) throw std::runtime_error("boom");
    return FResult;
  }
  void Open(bool result = true, bool raise = false) {
    std::lock_guard<std::mutex> guard(FLock);
    FOpen = true;
    FResult = result;
    FRaise = raise;
    FChanged.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(FLock);
    // Wait for the runs before closing: a handler woken by Open tests FOpen again and would stay
    // if the gate had shut meanwhile.
    FOpen = false;
  }
  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> guard(FLock);
    return FChanged.wait_for(guard, std::chrono::milliseconds(kBound),
                             [&] { return FEntered >= count; });
  }
  bool WaitReturned(int count) {
    std::unique_lock<std::mutex> guard(FLock);
    return FChanged.wait_for(guard, std::chrono::milliseconds(kBound),
                             [&] { return FReturned >= count; });
  }
  int Entered() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEntered;
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> guard(FLock);
    return FNames;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FOpen = false, FResult = true, FRaise = false;
  int FEntered = 0, FReturned = 0;
  std::vector<std::string> FNames;
};

// An event run every Interval minutes at any time of day, in every year that matters.
TConfigEvent EveryMinutes(const std::string& name, uint16_t interval = 1) {
  TConfigEvent event;
  event.Name = name;
  event.RunType = rtMinute;
  event.Interval = interval;
  event.StartDate = 0;
  event.EndDate = 100000;
  return event;
}

// Gives each test a configuration of its own, a scheduler made on demand, a settable clock and a
// log. The runs' threads use the clock and the log too, hence the atomic and the lock.
class ScheduledEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running in parallel apart; leftovers under the same name
    // are deleted.
    FDirectory = fs::temp_directory_path() /
                 ("norvik-events-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FDirectory);
    fs::create_directories(FDirectory);
    FConfiguration = std::make_unique<TConfiguration>((FDirectory / "server.scf").string(), "");
    FConfiguration->CreateFile({});
  }
  void TearDown() override {
    // The scheduler goes first: its destructor stops the runs, which still use the configuration
    // and the log.
    FScheduler.reset();
    FConfiguration.reset();
    fs::remove_all(FDirectory);
  }

  TScheduledEvents& Scheduler(TScheduledEventSettings settings = {}) {
    FScheduler = std::make_unique<TScheduledEvents>(
        *FConfiguration,
        [this](TLogCategory category, const std::string& text) {
          std::lock_guard<std::mutex> guard(FLogLock);
          FLog.emplace_back(category, text);
        },
        settings, [this] { return FNow.load(); });
    return *FScheduler;
  }
  // Advances the clock by Seconds and checks.
  void CheckAfter(double seconds) {
    FNow = FNow.load() + seconds * kSecond;
    FScheduler->Check();
  }
  double LastRun(const std::string& name) {
    TConfigEvent event;
    bool inProgress = false;
    EXPECT_TRUE(FConfiguration->GetEvent(name, event, inProgress));
    return event.LastRun;
  }
  bool Logged(TLogCategory category, const std::string& text) {
    std::lock_guard<std::mutex> guard(FLogLock);
    return std::count(FLog.begin(), FLog.end(), std::make_pair(category, text)) > 0;
  }

  fs::path FDirectory;
  std::unique_ptr<TConfiguration> FConfiguration;
  std::unique_ptr<TScheduledEvents> FScheduler;
  std::atomic<TDateTime> FNow{46083.5};  // 2026-03-02 12:00
  std::mutex FLogLock;
  std::vector<std::pair<TLogCategory, std::string>> FLog;
};

TEST_F(ScheduledEvents, AnEventRunningIsNotStartedAgain) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  TGate gate;
  TScheduledEvents& scheduler = Scheduler();
  scheduler.SetHandler([&](const std::string& name) { return gate.Pass(name); });
  const TDateTime started = FNow;
  scheduler.Check();
  ASSERT_TRUE(gate.WaitEntered(1));
  // Five minutes pass on a one-minute event, so its in-progress mark is what keeps these checks
  // from starting it again.
  for (int check = 0; check < 5; ++check) CheckAfter(60);
  EXPECT_EQ(scheduler.GetRunningCount(), 1);
  EXPECT_EQ(gate.Entered(), 1);

  gate.Open();
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  EXPECT_EQ(LastRun("tick"), started);  // the start of the run, as the check saw it
  EXPECT_TRUE(Logged(lcInformation, "Scheduled event tick started"));
  EXPECT_TRUE(Logged(lcInformation, "Scheduled event tick completed"));
  CheckAfter(60);
  ASSERT_TRUE(gate.WaitEntered(2));
  // The gate is a local, gone before TearDown destroys the scheduler, so the second run must end
  // here.
  scheduler.Stop();
}

TEST_F(ScheduledEvents, NoMoreRunsThanTheCapAtOnce) {
  for (const char* name : {"a", "b", "c"})
    ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes(name)));
  TGate gate;
  TScheduledEvents& scheduler = Scheduler({.MaxRuns = 2});
  scheduler.SetHandler([&](const std::string& name) { return gate.Pass(name); });
  scheduler.Check();
  ASSERT_TRUE(gate.WaitEntered(2));
  // Both slots are taken, so this check stops at c as the first did and remembers it for the next.
  scheduler.Check();
  EXPECT_EQ(scheduler.GetRunningCount(), 2);
  bool inProgress = false;
  TConfigEvent event;
  ASSERT_TRUE(FConfiguration->GetEvent("c", event, inProgress));
  EXPECT_FALSE(inProgress);  // a capped event is not marked

  // A minute on all three are due; the one left out goes first.
  gate.Open();
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  gate.Close();
  CheckAfter(60);
  ASSERT_TRUE(gate.WaitEntered(4));
  EXPECT_EQ(scheduler.GetRunningCount(), 2);
  gate.Open();
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  std::vector<std::string> names = gate.Names();
  ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
  // Threads started by one check may reach the gate in either order, so each pair is sorted by
  // itself. The last check began at c, went round to a and met the cap before b.
  std::sort(names.begin(), names.begin() + 2);
  std::sort(names.begin() + 2, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "a", "c"}));
}

TEST_F(ScheduledEvents, AFailedRunIsRetriedAfterAGrowingDelay) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  std::atomic<int> calls{0};
  std::atomic<bool> complete{false};
  TScheduledEvents& scheduler = Scheduler();
  scheduler.SetHandler([&](const std::string&) {
    ++calls;
    // The second attempt raises while the other early ones return false, so both kinds of failure
    // lengthen the same delay.
    if (calls == 2) throw std::runtime_error("disk full");
    return complete.load();
  });
  // Seconds after the first attempt, and whether a check then starts a run.
  const std::pair<int, bool> checks[] = {{0, true},    {30, false},  {60, true},
                                         {120, false}, {180, true},  {300, false},
                                         {420, true},  {840, false}, {900, true}};
  // The delay doubles with each failure: 60 s after the run at 0, then 120 s up to 180, 240 s up
  // to 420 and 480 s up to 900. The other checks fall inside a delay.
  int at = 0;
  int expected = 0;
  for (const auto& [second, starts] : checks) {
    CheckAfter(second - at);
    at = second;
    // The run must end before the clock moves, because its delay starts from the clock's reading
    // at that moment.
    ASSERT_TRUE(scheduler.WaitForRuns(kBound));
    expected += starts ? 1 : 0;
    ASSERT_EQ(calls.load(), expected) << "check at " << second << " s";
  }
  EXPECT_TRUE(Logged(lcWarning, "Scheduled event tick did not complete"));
  EXPECT_TRUE(Logged(lcError, "Scheduled event tick error [disk full]"));
  EXPECT_EQ(LastRun("tick"), 0);

  // A completed run ends the delay: the next minute runs again.
  complete = true;
  // Five failures in a row make the delay 16 minutes, so the sixth attempt is due only now.
  CheckAfter(16 * 60);
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  CheckAfter(60);
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  EXPECT_EQ(calls.load(), expected + 2);
  EXPECT_EQ(LastRun("tick"), FNow.load());
}

TEST_F(ScheduledEvents, AChangedEventIsTriedWithoutWaiting) {
  TConfigEvent event = EveryMinutes("tick");
  ASSERT_TRUE(FConfiguration->AddEvent(event));
  std::atomic<int> calls{0};
  TScheduledEvents& scheduler = Scheduler();
  scheduler.SetHandler([&](const std::string&) { return ++calls > 3; });
  // Three failures, at 0, 1 and 3 minutes: the next try is 4 minutes on.
  for (const int seconds : {0, 60, 120, 60}) {
    // The checks fall at 0, 60, 180 and 240 s; the last is inside the delay that ends at 420 s, so
    // it adds no call.
    CheckAfter(seconds);
    ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  }
  EXPECT_EQ(calls.load(), 3);
  // The scheduler compares the event, LastRun aside, with the values kept at its last failure. The
  // new description makes them differ, which drops the delay.
  event.Description = "mended";
  ASSERT_TRUE(FConfiguration->ModifyEvent(event));
  CheckAfter(1);
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(LastRun("tick"), FNow.load());
}

TEST_F(ScheduledEvents, WithoutAHandlerARunDoesNotComplete) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  TScheduledEvents& scheduler = Scheduler();
  // With no handler set, the run ends like one that returned false: a warning and no last run.
  scheduler.Check();
  ASSERT_TRUE(scheduler.WaitForRuns(kBound));
  EXPECT_TRUE(Logged(lcWarning, "Scheduled event tick did not complete"));
  EXPECT_EQ(LastRun("tick"), 0);
}

TEST_F(ScheduledEvents, StopWaitsForARunningHandler) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  TGate gate;
  TScheduledEvents& scheduler = Scheduler();
  scheduler.SetHandler([&](const std::string& name) { return gate.Pass(name); });
  scheduler.Check();
  ASSERT_TRUE(gate.WaitEntered(1));
  // Stop blocks while the handler is held, so it gets its own thread. The run is recorded whether
  // Open comes before or after Stop begins to wait.
  std::thread stopper([&] { scheduler.Stop(); });
  gate.Open();
  stopper.join();
  EXPECT_EQ(scheduler.GetRunningCount(), 0);
  EXPECT_EQ(LastRun("tick"), FNow.load());
  EXPECT_TRUE(Logged(lcInformation, "Scheduled event tick completed"));
  CheckAfter(3600);  // stopped: starts nothing
  EXPECT_EQ(gate.Entered(), 1);
}

TEST_F(ScheduledEvents, AHandlerThatHangsHoldsStopOnlyForTheBound) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  // The gate outlives the scheduler: the run left behind still uses it.
  auto gate = std::make_shared<TGate>();
  TScheduledEvents& scheduler = Scheduler({.StopMilliseconds = 50});
  scheduler.SetHandler([gate](const std::string& name) { return gate->Pass(name); });
  scheduler.Check();
  ASSERT_TRUE(gate->WaitEntered(1));
  // Gives up after 50 ms and marks the run abandoned, so that it touches neither configuration nor
  // log when its handler returns.
  scheduler.Stop();
  EXPECT_TRUE(Logged(lcWarning,
                     "1 scheduled event run(s) still going at shutdown are left to finish on "
                     "their own; their results are not recorded"));
  FScheduler.reset();
  gate->Open();
  ASSERT_TRUE(gate->WaitReturned(1));
  EXPECT_EQ(LastRun("tick"), 0);
}

TEST_F(ScheduledEvents, TheTimerChecks) {
  ASSERT_TRUE(FConfiguration->AddEvent(EveryMinutes("tick")));
  TGate gate;
  gate.Open();
  TScheduledEvents& scheduler = Scheduler({.CheckMilliseconds = 5});
  scheduler.SetHandler([&](const std::string& name) { return gate.Pass(name); });
  scheduler.Start();
  ASSERT_TRUE(gate.WaitEntered(1));
  // Stop joins the timer and waits for the run, so the count read next can no longer change.
  scheduler.Stop();
  EXPECT_EQ(gate.Entered(), 1);  // the clock stood still: one run in its minute
}

// The server runs an event through the handler installed on it and saves its last run.
class ScheduledEventsOnServer : public testing::TServerTest {};

TEST_F(ScheduledEventsOnServer, AnEventRunsAndItsLastRunIsSaved) {
  // Read once and given a day's margin on either side, so the test still holds if midnight passes
  // while it runs.
  const TDateTime today = CurrentDate();
  StartServer([&](TServerSettings&, TConfigurationData& data) {
    TConfigEvent event;
    event.Name = "Nightly";
    event.RunType = rtOnce;  // equal times 00:00: any time of the day
    event.StartDate = today - 1;
    event.EndDate = today + 1;
    data.Events.push_back(event);
  });
  std::atomic<int> runs{0};
  Server().SetScheduledEventHandler([&](const std::string& name) {
    EXPECT_EQ(name, "Nightly");
    ++runs;
    return true;
  });
  Server().CheckForScheduledEvents();
  // The last run is recorded before this line is logged, so the second check already sees the
  // event as run.
  ASSERT_TRUE(WaitForLog("Scheduled event Nightly completed"));
  Server().CheckForScheduledEvents();  // run once, never again
  const std::string file = Server().Settings().ConfigFileName;
  StopServer();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(CountLog("Scheduled event Nightly started"), 1);

  // A fresh configuration reads the file, so the checks below see what was saved, not what the
  // server held in memory.
  TConfiguration saved(file, "");
  saved.ReadFromFile();
  TConfigEvent event;
  // Starts as true, so the expectation below holds only if GetEvent has cleared it.
  bool inProgress = true;
  ASSERT_TRUE(saved.GetEvent("Nightly", event, inProgress));
  EXPECT_FALSE(inProgress);
  EXPECT_GE(event.LastRun, today - 1);
  EXPECT_LE(event.LastRun, today + 1);
  for (const TDataLogRecord& record : LogRecords()) {
    if (record.Text.starts_with("Scheduled event")) {
      EXPECT_EQ(record.EventType, leScheduledEvent);
    }
  }
}

}  // namespace
}  // namespace norvik

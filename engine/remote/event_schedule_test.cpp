/*
 * Checks the due rules, the recorded run start and the retry delay against fixed calendar moments,
 * so no clock or thread is involved. TEventBuilder makes an event that is open almost everywhere,
 * and each case narrows the values it is about. DueCases supplies a table of events, moments and
 * expected answers, which one test runs through IsEventDue. For the due rows it also feeds
 * EventRunStart's result back as LastRun, which ties the two functions together. The last test
 * passes non-finite and huge date values.
 */
#include "engine/remote/event_schedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace norvik {
namespace {

// Builds a local moment from calendar parts; with the time left out it is midnight at the start of
// that day. A part that cannot be encoded is reported as a test failure, but the function still
// returns a value.
TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int msec = 0) {
  int32_t dayNumber = 0;
  int32_t time = 0;
  EXPECT_TRUE(TryEncodeDay(year, month, day, dayNumber));
  EXPECT_TRUE(TryEncodeTimeOfDay(hour, minute, second, msec, time));
  return TimeStampToDateTime({.Time = time, .Date = dayNumber});
}

// Gives a bare time of day as a fraction of a day, so 02:30 is 150 / 1440. The date part is zero,
// which does no harm because only the time of day of StartTime and EndTime is read.
TDateTime TimeOf(int hour, int minute) {
  return (hour * 60 + minute) / 1440.0;
}

// An event of RunType with the time window Start to End (hh, mm), open in every month and
// between the years 2000 and 2099, never run.
struct TEventBuilder {
  TConfigEvent Event;

  // Sets no weekday flag, so a weekly case has to call OnWeekdays before it can be due. LastRun is
  // also left alone, and the "never run" cases rely on its initial value.
  TEventBuilder(uint8_t runType, int startHour, int startMinute, int endHour, int endMinute) {
    Event.Name = "nightly";
    Event.RunType = runType;
    Event.StartTime = TimeOf(startHour, startMinute);
    Event.EndTime = TimeOf(endHour, endMinute);
    Event.StartDate = At(2000, 1, 1);
    Event.EndDate = At(2099, 12, 31);
    Event.Interval = 1;
    // With all months open, a monthly case depends on its day alone until WithoutMonth closes one.
    Event.Months.fill(true);
  }
  // Starts from a copy of a finished event, so a row can vary one value of a shared base such as
  // daily without changing it for the rows that follow.
  explicit TEventBuilder(const TConfigEvent& event) : Event(event) {}
  // Like the other setters, returns the builder itself so that calls can be chained in a table
  // row.
  TEventBuilder& Interval(uint16_t value) {
    Event.Interval = value;
    return *this;
  }
  TEventBuilder& LastRun(TDateTime value) {
    Event.LastRun = value;
    return *this;
  }
  // Replaces both ends of the wide date range. Callers pass plain dates at midnight, and the end
  // date still counts as a whole day because only its day number is compared.
  TEventBuilder& Dates(TDateTime start, TDateTime end) {
    Event.StartDate = start;
    Event.EndDate = end;
    return *this;
  }
  // Sunday 1 .. Saturday 7.
  TEventBuilder& OnWeekdays(std::initializer_list<int> days) {
    // Turns flags on and clears none, so days set earlier stay set. Monday (2) goes to index 1.
    for (const int day : days) Event.Days[static_cast<size_t>(day - 1)] = true;
    return *this;
  }
  // The weekday matters only for the values 32 to 36; for day 31 it is ignored, so its default of
  // Sunday has no effect there.
  TEventBuilder& DayOfMonth(uint8_t day, uint8_t weekday = 1) {
    Event.DayOfMonth = day;
    Event.DayOfWeek = weekday;
    return *this;
  }
  TEventBuilder& WithoutMonth(int month) {
    Event.Months[static_cast<size_t>(month - 1)] = false;
    return *this;
  }
  // Lets a finished chain stand where a TConfigEvent is expected. The event is returned by value,
  // so it outlives the temporary builder.
  operator TConfigEvent() const { return Event; }
};

// One row of the due table. Name is printed when the row fails, since all rows share the same
// expectation lines.
struct TDueCase {
  std::string Name;
  TConfigEvent Event;
  TDateTime Now;
  bool Due;
};

using B = TEventBuilder;
// Numbered as DayOfWeek counts, from Sunday 1 to Saturday 7. The Friday rows pass a plain 6.
constexpr int kSunday = 1, kMonday = 2, kThursday = 5;

// The dates lean on the real calendar: 1 March 2026 is a Sunday, so the Mondays of that month are
// 2, 9, 16, 23 and 30 and its last Friday is the 27th.
std::vector<TDueCase> DueCases() {
  const TConfigEvent once = B(rtOnce, 2, 0, 2, 30);
  // The last run is at 10:00:30, so with two hours and the one second tolerance the event is due
  // from 12:00:29 on. The rows at 12:00:28 and 12:00:29.500 lie on either side of that limit.
  const TConfigEvent hourly2 =
      B(rtHourly, 0, 0, 23, 59).Interval(2).LastRun(At(2026, 3, 2, 10, 0, 30));
  // The last run is the start of Monday's window, as EventRunStart would record it. A check at
  // 02:30 the same day is therefore zero days on, and 02:00 on 3 March is one.
  const TConfigEvent daily = B(rtDaily, 2, 0, 3, 0).LastRun(At(2026, 3, 2, 2, 0));
  // Last ran on Monday 2 March, in the week that begins on Sunday 1 March. Thursday 5 March falls
  // in the same week, and Monday 9 March is one week on.
  const TConfigEvent weekly =
      B(rtWeekly, 2, 0, 3, 0).OnWeekdays({kMonday, kThursday}).LastRun(At(2026, 3, 2, 2, 0));
  // Last ran in the window opened on the evening of 1 March. At 01:00 on 3 March the window day is
  // 2 March, one day later, so the event is due.
  const TConfigEvent night = B(rtDaily, 22, 0, 2, 0).LastRun(At(2026, 3, 1, 22, 0));
  // With equal times, 01:00 on 2 March still belongs to the window opened at 02:00 on 1 March. A
  // last run on 28 February is then one day back, which makes the missed day due.
  const TConfigEvent at2 = B(rtDaily, 2, 0, 2, 0).LastRun(At(2026, 3, 1, 2, 0));
  // Never run, so these rows test the month flag and the day rule alone. Rows for the n-th weekday
  // start from it too and replace the 31 with a value from 32 up.
  const TConfigEvent day31 = B(rtMonthly, 2, 0, 3, 0).DayOfMonth(31);
  return {
      // Once: the first check inside both windows, and never after a completed run.
      {"once before the window", once, At(2026, 3, 2, 1, 59, 59), false},
      {"once at the window's start", once, At(2026, 3, 2, 2, 0), true},
      {"once at the window's end, included", once, At(2026, 3, 2, 2, 30), true},
      {"once after the window", once, At(2026, 3, 2, 2, 30, 1), false},
      {"once after a completed run", B(once).LastRun(At(2026, 3, 2, 2, 0)), At(2026, 3, 3, 2, 10),
       false},
      {"once on the end date, included", B(once).Dates(At(2026, 3, 1), At(2026, 3, 2)),
       At(2026, 3, 2, 2, 10), true},
      {"once after the end date", B(once).Dates(At(2026, 3, 1), At(2026, 3, 2)),
       At(2026, 3, 3, 2, 10), false},
      {"once before the start date", B(once).Dates(At(2026, 3, 3), At(2026, 3, 9)),
       At(2026, 3, 2, 2, 10), false},
      {"run type 6 is never due", B(6, 0, 0, 23, 59), At(2026, 3, 2, 12, 0), false},
      // Hourly and every minute: whole units since the run's start, a check up to 1 s early.
      {"hourly 2: one hour on", hourly2, At(2026, 3, 2, 11, 0, 30), false},
      {"hourly 2: two hours on", hourly2, At(2026, 3, 2, 12, 0, 30), true},
      {"hourly 2: a check 500 ms early", hourly2, At(2026, 3, 2, 12, 0, 29, 500), true},
      {"hourly 2: two seconds early", hourly2, At(2026, 3, 2, 12, 0, 28), false},
      {"hourly interval 0 is one hour", B(hourly2).Interval(0), At(2026, 3, 2, 10, 1, 30), false},
      {"hourly interval 0, an hour on", B(hourly2).Interval(0), At(2026, 3, 2, 11, 0, 30), true},
      {"hourly never run", B(rtHourly, 0, 0, 23, 59), At(2026, 3, 2, 0, 0), true},
      {"minute 1: next check a few ms short",
       B(rtMinute, 0, 0, 23, 59).LastRun(At(2026, 3, 2, 10, 0, 30, 123)),
       At(2026, 3, 2, 10, 1, 30, 100), true},
      {"minute interval 0: the same check",
       B(rtMinute, 0, 0, 23, 59).Interval(0).LastRun(At(2026, 3, 2, 10, 0, 30)),
       At(2026, 3, 2, 10, 0, 30), false},
      {"minute 5: four minutes on",
       B(rtMinute, 0, 0, 23, 59).Interval(5).LastRun(At(2026, 3, 2, 10, 0, 0)),
       At(2026, 3, 2, 10, 4, 0), false},
      {"hourly outside its time window", B(rtHourly, 8, 0, 17, 0), At(2026, 3, 2, 17, 0, 1), false},
      // Daily: days between window days.
      {"daily: same day again", daily, At(2026, 3, 2, 2, 30), false},
      {"daily: next day at the window's start", daily, At(2026, 3, 3, 2, 0), true},
      {"daily: next day before the window", daily, At(2026, 3, 3, 1, 59), false},
      {"daily interval 0 is one day", B(daily).Interval(0), At(2026, 3, 2, 2, 30), false},
      {"daily 3: two days on", B(daily).Interval(3), At(2026, 3, 4, 2, 0), false},
      {"daily 3: three days on", B(daily).Interval(3), At(2026, 3, 5, 2, 0), true},
      {"daily: last run after now (clock set back)", B(daily).LastRun(At(2026, 3, 5, 2, 0)),
       At(2026, 3, 4, 2, 30), false},
      // Weekly on Monday and Thursday: both days of a week, each once.
      {"weekly: Monday again", weekly, At(2026, 3, 2, 2, 30), false},
      {"weekly: Tuesday is not flagged", weekly, At(2026, 3, 3, 2, 0), false},
      {"weekly: Thursday of the same week", weekly, At(2026, 3, 5, 2, 0), true},
      {"weekly: Monday of the next week", weekly, At(2026, 3, 9, 2, 0), true},
      {"weekly interval 0: Monday again", B(weekly).Interval(0), At(2026, 3, 2, 2, 30), false},
      {"weekly 2: Monday of the next week", B(weekly).Interval(2).LastRun(At(2026, 3, 5, 2, 0)),
       At(2026, 3, 9, 2, 0), false},
      {"weekly 2: Monday two weeks on", B(weekly).Interval(2).LastRun(At(2026, 3, 5, 2, 0)),
       At(2026, 3, 16, 2, 0), true},
      {"weekly: never run, on Sunday", B(rtWeekly, 2, 0, 3, 0).OnWeekdays({kSunday}),
       At(2026, 3, 1, 2, 0), true},
      // Monthly: the day of the month, once on it.
      {"day 31 on 30 April", day31, At(2026, 4, 30, 2, 0), true},
      {"day 31 on 29 April", day31, At(2026, 4, 29, 2, 0), false},
      {"day 31 on 28 February 2026", day31, At(2026, 2, 28, 2, 0), true},
      {"day 31 on 28 February 2028 (leap)", day31, At(2028, 2, 28, 2, 0), false},
      {"day 31 on 29 February 2028", day31, At(2028, 2, 29, 2, 0), true},
      {"day 31 on 31 January", day31, At(2026, 1, 31, 2, 0), true},
      {"day 31 on 30 January", day31, At(2026, 1, 30, 2, 0), false},
      {"day 31 in a month not flagged", B(day31).WithoutMonth(1), At(2026, 1, 31, 2, 0), false},
      {"monthly: again on the day it ran", B(day31).LastRun(At(2026, 1, 31, 2, 0)),
       At(2026, 1, 31, 2, 30), false},
      {"monthly: the next month's day", B(day31).LastRun(At(2026, 1, 31, 2, 0)),
       At(2026, 2, 28, 2, 0), true},
      {"third Monday", B(day31).DayOfMonth(34, kMonday), At(2026, 3, 16, 2, 0), true},
      {"second Monday is not the third", B(day31).DayOfMonth(34, kMonday), At(2026, 3, 9, 2, 0),
       false},
      {"last Friday", B(day31).DayOfMonth(36, 6), At(2026, 3, 27, 2, 0), true},
      {"the Friday before the last", B(day31).DayOfMonth(36, 6), At(2026, 3, 20, 2, 0), false},
      {"day of month 37 never matches", B(day31).DayOfMonth(37, kMonday), At(2026, 3, 16, 2, 0),
       false},
      {"weekday 0 never matches", B(day31).DayOfMonth(32, 0), At(2026, 3, 1, 2, 0), false},
      // A window that passes midnight belongs to the evening it opened on.
      {"night window in the evening", night, At(2026, 3, 2, 23, 0), true},
      {"night window after midnight, run that evening", B(night).LastRun(At(2026, 3, 2, 22, 0)),
       At(2026, 3, 3, 1, 0), false},
      {"night window after midnight, not run that evening", night, At(2026, 3, 3, 1, 0), true},
      {"night window closed in the day", night, At(2026, 3, 3, 3, 0), false},
      {"night window just before it opens", night, At(2026, 3, 2, 21, 59), false},
      {"night window on Tuesday morning counts for Monday",
       B(rtWeekly, 22, 0, 2, 0).OnWeekdays({kMonday}), At(2026, 3, 3, 1, 0), true},
      {"night window on Monday morning counts for Sunday",
       B(rtWeekly, 22, 0, 2, 0).OnWeekdays({kMonday}), At(2026, 3, 2, 1, 0), false},
      {"night window past the end date's evening", B(night).Dates(At(2026, 3, 1), At(2026, 3, 2)),
       At(2026, 3, 3, 1, 0), true},
      {"night window the evening after the end date",
       B(night).Dates(At(2026, 3, 1), At(2026, 3, 2)), At(2026, 3, 3, 22, 0), false},
      // Equal start and end times: a whole day from that time.
      {"equal times: at the time", B(at2).LastRun(At(2026, 3, 1, 2, 0)), At(2026, 3, 2, 2, 0),
       true},
      {"equal times: later that day after a run", B(at2).LastRun(At(2026, 3, 2, 2, 0)),
       At(2026, 3, 2, 15, 0), false},
      {"equal times: a missed day is made up", B(at2).LastRun(At(2026, 2, 28, 2, 0)),
       At(2026, 3, 2, 1, 0), true},
      {"equal times at midnight: any time", B(rtHourly, 0, 0, 0, 0), At(2026, 3, 2, 13, 37), true},
      // Last runs read from the file after a restart count as any other.
      {"restart: ran in today's window", B(daily).LastRun(At(2026, 3, 3, 2, 0)),
       At(2026, 3, 3, 2, 10), false},
      {"restart: ran in yesterday's window", daily, At(2026, 3, 3, 2, 10), true},
  };
}

TEST(EventSchedule, DueTimeRules) {
  for (const TDueCase& row : DueCases()) {
    EXPECT_EQ(IsEventDue(row.Event, row.Now), row.Due) << row.Name;
    // The follow-up below means something only for an event that was due; a row that is not due
    // ends here.
    if (!row.Due) continue;
    // A run that completes at a due moment is never due again at that moment.
    TConfigEvent ran = row.Event;
    // For the night window at 01:00 on 3 March this records 22:00 on 2 March. The window day is 2
    // March as well, so zero days have passed and the event is no longer due.
    ran.LastRun = EventRunStart(ran, row.Now);
    EXPECT_FALSE(IsEventDue(ran, row.Now)) << row.Name << ", once it ran";
  }
}

// Covers both kinds of result: hourly and minute events keep the exact moment, down to its
// milliseconds, while the others go back to the window's start, so 02:00:40 becomes 02:00. The
// last row runs outside its window and before its start time, and so counts for the day before.
TEST(EventSchedule, RunStartIsTheMomentOrTheWindowsStart) {
  struct TCase {
    std::string Name;
    TConfigEvent Event;
    TDateTime Now;
    TDateTime Start;
  } cases[] = {
      {"hourly: the moment", B(rtHourly, 0, 0, 23, 59), At(2026, 3, 2, 10, 0, 30, 250),
       At(2026, 3, 2, 10, 0, 30, 250)},
      {"minute: the moment", B(rtMinute, 8, 0, 9, 0), At(2026, 3, 2, 8, 1, 2),
       At(2026, 3, 2, 8, 1, 2)},
      {"daily at 02:00:40", B(rtDaily, 2, 0, 3, 0), At(2026, 3, 2, 2, 0, 40), At(2026, 3, 2, 2, 0)},
      {"night window after midnight", B(rtDaily, 22, 0, 2, 0), At(2026, 3, 3, 1, 0),
       At(2026, 3, 2, 22, 0)},
      {"equal times before the time", B(rtDaily, 2, 0, 2, 0), At(2026, 3, 2, 1, 0),
       At(2026, 3, 1, 2, 0)},
      {"outside the window, before its start", B(rtOnce, 2, 0, 3, 0), At(2026, 3, 2, 1, 0),
       At(2026, 3, 1, 2, 0)},
  };
  for (const TCase& row : cases) {
    // Both sides are compared as day and millisecond, not as floating-point values, whose last
    // bits may differ for the same moment.
    EXPECT_EQ(DateTimeToTimeStamp(EventRunStart(row.Event, row.Now)),
              DateTimeToTimeStamp(row.Start))
        << row.Name;
  }
}

// The seventh failure reaches the limit of six doublings, 64 minutes, and the thousandth stays
// there. Zero failures are clamped to no doubling and wait one minute.
TEST(EventSchedule, RetryDelayDoublesUpToAnHour) {
  const int64_t minute = 60000;
  EXPECT_EQ(EventRetryDelay(1), minute);
  EXPECT_EQ(EventRetryDelay(2), 2 * minute);
  EXPECT_EQ(EventRetryDelay(3), 4 * minute);
  EXPECT_EQ(EventRetryDelay(7), 64 * minute);
  EXPECT_EQ(EventRetryDelay(1000), 64 * minute);
  EXPECT_EQ(EventRetryDelay(0), minute);
}

// The base event has equal times at midnight, so its window is open at any valid moment, and it
// has never run. A false answer must then come from the damaged value itself.
TEST(EventSchedule, ValuesFromADamagedFileAreNeverDue) {
  TConfigEvent event = B(rtHourly, 0, 0, 0, 0);
  const double inf = std::numeric_limits<double>::infinity();
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300}) {
    TConfigEvent broken = event;
    broken.EndDate = value;
    // At this moment the unbroken event would be due, so the end date has to be what rules it out:
    // its day must come out before 2 March 2026.
    EXPECT_FALSE(IsEventDue(broken, At(2026, 3, 2, 12, 0)));
    // Here the event is sound and the moment is damaged, so it is the day number check in
    // EventWindowAt that should give a closed window.
    EXPECT_FALSE(IsEventDue(event, value));
    // Starts again from the sound event, so that the broken end date does not carry over into the
    // next call.
    broken = event;
    broken.StartTime = value;
    broken.LastRun = value;
    EventRunStart(broken, At(2026, 3, 2, 12, 0));  // no fault
  }
}

}  // namespace
}  // namespace norvik

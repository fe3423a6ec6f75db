// When a scheduled event is due: pure functions of the event's values and a moment, so the
// rules hold without threads or clocks (scheduled_events.h runs them every minute).
//
// Moments are local date-times; a time of day counts to the millisecond, a date by its day.
//
// The time window is StartTime to EndTime (times of day, both ends included), and the day it
// belongs to, its window day, is the day on which it opened:
// - StartTime before EndTime: open from StartTime to EndTime of the same day.
// - StartTime after EndTime: the window passes midnight. It opens at StartTime and stays open
//   until EndTime of the next morning; a moment after midnight belongs to yesterday's window.
// - StartTime equal to EndTime: a whole day from that time, so the window is always open, and
//   the moments before that time of day belong to yesterday's window (equal times at 00:00
//   simply mean "at any time"). A window of one millisecond would never meet a check made once
//   a minute.
// Every test of a day (the date window, the weekday, the month, the day of the month, the
// number of days since the last run) is made on the window day, so a run at 01:00 in a window
// of 22:00 to 02:00 belongs to the evening it started in.
//
// The date window is StartDate to EndDate, both days included, tested on the window day.
//
// An event is due when its window is open, the window day lies in the date window and, by run
// type:
// - rtOnce: it has never completed a run (LastRun 0).
// - rtHourly, rtMinute: at least Interval whole hours (minutes) have passed since the start of
//   its last completed run. A check may come up to kEventCheckTolerance early: the checks are
//   one minute apart, and a check a few milliseconds short of the minute must not skip a
//   minute (or an hour).
// - rtDaily: at least Interval days lie between the window day of its last run and this one.
// - rtWeekly: the window day's weekday is flagged in Days, it did not run on that window day,
//   and the window day lies in the calendar week (Sunday first) of its last run or at least
//   Interval weeks after it; so "every week on Monday and Thursday" runs on both days, and
//   "every two weeks" on the flagged days of every other week.
// - rtMonthly: the window day's month is flagged in Months, its day is the one that DayOfMonth
//   names, and it did not run on that window day. DayOfMonth 1 to 31 is that day of the
//   month; in a month that is shorter it is the month's last day (day 31 runs on 30 April and
//   on 28 or 29 February). 32 to 36 are the first, second, third, fourth and last DayOfWeek of
//   the month (1 Sunday .. 7 Saturday); any other value never matches.
// - any other run type is never due.
// An Interval of 0 counts as 1: it never means "at every check". A last run that lies after
// the moment (the clock was set back) makes an event with an interval not due until the
// interval has passed from it.
//
// The last run recorded for a completed run (EventRunStart) is the moment the run started for
// rtHourly and rtMinute, and the start of the window it ran in for the other types.
#pragma once

#include <cstdint>

#include "engine/library/date_time.h"
#include "engine/remote/configuration_file.h"

namespace norvik {

enum TEventRunType : uint8_t {
  rtOnce = 0,
  rtHourly = 1,
  rtDaily = 2,
  rtWeekly = 3,
  rtMonthly = 4,
  rtMinute = 5
};

// How early a check may come for an interval of hours or minutes.
inline constexpr int64_t kEventCheckTolerance = 1000;  // milliseconds

struct TEventWindow {
  bool Open = false;
  int32_t Day = 0;  // the window day (a day number), when open
};

// The event's time window at Now.
TEventWindow EventWindowAt(const TConfigEvent& event, TDateTime now);

// Whether the event is due at Now (not counting a run in progress or a retry's delay).
bool IsEventDue(const TConfigEvent& event, TDateTime now);

// The last run to record when a run started at Now completes.
TDateTime EventRunStart(const TConfigEvent& event, TDateTime now);

// The wait after the Failures-th failure in a row before the event is tried again: 1, 2, 4 ..
// minutes, at most 64.
int64_t EventRetryDelay(int32_t failures);  // milliseconds

}  // namespace norvik

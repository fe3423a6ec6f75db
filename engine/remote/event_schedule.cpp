/*
 * Works out, from an event's stored values and a given moment, whether its window is open, whether
 * it is due, which last run to record and how long to wait after failures. IsEventDue takes the
 * window day from EventWindowAt, then tests it against the date range and, by run type, against
 * LastRun. EventRunStart uses the same window day, so a recorded daily, weekly or monthly run
 * rules out a second one in that window. No state is kept between calls.
 */
#include "engine/remote/event_schedule.h"

#include <algorithm>

#include "engine/library/date_arithmetic.h"

namespace norvik {
namespace {

constexpr int64_t kMsecsPerMinute = 60000;
constexpr int64_t kMsecsPerHour = 3600000;
constexpr int32_t kLongestRetryDoublings = 6;

int32_t TimeOfDay(TDateTime value) {
  return DateTimeToTimeStamp(value).Time;
}

int32_t DayOf(TDateTime value) {
  return DateTimeToTimeStamp(value).Date;
}

// The day is widened to 64 bits before the multiplication, because 25 days of milliseconds already
// exceed 32 bits.
int64_t MsecsOf(const TTimeStamp& stamp) {
  return static_cast<int64_t>(stamp.Date) * MSECS_PER_DAY + stamp.Time;
}

int64_t IntervalOf(const TConfigEvent& event) {
  return std::max<int64_t>(event.Interval, 1);
}

// The Sunday that begins the calendar week of Day.
int32_t WeekStart(int32_t day) {
  // Sunday is 1, so a Thursday (5) goes back four days.
  return day - (DayOfWeek(day) - 1);
}

bool DayOfMonthMatches(const TConfigEvent& event, int32_t day) {
  int year, month, dayOfMonth;
  DecodeDay(day, year, month, dayOfMonth);
  if (event.DayOfMonth >= 1 && event.DayOfMonth <= 31) {
    // Day 31 in April becomes min(31, 30) = 30.
    return dayOfMonth == std::min<int>(event.DayOfMonth, DaysInMonth(year, month));
  }
  if (event.DayOfMonth < 32 || event.DayOfMonth > 36) return false;
  const TDateTime date = TimeStampToDateTime({.Time = 0, .Date = day});
  return IsDayofMonth(date, static_cast<char>(' ' + (event.DayOfMonth - 32)), event.DayOfWeek);
}

bool MonthFlagged(const TConfigEvent& event, int32_t day) {
  int year, month, dayOfMonth;
  DecodeDay(day, year, month, dayOfMonth);
  return month >= 1 && month <= 12 && event.Months[static_cast<size_t>(month - 1)];
}

// Whole Unit milliseconds from the last run to Now reach the interval (a check may come
// kEventCheckTolerance early).
bool IntervalPassed(const TConfigEvent& event, TDateTime now, int64_t unit) {
  // For two hours, 7,199,500 ms is enough and 7,198,000 is not. A last run after now gives a
  // negative value.
  const int64_t elapsed =
      MsecsOf(DateTimeToTimeStamp(now)) - MsecsOf(DateTimeToTimeStamp(event.LastRun));
  return elapsed + kEventCheckTolerance >= IntervalOf(event) * unit;
}

}  // namespace

TEventWindow EventWindowAt(const TConfigEvent& event, TDateTime now) {
  const TTimeStamp at = DateTimeToTimeStamp(now);
  // A moment without a valid day number ends here, before any day arithmetic is done on it.
  if (!IsValidDayNumber(at.Date)) return {};
  const int32_t start = TimeOfDay(event.StartTime);
  const int32_t end = TimeOfDay(event.EndTime);
  const int32_t time = at.Time;
  if (start < end) {
    if (time < start || time > end) return {};
    return {.Open = true, .Day = at.Date};
  }
  // Past midnight, or a whole day from Start (equal times).
  if (time >= start) return {.Open = true, .Day = at.Date};
  // The time is before start here: with 22:00 to 02:00, 01:00 on 3 March gives 2 March.
  if (start == end || time <= end) return {.Open = true, .Day = at.Date - 1};
  return {};
}

bool IsEventDue(const TConfigEvent& event, TDateTime now) {
  const TEventWindow window = EventWindowAt(event, now);
  if (!window.Open) return false;
  if (window.Day < DayOf(event.StartDate) || window.Day > DayOf(event.EndDate)) return false;
  // For the daily, weekly and monthly types this is a window day, because EventRunStart records
  // the window's start.
  const int32_t lastDay = DayOf(event.LastRun);
  switch (event.RunType) {
    case rtOnce:
      return event.LastRun == 0;
    case rtHourly:
      return IntervalPassed(event, now, kMsecsPerHour);
    case rtMinute:
      return IntervalPassed(event, now, kMsecsPerMinute);
    case rtDaily:
      return static_cast<int64_t>(window.Day) - lastDay >= IntervalOf(event);
    case rtWeekly: {
      // Tested first, so that zero weeks below can only mean a later day of the same week.
      if (window.Day <= lastDay) return false;
      if (!event.Days[static_cast<size_t>(DayOfWeek(window.Day) - 1)]) return false;
      // Interval 2, last run Thursday 5 March 2026: Monday 9 March is one week on (not due), 16
      // March two (due).
      const int64_t weeks = (static_cast<int64_t>(WeekStart(window.Day)) - WeekStart(lastDay)) / 7;
      return weeks == 0 || weeks >= IntervalOf(event);
    }
    case rtMonthly:
      return window.Day > lastDay && MonthFlagged(event, window.Day) &&
             DayOfMonthMatches(event, window.Day);
    default:
      return false;
  }
}

TDateTime EventRunStart(const TConfigEvent& event, TDateTime now) {
  if (event.RunType == rtHourly || event.RunType == rtMinute) return now;
  const int32_t start = TimeOfDay(event.StartTime);
  const TEventWindow window = EventWindowAt(event, now);
  // Outside its window (a run the check did not launch) the run counts for the window that
  // opened last: today's, or yesterday's before today's start time.
  const TTimeStamp at = DateTimeToTimeStamp(now);
  // With 02:00 to 03:00, a run at 01:00 counts for yesterday and one at 04:00 for today.
  const int32_t day = window.Open ? window.Day : at.Date - (at.Time < start ? 1 : 0);
  return TimeStampToDateTime({.Time = start, .Date = day});
}

int64_t EventRetryDelay(int32_t failures) {
  // Three failures give two doublings, 240,000 ms; zero failures count as one.
  const int32_t doublings = std::clamp(failures - 1, 0, kLongestRetryDoublings);
  return kMsecsPerMinute << doublings;
}

}  // namespace norvik

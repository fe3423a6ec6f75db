/*
 * Computes date differences, splits durations into parts and works out ISO weeks and weekday
 * positions in a month. Dates are first turned into a day number and the milliseconds within the
 * day, so the calendar work is integer arithmetic. The ISO functions rest on BeginOfYearDay, which
 * finds the Monday that starts week 1 and relies on January1 for the years just outside the valid
 * range.
 */
#include "engine/library/date_arithmetic.h"

namespace norvik {
namespace {

// A year here is a flat 365 days, so a duration of 366 days splits into 1 year and 1 day.
constexpr int64_t kMsecsPerYear = 365LL * MSECS_PER_DAY;

// Milliseconds from First to Second.
int64_t MsecsBetween(TDateTime first, TDateTime second) {
  const TTimeStamp a = DateTimeToTimeStamp(first);
  const TTimeStamp b = DateTimeToTimeStamp(second);
  // The time part may be negative: from 23:00 to 01:00 the next day is 86400000 + (3600000 -
  // 82800000) = 7200000, two hours. The result is negative when Second is earlier. Widening before
  // the multiplication matters, as 25 days of milliseconds already exceed 32 bits.
  return (static_cast<int64_t>(b.Date) - a.Date) * MSECS_PER_DAY + (b.Time - a.Time);
}

int32_t DayNumber(TDateTime date) {
  return DateTimeToTimeStamp(date).Date;
}

// The day number of 1 January, also for the years 0 and 10000 next to the valid range (the
// ISO weeks of the first and last valid years need them).
int32_t January1(int year) {
  int32_t day = 0;
  if (TryEncodeDay(year, 1, 1, day)) return day;
  return year < 1 ? MIN_DAY_NUMBER - 366 : MAX_DAY_NUMBER + 1;
}

int32_t BeginOfYearDay(int year) {
  const int32_t january1 = January1(year);
  // Monday is weekday 2 when Sunday is 1.
  int32_t monday = january1 + (9 - DayOfWeek(january1)) % 7;
  // Week 1 is the one holding 4 January. If 1 January is a Thursday (5), the next Monday is 4 days
  // on, so week 1 began 3 days before the new year.
  if (monday - january1 >= 4) monday -= 7;  // after 4 January
  return monday;
}

}  // namespace

int64_t GetSecondsBetween(TDateTime first, TDateTime second) {
  // Division drops the fraction toward zero, here and in the functions below: 1999 ms give 1
  // second, -1999 ms give -1.
  return MsecsBetween(first, second) / 1000;
}
int64_t GetMinutesBetween(TDateTime first, TDateTime second) {
  return MsecsBetween(first, second) / 60000;
}
int64_t GetHoursBetween(TDateTime first, TDateTime second) {
  return MsecsBetween(first, second) / 3600000;
}
int64_t GetDaysBetween(TDateTime first, TDateTime second) {
  return MsecsBetween(first, second) / MSECS_PER_DAY;
}
int64_t GetWeeksBetween(TDateTime first, TDateTime second) {
  return MsecsBetween(first, second) / (7LL * MSECS_PER_DAY);
}

int64_t GetYearsFromMilliseconds(int64_t msecs) {
  return msecs / kMsecsPerYear;
}
int64_t GetDaysFromMilliseconds(int64_t msecs) {
  return msecs % kMsecsPerYear / MSECS_PER_DAY;
}
int64_t GetHoursFromMilliseconds(int64_t msecs) {
  // The years need not be removed first, because a 365-day year is a whole number of days.
  return msecs % MSECS_PER_DAY / 3600000;
}
int64_t GetMinutesFromMilliseconds(int64_t msecs) {
  return msecs % 3600000 / 60000;
}
int64_t GetSecondsFromMilliseconds(int64_t msecs) {
  return msecs % 60000 / 1000;
}
int64_t GetMilliSecondsFromMilliseconds(int64_t msecs) {
  return msecs % 1000;
}

int ISODayOfWeek(TDateTime date) {
  const int sundayFirst = DayOfWeek(DayNumber(date));
  return sundayFirst == 1 ? 7 : sundayFirst - 1;
}

int ISODayOfYear(TDateTime date) {
  const int32_t day = DayNumber(date);
  int year, month, dayOfMonth;
  DecodeDay(day, year, month, dayOfMonth);
  return day - January1(year) + 1;
}

TDateTime ISOBeginOfYear(int year) {
  // The date can fall in the previous calendar year: for 2026 it is 29 December 2025, at midnight.
  return TimeStampToDateTime({0, BeginOfYearDay(year)});
}

int ISOWeekNumber(TDateTime date) {
  const int32_t day = DayNumber(date);
  int year, month, dayOfMonth;
  DecodeDay(day, year, month, dayOfMonth);
  const int32_t begin = BeginOfYearDay(year);
  const int32_t next = BeginOfYearDay(year + 1);
  int32_t offset;
  // The last days of December can belong to week 1 of the next year, and the first days of January
  // to the last week of the previous one. 1 January 2027 precedes its year's first Monday, 4
  // January, so it is counted from 29 December 2025: offset 369, week 53.
  if (day >= next) {
    offset = day - next + 1;
  } else if (day >= begin) {
    offset = day - begin + 1;
  } else {
    offset = day - BeginOfYearDay(year - 1) + 1;
  }
  // Offset counts from 1, so it is rounded up: 7 is still week 1, 8 is week 2.
  return offset / 7 + (offset % 7 != 0 ? 1 : 0);
}

// Code picks the occurrence: space, '!', '"' and '#' mean the first to fourth such weekday of the
// month, '$' the last. DayOfWeek counts from Sunday as 1, unlike ISODayOfWeek.
bool IsDayofMonth(TDateTime date, char code, int dayOfWeek) {
  if (dayOfWeek < 1 || dayOfWeek > 7 || code < ' ' || code > '$') return false;
  const int32_t day = DayNumber(date);
  int year, month, dayOfMonth;
  DecodeDay(day, year, month, dayOfMonth);
  const int32_t first = day - dayOfMonth + 1;
  const int32_t last = first + DaysInMonth(year, month) - 1;
  int32_t wanted;
  if (code == '$') {
    wanted = last - (DayOfWeek(last) - dayOfWeek + 7) % 7;
  } else {
    // Adding 7 keeps the remainder from going negative. If the month starts on a Wednesday (4) and
    // Monday (2) is wanted, the step is 5 days, to the 6th; '!' then gives the 13th.
    const int32_t firstMatch = first + (dayOfWeek - DayOfWeek(first) + 7) % 7;
    wanted = firstMatch + 7 * (code - ' ');
    if (wanted > last) return false;
  }
  return day == wanted;
}

}  // namespace norvik

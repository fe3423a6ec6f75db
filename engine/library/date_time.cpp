/*
 * Converts between calendar fields, day numbers, milliseconds of the day and the two double forms.
 * Calendar work goes through days since 1970-01-01, shifted by kUnixEpochDay to and from day
 * numbers. The two double forms split differently below zero: a TDateTime truncates toward zero,
 * while a native TIMESTAMP floors. The current date and year derive from CurrentDateTime, which
 * reads the clock again on each call.
 */
#include "engine/library/date_time.h"

#include <cmath>
#include <ctime>

#include "engine/library/os_system.h"

namespace norvik {
namespace {

// Day number of 1970-01-01.
constexpr int64_t kUnixEpochDay = 719163;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so a leap day is the last day of its year and needs no special
  // case. For 2024-03-01: era 5, year 24 of the era, day 0, giving 730485 + 8766 - 719468 = 19783.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Five months from March hold 153 days, and the integer division spreads the 30s and 31s
  // correctly.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era, 0 to
  // 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// C++ division truncates toward zero; this rounds down, so -1 by 7 gives -1 and FloorMod gives 6.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
  return a - FloorDiv(a, b) * b;
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return (month == 2 && IsLeapYear(year)) ? 29 : kDays[month - 1];
}

// dayNumber is left untouched when the date is rejected.
bool TryEncodeDay(int year, int month, int day, int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  dayNumber = static_cast<int32_t>(DaysFromCivil(year, month, day) + kUnixEpochDay);
  return true;
}

void DecodeDay(int32_t dayNumber, int& year, int& month, int& day) {
  CivilFromDays(dayNumber - kUnixEpochDay, year, month, day);
}

bool IsValidDayNumber(int64_t dayNumber) {
  return dayNumber >= MIN_DAY_NUMBER && dayNumber <= MAX_DAY_NUMBER;
}

bool TryEncodeTimeOfDay(int hour, int minute, int second, int msec, int32_t& msecs) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  msecs = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

// Expects a value from 0 to 86,399,999; the hour is not wrapped at 24.
void DecodeTimeOfDay(int32_t msecs, int& hour, int& minute, int& second, int& msec) {
  msec = msecs % 1000;
  second = msecs / 1000 % 60;
  minute = msecs / 60000 % 60;
  hour = msecs / 3600000;
}

// The floored remainder keeps the result within 1 to 7 for days before day 1 too.
int DayOfWeek(int32_t dayNumber) {
  // Day 1 (0001-01-01) was a Monday.
  return static_cast<int>(FloorMod(dayNumber, 7)) + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // The bound keeps the milliseconds within int64_t and the day within int32_t.
  if (!std::isfinite(value) || std::fabs(value) > 1e8) return {};
  const int64_t ms = std::llround(value * MSECS_PER_DAY);
  TTimeStamp stamp;
  // Truncation is intended, as the fraction counts forward even in negative values: -1.25 is
  // -108,000,000 ms, giving day -1 and 21,600,000 ms, or 06:00. Rounding first lets a time just
  // short of midnight carry into the next day.
  stamp.Date = static_cast<int32_t>(DATE_DELTA + ms / MSECS_PER_DAY);
  stamp.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSECS_PER_DAY);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  const double days = static_cast<double>(stamp.Date) - DATE_DELTA;
  const double fraction = static_cast<double>(stamp.Time) / MSECS_PER_DAY;
  // The fraction is subtracted on negative days, the inverse of the split above.
  return days < 0 ? days - fraction : days + fraction;
}

TTimeStamp NativeTimeStampToTimeStamp(double value) {
  // Below 9e15 a double still holds whole milliseconds exactly, and the day fits int32_t.
  if (!std::isfinite(value) || std::fabs(value) > 9e15) return {};
  const int64_t ms = std::llround(value);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(FloorDiv(ms, MSECS_PER_DAY));
  stamp.Time = static_cast<int32_t>(FloorMod(ms, MSECS_PER_DAY));
  return stamp;
}

double TimeStampToNativeTimeStamp(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSECS_PER_DAY + stamp.Time;
}

bool IsValidTimeStamp(const TTimeStamp& stamp) {
  return IsValidDayNumber(stamp.Date) && stamp.Time >= 0 && stamp.Time < MSECS_PER_DAY;
}

TDateTime CurrentDateTime() {
  int64_t seconds = 0, nanoseconds = 0;
  OSSystem().RealTime(seconds, nanoseconds);
  const std::time_t instant = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&instant, &local);  // the zone's offset at that instant
  // Adding the zone offset before splitting makes the day change at local midnight.
  const int64_t localMs = (seconds + local.tm_gmtoff) * 1000 + nanoseconds / 1000000;
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(FloorDiv(localMs, MSECS_PER_DAY) + kUnixEpochDay);
  stamp.Time = static_cast<int32_t>(FloorMod(localMs, MSECS_PER_DAY));
  return TimeStampToDateTime(stamp);
}

TDateTime CurrentDate() {
  TTimeStamp stamp = DateTimeToTimeStamp(CurrentDateTime());
  stamp.Time = 0;
  return TimeStampToDateTime(stamp);
}

int GetCurrentYear() {
  int year, month, day;
  DecodeDay(DateTimeToTimeStamp(CurrentDateTime()).Date, year, month, day);
  return year;
}

}  // namespace norvik

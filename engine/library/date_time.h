// Calendar core: day numbers, times of day, the date-time value and the native DATE, TIME and
// TIMESTAMP forms.
//
// - Day number (the native DATE): 1 January of year 1 is day 1, proleptic Gregorian calendar,
//   years 1 to 9999 are valid (days 1 to 3,652,059).
// - Time of day (the native TIME): milliseconds since midnight, 0 to 86,399,999.
// - TIMESTAMP: a double holding day number * 86,400,000 + milliseconds of the day.
// - Date-time (TDateTime): a double counting days since 30 December 1899, the time of day as
//   the fraction. Day number = date-time day + 693,594. Before 30 December 1899 the value is
//   negative and the fraction still counts forward in time from the start of that day, so
//   -1.25 is 29 December 1899 at 06:00.
//
// Nothing here reads the C library's locale; only CurrentDateTime reads the clock (through the
// OS layer, so tests can set it) and the process's time zone.
#pragma once

#include <cstdint>

namespace norvik {

using TDateTime = double;

inline constexpr int32_t DATE_DELTA = 693594;  // day number of date-time 0 (1899-12-30)
inline constexpr int32_t MSECS_PER_DAY = 86400000;
inline constexpr int32_t MIN_DAY_NUMBER = 1;        // 0001-01-01
inline constexpr int32_t MAX_DAY_NUMBER = 3652059;  // 9999-12-31

// A moment split into its day number and the milliseconds of that day.
struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // day number
  friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// The day number of a date; false unless year 1..9999, month 1..12 and day in the month.
bool TryEncodeDay(int year, int month, int day, int32_t& dayNumber);
// The date of a day number (also outside the valid range, where the year leaves 1..9999).
void DecodeDay(int32_t dayNumber, int& year, int& month, int& day);
bool IsValidDayNumber(int64_t dayNumber);

// Milliseconds of the day; false unless hour < 24, minute < 60, second < 60, msec < 1000
// and none is negative.
bool TryEncodeTimeOfDay(int hour, int minute, int second, int msec, int32_t& msecs);
void DecodeTimeOfDay(int32_t msecs, int& hour, int& minute, int& second, int& msec);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(int32_t dayNumber);

// A date-time value rounded to whole milliseconds and split. Values that are not finite or lie
// beyond any representable day give {0, 0}, an invalid day.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// A TIMESTAMP double rounded to whole milliseconds and split; {0, 0} when it is not finite or
// is out of range.
TTimeStamp NativeTimeStampToTimeStamp(double value);
double TimeStampToNativeTimeStamp(const TTimeStamp& stamp);

// True for a valid day number with a time of day in range.
bool IsValidTimeStamp(const TTimeStamp& stamp);

// The current local date and time.
TDateTime CurrentDateTime();
// Today's local date at midnight.
TDateTime CurrentDate();
// The year of today's local date.
int GetCurrentYear();

}  // namespace norvik

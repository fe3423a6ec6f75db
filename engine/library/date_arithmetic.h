// Date arithmetic: intervals between two date-time values, the decomposition of a millisecond
// count, the ISO calendar (EXTRACT of the expression language) and the monthly weekday test of
// scheduled events. Nothing here raises.
#pragma once

#include <cstdint>

#include "engine/library/date_time.h"

namespace norvik {

// Whole seconds, minutes, hours, days or weeks from First to Second, truncated toward zero
// (negative when Second is earlier). Both values are taken to the millisecond.
int64_t GetSecondsBetween(TDateTime first, TDateTime second);
int64_t GetMinutesBetween(TDateTime first, TDateTime second);
int64_t GetHoursBetween(TDateTime first, TDateTime second);
int64_t GetDaysBetween(TDateTime first, TDateTime second);
int64_t GetWeeksBetween(TDateTime first, TDateTime second);

// A millisecond count split into years of exactly 365 days, days, hours, minutes, seconds and
// milliseconds; each function gives one part (all divisions truncate).
int64_t GetYearsFromMilliseconds(int64_t msecs);
int64_t GetDaysFromMilliseconds(int64_t msecs);
int64_t GetHoursFromMilliseconds(int64_t msecs);
int64_t GetMinutesFromMilliseconds(int64_t msecs);
int64_t GetSecondsFromMilliseconds(int64_t msecs);
int64_t GetMilliSecondsFromMilliseconds(int64_t msecs);

// Monday 1 ... Sunday 7.
int ISODayOfWeek(TDateTime date);
// Days since 1 January of the date's year, plus 1.
int ISODayOfYear(TDateTime date);
// The Monday that starts ISO week 1 of Year: the first Monday on or after 1 January, or the
// one seven days earlier when that Monday falls after 4 January.
TDateTime ISOBeginOfYear(int year);
int ISOWeekNumber(TDateTime date);

// True when Date is the wanted occurrence of DayOfWeek (1 = Sunday ... 7 = Saturday) in its
// month. Code: ' ' the first, '!' the second, '"' the third, '#' the fourth, '$' the last;
// any other code, or a weekday outside 1 to 7, gives false.
bool IsDayofMonth(TDateTime date, char code, int dayOfWeek);

}  // namespace norvik

/*
 * Checks the interval, millisecond, ISO calendar and monthly weekday functions against fixed
 * expected values. Date texts pass through the ANSI readers to become TDateTime values, so a
 * failure can also come from that parsing. The inputs sit on edges: units that are almost
 * complete, year ends, dates before 1900 and a month with five Sundays.
 */
#include "engine/library/date_arithmetic.h"

#include <gtest/gtest.h>

#include "engine/library/ansi_text.h"

namespace norvik {
namespace {

TDateTime At(const char* text) {
  return StrToAnsiDateTime(text);
}

// Before 30 December 1899 a later time of day makes the value smaller, so raw subtraction fails:
// the 1800 pair is about -36522.917 and -36521.083, which looks like 44 hours instead of 4.
TEST(DateArithmetic, IntervalsTruncateTowardZero) {
  EXPECT_EQ(GetSecondsBetween(At("2024-03-07 10:00:01"), At("2024-03-07 10:00")), -1);
  EXPECT_EQ(GetSecondsBetween(At("2024-03-07 23:59:59.500"), At("2024-03-08 00:00")), 0);
  EXPECT_EQ(GetMinutesBetween(At("2024-03-07 10:00"), At("2024-03-08 10:59:59")), 1499);
  // The gap is -23.5 hours; truncation gives -23 where flooring would give -24.
  EXPECT_EQ(GetHoursBetween(At("2024-03-08 10:00"), At("2024-03-07 10:30")), -23);
  EXPECT_EQ(GetDaysBetween(At("2024-02-28"), At("2024-03-01")), 2);
  EXPECT_EQ(GetWeeksBetween(At("2024-03-01"), At("2024-03-14 23:59")), 1);
  EXPECT_EQ(GetWeeksBetween(At("2024-03-01"), At("2024-03-15")), 2);
  // Before 30 December 1899 too.
  EXPECT_EQ(GetHoursBetween(At("1800-01-01 22:00"), At("1800-01-02 02:00")), 4);
}

TEST(DateArithmetic, MillisecondCountsSplitIntoParts) {
  const int64_t ms = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000 + 6 * 1000 + 7;
  EXPECT_EQ(GetYearsFromMilliseconds(ms), 2);
  EXPECT_EQ(GetDaysFromMilliseconds(ms), 3);
  EXPECT_EQ(GetHoursFromMilliseconds(ms), 4);
  EXPECT_EQ(GetMinutesFromMilliseconds(ms), 5);
  EXPECT_EQ(GetSecondsFromMilliseconds(ms), 6);
  EXPECT_EQ(GetMilliSecondsFromMilliseconds(ms), 7);
}

TEST(DateArithmetic, IsoWeeksAtYearEnds) {
  struct Case {
    const char* Date;
    int Week, DayOfWeek, DayOfYear;
  };
  const Case cases[] = {
      {"2020-12-31", 53, 4, 366}, {"2021-01-01", 53, 5, 1},   {"2021-01-03", 53, 7, 3},
      {"2021-01-04", 1, 1, 4},    {"2024-12-29", 52, 7, 364}, {"2024-12-30", 1, 1, 365},
      {"2018-12-31", 1, 1, 365},  {"2016-01-03", 53, 7, 3},   {"2008-12-29", 1, 1, 364},
      {"2010-01-03", 53, 7, 3},   {"0001-01-01", 1, 1, 1},    {"9999-12-31", 52, 5, 365},
      {"2026-01-01", 1, 4, 1},    {"2015-12-31", 53, 4, 365},
  };
  for (const Case& c : cases) {
    // The time of day plays no part.
    const TTimeStamp day = DateTimeToTimeStamp(StrToAnsiDate(c.Date));
    // The time comes first in TTimeStamp. At 18:00 the first day of year 1 is -693593.75, so
    // flooring the value would land on the day before.
    const TDateTime date = TimeStampToDateTime({18 * 3600000, day.Date});
    EXPECT_EQ(ISOWeekNumber(date), c.Week) << c.Date;
    EXPECT_EQ(ISODayOfWeek(date), c.DayOfWeek) << c.Date;
    EXPECT_EQ(ISODayOfYear(date), c.DayOfYear) << c.Date;
  }
  EXPECT_EQ(ISOBeginOfYear(2021), StrToAnsiDate("2021-01-04"));
  // The first Monday of 2020 is 6 January, later than the 4th, so week 1 starts seven days
  // earlier.
  EXPECT_EQ(ISOBeginOfYear(2020), StrToAnsiDate("2019-12-30"));
}

TEST(DateArithmetic, MonthlyWeekdayOccurrences) {
  const int kSunday = 1;
  // March 2024: Sundays on the 3rd, 10th, 17th, 24th and 31st.
  for (int day = 1; day <= 31; ++day) {
    const TDateTime date = StrToAnsiDate("2024-03-" + std::to_string(day));
    // The 24th must fail for '$' because a fifth Sunday follows it.
    EXPECT_EQ(IsDayofMonth(date, '$', kSunday), day == 31) << day;
    EXPECT_EQ(IsDayofMonth(date, ' ', kSunday), day == 3) << day;
    EXPECT_EQ(IsDayofMonth(date, '"', kSunday), day == 17) << day;
    EXPECT_EQ(IsDayofMonth(date, '#', kSunday), day == 24) << day;
  }
  // The first of each weekday happens exactly once in every month.
  for (int weekday = 1; weekday <= 7; ++weekday) {
    int hits = 0;
    for (int day = 1; day <= 29; ++day) {
      hits += IsDayofMonth(StrToAnsiDate("2024-02-" + std::to_string(day)), ' ', weekday);
    }
    EXPECT_EQ(hits, 1) << weekday;
  }
  const TDateTime date = StrToAnsiDate("2024-03-31");
  // This date does match '$' with Sunday, so each false below comes from the one bad argument.
  EXPECT_FALSE(IsDayofMonth(date, '%', kSunday));
  EXPECT_FALSE(IsDayofMonth(date, '$', 0));
  EXPECT_FALSE(IsDayofMonth(date, '$', 8));
}

}  // namespace
}  // namespace norvik

/*
 * Checks the calendar core at fixed anchor dates, by round trips, and at the limits where input is
 * refused. Day, from the test utilities, supplies day numbers for written dates. The tests on
 * negative date-time values matter most when the splitting or composing code changes, since both
 * directions must agree on how the fraction counts.
 */
#include "engine/library/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/library/date_time_testutil.h"

namespace norvik {
namespace {

using testing::Day;

TEST(DateTime, FixedPointsOfTheDayNumbers) {
  EXPECT_EQ(Day(1, 1, 1), 1);
  EXPECT_EQ(Day(1899, 12, 30), DATE_DELTA);
  EXPECT_EQ(Day(9999, 12, 31), MAX_DAY_NUMBER);
  // 2000 is divisible by 400 and so keeps its leap day, while 1900 is divisible only by 100.
  EXPECT_EQ(Day(2000, 3, 1) - Day(2000, 2, 28), 2);  // 2000 is a leap year
  EXPECT_EQ(Day(1900, 3, 1) - Day(1900, 2, 28), 1);  // 1900 is not
}

TEST(DateTime, InvalidDatesAndTimesAreRejected) {
  int32_t out;
  EXPECT_FALSE(TryEncodeDay(0, 1, 1, out));
  EXPECT_FALSE(TryEncodeDay(10000, 1, 1, out));
  EXPECT_FALSE(TryEncodeDay(2023, 2, 29, out));
  EXPECT_FALSE(TryEncodeDay(2024, 13, 1, out));
  EXPECT_FALSE(TryEncodeDay(2024, 4, 31, out));
  EXPECT_FALSE(TryEncodeTimeOfDay(24, 0, 0, 0, out));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 60, 0, 0, out));
  EXPECT_FALSE(TryEncodeTimeOfDay(0, 0, 0, 1000, out));
  EXPECT_FALSE(TryEncodeTimeOfDay(-1, 0, 0, 0, out));
  // The last millisecond of the day is the largest value accepted.
  ASSERT_TRUE(TryEncodeTimeOfDay(23, 59, 59, 999, out));
  EXPECT_EQ(out, MSECS_PER_DAY - 1);
}

TEST(DateTime, EveryDayDecodesToTheDateItCameFrom) {
  // Steps of 97 days sample some 37,600 dates across the range, moving through months, weekdays
  // and leap years without visiting all 3.6 million.
  for (int32_t day = MIN_DAY_NUMBER; day <= MAX_DAY_NUMBER; day += 97) {
    int y, m, d;
    DecodeDay(day, y, m, d);
    int32_t again;
    ASSERT_TRUE(TryEncodeDay(y, m, d, again)) << day;
    ASSERT_EQ(again, day);
  }
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  EXPECT_EQ(DayOfWeek(Day(1, 1, 1)), 2);      // a Monday
  EXPECT_EQ(DayOfWeek(Day(2024, 3, 10)), 1);  // a Sunday
  EXPECT_EQ(DayOfWeek(Day(2024, 3, 16)), 7);  // a Saturday
}

TEST(DateTime, DateTimeValuesBeforeTheEpochCountTheTimeForward) {
  // 29 December 1899 at 06:00 is -1.25.
  const TTimeStamp stamp{6 * 3600000, DATE_DELTA - 1};
  // Day -1 with a quarter of a day is -1 - 0.25, not -0.75.
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(stamp), -1.25);
  EXPECT_EQ(DateTimeToTimeStamp(-1.25), stamp);
  // A date and time long before, composed and split again.
  const TTimeStamp old{36000000, Day(1800, 1, 1)};
  // 10:00 is 10/24 of a day, which a double cannot hold exactly; rounding to milliseconds restores
  // it.
  EXPECT_EQ(DateTimeToTimeStamp(TimeStampToDateTime(old)), old);
  // After the epoch the fraction is simply added.
  EXPECT_EQ(DateTimeToTimeStamp(1.5), (TTimeStamp{43200000, DATE_DELTA + 1}));
}

TEST(DateTime, TimeStampsRoundToWholeMilliseconds) {
  const double value = TimeStampToNativeTimeStamp({1234, Day(2024, 3, 7)});
  // At this size a double still resolves about a hundredth of a millisecond, so the 0.4 survives
  // the addition.
  EXPECT_EQ(NativeTimeStampToTimeStamp(value + 0.4), (TTimeStamp{1234, Day(2024, 3, 7)}));
  EXPECT_EQ(NativeTimeStampToTimeStamp(value + 0.6), (TTimeStamp{1235, Day(2024, 3, 7)}));
  EXPECT_EQ(TimeStampToNativeTimeStamp({0, 1}), 86400000.0);
  // Refused values come back as {0, 0}, and day 0 lies below MIN_DAY_NUMBER.
  EXPECT_FALSE(IsValidTimeStamp(NativeTimeStampToTimeStamp(std::nan(""))));
  EXPECT_FALSE(IsValidTimeStamp(NativeTimeStampToTimeStamp(1e300)));
  EXPECT_FALSE(IsValidTimeStamp(DateTimeToTimeStamp(-1e300)));
}

TEST(DateTime, CurrentDateIsMidnightOfAValidDay) {
  const TTimeStamp today = DateTimeToTimeStamp(CurrentDate());
  EXPECT_TRUE(IsValidDayNumber(today.Date));
  EXPECT_EQ(today.Time, 0);
  // Depends on the machine's clock being set to 2024 or later.
  EXPECT_GE(GetCurrentYear(), 2024);
  const TTimeStamp now = DateTimeToTimeStamp(CurrentDateTime());
  // The clock is read separately for today and now, so the day may change between them.
  EXPECT_TRUE(now.Date == today.Date || now.Date == today.Date + 1);  // across midnight
}

}  // namespace
}  // namespace norvik

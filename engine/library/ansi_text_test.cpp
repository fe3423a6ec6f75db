/*
 * Checks the ANSI text functions in both directions: writers against literal texts, readers
 * against literal values, and then the two chained so that a written timestamp has to read back.
 * Expected values are built with the Day and Msecs helpers, so the cases stay in calendar terms
 * rather than raw counts. The raising readers are tested for their messages, and the number tests
 * switch the process's decimal separator to show which functions depend on it.
 */
#include "engine/library/ansi_text.h"

#include <gtest/gtest.h>

#include "engine/library/convert_error.h"
#include "engine/library/date_time_testutil.h"
#include "engine/library/format_settings_testutil.h"

namespace norvik {
namespace {

using testing::Day;
using testing::Msecs;

// The first case drops 500 ms because its seconds are 0, so such a time does not survive being
// written. In the second, 7 ms is written ".7": the digits are a count of milliseconds, not a
// decimal fraction.
TEST(AnsiText, TimesShowSecondsAndMillisecondsOnlyWhenSet) {
  struct Case {
    int32_t Msecs;
    bool Military;
    const char* Text;
  };
  const Case cases[] = {
      {Msecs(10, 30, 0, 500), true, "10:30"},  {Msecs(10, 30, 5, 7), true, "10:30:05.7"},
      {Msecs(10, 30, 5, 0), true, "10:30:05"}, {Msecs(0, 15, 0, 0), false, "12:15 AM"},
      {Msecs(12, 0, 0, 0), false, "12:00 PM"}, {Msecs(23, 59, 59, 999), false, "11:59:59.999 PM"},
      {Msecs(0, 0, 0, 0), true, "00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiTimeOfDayToStr(c.Msecs, c.Military), c.Text);
  }
}

TEST(AnsiText, DatesAreZeroPadded) {
  EXPECT_EQ(AnsiDayToStr(Day(2024, 3, 7)), "2024-03-07");
  EXPECT_EQ(AnsiDayToStr(Day(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(AnsiDateTimeToStr(TimeStampToDateTime({Msecs(8, 30, 0, 0), Day(2024, 3, 7)}), true),
            "2024-03-07 08:30");
  // TDateTime 0.0 is day number 693594, so a zero value prints a real date and not an empty text.
  EXPECT_EQ(AnsiDateToStr(0.0), "1899-12-30");
}

// "13:00 PM" fails because adding 12 gives hour 25. "10:30.5" fails because milliseconds may only
// follow seconds, and ".1000" because 999 is the highest count.
TEST(AnsiText, TimesReadWithTwelveHourSuffixes) {
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Msecs;
  };
  const Case cases[] = {
      {"12:00 AM", true, 0},
      {"12:00 pm", true, Msecs(12, 0, 0, 0)},
      {"1:05 PM", true, Msecs(13, 5, 0, 0)},
      {"PM 1:05", true, Msecs(13, 5, 0, 0)},
      {"10:30:05.7", true, Msecs(10, 30, 5, 7)},
      {"10:30:05", true, Msecs(10, 30, 5, 0)},
      {" 23:59 ", true, Msecs(23, 59, 0, 0)},
      {"13:00 PM", false, 0},
      {"24:00", false, 0},
      {"10", false, 0},
      {"10:", false, 0},
      {"10:30.5", false, 0},
      {"10:30:05.1000", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no time can have, so a reader that returns true without storing a result
    // is caught.
    int32_t ms = -1;
    EXPECT_EQ(TryStrToAnsiTime(c.Text, ms), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(ms, c.Msecs) << c.Text;
    }
  }
}

TEST(AnsiText, DatesAndDateTimesRead) {
  int32_t day;
  EXPECT_TRUE(TryStrToAnsiDate("2024-3-7", day));
  EXPECT_EQ(day, Day(2024, 3, 7));
  // These cover a wrong separator, a day the month lacks, year 0, a missing day part, an empty
  // text and a year that is no number.
  for (const char* bad : {"2024/03/07", "2024-02-30", "0-1-1", "2024-03", "", "x-1-1"}) {
    EXPECT_FALSE(TryStrToAnsiDate(bad, day)) << bad;
  }
  TTimeStamp stamp;
  ASSERT_TRUE(TryStrToAnsiDateTime("2024-03-07", stamp));
  EXPECT_EQ(stamp, (TTimeStamp{0, Day(2024, 3, 7)}));
  ASSERT_TRUE(TryStrToAnsiDateTime("08:30", stamp));
  EXPECT_EQ(stamp, (TTimeStamp{Msecs(8, 30, 0, 0), DATE_DELTA}));
  ASSERT_TRUE(TryStrToAnsiDateTime("2024-03-07 12:15 AM", stamp));
  EXPECT_EQ(stamp, (TTimeStamp{Msecs(0, 15, 0, 0), Day(2024, 3, 7)}));
  EXPECT_FALSE(TryStrToAnsiDateTime("2024-03-07 25:00", stamp));
}

TEST(AnsiText, EveryTimeStampReadsBackFromItsText) {
  // The stride samples days across the whole range without testing every one. 3723004 is
  // 01:02:03.004, which exercises all four parts of a time at once.
  for (int32_t day = 1; day <= MAX_DAY_NUMBER; day += 9973) {
    for (int32_t ms : {0, 1, 59999, 60000, 3723004, MSECS_PER_DAY - 1}) {
      for (bool military : {true, false}) {
        const TTimeStamp stamp{ms, day};
        TTimeStamp back;
        const std::string text = AnsiTimeStampToStr(stamp, military);
        // A 12-hour text holds two blanks, as in "0001-01-01 12:00 AM", so this also proves that
        // only the first blank splits date from time.
        ASSERT_TRUE(TryStrToAnsiDateTime(text, back)) << text;
        // The milliseconds survive only when the seconds are not 0.
        if (ms % 60000 >= 1000 || ms % 1000 == 0) {
          EXPECT_EQ(back, stamp) << text;
        }
      }
    }
  }
}

TEST(AnsiText, RaisingFormsQuoteTheText) {
  try {
    StrToAnsiDate("2024-13-01");
    // Reached only when nothing was thrown; without it a reader that accepts month 13 would pass
    // the test.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'2024-13-01' is not a valid date");
  }
  EXPECT_THROW(StrToAnsiTime("x"), EConvertError);
  EXPECT_THROW(StrToAnsiDateTime("x"), EConvertError);
  EXPECT_THROW(StrToAnsiFloat("x"), EConvertError);
  EXPECT_THROW(StrToAnsiCurr("x"), EConvertError);
  try {
    StrToAnsiBoolean("yes");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'yes' is not a valid boolean");
  }
  EXPECT_TRUE(StrToAnsiBoolean("tRuE"));
  EXPECT_FALSE(StrToAnsiBoolean("FALSE"));
  // A time is the fraction of a day, 18 / 24, and a date counts whole days from 1899-12-30, which
  // puts 1900-01-01 at 2.
  EXPECT_DOUBLE_EQ(StrToAnsiTime("18:00"), 0.75);
  EXPECT_DOUBLE_EQ(StrToAnsiDate("1900-01-01"), 2.0);
}

TEST(AnsiNumbers, UseAPointWhateverTheDecimalSeparator) {
  TFormatSettings settings;
  settings.DecimalSeparator = ',';
  TScopedFormatSettings use(settings);
  EXPECT_EQ(AnsiFloatToStr(-1.25), "-1.25");
  // Currency is an integer in units of 1/10000, so 12345 is written 1.2345 and 2.5 below reads as
  // 25000.
  EXPECT_EQ(AnsiCurrToStr(12345), "1.2345");
  // The reader takes the point, and the process's separator too.
  EXPECT_DOUBLE_EQ(StrToAnsiFloat("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToAnsiFloat("1,5"), 1.5);
  EXPECT_EQ(StrToAnsiCurr("2.5"), 25000);
  double value;
  // With "," as the separator this text has two decimal points; digit grouping is not accepted.
  EXPECT_FALSE(TryStrToAnsiFloat("1,234.5", value));
}

}  // namespace
}  // namespace norvik

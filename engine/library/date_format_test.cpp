/*
 * Checks formatting and locale reading through the public functions, with settings changed per
 * test to show which of them matter. One table covers the specifiers for a single stamp; the other
 * tests cover the 12-hour clock, self-naming formats, component order and AM/PM texts. Expected
 * day numbers and times come from the encoding functions of date_time.h, so those must be right
 * first.
 */
#include "engine/library/date_format.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A part that cannot be
// encoded keeps its default 0.
TTimeStamp Stamp(int y, int m, int d, int h, int n, int s, int z) {
  TTimeStamp stamp;
  EXPECT_TRUE(TryEncodeDay(y, m, d, stamp.Date));
  EXPECT_TRUE(TryEncodeTimeOfDay(h, n, s, z, stamp.Time));
  return stamp;
}

TEST(DateFormat, SpecifiersFormatEachPart) {
  const TFormatSettings settings;
  // Single-digit parts make padding visible, and an hour past noon separates the two clocks.
  const TTimeStamp stamp = Stamp(2024, 3, 7, 14, 5, 9, 42);  // a Thursday
  struct Case {
    const char* Format;
    const char* Text;
  };
  const Case cases[] = {
      {"d dd ddd dddd", "7 07 Thu Thursday"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"yy yyyy", "24 2024"},
      {"h:m hh:mm", "14:5 14:05"},  // m after h is the minute
      {"hh:nn:ss.zzz z", "14:05:09.042 42"},
      {"h:nn am/pm", "2:05 pm"},
      {"h:nn AM/PM", "2:05 PM"},
      {"h a/p", "2 p"},
      {"hh ampm", "02 PM"},
      {"dd/mm/yyyy", "07-03-2024"},  // the settings' separators
      {"\"at\" hh 'h'", "at 14 h"},
      {"ddddd", "2024-03-07"},
      {"c", "2024-03-07 14:05:09"},
      {"t|tt", "14:05|14:05:09"},
      {"dddddd", "Thursday, March 07, 2024"},
      {"hh:mm dd/mm", "14:05 07-03"},  // the month again after a day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.Format, stamp, settings), c.Text);
  }
}

TEST(DateFormat, MidnightAndNoonOnTheTwelveHourClock) {
  const TFormatSettings settings;
  EXPECT_EQ(FormatDateTime("h ampm", Stamp(2024, 1, 1, 0, 0, 0, 0), settings), "12 AM");
  EXPECT_EQ(FormatDateTime("h ampm", Stamp(2024, 1, 1, 12, 0, 0, 0), settings), "12 PM");
  EXPECT_EQ(FormatDateTime("c", Stamp(2024, 1, 1, 0, 0, 0, 0), settings), "2024-01-01");
}

TEST(DateFormat, FormatsThatNameThemselvesDoNotRecurseForever) {
  TFormatSettings settings;
  // Each c expands two more, so 1 + 2 + 4 + 8 = 15 are handled before the depth limit. Each adds
  // just its blank.
  settings.ShortDateFormat = "c";
  settings.LongTimeFormat = "c";
  EXPECT_NO_THROW(FormatDateTime("c", Stamp(2024, 1, 1, 1, 0, 0, 0), settings));
}

TEST(DateFormat, LocaleDatesFollowTheShortFormatsOrder) {
  TFormatSettings settings;
  settings.DateSeparator = '/';
  int32_t day, expected;
  settings.ShortDateFormat = "dd/mm/yyyy";
  ASSERT_TRUE(TryStrToDate(" 7/3/2024 ", settings, day));
  ASSERT_TRUE(TryEncodeDay(2024, 3, 7, expected));
  EXPECT_EQ(day, expected);
  // The case of the format's letters plays no part in finding the order.
  settings.ShortDateFormat = "M/d/yyyy";
  ASSERT_TRUE(TryStrToDate("3/7/2024", settings, day));
  EXPECT_EQ(day, expected);
  settings.ShortDateFormat = "yyyy/MM/dd";
  ASSERT_TRUE(TryStrToDate("2024/3/7", settings, day));
  EXPECT_EQ(day, expected);
  ASSERT_TRUE(TryStrToDate("3/7", settings, day));  // the current year
  ASSERT_TRUE(TryEncodeDay(GetCurrentYear(), 3, 7, expected));
  EXPECT_EQ(day, expected);
  // The separator set above is a slash, so dashes do not fit.
  EXPECT_FALSE(TryStrToDate("2024-03-07", settings, day));
  EXPECT_FALSE(TryStrToDate("2024/3/7 x", settings, day));
}

TEST(DateFormat, LocaleTimesAndDateTimes) {
  TFormatSettings settings;
  settings.TimeAMString = "ق.ظ";
  settings.TimePMString = "ب.ظ";
  int32_t ms, expected;
  ASSERT_TRUE(TryStrToTime("10:30 ب.ظ", settings, ms));
  ASSERT_TRUE(TryEncodeTimeOfDay(22, 30, 0, 0, expected));
  EXPECT_EQ(ms, expected);
  // Plain "pm" still works although the settings name other texts.
  ASSERT_TRUE(TryStrToTime("10 pm", settings, ms));
  ASSERT_TRUE(TryEncodeTimeOfDay(22, 0, 0, 0, expected));
  EXPECT_EQ(ms, expected);
  ASSERT_TRUE(TryStrToTime("1:02:03.4", settings, ms));
  // 3,600,000 + 120,000 + 3,000 + 4.
  EXPECT_EQ(ms, 3723004);
  EXPECT_FALSE(TryStrToTime("10", settings, ms));
  // With AM or PM the hour may not exceed 12.
  EXPECT_FALSE(TryStrToTime("13:00 PM", settings, ms));

  TTimeStamp stamp;
  ASSERT_TRUE(TryStrToDateTime("2024-03-07 1:02", settings, stamp));
  EXPECT_EQ(stamp.Time, 3720000);
  ASSERT_TRUE(TryStrToDateTime("1:02", settings, stamp));
  EXPECT_EQ(stamp.Date, DATE_DELTA);
  // A date was read, so the rest must be a time; the text is not tried again as a time alone.
  EXPECT_FALSE(TryStrToDateTime("2024-03-07 x", settings, stamp));
}

}  // namespace
}  // namespace norvik

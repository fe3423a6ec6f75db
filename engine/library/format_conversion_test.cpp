/*
 * Checks the conversions in both directions: texts read under a caller's format, and native values
 * replaced by text within one buffer. Tables cover the date and time readers, and the buffer tests
 * also check what is left behind after a failure. The expected texts rest on the default format
 * settings, such as '-' between date parts and '.' as the decimal point, so they hold only while
 * those are in force.
 */
#include "engine/library/format_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/library/bcd.h"
#include "engine/library/convert_error.h"
#include "engine/library/date_format.h"
#include "engine/library/date_time_testutil.h"
#include "engine/library/format_settings.h"

namespace norvik {
namespace {

using testing::Day;
using testing::Msecs;

// A 64-byte value buffer holding a text.
struct TBuffer {
  // The array is zeroed before the copy, so the bytes behind the text are zero. The text may have
  // at most 63 characters.
  explicit TBuffer(const char* text) { std::strcpy(Bytes, text); }
  char Bytes[64] = {};
};

TEST(FormatConversion, DatesReadInTheFormatsOrder) {
  const int window = TFormatSettings{}.TwoDigitYearCenturyWindow;
  // The century of "24" depends on the year in which the test runs, so the expected year is
  // computed by the same rule and not fixed; the rule itself is tested with fixed years below.
  const int year24 = CompleteTwoDigitYear(24, window, GetCurrentYear());
  struct Case {
    const char* Text;
    const char* Format;
    bool Ok;
    int32_t Day;
  };
  const Case cases[] = {
      {"7.3.24", "d.m.yy", true, Day(year24, 3, 7)},
      {"2024/03/07", "yyyy/mm/dd", true, Day(2024, 3, 7)},
      {"03-07-2024", "MM-DD-YYYY", true, Day(2024, 3, 7)},
      {"07 03 2024", "dd mm yyyy", false, 0},  // blanks in the format are not separators
      {"7.3", "d.m.yy", false, 0},
      {"32.1.2024", "d.m.yyyy", false, 0},
      {"7.3.2024", "d.m", false, 0},  // no year
  };
  for (const Case& c : cases) {
    int32_t day = -1;
    // The day is compared only after success, since a failed read promises no value.
    EXPECT_EQ(TryFormatStrToDate(c.Text, c.Format, day), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(day, c.Day) << c.Text;
    }
  }
}

TEST(FormatConversion, TwoDigitYearsFallInTheWindow) {
  // With window 50 in 2025 the years run from 1975 to 2074, so 24 can only be 2024 and 80 only
  // 1980.
  EXPECT_EQ(CompleteTwoDigitYear(24, 50, 2025), 2024);
  EXPECT_EQ(CompleteTwoDigitYear(80, 50, 2025), 1980);
  EXPECT_EQ(CompleteTwoDigitYear(75, 50, 2025), 1975);  // the first year of the window
  EXPECT_EQ(CompleteTwoDigitYear(74, 50, 2025), 2074);  // the last
  EXPECT_EQ(CompleteTwoDigitYear(99, 0, 2025), 2099);   // window 0: the current century
}

TEST(FormatConversion, TimesReadWithTheirSeparatorsAndSuffixes) {
  struct Case {
    const char* Text;
    const char* Format;
    bool Ok;
    int32_t Msecs;
  };
  // The first case splits at ':' twice and then falls back to '.', so the milliseconds need no
  // separator of their own in the layout. The two 12:05 cases fix the ends of the 12-hour clock:
  // AM gives hour 0, and PM stays 12.
  const Case cases[] = {
      {"10:30:05.250", "hh:mm:ss.zzz", true, Msecs(10, 30, 5, 250)},
      {"10:30 PM", "hh:mm AMPM", true, Msecs(22, 30, 0, 0)},
      {"12:05 am", "hh:mm ampm", true, Msecs(0, 5, 0, 0)},
      {"12:05 PM", "hh:mm AMPM", true, Msecs(12, 5, 0, 0)},
      {"10.30", "hh.mm", true, Msecs(10, 30, 0, 0)},
      {"30:10", "mm:hh", true, Msecs(10, 30, 0, 0)},
      {"10:30", "hh:mm:ss", false, 0},
      {"25:00", "hh:mm", false, 0},
      {"1:00 PM", "hh:mm", false, 0},  // no AM/PM in the format
  };
  for (const Case& c : cases) {
    int32_t ms = -1;
    EXPECT_EQ(TryFormatStrToTime(c.Text, c.Format, ms), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(ms, c.Msecs) << c.Text;
    }
  }
}

TEST(FormatConversion, DateTimesNeedABlankAndBothFormats) {
  TTimeStamp stamp;
  ASSERT_TRUE(TryFormatStrToDateTime("07/03/2024 10:30 PM", "dd/mm/yyyy", "hh:mm AMPM", stamp));
  // Time comes first in the braces, then the date. The parentheses keep the macro from splitting
  // its arguments at the commas inside.
  EXPECT_EQ(stamp, (TTimeStamp{Msecs(22, 30, 0, 0), Day(2024, 3, 7)}));
  EXPECT_FALSE(TryFormatStrToDateTime("07/03/2024", "dd/mm/yyyy", "hh:mm", stamp));
  EXPECT_FALSE(TryFormatStrToDateTime("07/03/2024 10:30", "", "hh:mm", stamp));
  // The 'T' leaves no blank to split at, so the text fails although both halves are well formed.
  EXPECT_THROW(FormatStrToDateTime("07/03/2024T10:30", "dd/mm/yyyy", "hh:mm"), EConvertError);
  EXPECT_THROW(FormatStrToDate("x", "d.m.y"), EConvertError);
  EXPECT_THROW(FormatStrToTime("x", "hh:mm"), EConvertError);
}

TEST(FormatConversion, NumbersUseTheCallersSeparator) {
  EXPECT_DOUBLE_EQ(FormatStrToFloat("1;5", ';'), 1.5);
  // Currency counts ten-thousandths, so -2.25 is -22500.
  EXPECT_EQ(FormatStrToCurr("-2;25", ';'), -22500);
  // The comma is neither the caller's separator nor the default one.
  EXPECT_THROW(FormatStrToFloat("1,5", ';'), EConvertError);
  EXPECT_EQ(FloatToFormatStr(-1.5, ';'), "-1;5");
  EXPECT_EQ(CurrToFormatStr(12345, ','), "1,2345");
}

TEST(FormatConversion, BufferTextsBecomeDatesOrTheZeroDate) {
  TBuffer date("2024-03-07");
  EXPECT_TRUE(ConvertStringToDateTime(date.Bytes, TYPE_DATE));
  EXPECT_EQ(LoadNative<int32_t>(date.Bytes), Day(2024, 3, 7));

  // Well formed but with day 77: the buffer must hold the zero date afterwards, not remains of the
  // text.
  TBuffer badDate("2024-03-77");
  EXPECT_FALSE(ConvertStringToDateTime(badDate.Bytes, TYPE_DATE));
  EXPECT_EQ(LoadNative<int32_t>(badDate.Bytes), DATE_DELTA);

  TBuffer badStamp("never");
  EXPECT_FALSE(ConvertStringToDateTime(badStamp.Bytes, TYPE_TIMESTAMP));
  // An exact comparison works because the product, 59,926,521,600,000, is a whole number that a
  // double holds exactly.
  EXPECT_EQ(LoadNative<double>(badStamp.Bytes), 693594.0 * 86400000.0);

  TBuffer badTime("noon");
  EXPECT_FALSE(ConvertStringToDateTime(badTime.Bytes, TYPE_TIME));
  EXPECT_EQ(LoadNative<int32_t>(badTime.Bytes), 0);

  TBuffer other("text");
  // A type that is not a date or time counts as success, and the text must survive untouched.
  EXPECT_TRUE(ConvertStringToDateTime(other.Bytes, TYPE_INT32));
  EXPECT_STREQ(other.Bytes, "text");

  TBuffer formatted("07.03.24 22:30");
  // Only success is checked, as the century of year 24 depends on the current year.
  EXPECT_TRUE(ConvertFormatToDateTime(formatted.Bytes, TYPE_TIMESTAMP, "dd.mm.yy", "hh:mm"));
}

TEST(FormatConversion, NativeDatesBecomeTextsUnderFormats) {
  char buffer[64] = {};
  StoreNative<int32_t>(buffer, Day(2024, 3, 7));
  // The time format is passed but plays no part for a DATE.
  ASSERT_TRUE(ConvertDateTimeToFormat(buffer, sizeof(buffer), TYPE_DATE, "dd/mm/yyyy", "hh:nn"));
  EXPECT_STREQ(buffer, "07-03-2024");  // "/" is the date separator of the settings

  StoreNative<int32_t>(buffer, Msecs(22, 5, 0, 0));
  // With am/pm in the format, hour 22 is shown as 10.
  ASSERT_TRUE(ConvertDateTimeToFormat(buffer, sizeof(buffer), TYPE_TIME, "", "h:nn am/pm yyyy"));
  EXPECT_STREQ(buffer, "10:05 pm 1899");  // a time shows on 31 December 1899

  StoreNative<double>(buffer, TimeStampToNativeTimeStamp({Msecs(8, 0, 0, 0), Day(2024, 3, 7)}));
  ASSERT_TRUE(ConvertDateTimeToFormat(buffer, sizeof(buffer), TYPE_TIMESTAMP, "yyyymmdd", "hh"));
  EXPECT_STREQ(buffer, "20240307 08");

  // A text that does not fit the buffer, and a value that is no date, give an empty text.
  StoreNative<int32_t>(buffer, Day(2024, 3, 7));
  // The size passed is 8 although the array has 64 bytes; "Thursday 07 March 2024" would need 23
  // with its terminator.
  EXPECT_FALSE(ConvertDateTimeToFormat(buffer, 8, TYPE_DATE, "dddd dd mmmm yyyy", ""));
  EXPECT_STREQ(buffer, "");
  // The value must be stored anew, because each conversion, even a failed one, overwrites the
  // buffer.
  StoreNative<int32_t>(buffer, -5);
  EXPECT_FALSE(ConvertDateTimeToFormat(buffer, sizeof(buffer), TYPE_DATE, "yyyy", ""));
  EXPECT_STREQ(buffer, "");
}

TEST(FormatConversion, NumbersConvertInBuffers) {
  TBuffer number("12;345");
  ASSERT_TRUE(ConvertFormatToNumber(number.Bytes, TYPE_BCD, 2, ';'));
  EXPECT_EQ(TBCDToCurr(LoadBCD(number.Bytes)), 123500);  // rounded to 2 places
  // Converts the record just written back to text in the same buffer, so the rounding to 12.35
  // shows in the text as well.
  ASSERT_TRUE(ConvertNumberToFormat(number.Bytes, sizeof(number.Bytes), TYPE_BCD, ';'));
  EXPECT_STREQ(number.Bytes, "12;35");

  TBuffer bad("12,5");
  EXPECT_FALSE(ConvertFormatToNumber(bad.Bytes, TYPE_FLOAT, 0, ';'));
  EXPECT_EQ(LoadNative<double>(bad.Bytes), 0.0);

  char buffer[64] = {};
  StoreNative<double>(buffer, -0.25);
  ASSERT_TRUE(ConvertNumberToFormat(buffer, sizeof(buffer), TYPE_FLOAT, ','));
  EXPECT_STREQ(buffer, "-0,25");
  StoreNative<double>(buffer, -0.25);
  // "-0,25" has exactly 5 characters, so a size of 5 lacks the byte for the terminator.
  EXPECT_FALSE(ConvertNumberToFormat(buffer, 5, TYPE_FLOAT, ','));
  EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace norvik

/*
 * Checks the two pattern converters on hand-written ICU patterns, then the finished settings of
 * whole locales. The last test passes one settings object through several calls, so each call has
 * to overwrite what the one before left, while the century window set at the start must come
 * through unchanged.
 */
#include "engine/library/locale_settings.h"

#include <gtest/gtest.h>

#include "engine/library/code_page.h"

namespace norvik {
namespace {

// Settings hold text in the process code page, so expected values beyond ASCII are converted from
// UTF-8 before they are compared.
std::string Process(const char* utf8) {
  return ProcessCodePage().FromUTF8(utf8);
}

TEST(LocaleSettings, DatePatternsBecomePictures) {
  // The widen flag matters only for a two-digit year: "yy" stays with false and becomes "yyyy"
  // with true, while a lone "y" gives "yyyy" either way. Direction marks (U+200F) vanish, and the
  // dropped QQQ leaves the space after it.
  const struct {
    std::u16string_view Pattern;
    bool Widen;
    std::u16string_view Picture;
  } cases[] = {
      {u"EEEE, MMMM d, y", false, u"dddd, MMMM d, yyyy"},
      {u"M/d/yy", true, u"M/d/yyyy"},
      {u"dd.MM.yy", false, u"dd.MM.yy"},
      {u"EEE d LLL", false, u"ddd d MMM"},
      {u"cccc d. MMMM y", false, u"dddd d. MMMM yyyy"},
      {u"EEEE, d MMMM y 'г'.", false, u"dddd, d MMMM yyyy г."},
      {u"d 'de' MMMM", false, u"d \"de\" MMMM"},
      {u"d 'o''clock'", false, u"d \"o'clock\""},
      {u"d\u200F/M\u200F/y", true, u"d/M/yyyy"},
      {u"QQQ y", false, u" yyyy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertDatePattern(c.Pattern, c.Widen), c.Picture)
        << ProcessCodePage().FromUnicode(c.Pattern);
  }
}

TEST(LocaleSettings, CurrencyPatternsBecomeFormatNumbers) {
  // A pattern without a negative part gets a leading minus: "¤#,##0.00" gives 1 (-$1) and
  // "#,##0.00 ¤" gives 8 (-1 $). A no-break space counts as a space, and direction marks do not
  // affect the placement.
  const struct {
    std::u16string_view Pattern;
    int32_t Positive, Negative;
  } cases[] = {
      {u"¤#,##0.00", 0, 1},
      {u"#,##0.00 ¤", 3, 8},
      {u"#,##0.00\u00A0¤", 3, 8},
      {u"¤ #,##0.00;¤ -#,##0.00", 2, 12},
      {u"¤#,##0.00;(¤#,##0.00)", 0, 0},
      {u"\u200E¤ #,##0", 2, 9},
      {u"\u200F#,##0.00 ¤;\u200F-#,##0.00 ¤", 3, 8},
      {u"#,##0.00¤;#,##0.00¤-", 1, 7},
  };
  for (const auto& c : cases) {
    // -1 lies outside both number ranges, so an output that was never set fails the checks.
    int32_t positive = -1, negative = -1;
    ConvertCurrencyPattern(c.Pattern, positive, negative);
    EXPECT_EQ(positive, c.Positive) << ProcessCodePage().FromUnicode(c.Pattern);
    EXPECT_EQ(negative, c.Negative) << ProcessCodePage().FromUnicode(c.Pattern);
  }
}

TEST(LocaleSettings, FormatsOfLocales) {
  TFormatSettings settings;
  settings.TwoDigitYearCenturyWindow = 30;

  ASSERT_TRUE(GetDefaultLocaleSettings(0x0409, settings));
  EXPECT_EQ(settings.CurrencyString, "$");
  EXPECT_EQ(settings.ThousandSeparator, ',');
  EXPECT_EQ(settings.DecimalSeparator, '.');
  EXPECT_EQ(settings.CurrencyDecimals, 2);
  EXPECT_EQ(settings.DateSeparator, '/');
  EXPECT_EQ(settings.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(settings.LongDateFormat, "dddd, MMMM d, yyyy");
  EXPECT_EQ(settings.TimeSeparator, ':');
  EXPECT_EQ(settings.TimeAMString, "AM");
  EXPECT_EQ(settings.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(settings.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(settings.LongMonthNames[0], "January");
  EXPECT_EQ(settings.ShortDayNames[0], "Sun");
  EXPECT_EQ(settings.TwoDigitYearCenturyWindow, 30);  // not a locale item

  ASSERT_TRUE(GetDefaultLocaleSettings(0x0407, settings));
  EXPECT_EQ(settings.CurrencyString, Process("€"));
  EXPECT_EQ(settings.CurrencyFormat, 3);
  EXPECT_EQ(settings.ThousandSeparator, '.');
  EXPECT_EQ(settings.DecimalSeparator, ',');
  EXPECT_EQ(settings.DateSeparator, '.');
  EXPECT_EQ(settings.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(settings.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(settings.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(settings.LongMonthNames[0], "Januar");
  // Day names start at Sunday, so index 1 is Monday.
  EXPECT_EQ(settings.LongDayNames[1], "Montag");

  // Persian, with the Gregorian calendar and Latin digits, in windows-1256.
  ASSERT_TRUE(GetDefaultLocaleSettings(0x0429, settings));
  EXPECT_EQ(settings.LongMonthNames[0], Process("ژانویه"));
  EXPECT_EQ(settings.CurrencyString, Process("ریال"));
  // The point belongs to the Latin digits; Persian digits would bring the Arabic decimal mark.
  EXPECT_EQ(settings.DecimalSeparator, '.');
  EXPECT_EQ(settings.ShortDateFormat, "yyyy/M/d");
  EXPECT_EQ(settings.ShortTimeFormat, "h:mm");

  // Locale 0 has the engine's own formats.
  ASSERT_TRUE(GetDefaultLocaleSettings(0, settings));
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(settings.CurrencyString, "");
  EXPECT_EQ(settings.TwoDigitYearCenturyWindow, 30);

  // A refused locale must leave the settings of the call before, here those of locale 0.
  EXPECT_FALSE(GetDefaultLocaleSettings(0x9999, settings));
  EXPECT_EQ(settings.ShortDateFormat, "yyyy-mm-dd");
}

}  // namespace
}  // namespace norvik

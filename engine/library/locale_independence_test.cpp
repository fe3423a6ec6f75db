// The engine's number and date texts must not change when the program switches the C
// library's locale.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/library/ansi_text.h"
#include "engine/library/comma_locale_testutil.h"
#include "engine/library/date_format.h"
#include "engine/library/number_text.h"
#include "engine/library/value_conversion.h"

namespace norvik {
namespace {

TEST(LocaleIndependence, TextsIgnoreTheCLibraryLocale) {
  // Declared first so that it stays in scope for every conversion below.
  TScopedCommaLocale locale;
  if (!locale.Active()) GTEST_SKIP() << "no comma-decimal C locale can be set up here";

  EXPECT_EQ(FloatToString(1234.5), "1234.5");
  EXPECT_EQ(AnsiFloatToStr(-0.25), "-0.25");
  EXPECT_EQ(FormatFloatGeneral(1.5e-7, '.'), "1.5E-7");
  EXPECT_DOUBLE_EQ(StrToAnsiFloat("1.5"), 1.5);
  double value;
  // The separator passed in decides, so a comma is refused even while the C library would read it
  // as the decimal point.
  EXPECT_FALSE(TryTextToFloat("1,5", '.', value));
  // Currency is an integer count of ten-thousandths: 2.5 * 10000 = 25000.
  EXPECT_EQ(StrToAnsiCurr("2.5"), 25000);

  char buffer[64] = "3.25";
  // The buffer is converted in place, to a float and back, so both directions run here.
  ASSERT_TRUE(ConvertExpression(TYPE_ZSTRING, 5, 0, TYPE_FLOAT, 8, 0, buffer));
  ASSERT_TRUE(ConvertExpression(TYPE_FLOAT, 8, 0, TYPE_ZSTRING, 20, 0, buffer));
  EXPECT_STREQ(buffer, "3.25");

  TTimeStamp stamp;
  ASSERT_TRUE(TryStrToAnsiDateTime("2024-03-07 14:05", stamp));
  EXPECT_EQ(FormatDateTime("dddd mmmm", stamp, TFormatSettings{}), "Thursday March");
}

}  // namespace
}  // namespace norvik

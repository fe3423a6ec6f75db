/*
 * Tests that looking text styles up by their look gives the right number while styles are added to
 * the sheet, replaced one at a time and replaced all together.
 */
#include "platform/ui/rich_styles.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

// The other fields keep their defaults, so two results differ in look only by these three.
TTextStyle Style(const char* font, int size, bool bold = false) {
  TTextStyle style;
  style.FontName = QString::fromLatin1(font);
  style.Size = size;
  style.Bold = bold;
  return style;
}

// Text styles are found by their look, whatever their names, through every kind of change.
TEST(RichStyleSheetTest, FindOrAddTextStyleFollowsEveryChangeOfTheSheet) {
  TRichStyleSheet sheet;
  TTextStyle named = Style("Arial", 9);
  named.StyleName = QStringLiteral("Subheading");
  sheet.SetStyles({Style("Tahoma", 10), named, Style("Arial", 9)}, {});
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Arial", 9)), 1);  // the lowest of equal looks
  // The bold look is new and follows styles 0 to 2 as number 3; the second call must find it
  // rather than add it again.
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Arial", 9, true)), 3);
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Arial", 9, true)), 3);
  TTextStyle red = Style("Arial", 9);
  red.Color = QColor(255, 0, 0);
  EXPECT_EQ(sheet.FindOrAddTextStyle(red), 4);

  sheet.SetFont(1, QStringLiteral("Nazli"), Qt::black, 14);
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Nazli", 14)), 1);
  // Style 1 no longer looks like this, so the next equal one, 2, is found.
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Arial", 9)), 2);
  sheet.SetTextStyle(0, Style("Arial", 9));
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Arial", 9)), 0);
  // Style 0 has lost this look, so it is added after 0 to 4.
  EXPECT_EQ(sheet.FindOrAddTextStyle(Style("Tahoma", 10)), 5);
  sheet.SetStyles({Style("Tahoma", 10)}, {});
  // An index that outlived SetStyles would answer 4 here.
  EXPECT_EQ(sheet.FindOrAddTextStyle(red), 1);
  EXPECT_EQ(sheet.TextStyles().size(), 2u);
}

}  // namespace
}  // namespace norvik

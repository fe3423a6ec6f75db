/*
 * Checks the text form of TColor values in both directions and their conversion to and from
 * QColor. The first two tests run tables of cases through ColorToString and StringToColor and need
 * no application object; the third creates one before it touches palettes.
 */
#include "platform/ui/color_text.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

TEST(ColorTextTest, StandardColoursByNameOthersAsDollarAndEightHexDigits) {
  const struct {
    TColor Color;
    const char* Text;
  } cases[] = {
      {clBlack, "clBlack"},
      {clBlue, "clBlue"},
      {clMaroon, "clMaroon"},
      {clWhite, "clWhite"},
      {0xC0DCC0, "clMoneyGreen"},
      {clBtnFace, "clBtnFace"},
      {clWindow, "clWindow"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
      {0xDDEBEE, "$00DDEBEE"},
      {0xAACDD5, "$00AACDD5"},
      {0x000001, "$00000001"},
      {static_cast<TColor>(0xFF000040), "$FF000040"},
  };
  // Each case runs both ways, so the listed text must be exactly what is written and must also
  // read back to the same value.
  for (const auto& test : cases) {
    EXPECT_EQ(ColorToString(test.Color), QString::fromLatin1(test.Text));
    EXPECT_EQ(StringToColor(QString::fromLatin1(test.Text)), test.Color) << test.Text;
  }
}

TEST(ColorTextTest, ReadsNamesInAnyCaseAndNumbersInEveryForm) {
  const struct {
    const char* Text;
    std::optional<TColor> Color;
  } cases[] = {
      {"CLBLUE", clBlue},       {" clred ", clRed},           {"$ff", 0xFF},
      {"$00DDEBEE", 0xDDEBEE},  {"0x0000FF00", clLime},       {"16711680", clBlue},
      {"-16777201", clBtnFace}, {"$FF00000F", clBtnFace},     {"", std::nullopt},
      {"blue", std::nullopt},   {"$", std::nullopt},          {"$1G", std::nullopt},
      {"12.5", std::nullopt},   {"$1FFFFFFFF", std::nullopt}, {"clBlue2", std::nullopt},
  };
  // Only reading is checked, since several spellings give one value: -16777201 is 0xFF00000F as a
  // signed 32-bit number, and so equals clBtnFace like "$FF00000F".
  for (const auto& test : cases) {
    EXPECT_EQ(StringToColor(QString::fromLatin1(test.Text)), test.Color) << test.Text;
  }
}

TEST(ColorTextTest, ValuesAreBlueGreenRedAndPaletteColoursComeFromThePalette) {
  testing::EnsureApplication();
  // The lowest byte is red: 0xDDEBEE splits into blue DD, green EB and red EE.
  EXPECT_EQ(ToQColor(0xDDEBEE), QColor(0xEE, 0xEB, 0xDD));
  EXPECT_EQ(ToQColor(clBlue), QColor(Qt::blue));
  EXPECT_EQ(FromQColor(QColor(0xD5, 0xCD, 0xAA)), 0xAACDD5);
  EXPECT_EQ(ColorText(QColor(Qt::red)), QStringLiteral("clRed"));
  EXPECT_EQ(ColorText(QColor(1, 2, 3)), QStringLiteral("$00030201"));

  QPalette palette;
  palette.setColor(QPalette::Button, QColor(1, 2, 3));
  palette.setColor(QPalette::Base, QColor(4, 5, 6));
  EXPECT_EQ(ToQColor(clBtnFace, palette), QColor(1, 2, 3));
  EXPECT_EQ(ToQColor(clWindow, palette), QColor(4, 5, 6));
  EXPECT_EQ(ToQColor(clNone).alpha(), 0);
  EXPECT_FALSE(ToQColor(clDefault).isValid());

  EXPECT_EQ(ColorFromText(QStringLiteral("clMaroon"), Qt::white), QColor(0x80, 0, 0));
  EXPECT_EQ(ColorFromText(QStringLiteral("nonsense"), Qt::white), QColor(Qt::white));
  // clDefault is a known name, but its QColor is invalid, so the fallback is returned here too.
  EXPECT_EQ(ColorFromText(QStringLiteral("clDefault"), Qt::white), QColor(Qt::white));
}

}  // namespace
}  // namespace norvik

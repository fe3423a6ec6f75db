// Colours as the application stores them: a 32-bit TColor value 0x00BBGGRR (blue in the high
// byte of the three), and its text form, the colour text. The colour text of a standard colour
// is its name ("clBlack", "clBlue", ...); any other colour is "$" and eight upper-case hex
// digits of the value ("$00AACDD5"). Reading accepts a name (case ignored), "$" hex, "0x" hex
// or decimal digits.
//
// Values with 0xFF in the top byte name a colour of the desktop's palette (clWindow,
// clBtnFace, ... : 0xFF000000 plus the palette entry), clNone (0x1FFFFFFF) no colour and
// clDefault (0x20000000) the control's own; ToQColor resolves them against a palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace norvik {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;

struct TColorName {
  TColor Color;
  const char* Name;
};
// The named colours: the standard ones first (black to white, then the four extra), the
// palette colours, clNone and clDefault.
std::span<const TColorName> ColorNames();

// The colour text of a value.
QString ColorToString(TColor color);
// The value of a colour text; nothing when the text is neither a name nor a number.
std::optional<TColor> StringToColor(const QString& text);

// The colour a value shows as: palette colours from Palette, clNone transparent, clDefault
// an invalid QColor (keep the control's own).
QColor ToQColor(TColor color, const QPalette& palette = QPalette());
// The value of an opaque colour (its alpha is dropped).
TColor FromQColor(const QColor& color);

// The colour of a colour text, or Fallback when it has none.
QColor ColorFromText(const QString& text, const QColor& fallback,
                     const QPalette& palette = QPalette());
// The colour text of a colour.
inline QString ColorText(const QColor& color) {
  return ColorToString(FromQColor(color));
}

}  // namespace norvik

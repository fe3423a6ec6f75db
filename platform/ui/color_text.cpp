/*
 * Converts between stored colour values, their text and Qt colours. One name table serves both
 * directions of the text conversion, and a second table, indexed by the low byte of a desktop
 * colour, maps it to a palette role. ColorFromText chains the two steps, text to value and value
 * to QColor, and falls back when either gives nothing usable.
 */
#include "platform/ui/color_text.h"

#include <iterator>

namespace norvik {

namespace {

constexpr TColor Sys(int entry) {
  return clSystemColor | entry;
}

// The order matters to callers of ColorNames, which exposes this table as it stands. Entry 25 has
// no name here, though it has a palette role below.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {Sys(0), "clScrollBar"},
    {Sys(1), "clBackground"},
    {Sys(2), "clActiveCaption"},
    {Sys(3), "clInactiveCaption"},
    {Sys(4), "clMenu"},
    {Sys(5), "clWindow"},
    {Sys(6), "clWindowFrame"},
    {Sys(7), "clMenuText"},
    {Sys(8), "clWindowText"},
    {Sys(9), "clCaptionText"},
    {Sys(10), "clActiveBorder"},
    {Sys(11), "clInactiveBorder"},
    {Sys(12), "clAppWorkSpace"},
    {Sys(13), "clHighlight"},
    {Sys(14), "clHighlightText"},
    {Sys(15), "clBtnFace"},
    {Sys(16), "clBtnShadow"},
    {Sys(17), "clGrayText"},
    {Sys(18), "clBtnText"},
    {Sys(19), "clInactiveCaptionText"},
    {Sys(20), "clBtnHighlight"},
    {Sys(21), "cl3DDkShadow"},
    {Sys(22), "cl3DLight"},
    {Sys(23), "clInfoText"},
    {Sys(24), "clInfoBk"},
    {Sys(26), "clHotLight"},
    {Sys(27), "clGradientActiveCaption"},
    {Sys(28), "clGradientInactiveCaption"},
    {Sys(29), "clMenuHighlight"},
    {Sys(30), "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

// The palette role that stands for each desktop colour entry (0 to 30).
constexpr QPalette::ColorRole kSystemRoles[] = {
    QPalette::Button,
    QPalette::Dark,
    QPalette::Highlight,
    QPalette::Mid,
    QPalette::Window,
    QPalette::Base,
    QPalette::Shadow,
    QPalette::WindowText,
    QPalette::Text,
    QPalette::HighlightedText,
    QPalette::Button,
    QPalette::Button,
    QPalette::Dark,
    QPalette::Highlight,
    QPalette::HighlightedText,
    QPalette::Button,
    QPalette::Dark,
    QPalette::PlaceholderText,
    QPalette::ButtonText,
    QPalette::WindowText,
    QPalette::Light,
    QPalette::Shadow,
    QPalette::Midlight,
    QPalette::ToolTipText,
    QPalette::ToolTipBase,
    QPalette::Window,
    QPalette::Link,
    QPalette::Highlight,
    QPalette::Mid,
    QPalette::Highlight,
    QPalette::Window,
};

}  // namespace

std::span<const TColorName> ColorNames() {
  return kColorNames;
}

QString ColorToString(TColor color) {
  for (const TColorName& entry : kColorNames) {
    if (entry.Color == color) return QString::fromLatin1(entry.Name);
  }
  // The unsigned cast keeps the digits at eight for negative values: desktop entry 25 has no name
  // and becomes "$FF000019".
  return QStringLiteral("$%1").arg(static_cast<uint32_t>(color), 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<TColor> StringToColor(const QString& text) {
  const QString trimmed = text.trimmed();
  for (const TColorName& entry : kColorNames) {
    if (trimmed.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) return entry.Color;
  }
  bool ok = false;
  // 64 bits are needed because hex values such as $FF00000F exceed a signed 32-bit integer. A lone
  // "$" leaves no digits, so ok stays false.
  qlonglong value = 0;
  if (trimmed.startsWith(QLatin1Char('$'))) {
    value = trimmed.mid(1).toLongLong(&ok, 16);
  } else if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    value = trimmed.mid(2).toLongLong(&ok, 16);
  } else {
    value = trimmed.toLongLong(&ok, 10);
  }
  // Numbers keep 32 bits, as the value of a colour does: $FF00000F and -16777201 are one.
  if (!ok || value < INT32_MIN || value > UINT32_MAX) return std::nullopt;
  return static_cast<TColor>(static_cast<uint32_t>(value));
}

QColor ToQColor(TColor color, const QPalette& palette) {
  // Both special values must be caught before the bytes are split: clNone would otherwise show as
  // white and clDefault as black.
  if (color == clNone) return Qt::transparent;
  if (color == clDefault) return {};
  const auto bits = static_cast<uint32_t>(color);
  if ((bits & 0xFF000000u) == 0xFF000000u) {
    // clBtnFace, 0xFF00000F, gives entry 15 and so the Button role. Entries past the table, from
    // 31 on, take the window colour.
    const uint32_t entry = bits & 0xFFu;
    if (entry < std::size(kSystemRoles)) return palette.color(kSystemRoles[entry]);
    return palette.color(QPalette::Window);
  }
  // Red is the lowest byte: $00AACDD5 gives red 213, green 205 and blue 170. A top byte other than
  // 0xFF is ignored.
  return QColor::fromRgb(bits & 0xFF, (bits >> 8) & 0xFF, (bits >> 16) & 0xFF);
}

// Colours held in another model, such as HSV, are converted to RGB first. The top byte of the
// result is zero, so it is never a desktop colour, clNone or clDefault.
TColor FromQColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<TColor>(static_cast<uint32_t>(rgb.red()) |
                             static_cast<uint32_t>(rgb.green()) << 8 |
                             static_cast<uint32_t>(rgb.blue()) << 16);
}

QColor ColorFromText(const QString& text, const QColor& fallback, const QPalette& palette) {
  const std::optional<TColor> color = StringToColor(text);
  if (!color) return fallback;
  const QColor shown = ToQColor(*color, palette);
  // clDefault resolves to an invalid colour and yields the fallback, while clNone is a valid
  // transparent colour and is returned.
  return shown.isValid() ? shown : fallback;
}

}  // namespace norvik

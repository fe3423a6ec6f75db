/*
 * Loads and saves the font settings as ini sections. Reading starts from the built-in defaults and
 * lets each usable ini value replace its default, key by key, so the result has no gaps. Writing
 * checks the whole set before it touches the file, so one unusable value stops everything.
 */
#include "app/font_settings.h"

#include <stdexcept>

#include "platform/ui/color_text.h"
#include "platform/ui/ini_file.h"

namespace norvik {

TFontSettings DefaultFontSettings() {
  // The order must match TFontSection and FONT_SECTION_NAMES, because reading and writing pair
  // setting and section by index alone.
  return {TFontSetting{QStringLiteral("B Koodak"), QColor(Qt::black), 13},
          TFontSetting{QStringLiteral("B Davat"), QColor(Qt::blue), 14},
          TFontSetting{QStringLiteral("Tahoma"), QColor(Qt::black), 8},
          TFontSetting{QStringLiteral("Tahoma"), QColor(Qt::black), 8}};
}

std::optional<int> FontSizeOf(const QString& text) {
  const QString trimmed = text.trimmed();
  // Digits only: toInt by itself would also take a sign, so "+12" is refused here while " 12 "
  // gives 12. An empty text passes this loop and fails in toInt, as does a number too large for
  // int.
  for (QChar c : trimmed) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const int size = trimmed.toInt(&ok);
  if (!ok || size < MIN_FONT_SIZE || size > MAX_FONT_SIZE) return std::nullopt;
  return size;
}

TFontSettings ReadFontSettings(const QString& fileName) {
  const TIniFile ini(fileName);
  TFontSettings settings = DefaultFontSettings();
  for (int i = 0; i < FONT_SECTION_COUNT; ++i) {
    const QString section = QString::fromLatin1(FONT_SECTION_NAMES[i]);
    TFontSetting& setting = settings[static_cast<size_t>(i)];
    const QString font = ini.ReadString(section, QStringLiteral("Font"), setting.Font);
    if (!font.trimmed().isEmpty()) setting.Font = font.trimmed();
    setting.Color = ini.ReadColor(section, QStringLiteral("Color"), setting.Color);
    // The size is read as text with an empty default, so a missing key is refused by FontSizeOf
    // just like "5" or "abc", and the default size stays.
    if (const auto size = FontSizeOf(ini.ReadString(section, QStringLiteral("Size"), {}))) {
      setting.Size = *size;
    }
  }
  return settings;
}

void WriteFontSettings(const QString& fileName, const TFontSettings& settings) {
  for (const TFontSetting& setting : settings) {
    if (setting.Font.trimmed().isEmpty() || !setting.Color.isValid() ||
        setting.Size < MIN_FONT_SIZE || setting.Size > MAX_FONT_SIZE) {
      throw std::runtime_error("A font setting is out of range");
    }
  }
  TIniFile ini(fileName);
  for (int i = 0; i < FONT_SECTION_COUNT; ++i) {
    const QString section = QString::fromLatin1(FONT_SECTION_NAMES[i]);
    const TFontSetting& setting = settings[static_cast<size_t>(i)];
    ini.WriteString(section, QStringLiteral("Font"), setting.Font.trimmed());
    ini.WriteString(section, QStringLiteral("Color"), ColorText(setting.Color));
    ini.WriteString(section, QStringLiteral("Size"), QString::number(setting.Size));
  }
  ini.UpdateFile();
}

}  // namespace norvik

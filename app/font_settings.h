// The fonts of Files/Font.ini: four sections (NormalText: the question views' text, Titr: their
// headings, List: the question grid, Tree: the subject tree), each with the keys Font (a font
// name), Color (a colour text, color_text.h) and Size (points, a whole number from 6 to 72).
// The file is written section by section in that order, keys in that order, and replaced
// atomically (a new file renamed over the old one).
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>

namespace norvik {

enum TFontSection { fsNormalText, fsTitr, fsList, fsTree };
inline constexpr int FONT_SECTION_COUNT = 4;
inline constexpr const char* FONT_SECTION_NAMES[FONT_SECTION_COUNT] = {"NormalText", "Titr", "List",
                                                                       "Tree"};
inline constexpr int MIN_FONT_SIZE = 6;
inline constexpr int MAX_FONT_SIZE = 72;

struct TFontSetting {
  QString Font;
  QColor Color;
  int Size = 0;
  bool operator==(const TFontSetting&) const = default;
};

using TFontSettings = std::array<TFontSetting, FONT_SECTION_COUNT>;

// "B Koodak" black 13, "B Davat" blue 14, "Tahoma" black 8, "Tahoma" black 8.
TFontSettings DefaultFontSettings();

// A size text that is a whole number from 6 to 72 (blanks around it allowed).
std::optional<int> FontSizeOf(const QString& text);

// Reads the file; a missing file or key, or an unusable value, gives the default.
TFontSettings ReadFontSettings(const QString& fileName);
// Writes the twelve keys; raises std::runtime_error when the file cannot be written (the old
// one stays) or a value is out of range (nothing is written).
void WriteFontSettings(const QString& fileName, const TFontSettings& settings);

}  // namespace norvik

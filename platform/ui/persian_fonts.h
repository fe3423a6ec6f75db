// Font names of documents and style sheets mapped to installed fonts. The application's styles
// and pages name Persian fonts of Windows machines ("B Koodak", "B Davat", ...) that Debian
// does not ship; each maps to a Persian-capable font of fonts-farsiweb or fonts-noto-core,
// and any other name falls back to a Persian text face, so Persian text never shows as
// boxes. The named font stays first, so a machine that has it uses it.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <span>

namespace norvik {

// The families to ask for, in order: the name itself, its installed stand-in, the fallbacks.
QStringList FontFamiliesFor(const QString& fontName);

// The installed stand-in of a font name (matched without regard to case), or the fallback.
QString InstalledFontFor(const QString& fontName);

// A font of that name (with its stand-ins after it) and size in points; a size below 1 keeps
// the default size. For the fonts the settings give the grids and trees.
QFont FontFor(const QString& fontName, int pointSize);

// The pairs of the table, for checks that every stand-in is installed.
struct TFontSubstitute {
  const char* Name;
  const char* Installed;
};
std::span<const TFontSubstitute> FontSubstitutes();

}  // namespace norvik

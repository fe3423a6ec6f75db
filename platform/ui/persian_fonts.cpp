#include "platform/ui/persian_fonts.h"

namespace norvik {

namespace {

// The one table of stand-ins. Display faces map to the farsiweb fonts of similar weight and
// spirit (Homa rounded, Titr heavy, Nazli plain); text faces to Noto Naskh Arabic; sans
// faces that Windows uses for Persian (Tahoma, Arial) to Noto Sans Arabic.
constexpr TFontSubstitute kSubstitutes[] = {
    {"B Koodak", "Homa"},
    {"B Davat", "Titr"},
    {"B Titr", "Titr"},
    {"B Nazanin", "Nazli"},
    {"B Lotus", "Noto Naskh Arabic"},
    {"B Mitra", "Noto Naskh Arabic"},
    {"B Zar", "Noto Naskh Arabic"},
    {"B Roya", "Noto Naskh Arabic"},
    {"B Yekan", "Noto Sans Arabic"},
    {"B Traffic", "Noto Sans Arabic"},
    {"B Homa", "Homa"},
    {"Tahoma", "Noto Sans Arabic"},
    {"Arial", "Noto Sans Arabic"},
    {"Microsoft Sans Serif", "Noto Sans Arabic"},
    {"Times New Roman", "Noto Naskh Arabic"},
};

constexpr const char* kPersianFallback = "Noto Naskh Arabic";
constexpr const char* kLatinFallback = "Noto Sans";  // the Persian faces have no Latin letters

}  // namespace

QString InstalledFontFor(const QString& fontName) {
  for (const TFontSubstitute& entry : kSubstitutes) {
    if (fontName.compare(QLatin1String(entry.Name), Qt::CaseInsensitive) == 0) {
      return QString::fromLatin1(entry.Installed);
    }
  }
  return QString::fromLatin1(kPersianFallback);
}

QStringList FontFamiliesFor(const QString& fontName) {
  QStringList families;
  if (!fontName.isEmpty()) families << fontName;
  for (const QString& family : {InstalledFontFor(fontName), QString::fromLatin1(kPersianFallback),
                                QString::fromLatin1(kLatinFallback)}) {
    if (!families.contains(family, Qt::CaseInsensitive)) families << family;
  }
  return families;
}

QFont FontFor(const QString& fontName, int pointSize) {
  QFont font;
  font.setFamilies(FontFamiliesFor(fontName));
  if (pointSize > 0) font.setPointSize(pointSize);
  return font;
}

std::span<const TFontSubstitute> FontSubstitutes() {
  return kSubstitutes;
}

}  // namespace norvik

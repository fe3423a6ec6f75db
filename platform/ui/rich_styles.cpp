/*
 * Keeps the numbered text and paragraph styles of a sheet and finds a style's number by its look,
 * adding the style when there is none. Text styles are found through an index from look hash to
 * number, built at the first look-up, extended by additions and cleared when a text style is
 * replaced; paragraph styles are searched in order. Replacing styles emits Changed, while adding
 * one does not, since the existing numbers keep their looks. Both lists hold at least one style,
 * which the fallback to style 0 needs.
 */
#include "platform/ui/rich_styles.h"

#include <QHashFunctions>
#include <utility>

namespace norvik {

bool TTextStyle::SameLook(const TTextStyle& other) const {
  return FontName == other.FontName && Size == other.Size && Color == other.Color &&
         Bold == other.Bold && Unicode == other.Unicode;
}

size_t TTextStyle::LookHash() const {
  // Must use no field that SameLook ignores, or equal looks could get different hashes and be
  // added twice. Different looks may share a hash, so the look-up still compares them.
  return qHashMulti(0, FontName, Size, Color.isValid() ? Color.rgba() : 0u, Bold, Unicode);
}

bool TParaStyle::SameLook(const TParaStyle& other) const {
  return Alignment == other.Alignment && BiDiMode == other.BiDiMode;
}

TRichStyleSheet::TRichStyleSheet(QObject* parent)
    : QObject(parent), FTextStyles(1), FParaStyles(1) {}

// The reference points into the list, so it must not be kept across a call that adds styles or
// replaces the list.
const TTextStyle& TRichStyleSheet::TextStyle(int styleNo) const {
  if (styleNo < 0 || static_cast<size_t>(styleNo) >= FTextStyles.size()) return FTextStyles[0];
  return FTextStyles[styleNo];
}

const TParaStyle& TRichStyleSheet::ParaStyle(int paraNo) const {
  if (paraNo < 0 || static_cast<size_t>(paraNo) >= FParaStyles.size()) return FParaStyles[0];
  return FParaStyles[paraNo];
}

void TRichStyleSheet::SetTextStyle(int styleNo, const TTextStyle& style) {
  // An unknown number throws std::out_of_range here, before the sheet or its index has changed.
  FTextStyles.at(styleNo) = style;
  // The index still holds the old look under this number.
  FTextStylesByLook.clear();
  emit Changed();
}

void TRichStyleSheet::SetParaStyle(int paraNo, const TParaStyle& style) {
  FParaStyles.at(paraNo) = style;
  emit Changed();
}

void TRichStyleSheet::SetStyles(std::vector<TTextStyle> textStyles,
                                std::vector<TParaStyle> paraStyles) {
  // An empty list becomes one default style, so that style 0 exists.
  if (textStyles.empty()) textStyles.emplace_back();
  if (paraStyles.empty()) paraStyles.emplace_back();
  FTextStyles = std::move(textStyles);
  FParaStyles = std::move(paraStyles);
  FTextStylesByLook.clear();
  emit Changed();
}

void TRichStyleSheet::SetFont(int styleNo, const QString& fontName, const QColor& color, int size) {
  // Only three fields change; the name, the weight and the Unicode flag stay as they were.
  TTextStyle& style = FTextStyles.at(styleNo);
  style.FontName = fontName;
  style.Color = color;
  style.Size = size;
  FTextStylesByLook.clear();
  emit Changed();
}

int TRichStyleSheet::FindOrAddTextStyle(const TTextStyle& style) {
  // Empty can only mean not built yet, because a built index has an entry for each style and there
  // is at least one.
  if (FTextStylesByLook.empty()) {
    FTextStylesByLook.reserve(FTextStyles.size());
    for (size_t i = 0; i < FTextStyles.size(); ++i) {
      FTextStylesByLook.emplace(FTextStyles[i].LookHash(), static_cast<int>(i));
    }
  }
  const size_t hash = style.LookHash();
  int found = -1;
  for (auto [it, end] = FTextStylesByLook.equal_range(hash); it != end; ++it) {
    // Equal looks share a hash, and the container gives them in no useful order, so the lowest
    // number is picked by comparison.
    if (FTextStyles[it->second].SameLook(style) && (found < 0 || it->second < found)) {
      found = it->second;
    }
  }
  if (found >= 0) return found;
  FTextStyles.push_back(style);
  const int styleNo = static_cast<int>(FTextStyles.size() - 1);
  // Adding the one entry keeps the index valid; clearing it would mean a rebuild after every new
  // style.
  FTextStylesByLook.emplace(hash, styleNo);
  return styleNo;
}

int TRichStyleSheet::FindOrAddParaStyle(const TParaStyle& style) {
  // Going up from 0 makes the first match the lowest number.
  for (size_t i = 0; i < FParaStyles.size(); ++i) {
    if (FParaStyles[i].SameLook(style)) return static_cast<int>(i);
  }
  FParaStyles.push_back(style);
  return static_cast<int>(FParaStyles.size() - 1);
}

namespace {

TTextStyle MakeTextStyle(const char* name, const char* font, int size, QColor color, bool bold) {
  TTextStyle style;
  style.StyleName = QString::fromUtf8(name);
  style.FontName = QString::fromUtf8(font);
  style.Size = size;
  style.Color = color;
  style.Bold = bold;
  return style;
}

}  // namespace

void SetQuestionViewStyles(TRichStyleSheet& sheet) {
  const QColor maroon(128, 0, 0), green(0, 128, 0);
  // A style's position is its number, which documents refer to, so the order matters here and in
  // the paragraph styles below.
  std::vector<TTextStyle> text = {
      MakeTextStyle("Normal text", "B Koodak", 13, Qt::black, false),
      MakeTextStyle("Heading", "B Davat", 13, Qt::blue, true),
      MakeTextStyle("Subheading", "Arial", 9, Qt::black, false),
      MakeTextStyle("Keywords", "Tahoma", 9, maroon, false),
      MakeTextStyle("Jump Style", "B Koodak", 12, green, false),
  };
  std::vector<TParaStyle> para(3);
  para[0].StyleName = QStringLiteral("Paragraph Style");
  para[0].Alignment = TParaAlignment::Right;
  para[0].BiDiMode = TBiDiMode::RightToLeft;
  para[1].StyleName = QStringLiteral("Centered");
  para[1].Alignment = TParaAlignment::Center;
  // Shares its name with style 0 but keeps the default alignment and direction; looks are compared
  // without names, so the two stay distinct.
  para[2].StyleName = QStringLiteral("Paragraph Style");
  sheet.SetStyles(std::move(text), std::move(para));
}

}  // namespace norvik

// The style sheet of rich-text views: numbered text styles (font, size, colour, bold) and
// numbered paragraph styles (alignment, reading direction). A document's items name their
// style by number, so one sheet may serve several views, and replacing a style while the
// program runs changes every view that uses the sheet: the sheet tells them through Changed.
//
// Fonts are kept by the names the documents use (which may name fonts this machine lacks);
// persian_fonts.h maps a name to installed families when text is laid out.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <unordered_map>
#include <vector>

namespace norvik {

// The font sizes text is shown in, in points: what word processors accept.
inline constexpr int kMinFontSize = 1;
inline constexpr int kMaxFontSize = 1638;

struct TTextStyle {
  QString StyleName;
  QString FontName = QStringLiteral("Tahoma");
  int Size = 10;  // points; shown in kMinFontSize to kMaxFontSize
  QColor Color = Qt::black;
  bool Bold = false;
  bool Unicode = true;  // the text is Unicode, not bytes of the font's character set

  // Equal appearance; the style's name does not count.
  bool SameLook(const TTextStyle& other) const;
  // Equal for styles of the same look.
  size_t LookHash() const;
};

// Alignment as seen on the page, whatever the reading direction.
enum class TParaAlignment { Left, Right, Center, Justify };
// Unspecified follows the view (right to left in this application's views).
enum class TBiDiMode { Unspecified, LeftToRight, RightToLeft };

struct TParaStyle {
  QString StyleName;
  TParaAlignment Alignment = TParaAlignment::Left;
  TBiDiMode BiDiMode = TBiDiMode::Unspecified;

  bool SameLook(const TParaStyle& other) const;
};

class TRichStyleSheet : public QObject {
  Q_OBJECT
 public:
  // A sheet with one text style and one paragraph style, both default.
  explicit TRichStyleSheet(QObject* parent = nullptr);

  const std::vector<TTextStyle>& TextStyles() const { return FTextStyles; }
  const std::vector<TParaStyle>& ParaStyles() const { return FParaStyles; }
  // A style by number; a number outside the sheet gives style 0.
  const TTextStyle& TextStyle(int styleNo) const;
  const TParaStyle& ParaStyle(int paraNo) const;

  // Replace one style (the number must exist) or all; each tells the views once.
  void SetTextStyle(int styleNo, const TTextStyle& style);
  void SetParaStyle(int paraNo, const TParaStyle& style);
  void SetStyles(std::vector<TTextStyle> textStyles, std::vector<TParaStyle> paraStyles);
  // Replace the font, colour and size of a text style, as the font settings do.
  void SetFont(int styleNo, const QString& fontName, const QColor& color, int size);

  // The number of a style of the same look (the lowest), added when there is none. Reading a
  // document adds the styles it needs this way; text styles are found by a hash of their look,
  // so that a document of many styles reads in linear time.
  int FindOrAddTextStyle(const TTextStyle& style);
  int FindOrAddParaStyle(const TParaStyle& style);

 signals:
  // A style changed its look; the views lay their documents out again.
  void Changed();

 private:
  std::vector<TTextStyle> FTextStyles;
  std::vector<TParaStyle> FParaStyles;
  // The text styles' numbers by the hash of their looks; emptied by every change of a text
  // style, made again by the next look-up.
  std::unordered_multimap<size_t, int> FTextStylesByLook;
};

// The styles of the application's question views: text styles 0 "Normal text" (B Koodak 13),
// 1 "Heading" (B Davat 13, bold, blue), 2 "Subheading" (Arial 9, black), 3 "Keywords" (Tahoma
// 9, maroon), 4 "Jump Style" (B Koodak 12, green); paragraph styles 0 right-aligned right to
// left, 1 centred, 2 the defaults.
void SetQuestionViewStyles(TRichStyleSheet& sheet);

}  // namespace norvik

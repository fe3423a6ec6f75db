// The content of a rich-text view: a list of paragraphs, each with a paragraph style number
// and a run of items (text in a text style, or a picture). Style numbers refer to the
// view's style sheet (rich_styles.h); the document holds no look of its own, so it is laid
// out again whenever the sheet changes.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <vector>

namespace norvik {

// A picture as its file bytes (JPEG, or PNG read from RTF written elsewhere) and the size it
// is shown at, in pixels of 96 per inch; an empty size means the picture's own.
struct TRichPicture {
  QByteArray Data;
  QByteArray Format = QByteArrayLiteral("jpeg");  // "jpeg" or "png"; the literal allocates nothing
  QSize Size;
};

struct TRichItem {
  enum class TKind { Text, Picture };
  TKind Kind = TKind::Text;
  int StyleNo = 0;  // text style of a text item
  QString Text;     // never holds a line break
  TRichPicture Picture;
};

struct TRichParagraph {
  int ParaNo = 0;
  std::vector<TRichItem> Items;
};

class TRichDocument {
 public:
  const std::vector<TRichParagraph>& Paragraphs() const { return FParagraphs; }
  bool IsEmpty() const { return FParagraphs.empty(); }
  void Clear() { FParagraphs.clear(); }

  // Adds Text in text style StyleNo. ParaNo >= 0 starts a new paragraph of that paragraph
  // style; -1 continues the last paragraph (or starts one of style 0 in an empty document).
  // Line breaks in Text start new paragraphs of the same paragraph style.
  void AddText(const QString& text, int styleNo, int paraNo);
  // Like AddText, but the paragraphs after the first line take OtherParaNo.
  void AddTextLines(const QString& text, int styleNo, int firstParaNo, int otherParaNo);
  void AddPicture(const TRichPicture& picture, int paraNo);
  void AddParagraph(TRichParagraph paragraph) { FParagraphs.push_back(std::move(paragraph)); }

  // The text of every paragraph, joined by line feeds; pictures leave nothing.
  QString PlainText() const;

 private:
  TRichParagraph& Target(int paraNo);
  void AppendText(TRichParagraph& paragraph, const QString& text, int styleNo);

  std::vector<TRichParagraph> FParagraphs;
};

}  // namespace norvik

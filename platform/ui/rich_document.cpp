/*
 * Builds the paragraph list from text and pictures. Text is split into lines, Target finds or
 * starts the paragraph for each line, and AppendText stores the line there; a picture goes
 * straight to Target. The reference Target returns lasts only until the next paragraph is added,
 * so it is used at once.
 */
#include "platform/ui/rich_document.h"

#include <QStringList>

namespace norvik {

namespace {

QStringList SplitLines(const QString& text) {
  QString unified = text;
  // Must come first: replaced singly, the two characters would give two breaks and an extra empty
  // paragraph.
  unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  unified.replace(QChar(0x2028), QLatin1Char('\n'));
  unified.replace(QChar(0x2029), QLatin1Char('\n'));
  return unified.split(QLatin1Char('\n'));
}

}  // namespace

TRichParagraph& TRichDocument::Target(int paraNo) {
  if (paraNo >= 0 || FParagraphs.empty()) {
    FParagraphs.emplace_back();
    FParagraphs.back().ParaNo = paraNo >= 0 ? paraNo : 0;
  }
  return FParagraphs.back();
}

void TRichDocument::AppendText(TRichParagraph& paragraph, const QString& text, int styleNo) {
  // An empty line adds no item, but Target has already made its paragraph, so blank lines are
  // kept.
  if (text.isEmpty()) return;
  if (!paragraph.Items.empty()) {
    TRichItem& last = paragraph.Items.back();
    // The kind is checked too, because a picture item also has StyleNo 0 and would take in text of
    // that style.
    if (last.Kind == TRichItem::TKind::Text && last.StyleNo == styleNo) {
      last.Text += text;
      return;
    }
  }
  TRichItem item;
  item.StyleNo = styleNo;
  item.Text = text;
  paragraph.Items.push_back(std::move(item));
}

void TRichDocument::AddText(const QString& text, int styleNo, int paraNo) {
  AddTextLines(text, styleNo, paraNo, paraNo);
}

void TRichDocument::AddTextLines(const QString& text, int styleNo, int firstParaNo,
                                 int otherParaNo) {
  const QStringList lines = SplitLines(text);
  AppendText(Target(firstParaNo), lines[0], styleNo);
  // A negative number would make Target join the later lines to one paragraph, so they take the
  // style of the paragraph just used.
  if (otherParaNo < 0) otherParaNo = FParagraphs.back().ParaNo;
  for (qsizetype i = 1; i < lines.size(); ++i) AppendText(Target(otherParaNo), lines[i], styleNo);
}

void TRichDocument::AddPicture(const TRichPicture& picture, int paraNo) {
  TRichItem item;
  item.Kind = TRichItem::TKind::Picture;
  item.Picture = picture;
  Target(paraNo).Items.push_back(std::move(item));
}

QString TRichDocument::PlainText() const {
  QString text;
  for (size_t i = 0; i < FParagraphs.size(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    for (const TRichItem& item : FParagraphs[i].Items) {
      if (item.Kind == TRichItem::TKind::Text) text += item.Text;
    }
  }
  return text;
}

}  // namespace norvik

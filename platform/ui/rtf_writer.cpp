/*
 * Turns a rich document and its style sheet into one RTF byte string. Write first runs
 * CollectTables, so that the font and colour tables can stand ahead of the text that refers to
 * them by position. It then goes through the paragraphs, passing text items to WriteTextItem and
 * the others to WritePicture, all appending to FOut. Whatever is appended after a control word
 * must not be able to extend it, which is why some places add a space or a newline.
 */
#include "platform/ui/rtf_writer.h"

#include <QBuffer>
#include <QImageReader>
#include <vector>

#include "platform/ui/rtf_charsets.h"

namespace norvik {

namespace {

constexpr int kTwipsPerPixel = 15;  // at 96 pixels to the inch

// True for characters of the right-to-left scripts (Hebrew, Arabic and their presentation
// forms), which make a run right to left.
bool IsRightToLeftLetter(char16_t ch) {
  // The ranges take in digits and punctuation too, so ۱۲۳ (U+06F1 to U+06F3) alone counts as right
  // to left.
  return (ch >= 0x0590 && ch <= 0x08FF) || (ch >= 0xFB1D && ch <= 0xFDFF) ||
         (ch >= 0xFE70 && ch <= 0xFEFF);
}

bool HasRightToLeftLetter(const QString& text) {
  for (QChar ch : text) {
    if (IsRightToLeftLetter(ch.unicode())) return true;
  }
  return false;
}

// Finds value or appends it, and returns its position either way, so the order of first use fixes
// the numbers in the file.
template <typename T>
int IndexOf(std::vector<T>& list, const T& value) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) return static_cast<int>(i);
  }
  list.push_back(value);
  return static_cast<int>(list.size() - 1);
}

// Good for one call of Write, as the tables and FOut are not cleared. The document and the sheet
// are held by reference and must outlive it.
class TRTFWriter {
 public:
  TRTFWriter(const TRichDocument& document, const TRichStyleSheet& styles)
      : FDocument(document), FStyles(styles) {}

  QByteArray Write();

 private:
  void CollectTables();
  void WriteText(const QString& text);
  void WriteParagraphStart(const TParaStyle& style);
  void WriteTextItem(const TRichItem& item);
  void WritePicture(const TRichPicture& picture);
  void WriteNumber(const char* word, long long value);

  const TRichDocument& FDocument;
  const TRichStyleSheet& FStyles;
  const TPersianFallback& FFallback = PersianFallback();
  std::vector<QString> FFonts;
  std::vector<QColor> FColors;
  QByteArray FOut;
};

void TRTFWriter::WriteNumber(const char* word, long long value) {
  FOut += '\\';
  FOut += word;
  FOut += QByteArray::number(value);
}

void TRTFWriter::CollectTables() {
  for (const TRichParagraph& paragraph : FDocument.Paragraphs()) {
    for (const TRichItem& item : paragraph.Items) {
      if (item.Kind != TRichItem::TKind::Text) continue;
      const TTextStyle& style = FStyles.TextStyle(item.StyleNo);
      IndexOf(FFonts, style.FontName);
      IndexOf(FColors, style.Color);
    }
  }
  // A document without text items still needs entry 0, which \deff0 names.
  if (FFonts.empty()) FFonts.push_back(FStyles.TextStyle(0).FontName);
}

void TRTFWriter::WriteText(const QString& text) {
  for (QChar qch : text) {
    const char16_t ch = qch.unicode();
    if (ch == '\\' || ch == '{' || ch == '}') {
      FOut += '\\';
      FOut += static_cast<char>(ch);
    } else if (ch == '\t') {
      FOut += "\\tab ";
    } else if (ch < 0x20) {
      continue;
    } else if (ch < 0x80) {
      FOut += static_cast<char>(ch);
    } else {
      WriteNumber("u", static_cast<int16_t>(ch));
      const char fallback = qch.isSurrogate() ? '?' : FFallback.ByteOf(ch);
      // A raw backslash or brace would be read as syntax, so these go out as hex, like the bytes
      // from 0x80 up.
      if (static_cast<unsigned char>(fallback) < 0x80 && fallback != '\\' && fallback != '{' &&
          fallback != '}') {
        FOut += ' ';  // so that a fallback digit does not continue the number
        FOut += fallback;
      } else {
        FOut += "\\'";
        FOut += QByteArray(1, fallback).toHex();
      }
    }
  }
}

// \pard resets the paragraph properties, so nothing carries over from the paragraph before.
void TRTFWriter::WriteParagraphStart(const TParaStyle& style) {
  FOut += "\\pard";
  if (style.BiDiMode == TBiDiMode::RightToLeft) FOut += "\\rtlpar";
  if (style.BiDiMode == TBiDiMode::LeftToRight) FOut += "\\ltrpar";
  // \ql and \qr name the sides of the page whatever the paragraph's direction, as word
  // processors read them.
  switch (style.Alignment) {
    case TParaAlignment::Left:
      FOut += "\\ql";
      break;
    case TParaAlignment::Right:
      FOut += "\\qr";
      break;
    case TParaAlignment::Center:
      FOut += "\\qc";
      break;
    case TParaAlignment::Justify:
      FOut += "\\qj";
      break;
  }
}

// The group keeps the item's formatting from reaching the next one. CollectTables has already
// entered the font and colour, so IndexOf only looks them up here; an entry added now would be
// absent from the tables already written.
void TRTFWriter::WriteTextItem(const TRichItem& item) {
  const TTextStyle& style = FStyles.TextStyle(item.StyleNo);
  const int font = IndexOf(FFonts, style.FontName);
  FOut += HasRightToLeftLetter(item.Text) ? "{\\rtlch" : "{\\ltrch";
  WriteNumber("f", font);
  WriteNumber("af", font);
  // \fs counts half-points, so size 13 is written as 26.
  WriteNumber("fs", style.Size * 2LL);
  WriteNumber("afs", style.Size * 2LL);
  // Entry 0 of the colour table is the empty one, so FColors[0] is \cf1.
  WriteNumber("cf", IndexOf(FColors, style.Color) + 1);
  if (style.Bold) FOut += "\\b\\ab";
  FOut += ' ';
  WriteText(item.Text);
  FOut += '}';
}

void TRTFWriter::WritePicture(const TRichPicture& picture) {
  QSize shown = picture.Size;
  // An unset size is taken from the image data; data that Qt cannot read gives 1 x 1.
  if (shown.isEmpty()) {  // the picture's own size
    QByteArray data = picture.Data;
    QBuffer buffer(&data);
    QImageReader reader(&buffer, picture.Format);
    shown = reader.size().isValid() ? reader.size() : QSize(1, 1);
  }
  const QSize pixels = shown;
  FOut += picture.Format == "png" ? "{\\pict\\pngblip" : "{\\pict\\jpegblip";
  WriteNumber("picw", pixels.width());
  WriteNumber("pich", pixels.height());
  WriteNumber("picwgoal", static_cast<long long>(shown.width()) * kTwipsPerPixel);
  WriteNumber("pichgoal", static_cast<long long>(shown.height()) * kTwipsPerPixel);
  const QByteArray hex = picture.Data.toHex();
  // Each line holds 128 digits, or 64 bytes. The newline before the first also stops the hex
  // digits from extending the \pichgoal number.
  for (qsizetype at = 0; at < hex.size(); at += 128) {
    FOut += '\n';
    FOut += hex.mid(at, 128);
  }
  FOut += '}';
}

QByteArray TRTFWriter::Write() {
  CollectTables();
  FOut += "{\\rtf1\\ansi\\ansicpg1256\\deff0\\uc1\n{\\fonttbl";
  for (size_t i = 0; i < FFonts.size(); ++i) {
    FOut += '{';
    WriteNumber("f", static_cast<long long>(i));
    FOut += "\\fnil\\fcharset178 ";
    QString name = FFonts[i];
    // A semicolon ends a font table entry, so one inside the name would cut it short.
    name.remove(QLatin1Char(';'));
    WriteText(name);
    FOut += ";}";
  }
  FOut += "}\n{\\colortbl;";
  for (const QColor& color : FColors) {
    WriteNumber("red", color.red());
    WriteNumber("green", color.green());
    WriteNumber("blue", color.blue());
    FOut += ';';
  }
  FOut += "}\n";
  for (const TRichParagraph& paragraph : FDocument.Paragraphs()) {
    WriteParagraphStart(FStyles.ParaStyle(paragraph.ParaNo));
    for (const TRichItem& item : paragraph.Items) {
      if (item.Kind == TRichItem::TKind::Text) {
        WriteTextItem(item);
      } else {
        WritePicture(item.Picture);
      }
    }
    FOut += "\\par\n";
  }
  FOut += "}\n";
  return FOut;
}

}  // namespace

QByteArray WriteRTF(const TRichDocument& document, const TRichStyleSheet& styles) {
  return TRTFWriter(document, styles).Write();
}

}  // namespace norvik

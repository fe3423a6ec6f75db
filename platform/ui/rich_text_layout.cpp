/*
 * Converts the document model into a QTextDocument and back. Building gives blocks and characters
 * the looks of the style sheet and also stores the style numbers and the pictures' original bytes
 * as format properties. Reading takes numbers and bytes from those properties and never from fonts
 * or colours, so a substituted font does not change the document. Formats made elsewhere for such
 * a text document need the same properties, or their text reads as style 0.
 */
#include "platform/ui/rich_text_layout.h"

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>

#include "platform/ui/persian_fonts.h"

namespace norvik {

namespace {

void InsertPicture(QTextDocument& target, QTextCursor& cursor, const TRichPicture& picture,
                   int number) {
  // Data that cannot be decoded gives a null image, but the picture is still inserted and keeps
  // its bytes.
  const QImage image = QImage::fromData(picture.Data, picture.Format.constData());
  // The name is the key of the resource, so the number must differ for each picture of a document;
  // two pictures under one name would show the same image.
  const QString name = QStringLiteral("norvik-picture:%1").arg(number);
  target.addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat format;
  format.setName(name);
  // A size with a side of zero or less counts as not given, and the image's own is used, say 40 by
  // 30. If that is empty too, no size is set.
  const QSize size = picture.Size.isEmpty() ? image.size() : picture.Size;
  if (!size.isEmpty()) {
    format.setWidth(size.width());
    format.setHeight(size.height());
  }
  // The decoded image could not give back the exact bytes and format, so they travel with the
  // character.
  format.setProperty(kPictureDataProperty, picture.Data);
  format.setProperty(kPictureFormatProperty, picture.Format);
  cursor.insertImage(format);
}

void AppendText(TRichParagraph& paragraph, const QString& text, int styleNo) {
  if (text.isEmpty()) return;
  // Text of the same style joins the item before it, so that a run split into several fragments
  // reads back as one item.
  if (!paragraph.Items.empty() && paragraph.Items.back().Kind == TRichItem::TKind::Text &&
      paragraph.Items.back().StyleNo == styleNo) {
    paragraph.Items.back().Text += text;
    return;
  }
  TRichItem item;
  item.StyleNo = styleNo;
  item.Text = text;
  paragraph.Items.push_back(std::move(item));
}

void ReadFragment(const QTextFragment& fragment, TRichDocument& document,
                  TRichParagraph& paragraph) {
  const QTextCharFormat format = fragment.charFormat();
  const QString text = fragment.text();
  if (format.isImageFormat()) {
    TRichItem item;
    item.Kind = TRichItem::TKind::Picture;
    const QTextImageFormat image = format.toImageFormat();
    item.Picture.Data = image.property(kPictureDataProperty).toByteArray();
    item.Picture.Format = image.property(kPictureFormatProperty).toByteArray();
    if (image.width() > 0 && image.height() > 0) {
      item.Picture.Size = QSize(qRound(image.width()), qRound(image.height()));
    }
    // Adjacent characters of equal format form one fragment, so a picture copied next to itself
    // can come as two object characters here and gives two items.
    for (QChar ch : text) {
      if (ch == QChar::ObjectReplacementCharacter) paragraph.Items.push_back(item);
    }
    return;
  }
  // Text without the property, such as text from elsewhere, reads as style 0.
  const int styleNo = format.property(kTextStyleProperty).toInt();
  const QStringList lines = text.split(QChar::LineSeparator);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // A line separator inside a block starts a new paragraph of the same number. For "A",
    // separator, "B", the paragraph with A goes into the document here, and the one with B is left
    // for the caller to add or extend.
    if (i > 0) {
      const int paraNo = paragraph.ParaNo;
      document.AddParagraph(std::move(paragraph));
      paragraph = TRichParagraph();
      paragraph.ParaNo = paraNo;
    }
    QString line = lines[i];
    // An object character outside an image format has no picture to read and would be a stray sign
    // in the text.
    line.remove(QChar::ObjectReplacementCharacter);
    AppendText(paragraph, line, styleNo);
  }
}

}  // namespace

QTextCharFormat CharFormatOf(const TTextStyle& style, int styleNo) {
  QTextCharFormat format;
  format.setFontFamilies(FontFamiliesFor(style.FontName));
  // Qt does not accept point sizes of zero or less. A size of 0 is shown as 1 and 2000 as 1638,
  // while the sheet keeps its own value.
  format.setFontPointSize(std::clamp(style.Size, kMinFontSize, kMaxFontSize));
  format.setFontWeight(style.Bold ? QFont::Bold : QFont::Normal);
  format.setForeground(style.Color.isValid() ? style.Color : QColor(Qt::black));
  format.setProperty(kTextStyleProperty, styleNo);
  return format;
}

QTextBlockFormat BlockFormatOf(const TParaStyle& style, int paraNo) {
  QTextBlockFormat format;
  switch (style.Alignment) {
    case TParaAlignment::Left:
      // Without AlignAbsolute Qt swaps left and right in a right-to-left paragraph.
      format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
      break;
    case TParaAlignment::Right:
      format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
      break;
    case TParaAlignment::Center:
      format.setAlignment(Qt::AlignHCenter);
      break;
    case TParaAlignment::Justify:
      format.setAlignment(Qt::AlignJustify);
      break;
  }
  switch (style.BiDiMode) {
    case TBiDiMode::Unspecified:
      // Leaves the direction to the document's default text option, which BuildTextDocument sets
      // to right to left.
      format.setLayoutDirection(Qt::LayoutDirectionAuto);
      break;
    case TBiDiMode::LeftToRight:
      format.setLayoutDirection(Qt::LeftToRight);
      break;
    case TBiDiMode::RightToLeft:
      format.setLayoutDirection(Qt::RightToLeft);
      break;
  }
  format.setProperty(kParaStyleProperty, paraNo);
  return format;
}

void BuildTextDocument(const TRichDocument& document, const TRichStyleSheet& styles,
                       QTextDocument& target) {
  target.clear();
  // The present option is changed rather than replaced, so its other settings, such as wrapping,
  // stay.
  QTextOption option = target.defaultTextOption();
  option.setTextDirection(Qt::RightToLeft);
  target.setDefaultTextOption(option);
  QTextCursor cursor(&target);
  // Groups the insertions into one change, so the layout is updated once at the end rather than
  // after each of them.
  cursor.beginEditBlock();
  int pictures = 0;
  bool first = true;
  for (const TRichParagraph& paragraph : document.Paragraphs()) {
    const QTextBlockFormat block =
        BlockFormatOf(styles.ParaStyle(paragraph.ParaNo), paragraph.ParaNo);
    // A cleared text document already has one block, which the first paragraph takes over;
    // inserting another would leave an empty line at the top.
    if (first) {
      cursor.setBlockFormat(block);
      first = false;
    } else {
      cursor.insertBlock(block);
    }
    // An empty paragraph keeps the look of the style that would be typed into it.
    const int firstStyle = paragraph.Items.empty() ? 0 : paragraph.Items.front().StyleNo;
    cursor.setBlockCharFormat(CharFormatOf(styles.TextStyle(firstStyle), firstStyle));
    for (const TRichItem& item : paragraph.Items) {
      if (item.Kind == TRichItem::TKind::Picture) {
        InsertPicture(target, cursor, item.Picture, pictures++);
      } else {
        cursor.insertText(item.Text, CharFormatOf(styles.TextStyle(item.StyleNo), item.StyleNo));
      }
    }
  }
  cursor.endEditBlock();
}

TRichDocument ReadTextDocument(const QTextDocument& source) {
  TRichDocument document;
  for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
    TRichParagraph paragraph;
    paragraph.ParaNo = block.blockFormat().property(kParaStyleProperty).toInt();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      // May add finished paragraphs to the document itself when the text holds line separators;
      // the last one is added after the loop.
      ReadFragment(it.fragment(), document, paragraph);
    }
    document.AddParagraph(std::move(paragraph));
  }
  // A text document always has one block: an empty one alone is an empty document.
  if (document.Paragraphs().size() == 1 && document.Paragraphs()[0].Items.empty()) {
    // One empty paragraph therefore also comes back as no paragraph, since the two look alike in
    // the text document.
    document.Clear();
  }
  return document;
}

}  // namespace norvik

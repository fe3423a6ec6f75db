// Between our documents and Qt's text documents: a rich-text document is laid out as a
// QTextDocument with the looks of its style sheet, and read back from one after a user has
// edited it. Each block and text fragment carries the number of its style in a user
// property, and each picture its file bytes, so that reading back loses nothing.
#pragma once

#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFormat>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"

namespace norvik {

inline constexpr int kTextStyleProperty = QTextFormat::UserProperty + 1;
inline constexpr int kParaStyleProperty = QTextFormat::UserProperty + 2;
inline constexpr int kPictureDataProperty = QTextFormat::UserProperty + 3;
inline constexpr int kPictureFormatProperty = QTextFormat::UserProperty + 4;

QTextCharFormat CharFormatOf(const TTextStyle& style, int styleNo);
QTextBlockFormat BlockFormatOf(const TParaStyle& style, int paraNo);

// Replaces the content of Target with Document in the looks of Styles. Paragraphs without a
// direction of their own are laid out right to left.
void BuildTextDocument(const TRichDocument& document, const TRichStyleSheet& styles,
                       QTextDocument& target);

// The document a text document shows. Text without a style number (which our views never
// make) takes style 0; a line separator typed inside a paragraph starts a new paragraph.
TRichDocument ReadTextDocument(const QTextDocument& source);

}  // namespace norvik

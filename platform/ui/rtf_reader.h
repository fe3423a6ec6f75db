// Reads RTF into a rich-text document: what our views write (rtf_writer.h) and what common
// word processors write for pages of text: font and colour tables with their character sets
// (\fcharset178 is windows-1256), \ansicpgN, \'hh bytes, \uN with \ucN fallbacks, paragraphs
// (\par, \pard, \rtlpar \ltrpar, and \ql \qr \qc \qj, where \ql and \qr name the sides of
// the page in either direction and \ql is the default), character formatting (\plain, \f \fs
// \cf \b and the associated \af \afs \ab that right-to-left text takes), fields (the shown
// result), tables (a cell ends a paragraph) and pictures (\pict with \jpegblip or \pngblip,
// hex or \bin data).
//
// Every other control word is skipped, as is every group of a destination the reader does
// not show (style sheet, document information, headers, footnotes, \* destinations it does
// not know). Input that is not RTF or breaks its syntax (no {\rtf at the start, a bad \'
// escape, \bin data past the end, groups not closed at the end, groups nested deeper than
// kMaxRTFGroupDepth) raises ERTFError, and so does a document larger than the caller allows.
// Font sizes are kept to what word processors accept (kMinFontSize to kMaxFontSize points), and
// \uN units that are no characters (halves of surrogate pairs without their partner) become
// U+FFFD. Work and memory stay proportional to the input.
#pragma once

#include <QByteArray>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rtf_scanner.h"

namespace norvik {

inline constexpr int kMaxRTFGroupDepth = 4096;
// The number of paragraphs, text runs and pictures a document may have unless the caller
// says otherwise: some hundred megabytes of memory at most.
inline constexpr qsizetype kDefaultMaxRTFParts = 1'000'000;

// Replaces Document with the content of Rtf. The text and paragraph styles the content needs
// are found in Styles, or added to it. A document of more than MaxParts paragraphs, text runs
// and pictures raises ERTFError. On an error Document is left as it was.
void ReadRTF(const QByteArray& rtf, TRichStyleSheet& styles, TRichDocument& document,
             qsizetype maxParts = kDefaultMaxRTFParts);

}  // namespace norvik

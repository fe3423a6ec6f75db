// fuzz-libs: norvik_ui
// The RTF reader on arbitrary bytes: it either reads a document or raises its own error; a
// document it reads holds only whole UTF-16 characters in sizes word processors accept, and
// survives our writer and the reader again with the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtGlobal>

#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // damaged pictures make the image readers complain; that is expected here
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const QByteArray rtf(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  norvik::TRichStyleSheet styles;
  norvik::TRichDocument document;
  try {
    norvik::ReadRTF(rtf, styles, document);
  } catch (const norvik::ERTFError&) {
    return 0;
  }
  for (const norvik::TRichParagraph& paragraph : document.Paragraphs()) {
    for (const norvik::TRichItem& item : paragraph.Items) {
      if (!item.Text.isValidUtf16()) std::abort();
    }
  }
  for (const norvik::TTextStyle& style : styles.TextStyles()) {
    if (style.Size < norvik::kMinFontSize || style.Size > norvik::kMaxFontSize) std::abort();
  }
  norvik::TRichDocument again;
  norvik::ReadRTF(norvik::WriteRTF(document, styles), styles, again);  // must not raise
  if (again.PlainText() != document.PlainText()) std::abort();
  return 0;
}

/*
 * Compares the output of WriteRTF with expected bytes, in full for one small document and by
 * searching for a fragment elsewhere, and checks the fallback bytes directly. Because the bytes
 * are compared, a change to the order or spacing of the writer's control words shows up here even
 * where a reader would see no difference.
 */
#include "platform/ui/rtf_writer.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_testutil.h"

#include "platform/ui/rtf_charsets.h"

namespace norvik {
namespace {

TEST(RTFWriterTest, WritesTablesParagraphsAndEscapes) {
  TRichStyleSheet styles;
  TTextStyle heading;
  heading.FontName = QStringLiteral("B Davat");
  heading.Size = 13;
  heading.Color = QColor(0, 0, 255);
  heading.Bold = true;
  TTextStyle latin;
  latin.FontName = QStringLiteral("Arial");
  latin.Size = 9;
  TParaStyle rightToLeft;
  rightToLeft.Alignment = TParaAlignment::Right;
  rightToLeft.BiDiMode = TBiDiMode::RightToLeft;
  TParaStyle centred;
  centred.Alignment = TParaAlignment::Center;
  styles.SetStyles({heading, latin}, {rightToLeft, centred});

  TRichDocument document;
  document.AddText(QString::fromUtf8("پرسش:"), 0, 0);
  document.AddText(QStringLiteral("a\\b{c}\td"), 1, 1);

  const QByteArray expected =
      "{\\rtf1\\ansi\\ansicpg1256\\deff0\\uc1\n"
      "{\\fonttbl{\\f0\\fnil\\fcharset178 B Davat;}{\\f1\\fnil\\fcharset178 Arial;}}\n"
      "{\\colortbl;\\red0\\green0\\blue255;\\red0\\green0\\blue0;}\n"
      "\\pard\\rtlpar\\qr{\\rtlch\\f0\\af0\\fs26\\afs26\\cf1\\b\\ab "
      "\\u1662\\'81\\u1585\\'d1\\u1587\\'d3\\u1588\\'d4:}\\par\n"
      "\\pard\\qc{\\ltrch\\f1\\af1\\fs18\\afs18\\cf2 a\\\\b\\{c\\}\\tab d}\\par\n"
      "}\n";
  EXPECT_EQ(WriteRTF(document, styles), expected);
}

TEST(RTFWriterTest, FallbackBytesForReadersWithoutUnicode) {
  TRichStyleSheet styles;
  TRichDocument document;
  // Farsi yeh, a Persian digit, keheh, a character outside windows-1256, one outside the BMP
  document.AddText(QString::fromUtf8("ی۵ک\u0101\U0001F600"), 0, 0);
  const QByteArray rtf = WriteRTF(document, styles);
  EXPECT_NE(rtf.indexOf("\\u1740\\'ed\\u1781 5\\u1705\\'98\\u257 ?\\u-10179 ?\\u-8704 ?"), -1)
      << rtf.constData();
}

TEST(RTFWriterTest, PersianFallbackMatchesTheCodePageTable) {
  const TPersianFallback fallback;
  // U+064A and U+06CC share the byte ED, and U+4E00 has no counterpart, so it gives a question
  // mark.
  const struct {
    char32_t Char;
    unsigned char Byte;
  } cases[] = {{0x0628, 0xC8}, {0x067E, 0x81}, {0x0686, 0x8D}, {0x0698, 0x8E}, {0x06AF, 0x90},
               {0x06A9, 0x98}, {0x200C, 0x9D}, {0x060C, 0xA1}, {0x061F, 0xBF}, {0x064A, 0xED},
               {0x06CC, 0xED}, {0x0041, 0x41}, {0x4E00, '?'}};
  for (const auto& test : cases) {
    EXPECT_EQ(static_cast<unsigned char>(fallback.ByteOf(test.Char)), test.Byte)
        << std::hex << static_cast<unsigned>(test.Char);
  }
}

TEST(RTFWriterTest, PictureAsHexWithPixelAndTwipSizes) {
  TRichStyleSheet styles;
  TRichDocument document;
  TRichPicture picture;
  picture.Data = QByteArray("\xff\xd8\x01\xff\xd9", 5);
  // In twips this is 40 * 15 = 600 by 20 * 15 = 300. With a size set, the writer does not open the
  // data, so the bytes need not be a real JPEG.
  picture.Size = QSize(40, 20);
  document.AddPicture(picture, 0);
  EXPECT_NE(WriteRTF(document, styles)
                .indexOf("{\\pict\\jpegblip\\picw40\\pich20\\picwgoal600\\pichgoal300\n"
                         "ffd801ffd9}\\par\n"),
            -1);
}

}  // namespace
}  // namespace norvik

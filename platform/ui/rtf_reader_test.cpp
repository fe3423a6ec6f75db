/*
 * Feeds short RTF strings to ReadRTF and checks the text, styles, pictures and errors that come
 * out. The fixture keeps the sheet and document of its latest Read, and its helpers find an item
 * or a style by paragraph and item index. Tests that need a limit, a sheet used twice or a
 * document with earlier content call ReadRTF themselves.
 */
#include "platform/ui/rtf_reader.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_testutil.h"

#include <string>
#include <utility>

namespace norvik {
namespace {

class RTFReaderTest : public ::testing::Test {
 protected:
  // Reads Rtf into a fresh style sheet and document.
  void Read(const QByteArray& rtf) {
    // A new sheet for each reading, so a test can loop over many inputs without styles left by the
    // one before.
    FStyles = std::make_unique<TRichStyleSheet>();
    ReadRTF(rtf, *FStyles, FDocument);
  }
  const TRichItem& Item(size_t paragraph, size_t item) const {
    // at() throws on a bad index, so a missing item fails the test instead of reading past the
    // end.
    return FDocument.Paragraphs().at(paragraph).Items.at(item);
  }
  const TTextStyle& StyleOf(size_t paragraph, size_t item) const {
    return FStyles->TextStyle(Item(paragraph, item).StyleNo);
  }
  const TParaStyle& ParaOf(size_t paragraph) const {
    return FStyles->ParaStyle(FDocument.Paragraphs().at(paragraph).ParaNo);
  }

  // Null until the first Read, so StyleOf and ParaOf can be used only after it.
  std::unique_ptr<TRichStyleSheet> FStyles;
  TRichDocument FDocument;
};

// Font 1 has charset 178, windows-1256, in which \'98 is the letter keheh; in the document's own
// 1252 it would be a small tilde.
TEST_F(RTFReaderTest, CodePageBytesOfAnArabicCharsetFont) {
  Read(
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}"
      "{\\f1\\fnil\\fcharset178 B Nazanin;}}\n"
      "\\pard\\rtlpar\\qr\\f1 \\'c8\\'d3\\'e3 \\'98\\'e6\\'cf\\'98\\par\n"
      "\\pard\\f0 caf\\'e9\\par}");
  // The last \par has already ended the second paragraph, so the closing brace adds no third one.
  ASSERT_EQ(FDocument.Paragraphs().size(), 2u);
  EXPECT_EQ(FDocument.PlainText(), QString::fromUtf8("بسم کودک\ncafé"));
  EXPECT_EQ(StyleOf(0, 0).FontName, QStringLiteral("B Nazanin"));
  EXPECT_EQ(StyleOf(1, 0).FontName, QStringLiteral("Arial"));
  EXPECT_EQ(ParaOf(0).BiDiMode, TBiDiMode::RightToLeft);
  EXPECT_EQ(ParaOf(0).Alignment, TParaAlignment::Right);
  EXPECT_EQ(ParaOf(1).BiDiMode, TBiDiMode::Unspecified);
}

TEST_F(RTFReaderTest, UnicodeEscapesSkipTheirFallbacks) {
  const struct {
    const char* Rtf;
    const char* Text;
  } cases[] = {
      {"{\\rtf1 \\u1587\\'3f\\u1604?x}", "سلx"},
      {"{\\rtf1\\uc2 \\u1587\\'3f\\'3fa}", "سa"},
      {"{\\rtf1\\uc0 \\u1587 b}", "سb"},
      {"{\\rtf1 \\u1587\\tab c}", "سc"},                 // a control word is one fallback
      {"{\\rtf1 {\\uc3\\u1587}xy}", "سxy"},              // a group end stops skipping
      {"{\\rtf1 \\u-10179 ?\\u-8704 ?}", "\U0001F600"},  // negative units, a surrogate pair
      {"{\\rtf1 \\u8204 ?\\u1740 ?}", "\u200cی"},
      {"{\\rtf1 \\u-10179 ?{\\b\\u-8704 ?}}", "\U0001F600"},  // halves in two styles
      // halves without their partner, and units outside UTF-16
      {"{\\rtf1 \\u55357?}", "\uFFFD"},
      {"{\\rtf1 \\u55357?x}", "\uFFFDx"},
      {"{\\rtf1 \\u56832?a\\u55357?\\u55357?\\u56832?}", "\uFFFDa\uFFFD\U0001F600"},
      {"{\\rtf1 \\u55357?\\par b\\u55357?\\tab c}", "\uFFFD\nb\uFFFD\tc"},
      {"{\\rtf1 \\u55357?{\\pict\\pngblip 89}\\u0 ?\\u70000 ?}", "\uFFFD\uFFFD\uFFFD"},
  };
  // In the last case the three marks have three causes: the picture ends the wait of the lone
  // half, and neither 0 nor 70000 lies in 1 to 65535. The picture itself adds nothing to the plain
  // text.
  for (const auto& test : cases) {
    Read(test.Rtf);
    EXPECT_EQ(FDocument.PlainText(), QString::fromUtf8(test.Text)) << test.Rtf;
  }
}

// The title is hidden although \title is not a listed destination, because its group inherits Skip
// from \info. In the body \- and the unknown \row show nothing, while \line and \cell end
// paragraphs, and h is added by the closing brace.
TEST_F(RTFReaderTest, UnknownWordsAndDestinationsAreSkipped) {
  Read(
      "{\\rtf1\\ansi{\\stylesheet{\\s0 Normal;}}{\\info{\\title Hidden}}"
      "{\\*\\generator Some writer;}{\\*\\unknowndest hidden}\\unknownword12 "
      "{\\header hidden}{\\footnote hidden}"
      "a{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}b"
      "{\\*\\bkmkstart m}\\~c\\emdash d\\-e\\_f\\line g\\cell h\\row}");
  EXPECT_EQ(FDocument.PlainText(), QString::fromUtf8("alinkb\u00a0c\u2014de\u2011f\ng\nh"));
}

// Fonts 0 and 1 stand in the table without groups and end at their ';'. Inside font 2 the
// \*\panose group turns to Skip, so its closing brace does not end the entry and the name after it
// still belongs to font 2.
TEST_F(RTFReaderTest, FlatFontTableAndUnicodeFontNames) {
  Read(
      "{\\rtf1{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fcharset178 \\'c8 "
      "\\'e4\\'c7\\'d2\\'e4\\'ed\\'e4;"
      "{\\f2{\\*\\panose 0000}\\u1705\\'3f\\u1608\\'3f\\u1583\\'3f\\u1705\\'3f;}}"
      "\\f1 x\\f2 y\\f0 z\\f9 w}");
  ASSERT_EQ(FDocument.Paragraphs().size(), 1u);
  EXPECT_EQ(StyleOf(0, 0).FontName, QString::fromUtf8("ب نازنين"));  // windows-1256 yeh
  EXPECT_EQ(StyleOf(0, 1).FontName, QString::fromUtf8("کودک"));
  EXPECT_EQ(Item(0, 2).Text, QStringLiteral("zw"));  // an unknown font is the default one
  EXPECT_EQ(StyleOf(0, 2).FontName, QStringLiteral("Helvetica"));
}

TEST_F(RTFReaderTest, ColoursSizesAndBold) {
  Read(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;;\\red0\\green128\\blue0;}"
      "\\cf1\\fs30\\b red{\\b0\\cf3 green}\\cf2 auto\\plain plain\\cf77 far}");
  // The four entries of the table are automatic, red, automatic and green. \cf2 therefore gives no
  // colour of its own, and neither does \cf77, which is past the end.
  ASSERT_EQ(FDocument.Paragraphs().at(0).Items.size(), 4u);
  EXPECT_EQ(Item(0, 0).Text, QStringLiteral("red"));
  EXPECT_EQ(StyleOf(0, 0).Color, QColor(255, 0, 0));
  EXPECT_EQ(StyleOf(0, 0).Size, 15);
  EXPECT_TRUE(StyleOf(0, 0).Bold);
  EXPECT_EQ(StyleOf(0, 1).Color, QColor(0, 128, 0));
  EXPECT_FALSE(StyleOf(0, 1).Bold);
  EXPECT_EQ(Item(0, 2).Text, QStringLiteral("auto"));
  EXPECT_EQ(StyleOf(0, 2).Color, QColor(Qt::black));
  // The \b0 ended with its group, so the bold set before that group is back.
  EXPECT_TRUE(StyleOf(0, 2).Bold);
  EXPECT_EQ(Item(0, 3).Text, QStringLiteral("plainfar"));  // \plain, then a missing colour
  EXPECT_EQ(StyleOf(0, 3).Size, 12);
  EXPECT_FALSE(StyleOf(0, 3).Bold);

  // Sizes round half points up and stay in the range word processors accept; the largest
  // parameter (found by the RTF fuzz target) does not overflow.
  for (const auto& [size, points] :
       {std::pair{"fs31", 16}, std::pair{"fs1", 1}, std::pair{"fs3276", 1638},
        std::pair{"fs3277", 1638}, std::pair{"fs2147483647", 1638}, std::pair{"fs0", 12}}) {
    // fs1 gives 0 + 1 = 1 point, fs3276 exactly 1638, and fs0 falls back to 24 half points, 12
    // points.
    Read(QByteArray("{\\rtf1\\") + size + " x}");
    EXPECT_EQ(StyleOf(0, 0).Size, points) << size;
  }
}

TEST_F(RTFReaderTest, RightToLeftTextTakesTheAssociatedProperties) {
  // As common word processors write it: the associated set first, the ordinary set last.
  Read(
      "{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1 Nazli;}}"
      "\\rtlch\\af1\\afs28\\ab\\ltrch\\f0\\fs20 \\u1587?\\u1604? Latin "
      "{\\rtlch 12 }{\\ltrch 34}}");
  // Letters decide before the run's mark does. The Arabic ones take 28 half points and bold from
  // the associated set although \ltrch came last, and the Latin ones take 20 from the ordinary
  // set. The two pieces of digits follow \rtlch and \ltrch.
  ASSERT_EQ(FDocument.Paragraphs().at(0).Items.size(), 4u);
  const struct {
    const char* Text;
    const char* Font;
    int Size;
    bool Bold;
  } expected[] = {{"سل", "Nazli", 14, true},
                  {" Latin ", "Times", 10, false},
                  {"12 ", "Nazli", 14, true},  // no letters, in a right-to-left run
                  {"34", "Times", 10, false}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Item(0, i).Text, QString::fromUtf8(expected[i].Text)) << i;
    EXPECT_EQ(StyleOf(0, i).FontName, QString::fromUtf8(expected[i].Font)) << i;
    EXPECT_EQ(StyleOf(0, i).Size, expected[i].Size) << i;
    EXPECT_EQ(StyleOf(0, i).Bold, expected[i].Bold) << i;
  }
}

TEST_F(RTFReaderTest, PicturesInHexAndBinary) {
  QByteArray binary("{\\rtf1 a{\\pict\\pngblip\\picw2\\pich3\\bin4 ");
  // The data holds a zero byte, hence the explicit length, and a closing brace, which would end
  // the group early if \bin4 did not take its four bytes by count.
  binary += QByteArray("\x89P\x00}", 4);
  binary +=
      "}b{\\*\\shppict{\\pict\\jpegblip\\picwgoal300\\pichgoal150\\picscalex200 ff d8\r\nf}}"
      "{\\nonshppict{\\pict\\wmetafile8 0102}}{\\pict\\emfblip 0102}}";
  Read(binary);
  // The text a, the png, the text b and the jpeg. The \nonshppict group is skipped whole, and the
  // \emfblip picture is read but leaves no item.
  ASSERT_EQ(FDocument.Paragraphs().at(0).Items.size(), 4u);
  EXPECT_EQ(Item(0, 1).Kind, TRichItem::TKind::Picture);
  EXPECT_EQ(Item(0, 1).Picture.Format, QByteArray("png"));
  EXPECT_EQ(Item(0, 1).Picture.Data, QByteArray("\x89P\x00}", 4));
  EXPECT_EQ(Item(0, 1).Picture.Size, QSize(2, 3));
  EXPECT_EQ(Item(0, 2).Text, QStringLiteral("b"));
  EXPECT_EQ(Item(0, 3).Picture.Format, QByteArray("jpeg"));
  EXPECT_EQ(Item(0, 3).Picture.Data, QByteArray("\xff\xd8"));  // the odd nibble is dropped
  // 300 twips are 20 pixels, doubled by \picscalex200 to 40; 150 twips are 10 pixels, and the
  // height is not scaled.
  EXPECT_EQ(Item(0, 3).Picture.Size, QSize(40, 10));
}

// \ql and \qr are the sides of the page in either direction, and \ql is the default.
TEST_F(RTFReaderTest, ParagraphAlignmentsAndDirections) {
  // Each \pard clears the alignment and direction of the paragraph before, which would otherwise
  // carry on: c has no direction although b was right-to-left.
  Read(
      "{\\rtf1\\pard\\rtlpar a\\par\\pard\\rtlpar\\qc b\\par\\pard\\qr c\\par"
      "\\pard\\ltrpar\\qj d\\par\\pard\\rtlpar\\qr e\\par\\pard\\par}");
  ASSERT_EQ(FDocument.Paragraphs().size(), 6u);
  const struct {
    TParaAlignment Alignment;
    TBiDiMode BiDi;
  } expected[] = {{TParaAlignment::Left, TBiDiMode::RightToLeft},
                  {TParaAlignment::Center, TBiDiMode::RightToLeft},
                  {TParaAlignment::Right, TBiDiMode::Unspecified},
                  {TParaAlignment::Justify, TBiDiMode::LeftToRight},
                  {TParaAlignment::Right, TBiDiMode::RightToLeft},
                  {TParaAlignment::Left, TBiDiMode::Unspecified}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ParaOf(i).Alignment, expected[i].Alignment) << i;
    EXPECT_EQ(ParaOf(i).BiDiMode, expected[i].BiDi) << i;
  }
  // \par adds a paragraph even when nothing stands before it.
  EXPECT_TRUE(FDocument.Paragraphs()[5].Items.empty());
}

// A font name of a lone half of a surrogate pair.
TEST_F(RTFReaderTest, NoHalfOfASurrogatePairReachesAFontName) {
  Read("{\\rtf1{\\fonttbl{\\f0 A\\u55357?;}}\\f0 x}");
  EXPECT_EQ(StyleOf(0, 0).FontName, QStringLiteral("A\uFFFD"));
}

// Many distinct styles each get a style of their own, and equal ones share it, in one pass.
TEST_F(RTFReaderTest, ManyDistinctStyles) {
  QByteArray rtf("{\\rtf1{\\colortbl;");
  constexpr int kColours = 3000;
  for (int i = 0; i < kColours; ++i) {
    // Red and green together write i in base 256, so each i has a colour of its own: 1234 is (210,
    // 4, 7).
    rtf += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256) +
           "\\blue7;";
  }
  rtf += '}';
  for (int i = 1; i <= kColours; ++i) rtf += "\\cf" + QByteArray::number(i) + " x\\b y\\b0 ";
  rtf += '}';
  Read(rtf);
  // Each colour gives a plain x and a bold y, and no two neighbours share a style that would join
  // them into one item.
  ASSERT_EQ(FDocument.Paragraphs().at(0).Items.size(), 2u * kColours);
  EXPECT_EQ(FStyles->TextStyles().size(), 2u * kColours + 1);  // and the sheet's style 0
  // The item at 2 * 1234 is the x after \cf1235. Entry 0 is the empty one before the first ';', so
  // entry 1235 holds colour 1234.
  EXPECT_EQ(StyleOf(0, 2 * 1234).Color, QColor(1234 % 256, 1234 / 256, 7));
  EXPECT_TRUE(StyleOf(0, 2 * 1234 + 1).Bold);
  TRichDocument again;
  ReadRTF(rtf, *FStyles, again);  // into the same sheet: every style is found
  EXPECT_EQ(FStyles->TextStyles().size(), 2u * kColours + 1);
}

TEST_F(RTFReaderTest, ADocumentLargerThanTheCallerAllowsIsAClearError) {
  const QByteArray rtf = "{\\rtf1 a\\par b{\\pict\\pngblip 89}\\b c\\par}";  // 2 + 4 parts
  TRichStyleSheet styles;
  TRichDocument document;
  // Exactly as many parts as the document has, which shows that the limit itself is still allowed.
  ReadRTF(rtf, styles, document, 6);
  EXPECT_EQ(document.PlainText(), QStringLiteral("a\nbc"));
  // Gives the document content that a failed reading would have to leave in place.
  document.AddText(QStringLiteral("kept"), 0, 0);
  try {
    // The parts come in the order a, \par, b, the picture, c, \par. With 5 allowed the last \par
    // is one too many, and it starts at byte 36, the place the message names.
    ReadRTF(rtf, styles, document, 5);
    ADD_FAILURE() << "no error";
  } catch (const ERTFError& error) {
    EXPECT_STREQ(error.what(),
                 "RTF error at byte 36: the document has more than 5 paragraphs, text runs and "
                 "pictures");
  }
  EXPECT_EQ(document.PlainText(), QStringLiteral("a\nbc\nkept"));
}

TEST_F(RTFReaderTest, WhatFollowsTheDocumentGroupIsNotRead) {
  // The first closing brace ends the document's group and the reading with it, so neither the two
  // surplus braces nor the group left open after them raises an error.
  Read("{\\rtf1 a}}} {\\b junk\r\n\0");
  EXPECT_EQ(FDocument.PlainText(), QStringLiteral("a"));
}

TEST_F(RTFReaderTest, MalformedInputIsAClearErrorAndLeavesTheDocument) {
  // The group of \rtf1 and 4096 more make 4097, one past the limit. The closing braces match, so
  // the depth is the one thing wrong with this input.
  const std::string deep = "{\\rtf1 " + std::string(kMaxRTFGroupDepth, '{') + "x" +
                           std::string(kMaxRTFGroupDepth + 1, '}');
  // In the last \bin case the unknown \*\x has made the group a skipped one, so the length of the
  // data is checked there too.
  const struct {
    QByteArray Rtf;
    const char* Message;
  } cases[] = {
      {"", "does not start with {\\rtf"},
      {"hello", "does not start with {\\rtf"},
      {"{\\rtx1 a}", "does not start with {\\rtf"},
      {"{\\rtf1 abc", "ends inside 1 open group"},
      {"{\\rtf1 {\\b abc}", "ends inside 1 open group"},
      {"{\\rtf1 \\'4g}", "not followed by two hex digits"},
      {"{\\rtf1 \\'4", "not followed by two hex digits"},
      {"{\\rtf1 \\", "a backslash ends the file"},
      {"{\\rtf1 {\\pict\\bin100 ab}}", "\\bin data runs past the end"},
      {"{\\rtf1 \\bin-1 }", "\\bin data runs past the end"},
      {"{\\rtf1 {\\*\\x\\bin99999999999 }}", "\\bin data runs past the end"},
      {QByteArray::fromStdString(deep), "nested deeper than 4096"},
  };
  TRichStyleSheet styles;
  for (const auto& test : cases) {
    TRichDocument document;
    document.AddText(QStringLiteral("kept"), 0, 0);
    try {
      ReadRTF(test.Rtf, styles, document);
      // The deeply nested input runs to thousands of braces, so the message shows just its first
      // 40 bytes.
      ADD_FAILURE() << "no error for " << test.Rtf.left(40).constData();
    } catch (const ERTFError& error) {
      EXPECT_NE(std::string(error.what()).find(test.Message), std::string::npos) << error.what();
      // rfind with position 0 matches at the very start or not at all, so this asks for the prefix
      // with the byte offset.
      EXPECT_EQ(std::string(error.what()).rfind("RTF error at byte ", 0), 0u);
    }
    EXPECT_EQ(document.PlainText(), QStringLiteral("kept"));
  }
}

}  // namespace
}  // namespace norvik

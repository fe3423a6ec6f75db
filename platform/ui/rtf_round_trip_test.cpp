/*
 * Writes a document with WriteRTF, reads it back with ReadRTF and compares the two. MakeStyles and
 * MakeDocument supply the input of both larger tests. One reads into a sheet built the same way,
 * so the documents are compared without their sheets; the other reads into a fresh sheet, where
 * numbers may differ and the comparison takes both sheets. The last test checks that reading
 * replaces what the result held before.
 */
#include <gtest/gtest.h>

#include "platform/ui/rich_document_testutil.h"
#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

using testing::MakeJpeg;
using testing::SameDocument;
using testing::SameLook;

// The question view's sheet with a left-to-right justified and a right-to-left centred
// paragraph style added, so that every alignment and direction is used.
void MakeStyles(TRichStyleSheet& styles) {
  SetQuestionViewStyles(styles);
  TParaStyle justified;
  justified.Alignment = TParaAlignment::Justify;
  justified.BiDiMode = TBiDiMode::LeftToRight;
  styles.FindOrAddParaStyle(justified);  // 3
  TParaStyle centred;
  centred.Alignment = TParaAlignment::Center;
  centred.BiDiMode = TBiDiMode::RightToLeft;
  styles.FindOrAddParaStyle(centred);  // 4
  TParaStyle left;
  left.BiDiMode = TBiDiMode::RightToLeft;
  styles.FindOrAddParaStyle(left);  // 5: left-aligned right to left
}

// The style numbers used here index the sheet from MakeStyles, so the two functions must change
// together.
TRichDocument MakeDocument() {
  TRichDocument document;
  document.AddText(QString::fromUtf8("موضوع: "), 3, 0);
  document.AddText(QString::fromUtf8("اصول/توحید"), 4, -1);
  document.AddText(QString::fromUtf8("پرسش:"), 1, 0);
  document.AddTextLines(
      QString::fromUtf8(
          "چگونه\u200cمی‌توان «گچ» و ژاله را دید؟ ۱۲۳ ك "
          "ي\nدومین "
          "سطر\t{}\\"),
      0, 0, 0);
  document.AddText(QStringLiteral("Subheading, left to right"), 2, 3);
  document.AddText(QString::fromUtf8("وسط"), 0, 1);
  document.AddText(QString::fromUtf8("چپ"), 0, 5);
  document.AddText(QString::fromUtf8("وسط راست به چپ "), 4, 4);
  TRichPicture picture;
  picture.Data = MakeJpeg(8, 6, 0x336699);
  picture.Size = QSize(16, 12);
  document.AddPicture(picture, -1);
  picture.Size = QSize(8, 6);  // read back, a picture always has the size it is shown at
  document.AddPicture(picture, 2);
  document.AddText(QString(), 0, 0);  // an empty paragraph
  document.AddText(QStringLiteral("\U0001F600 emoji"), 2, 2);
  return document;
}

TEST(RTFRoundTripTest, EveryStylePictureAndDirectionIntoTheSameSheet) {
  TRichStyleSheet styles;
  MakeStyles(styles);
  const TRichDocument document = MakeDocument();
  const QByteArray rtf = WriteRTF(document, styles);

  TRichStyleSheet read;
  MakeStyles(read);
  TRichDocument result;
  ReadRTF(rtf, read, result);
  EXPECT_TRUE(SameDocument(document, result));
  EXPECT_EQ(read.TextStyles().size(), styles.TextStyles().size());  // nothing new was needed
  EXPECT_EQ(read.ParaStyles().size(), styles.ParaStyles().size());
}

TEST(RTFRoundTripTest, IntoAnEmptySheetTheLooksComeBack) {
  TRichStyleSheet styles;
  MakeStyles(styles);
  const TRichDocument document = MakeDocument();
  TRichStyleSheet read;
  TRichDocument result;
  ReadRTF(WriteRTF(document, styles), read, result);
  EXPECT_TRUE(SameLook(document, styles, result, read));
  // and writing again gives the same file
  EXPECT_EQ(WriteRTF(result, read), WriteRTF(document, styles));
}

TEST(RTFRoundTripTest, EmptyDocument) {
  TRichStyleSheet styles;
  TRichDocument result;
  // Old content that must be gone after reading a file without paragraphs.
  result.AddText(QStringLiteral("old"), 0, 0);
  ReadRTF(WriteRTF(TRichDocument(), styles), styles, result);
  EXPECT_TRUE(result.IsEmpty());
}

}  // namespace
}  // namespace norvik

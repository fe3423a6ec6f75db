/*
 * Drives real views through filling, restyling, copying, typing, scrolling and RTF files, and
 * checks both the QTextDocument a view shows and the document it reads back. FillQuestion supplies
 * the usual content, four paragraphs whose block numbers 0 to 3 the checks rely on. Added pieces
 * show only after Format, while a change of the shared sheet must show without it. The last test
 * needs no view: it checks the fonts that stand in for the Persian ones.
 */
#include "platform/ui/rich_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>

#include "platform/ui/persian_fonts.h"
#include "platform/ui/rich_document_testutil.h"
#include "platform/ui/rtf_scanner.h"
#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

using testing::SameDocument;

class RichViewTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    SetQuestionViewStyles(FStyles);
    FView.SetStyle(&FStyles);
  }

  // Fills the view as the question view is filled.
  void FillQuestion(TRichView& view) {
    // Paragraph number -1 continues the current paragraph, so the first two texts share block 0.
    // The heading is block 1, and the two lines are blocks 2 and 3: "\r\n" counts as one break.
    view.Clear();
    view.AddText(QString::fromUtf8("موضوع: "), 3, 0);
    view.AddText(QString::fromUtf8("اصول"), 4, -1);
    view.AddText(QString::fromUtf8("پرسش:"), 1, 0);
    view.AddTextLines(QString::fromUtf8("سطر یک\r\nسطر دو"), 0, 0, 0);
    view.Format();
  }

  // The format of the block's first fragment only: block 0 gives style 3, not the style 4 that
  // follows it. The block must not be empty.
  QTextCharFormat FormatAt(TRichView& view, int blockNo) {
    const QTextBlock block = view.document()->findBlockByNumber(blockNo);
    return block.begin().fragment().charFormat();
  }

  // Declared before FView and so destroyed after it, as SetStyle requires of a shared sheet.
  TRichStyleSheet FStyles;
  TRichView FView;
};

TEST_F(RichViewTest, ShowsStyledParagraphsRightToLeft) {
  FillQuestion(FView);
  EXPECT_EQ(FView.layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(FView.isReadOnly());
  QTextDocument& text = *FView.document();
  ASSERT_EQ(text.blockCount(), 4);
  EXPECT_EQ(text.toPlainText(), QString::fromUtf8("موضوع: اصول\nپرسش:\nسطر یک\nسطر دو"));
  for (int i = 0; i < 4; ++i) {
    const QTextBlockFormat block = text.findBlockByNumber(i).blockFormat();
    EXPECT_EQ(block.layoutDirection(), Qt::RightToLeft);
    // Without AlignAbsolute, Qt would mirror AlignRight to the left side in a right-to-left
    // paragraph.
    EXPECT_EQ(block.alignment(), Qt::AlignRight | Qt::AlignAbsolute);
  }
  const QTextCharFormat heading = FormatAt(FView, 1);
  EXPECT_EQ(heading.fontFamilies().toStringList().mid(0, 2),
            (QStringList{QStringLiteral("B Davat"), QStringLiteral("Titr")}));
  EXPECT_EQ(heading.fontPointSize(), 13);
  EXPECT_EQ(heading.fontWeight(), QFont::Bold);
  EXPECT_EQ(heading.foreground().color(), QColor(Qt::blue));
  EXPECT_EQ(FormatAt(FView, 0).foreground().color(), QColor(128, 0, 0));  // keywords
  EXPECT_EQ(FormatAt(FView, 2).fontWeight(), QFont::Normal);
}

TEST_F(RichViewTest, ReplacingAStyleChangesEveryViewOfTheSheet) {
  TRichView second;
  second.SetStyle(&FStyles);
  FillQuestion(FView);
  FillQuestion(second);
  // No Format follows: the sheet's Changed signal alone must lay out both views again.
  FStyles.SetFont(0, QStringLiteral("B Nazanin"), QColor(255, 0, 0), 20);
  for (TRichView* view : {&FView, &second}) {
    const QTextCharFormat normal = FormatAt(*view, 2);
    // value(1) gives an empty string for a list that is too short, so the check fails instead of
    // stopping the program.
    EXPECT_EQ(normal.fontFamilies().toStringList().value(1), QStringLiteral("Nazli"));
    EXPECT_EQ(normal.fontPointSize(), 20);
    EXPECT_EQ(normal.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(*view, 1).fontPointSize(), 13);  // the heading kept its look
  }
}

TEST_F(RichViewTest, ClearAndFormatEmptyTheView) {
  FillQuestion(FView);
  FView.Clear();
  // Clear empties only the view's own document; the text document follows here.
  FView.Format();
  EXPECT_TRUE(FView.document()->isEmpty());
  EXPECT_TRUE(FView.Document().IsEmpty());
}

TEST_F(RichViewTest, SelectionCopiesAsPlainText) {
  FillQuestion(FView);
  // The picture joins the last paragraph. It lies inside the selection below, yet must leave no
  // character in the copied text.
  FView.AddPicture(testing::MakeJpeg(4, 4, 0xff0000), -1);
  FView.Format();
  QTextCursor cursor(FView.document());
  // Starting at block 1 leaves the subject line out of the selection.
  cursor.setPosition(FView.document()->findBlockByNumber(1).position());
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  FView.setTextCursor(cursor);
  const QString expected = QString::fromUtf8("پرسش:\nسطر یک\nسطر دو");
  EXPECT_EQ(FView.SelectedText(), expected);
  FView.CopySelection();
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(RichViewTest, PicturesAreShownAtTheirSize) {
  FView.AddText(QStringLiteral("x"), 0, 0);
  FView.AddPicture(testing::MakeJpeg(30, 20, 0x00ff00), -1);
  // Paragraph number 1 starts a new paragraph, so this picture is the first fragment of the second
  // block.
  FView.AddPicture(testing::MakeJpeg(30, 20, 0x00ff00), 1, QSize(60, 40));
  FView.Format();
  QTextBlock block = FView.document()->begin();
  auto it = block.begin();
  // Steps over the "x" to the picture behind it, which was given no size and must show the JPEG's
  // own 30 by 20.
  ++it;
  const QTextImageFormat natural = it.fragment().charFormat().toImageFormat();
  EXPECT_EQ(natural.width(), 30);
  EXPECT_EQ(natural.height(), 20);
  const QTextImageFormat scaled = block.next().begin().fragment().charFormat().toImageFormat();
  EXPECT_EQ(scaled.width(), 60);
  EXPECT_FALSE(FView.document()->resource(QTextDocument::ImageResource, scaled.name()).isNull());
}

TEST_F(RichViewTest, ReadOnlyRefusesTypingAndEditableKeepsStyles) {
  FillQuestion(FView);
  // A copy, since Document() returns a reference to the view's own document, which would change
  // along with it.
  const TRichDocument before = FView.Document();
  FView.setFocus();
  QTextCursor cursor(FView.document());
  // Three characters into the line, just after its first word. Typing "z" and Return there splits
  // it into that word with "z" and a rest that begins with the space, making five paragraphs of
  // four.
  cursor.setPosition(FView.document()->findBlockByNumber(2).position() + 3);
  FView.setTextCursor(cursor);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("z"));
  QApplication::sendEvent(&FView, &press);
  EXPECT_TRUE(SameDocument(before, FView.Document()));

  FView.setReadOnly(false);
  QApplication::sendEvent(&FView, &press);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(&FView, &enter);
  const TRichDocument& edited = FView.Document();
  ASSERT_EQ(edited.Paragraphs().size(), 5u);
  EXPECT_EQ(edited.Paragraphs()[2].Items.at(0).Text, QString::fromUtf8("سطرz"));
  EXPECT_EQ(edited.Paragraphs()[2].Items.at(0).StyleNo, 0);
  EXPECT_EQ(edited.Paragraphs()[3].Items.at(0).Text, QString::fromUtf8(" یک"));
  EXPECT_EQ(edited.Paragraphs()[3].ParaNo, 0);
  // the edits survive a change of the sheet
  FStyles.SetFont(0, QStringLiteral("Tahoma"), Qt::black, 11);
  EXPECT_EQ(FView.document()->toPlainText(),
            QString::fromUtf8("موضوع: اصول\nپرسش:\nسطرz\n یک\nسطر دو"));
}

TEST_F(RichViewTest, ScrollToTop) {
  FView.resize(300, 120);
  FView.show();
  // Sixty one-line paragraphs are far taller than the 120-pixel view, so there is something to
  // scroll.
  for (int i = 0; i < 60; ++i) FView.AddText(QString::number(i), 0, 0);
  FView.Format();
  FView.verticalScrollBar()->setValue(FView.verticalScrollBar()->maximum());
  // Makes sure the view did scroll; otherwise the check for 0 below would prove nothing.
  ASSERT_GT(FView.verticalScrollBar()->value(), 0);
  FView.ScrollToTop();
  EXPECT_EQ(FView.verticalScrollBar()->value(), 0);
  EXPECT_EQ(FView.textCursor().position(), 0);
}

TEST_F(RichViewTest, SavesAndLoadsRTF) {
  QTemporaryDir dir;
  FillQuestion(FView);
  const QString path = dir.filePath(QStringLiteral("view.rtf"));
  FView.SaveRTF(path);
  TRichView page;  // a page with a sheet of its own
  page.LoadRTF(path);
  EXPECT_EQ(page.document()->toPlainText(), FView.document()->toPlainText());
  // Both sheets are passed, because the same look may have different style numbers in each.
  EXPECT_TRUE(testing::SameLook(FView.Document(), FStyles, page.Document(), page.Style()));

  // Two groups are opened and none is closed.
  testing::WriteFileBytes(dir.filePath(QStringLiteral("bad.rtf")), "{\\rtf1 {unclosed");
  EXPECT_THROW(page.LoadRTF(dir.filePath(QStringLiteral("bad.rtf"))), ERTFError);
  EXPECT_THROW(page.LoadRTF(dir.filePath(QStringLiteral("missing.rtf"))), std::runtime_error);
  EXPECT_THROW(page.SaveRTF(dir.filePath(QStringLiteral("no/such/folder.rtf"))),
               std::runtime_error);
  // The failed loads and the failed save must leave the page's content as it was.
  EXPECT_EQ(page.document()->toPlainText(), FView.document()->toPlainText());
}

TEST_F(RichViewTest, LoadingRefusesFilesAndDocumentsOverTheLimits) {
  QTemporaryDir dir;
  FillQuestion(FView);
  const QString shown = FView.document()->toPlainText();
  // 7 bytes here, 100 times 6 in the loop and 1 for the closing brace make the 608 bytes of the
  // message below.
  QByteArray rtf("{\\rtf1 ");
  for (int i = 0; i < 100; ++i) rtf += "x\\par ";  // 200 parts
  rtf += '}';
  const QString path = dir.filePath(QStringLiteral("lines.rtf"));
  testing::WriteFileBytes(path, rtf);

  // One byte too few, with ample parts, so that only the size check can refuse the file.
  FView.SetLoadLimits({rtf.size() - 1, 1000});
  try {
    FView.LoadRTF(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(
        std::string(error.what()).find(": it has 608 bytes, more than the 607 a page may have"),
        std::string::npos)
        << error.what();
  }
  // Now the size just fits and the parts are one short: 100 paragraphs and 100 text runs make 200.
  FView.SetLoadLimits({rtf.size(), 199});
  EXPECT_THROW(FView.LoadRTF(path), ERTFError);
  EXPECT_EQ(FView.document()->toPlainText(), shown);
  FView.SetLoadLimits({rtf.size(), 200});
  FView.LoadRTF(path);
  EXPECT_EQ(FView.Document().Paragraphs().size(), 100u);
}

// Sizes a file or the font settings give are shown in the range word processors accept.
TEST_F(RichViewTest, FontSizesAreShownInTheRangeWordProcessorsAccept) {
  QTemporaryDir dir;
  QByteArray rtf("{\\rtf1 ");
  // \fs counts half points. The fifty sizes differ, but all lie far above the maximum.
  for (int i = 0; i < 50; ++i) rtf += "\\fs" + QByteArray::number(2147483647 - i) + " x";
  rtf += '}';
  const QString path = dir.filePath(QStringLiteral("sizes.rtf"));
  testing::WriteFileBytes(path, rtf);
  FView.LoadRTF(path);
  // The runs can join into one item only if the sizes have been brought to the same value and so
  // share a style.
  ASSERT_EQ(FView.Document().Paragraphs().at(0).Items.size(), 1u);
  EXPECT_EQ(FormatAt(FView, 0).fontPointSize(), kMaxFontSize);

  FillQuestion(FView);
  FStyles.SetFont(0, QStringLiteral("B Koodak"), Qt::black, 1 << 30);
  EXPECT_EQ(FormatAt(FView, 2).fontPointSize(), kMaxFontSize);
  FStyles.SetFont(0, QStringLiteral("B Koodak"), Qt::black, -5);
  EXPECT_EQ(FormatAt(FView, 2).fontPointSize(), kMinFontSize);
}

TEST(PersianFontsTest, EveryStandInIsInstalledAndChosen) {
  // This test has no fixture to provide the application that Qt's font database needs.
  testing::EnsureApplication();
  for (const TFontSubstitute& entry : FontSubstitutes()) {
    EXPECT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(entry.Installed))) << entry.Installed;
  }
  const struct {
    const char* Name;
    const char* Shown;
  } cases[] = {{"B Koodak", "Homa"}, {"b davat", "Titr"}, {"Unknown Font", "Noto Naskh Arabic"}};
  // The lower-case name checks that case is ignored, the unknown one that a general fallback is
  // used.
  for (const auto& test : cases) {
    QFont font;
    font.setFamilies(FontFamiliesFor(QString::fromUtf8(test.Name)));
    // QFontInfo reports the font Qt really picked, whereas QFont would repeat the requested name.
    EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(test.Shown)) << test.Name;
  }
}

}  // namespace
}  // namespace norvik

// The question editor: a new question saved with its excerpt, letter forms, language, school
// and subject; an edit saved and one cancelled by closing; no new question without a subject;
// the view page with its question and the save as RTF.
#include "app/qa_edit_form.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/app_text.h"
#include "app/qa_forms_testutil.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pager.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

// Owns the style sheet and the window. The sheet is declared before the form because the form
// keeps using it and members are destroyed in reverse order.
class QAEditFormTest : public testing::TQAFormsTest {
 protected:
  void SetUp() override {
    TQAFormsTest::SetUp();
    OpenDatabase();
    SetQuestionViewStyles(styles);
  }
  // The form goes first: its destructor detaches the memos from the data module, which the base
  // class destroys.
  void TearDown() override {
    form.reset();
    TQAFormsTest::TearDown();
  }
  // Opens a new window on tbMain as the test left it, so Insert or Edit belongs before this call.
  // The assignment destroys the previous window, and references returned earlier then dangle.
  // OnMessage is replaced because a modal message box would block the test.
  TfQAEdit& Show(bool editPage) {
    form = std::make_unique<TfQAEdit>(*dm, &styles);
    form->OnMessage = Collect;
    if (editPage) {
      form->ShowEditPage();
    } else {
      form->ShowViewPage();
    }
    testing::ShowActive(*form);
    return *form;
  }

  TRichStyleSheet styles;
  std::unique_ptr<TfQAEdit> form;
};

TEST_F(QAEditFormTest, ANewQuestionIsSavedWithItsExcerptLetterFormsAndSubject) {
  const int32_t subject = SubjectNamed(QStringLiteral("نور"));
  SelectSubject(subject);
  // The count is taken under the subject's filter. The new question gets the same subject, so it
  // passes the filter and the count rises by exactly one.
  const int before = dm->tbMain->GetRecordCount();
  dm->tbMain->Insert();
  TfQAEdit& editor = Show(true);
  EXPECT_FALSE(editor.RzPageControl1->TabVisible(editor.TabEdit));
  EXPECT_FALSE(editor.RzPageControl1->TabVisible(editor.TabQView));
  // A question of 520 characters after two blanks, typed with U+06A9 and U+0649.
  const QString body =
      QString(QChar(0x06A9)) + QString(QChar(0x0649)) + QString(518, QChar(0x0628));
  editor.RzDBMemo1->setPlainText(QStringLiteral("  ") + body);
  editor.RzDBMemo2->setPlainText(QStringLiteral("پاسخ ") + QChar(0x06A9));
  testing::SaveScreenshot(editor, "question-editor-edit");
  QTest::mouseClick(editor.AdvGlowButton2, Qt::LeftButton);

  EXPECT_EQ(editor.result(), mrOk);
  EXPECT_FALSE(editor.isVisible());
  // U+06A9 becomes U+0643 and U+0649 becomes U+064A; the 518 other letters stay, which makes 520
  // in all.
  const QString normal =
      QString(QChar(0x0643)) + QString(QChar(0x064A)) + QString(518, QChar(0x0628));
  EXPECT_EQ(editor.RzDBMemo1->toPlainText(), QStringLiteral("  ") + normal);
  // After the post tbMain stands on the new record, so its QID can be read from there.
  const int32_t qid = dm->tbMain->FieldByName("QID")->AsInteger();
  const testing::TStoredQuestion stored = Question(qid);
  EXPECT_EQ(stored.Q, QStringLiteral("  ") + normal);
  // The stored Q keeps the two leading blanks, while Q2 drops them and holds the first 500 of the
  // 520 characters.
  EXPECT_EQ(stored.Q2, normal.left(500));
  EXPECT_EQ(stored.A, QStringLiteral("پاسخ ") + QChar(0x0643));
  EXPECT_EQ(stored.P, subject);
  EXPECT_EQ(FromEngineText(dm->tbMain->FieldByName("Lang")->AsString()), QStringLiteral("Fa"));
  EXPECT_EQ(FromEngineText(dm->tbMain->FieldByName("Mazhab")->AsString()),
            testing::Stored(QStringLiteral("تشیع")));
  EXPECT_EQ(dm->tbMain->GetRecordCount(), before + 1);
}

TEST_F(QAEditFormTest, AnEditIsSavedAndClosingCancelsOnePending) {
  SelectSubject(SubjectNamed(QStringLiteral("شیمی")));
  const int32_t qid = dm->tbMain->FieldByName("QID")->AsInteger();
  const testing::TStoredQuestion original = Question(qid);

  dm->tbMain->Edit();
  TfQAEdit& editor = Show(true);
  EXPECT_EQ(editor.RzDBMemo1->toPlainText(), original.Q);
  editor.RzDBMemo2->setPlainText(QStringLiteral("پاسخ تازه"));
  // The click leads through reject to done, which cancels the edit; the table must still hold the
  // old answer.
  QTest::mouseClick(editor.AdvGlowButton1, Qt::LeftButton);  // "صرفنظر"
  EXPECT_EQ(editor.result(), mrCancel);
  EXPECT_EQ(dm->tbMain->State(), dsBrowse);
  EXPECT_EQ(Question(qid).A, original.A);

  dm->tbMain->Edit();
  // The first window is destroyed inside Show while this new edit is pending. That does no harm,
  // as the destructor only detaches the memos and the cancelling is done in done.
  Show(true).RzDBMemo2->setPlainText(QStringLiteral("پاسخ تازه"));
  QTest::mouseClick(form->AdvGlowButton2, Qt::LeftButton);
  EXPECT_EQ(Question(qid).A, testing::Stored(QStringLiteral("پاسخ تازه")));
  EXPECT_EQ(Question(qid).Q, original.Q);
  // P survives because SelectSubject left tbSubject on the question's own subject, so the save
  // writes the same number again.
  EXPECT_EQ(Question(qid).P, original.P);
}

TEST_F(QAEditFormTest, NoNewQuestionWithoutASubject) {
  // The helper also refreshes tbSubject, which stays open but becomes empty; that is the case the
  // save refuses.
  ExecSQL("DELETE FROM Subject");
  ASSERT_TRUE(dm->tbSubject->IsEmpty());
  const size_t questions = AllQuestions().size();
  dm->tbMain->Insert();
  TfQAEdit& editor = Show(true);
  editor.RzDBMemo1->setPlainText(QStringLiteral("پرسش بی موضوع"));
  editor.AdvGlowButton2Click();
  // value(0) yields an empty string when no message came, so the test fails here instead of
  // reading past the list's end.
  EXPECT_EQ(Messages.value(0), QStringLiteral("شاخه موردنظر را انتخاب نمایید"));
  EXPECT_TRUE(editor.isVisible());
  // Closing the refused window has to cancel the insert, leaving tbMain browsing and the number of
  // questions unchanged.
  editor.close();
  EXPECT_EQ(dm->tbMain->State(), dsBrowse);
  EXPECT_EQ(AllQuestions().size(), questions);
}

TEST_F(QAEditFormTest, TheViewPageShowsTheQuestionAndSavesItAsRTF) {
  SelectSubject(SubjectNamed(QStringLiteral("غزل")));
  const testing::TStoredQuestion question = Question(dm->tbMain->FieldByName("QID")->AsInteger());
  TfQAEdit& viewer = Show(false);
  EXPECT_FALSE(viewer.EditPageShowing());
  const QString shown = viewer.RichView1->toPlainText();
  EXPECT_TRUE(shown.contains(testing::Stored(QStringLiteral("ادبیات/شعر/غزل"))))
      << shown.toStdString();
  EXPECT_TRUE(shown.contains(question.Q.left(40))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(question.A.left(40))) << shown.toStdString();
  testing::SaveScreenshot(viewer, "question-editor-view");

  QTemporaryDir folder;
  // Set up before rtf1Click, because the modal file dialog blocks that call until the handler
  // accepts it. The cast relies on the dialog being a QFileDialog.
  testing::WhenModalShows([&](QWidget& modal) {
    static_cast<QFileDialog&>(modal).selectFile(folder.filePath("question.txt"));
    static_cast<QDialog&>(modal).accept();
  });
  viewer.rtf1Click();
  // The name chosen was question.txt; the save must put .rtf in place of .txt, not write RTF under
  // the chosen name.
  const QByteArray rtf = testing::ReadFileBytes(folder.filePath("question.rtf"));
  EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(40).toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder.filePath("question.txt")));
}

}  // namespace
}  // namespace norvik

// The main window's hooks of the question editor and the search window: "سوال جدید" opens the
// editor on its edit page and the question saved lands under the selected subject; the search
// button opens the search window on its list page; without subjects "سوال جدید" is disabled.
#include "app/editor_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/app_settings.h"
#include "app/app_text.h"
#include "app/app_windows.h"
#include "app/main_form.h"
#include "app/preview_form.h"
#include "app/qa_edit_form.h"
#include "app/qa_forms_testutil.h"
#include "app/search_form.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/pager.h"

namespace norvik {
namespace {

class EditorWindowsTest : public testing::TQAFormsTest {};

// Runs View's print command and returns the title of the preview it opened (closed at once);
// empty when no preview showed within a few seconds.
QString PreviewTitleOf(const TViewPrint& print, TRichView& view) {
  QString title;
  QTimer poll;
  int ticks = 0;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* preview = dynamic_cast<TPreviewForm*>(QApplication::activeModalWidget());
    if (!preview && ++ticks < 500) return;
    poll.stop();
    if (!preview) return;
    title = preview->DocumentTitle();
    preview->reject();
  });
  poll.start();
  print(view);
  return title;
}

TEST_F(EditorWindowsTest, TheMainWindowOpensTheEditorAndTheSearchThroughItsHooks) {
  const TMainFormCommands commands = DefaultMainFormCommands();
  ASSERT_TRUE(commands.EditQuestion && commands.InsertSubject && commands.PickBranch &&
              commands.Search);
  OpenDatabase();
  dm->AdminUser = true;
  TfMain main(*dm, Folders(), DefaultMainFormCommands());
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ASSERT_FALSE(dm->tbSubject->IsEmpty());
  const int32_t subject = dm->tbSubject->FieldByName("SubID")->AsInteger();
  EXPECT_TRUE(main.RzToolbarButton3->isEnabled());

  bool editPage = false;
  testing::WhenModalShows([&](QWidget& modal) {
    auto& editor = dynamic_cast<TfQAEdit&>(modal);
    editPage = editor.EditPageShowing();
    editor.RzDBMemo1->setPlainText(QStringLiteral("پرسش از پنجره اصلی"));
    editor.AdvGlowButton2Click();
  });
  main.RzToolbarButton3->click();
  EXPECT_TRUE(editPage);
  int found = 0;
  for (const testing::TStoredQuestion& question : AllQuestions()) {
    if (question.Q == testing::Stored(QStringLiteral("پرسش از پنجره اصلی"))) {
      ++found;
      EXPECT_EQ(question.P, subject);
    }
  }
  EXPECT_EQ(found, 1);

  bool listPage = false;
  QString searchPreview;
  QString searchQuestion;
  testing::WhenModalShows([&](QWidget& modal) {
    auto& search = dynamic_cast<TfSearch&>(modal);
    listPage = search.RzPageControl1->ActivePage() == search.TabList;
    search.OnMessage = [](const QString&) {};  // the count's message box
    search.SearchEdit->setText(QStringLiteral("پرسش از پنجره"));
    search.RzBitBtn5Click();
    search.DBGrid1DblClick();
    TDataSet& shown = search.ShownQuestion();
    if (shown.Active() && !shown.IsEmpty()) {
      searchQuestion = FromEngineText(shown.FieldByName("Q")->AsString());
    }
    if (search.OnPrint) searchPreview = PreviewTitleOf(search.OnPrint, *search.RichViewEdit1);
    search.close();
  });
  main.AdvGlowButton2->click();
  EXPECT_TRUE(listPage);
  // The views of the search window and the editor print through the preview, titled by the
  // question they show.
  EXPECT_TRUE(searchQuestion.contains(QStringLiteral("پنجره"))) << searchQuestion.toStdString();
  EXPECT_EQ(searchPreview, QuestionDocumentTitle(searchQuestion));
  QString editorPreview;
  testing::WhenModalShows([&](QWidget& modal) {
    auto& editor = dynamic_cast<TfQAEdit&>(modal);
    if (editor.OnPrint) editorPreview = PreviewTitleOf(editor.OnPrint, *editor.RichView1);
    editor.close();
  });
  main.RzToolbarButton13->click();
  EXPECT_FALSE(editorPreview.isEmpty());

  ExecSQL("DELETE FROM Subject");
  main.RefreshSubjects();
  main.dxDBTreeView1Change();
  EXPECT_FALSE(main.RzToolbarButton3->isEnabled());
}

}  // namespace
}  // namespace norvik

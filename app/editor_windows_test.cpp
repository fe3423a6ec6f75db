// The main window's hooks of the question editor and the search window: "سوال جدید" opens the
// editor on its edit page and the question saved lands under the selected subject; the search
// button opens the search window on its list page; without subjects "سوال جدید" is disabled.
#include "app/editor_windows.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/app_settings.h"
#include "app/app_windows.h"
#include "app/main_form.h"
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
  testing::WhenModalShows([&](QWidget& modal) {
    auto& search = dynamic_cast<TfSearch&>(modal);
    listPage = search.RzPageControl1->ActivePage() == search.TabList;
    search.close();
  });
  main.AdvGlowButton2->click();
  EXPECT_TRUE(listPage);

  ExecSQL("DELETE FROM Subject");
  main.RefreshSubjects();
  main.dxDBTreeView1Change();
  EXPECT_FALSE(main.RzToolbarButton3->isEnabled());
}

}  // namespace
}  // namespace norvik

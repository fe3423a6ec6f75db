// The main window on a generated database: subjects move the grid, the count and the pages;
// the view follows next and previous; the subject search; the order of siblings; the view
// saved as RTF and read by LibreOffice; what an ordinary user and an administrator see; the
// content pages; pictures and Font.ini values that cannot be used.
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <numeric>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/app_text.h"
#include "app/qa_files.h"
#include "app/subject_order.h"
#include "app/view_form.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_tree.h"
#include "platform/ui/pager.h"
#include "platform/ui/picture.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

using testing::TAppTest;

// 200 questions in 20 subjects three deep: the second subject holds 2, the last none.
constexpr TGeneratedContent kContent{200, 20, 3, 5};
// Tied to kContent: its 20 subjects are numbered from 1, so the last has SubID 20. The first test
// expects the empty page for it, and the hunt for a leaf with questions stops before it.
constexpr int32_t kEmptySubject = 20;

// Opens a new database and data module for each test, but leaves the window to Show, so a test can
// first add subjects, change tbPic or write Font.ini and have the window's constructor pick that
// up.
class MainFormTest : public TAppTest {
 protected:
  // The iteration count and the message hook are set before Open, so nothing that happens while
  // opening runs with the defaults.
  void SetUp() override {
    MakeDatabase(kContent);
    dm = std::make_unique<TDM>();
    dm->PasswordIterations = testing::kTestIterations;
    dm->OnMessage = [this](const QString& text) { messages << text; };
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
  }
  // The window keeps a reference to the data module, so it has to go first. Both are gone before
  // the base class cleans up.
  void TearDown() override {
    main.reset();
    dm.reset();
    TAppTest::TearDown();
  }
  // AdminUser is set before the window is built because the constructor decides by it which
  // controls to show. The reference returned ends with main.reset() or the next Show. A second
  // Show without a reset would build the new window while the old one still lives.
  TfMain& Show(bool admin = false, TMainFormCommands commands = {}) {
    dm->AdminUser = admin;
    main = std::make_unique<TfMain>(*dm, Folders(), std::move(commands));
    // Checked before the state is changed below, so each test that shows the window also covers
    // the state and direction its constructor chose.
    EXPECT_TRUE(main->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(main->layoutDirection(), Qt::RightToLeft);
    // Wider than the offscreen screen, so the screenshots show the window as a desktop would.
    main->setWindowState(Qt::WindowNoState);
    main->resize(1280, 820);
    main->show();
    // Grabbed pictures, clicks and keys need a window that is really on the screen, so wait for it
    // before handing it out.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    return *main;
  }
  // The number of questions of a subject, counted by SQL.
  int32_t QuestionsOf(int32_t subID) {
    // A query of its own, in the data module's session, leaves the filter and the current record
    // of tbMain alone. The expected count therefore does not come from the table the window itself
    // shows.
    TNORVIKQuery query(nullptr);
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("SELECT COUNT(*) AS N FROM Main WHERE P = " + std::to_string(subID));
    query.Open();
    // COUNT without GROUP BY gives one row even when nothing matches, so the field can be read
    // without testing for the end; a subject without questions gives 0.
    return query.FieldByName("N")->AsInteger();
  }
  // The SubIDs under Parent in ItemOrder, and their orders.
  std::vector<std::pair<int32_t, int32_t>> Children(int32_t parent) {
    // Returning the stored ItemOrder beside each SubID lets a test see gaps and repeats as well as
    // a wrong sequence. Parent 0 gives the root subjects, and a subject without children an empty
    // vector.
    TNORVIKQuery query(nullptr);
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText("SELECT SubID, ItemOrder FROM Subject WHERE Parent = " +
                     std::to_string(parent) + " ORDER BY ItemOrder");
    query.Open();
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (; !query.GetEOF(); query.Next()) {
      rows.emplace_back(query.FieldByName("SubID")->AsInteger(),
                        query.FieldByName("ItemOrder")->AsInteger());
    }
    return rows;
  }
  // Adds a subject with the title's bytes as given (no letter forms changed).
  int32_t AddSubject(const QString& title, int32_t parent) {
    TNORVIKTable& subjects = *dm->SubHTable;
    // Works both before a window exists and after one has opened the table.
    if (!subjects.Active()) subjects.Open();
    // Worked out before Append, so the unfinished record has no part in it. Four calls for a new
    // parent give the orders 1, 2, 3 and 4.
    const int32_t order = NextItemOrder(*dm, parent);
    subjects.Append();
    subjects.FieldByName("Title")->SetAsString(ToEngineText(title));
    subjects.FieldByName("Parent")->SetAsInteger(parent);
    subjects.FieldByName("ItemOrder")->SetAsInteger(order);
    subjects.Post();
    // SubID is not assigned here; it is read after Post, while the new record is still the current
    // one. A window already showing does not learn of the subject until RefreshSubjects.
    return subjects.FieldByName("SubID")->AsInteger();
  }
  // Finds the subject by its key, so the result does not depend on which record of SubHTable is
  // current.
  QString Title(int32_t subID) {
    return FromEngineText(dm->SubHTable->Lookup("SubID", subID, "Title").AsString());
  }

  // Declared before main: members are destroyed in reverse order, so here too the window goes
  // before the data module it refers to.
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfMain> main;
  // Grows through the whole test; a test that expects one particular message clears it first.
  QStringList messages;
};

// Only SelectKey is called in the loop: the count, the title, the page and the position of tbMain
// all have to follow from the selection alone.
TEST_F(MainFormTest, SelectingSubjectsMovesTheGridTheCountAndThePages) {
  TfMain& form = Show();
  for (const int32_t subID : {1, 2, 7}) {
    ASSERT_TRUE(form.dxDBTreeView1->SelectKey(subID));
    const int32_t count = QuestionsOf(subID);
    ASSERT_GT(count, 0);
    EXPECT_EQ(form.QuestionCount(), count);
    EXPECT_EQ(form.CountLabel->text(), QStringLiteral("تعداد سوالات : ") + QString::number(count));
    EXPECT_EQ(form.AdvOfficePager1->ActivePage(), form.TabList);
    EXPECT_TRUE(form.AdvOfficePager1->TabVisible(form.TabList));
    EXPECT_TRUE(form.AdvOfficePager1->TabVisible(form.TabView));
    EXPECT_EQ(form.TitleLabel->text(), QStringLiteral("لیست سوالات"));
    EXPECT_EQ(dm->tbMain->FieldByName("P")->AsInteger(), subID);
  }
  // Odd rows and the current cell in their colours. The questions of a subject are a filtered
  // set: RecNo counts them 1..count in the list's order, so the stripes follow the list's rows
  // (row 0, the current cell, is record 1; the odd records are rows 2, 4, ...).
  EXPECT_EQ(form.DBGrid1->Columns().at(0).Title, QStringLiteral("پرسش"));
  const int32_t listed = QuestionsOf(7);
  // The colour check below looks at rows 1 to 4, so at least five questions are needed. Subject 7
  // is still selected from the loop above.
  ASSERT_GT(listed, 4);
  std::vector<int> numbers;
  for (dm->tbMain->First(); !dm->tbMain->GetEOF(); dm->tbMain->Next()) {
    numbers.push_back(dm->tbMain->GetRecNo());
  }
  std::vector<int> places(static_cast<size_t>(listed));
  // Fills 1, 2, 3 up to listed. Comparing whole vectors catches a gap, a repeated number and a
  // wrong total in one check.
  std::iota(places.begin(), places.end(), 1);
  EXPECT_EQ(numbers, places);
  // Jumps straight to the end, so the number must be right without having been counted up record
  // by record.
  dm->tbMain->Last();
  EXPECT_EQ(dm->tbMain->GetRecNo(), listed);
  // Makes row 0 current again. Its cell then has the selection colour, which wins over the stripe,
  // and the rows below show their plain stripes.
  dm->tbMain->First();
  // Lets pending events, repaints among them, run before the picture is taken.
  QApplication::processEvents();
  QTableView* view = form.DBGrid1->View();
  const QImage rows = view->viewport()->grab().toImage();
  // visualRect gives logical coordinates, while the grabbed picture is in device pixels. With a
  // ratio of 2, a point at x = 12 is read at pixel 24.
  const qreal ratio = rows.devicePixelRatio();
  // Starts at 1 because row 0 holds the current cell. Rows 2 and 4 (records 3 and 5) must have the
  // stripe, and rows 1 and 3 must not.
  for (int row = 1; row < std::min<int>(listed, 5); ++row) {
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    // Two pixels in from the left and at half height, so the sample lies inside the cell and not
    // on its edge.
    const QColor shown = rows.pixelColor(static_cast<int>((cell.left() + 2) * ratio),
                                         static_cast<int>(cell.center().y() * ratio));
    EXPECT_EQ(shown == ODD_ROW_COLOR, row % 2 == 0) << row;
  }
  testing::SaveScreenshot(form, "main-window-user");

  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(kEmptySubject));
  EXPECT_EQ(form.AdvOfficePager1->ActivePage(), form.TabNull);
  EXPECT_FALSE(form.AdvOfficePager1->TabVisible(form.TabList));
  EXPECT_FALSE(form.AdvOfficePager1->TabVisible(form.TabView));
  // The empty page is the active one although its tab is hidden, so with an empty subject no tab
  // shows at all.
  EXPECT_FALSE(form.AdvOfficePager1->TabVisible(form.TabNull));
  EXPECT_EQ(form.CountLabel->text(), QStringLiteral("تعداد سوالات : 0"));
  EXPECT_EQ(form.TitleLabel->text(), QStringLiteral("بدون       سوال"));
  EXPECT_FALSE(form.ImageNull->Picture().isNull());
  testing::SaveScreenshot(form, "main-window-empty-page");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(MainFormTest, TheViewShowsTheQuestionAndFollowsNextAndPrevious) {
  TfMain& form = Show();
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(1));
  ASSERT_GE(form.QuestionCount(), 3);
  form.DBGrid1DblClick();
  ASSERT_EQ(form.AdvOfficePager1->ActivePage(), form.TabView);
  EXPECT_EQ(form.TitleLabel->text(), QStringLiteral("نمایش  سوال"));
  // Both lambdas read at the moment of the call, so after a move they give the new text of the
  // view and the new current record.
  const auto shown = [&] { return form.RichView1->Document().PlainText(); };
  const auto current = [&](const char* field) {
    return FromEngineText(dm->tbMain->FieldByName(field)->AsString());
  };
  const QString path = dm->ShowTreePath(QStringLiteral("1"));
  QString first = shown();
  EXPECT_TRUE(first.contains(path));
  // Compares the first 40 characters only, or the whole text when it is shorter, so the check does
  // not depend on how the view lays out the rest.
  EXPECT_TRUE(first.contains(current("Q").left(40)));
  EXPECT_TRUE(first.contains(current("A").left(40)));
  testing::SaveScreenshot(form, "main-window-view");

  const int32_t firstKey = dm->tbMain->FieldByName("QID")->AsInteger();
  QTest::mouseClick(form.RzToolbarButton14, Qt::LeftButton);  // next
  EXPECT_NE(dm->tbMain->FieldByName("QID")->AsInteger(), firstKey);
  // Nothing but the button was clicked, so the button's handler must have refilled the view as
  // well as moved the table.
  EXPECT_NE(shown(), first);
  EXPECT_TRUE(shown().contains(current("Q").left(40)));
  QTest::mouseClick(form.RzToolbarButton15, Qt::LeftButton);  // previous
  EXPECT_EQ(dm->tbMain->FieldByName("QID")->AsInteger(), firstKey);
  EXPECT_EQ(shown(), first);
  QTest::mouseClick(form.RzToolbarButton16, Qt::LeftButton);  // the list
  EXPECT_EQ(form.AdvOfficePager1->ActivePage(), form.TabList);
  // Back on the list, the grid's hint must be the Q2 field of the question that is current now,
  // not of one visited on the way.
  EXPECT_EQ(form.DBGrid1->Hint(), current("Q2"));
}

TEST_F(MainFormTest, TheSubjectSearchIgnoresLetterFormsAndTakesWildcardsLiterally) {
  // These are added before Show, so the tree built by the constructor already holds them.
  const int32_t kaf = AddSubject(QStringLiteral("کتابخانه ملی"), 0);     // Persian kaf
  const int32_t arabic = AddSubject(QStringLiteral("كشاورزي نوين"), 0);  // Arabic kaf and yeh
  const int32_t percent = AddSubject(QStringLiteral("تخفیف 50% ویژه"), 0);
  const int32_t underscore = AddSubject(QStringLiteral("نام_کاربری"), 0);
  TfMain& form = Show();
  // An empty Found means the message is expected. As a pattern, "5_%" would match "50%", and the
  // last entry would match the discount title, since % would stand for the text between its two
  // words; taken literally, neither occurs in a title.
  const struct {
    const char* Typed;
    std::optional<int32_t> Found;
  } cases[] = {
      {"كتابخانه", kaf},    {"کتابخانه", kaf},     {"کشاورزی", arabic},
      {"50%", percent},     {"0% و", percent},     {"_", underscore},
      {"نام_", underscore}, {"5_%", std::nullopt}, {"تخفیف%ویژه", std::nullopt},
  };
  for (const auto& c : cases) {
    // An entry that finds nothing leaves its message behind, which would spoil the check of the
    // next one.
    messages.clear();
    form.SearchEdit->setText(QString::fromUtf8(c.Typed));
    QTest::keyClick(form.SearchEdit, Qt::Key_Return);
    if (c.Found) {
      EXPECT_EQ(form.dxDBTreeView1->SelectedKey(), *c.Found) << c.Typed;
      EXPECT_TRUE(messages.isEmpty()) << c.Typed;
    } else {
      EXPECT_EQ(messages, QStringList{QStringLiteral("عبارت مورد نظر يافت نشد!")}) << c.Typed;
    }
  }
  // Next and previous through several found, then past the end.
  const int32_t second = AddSubject(QStringLiteral("کتابخانه مرکزی"), kaf);
  // The new subject was added behind the window's back, so the tree has to be read again before it
  // can be selected.
  form.RefreshSubjects();
  form.SearchEdit->setText(QStringLiteral("کتابخانه"));
  form.AdvGlowButton6Click();
  EXPECT_EQ(form.dxDBTreeView1->SelectedKey(), kaf);
  // Drops the message left by the last entry of the table, so the one counted below comes from the
  // step past the end.
  messages.clear();
  form.RzToolbarButton1Click();
  EXPECT_EQ(form.dxDBTreeView1->SelectedKey(), second);
  form.RzToolbarButton1Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("عبارت مورد نظر يافت نشد!")});
  // The failed step must not have moved the search: it still stands on the second subject, so
  // previous leads to the first.
  form.RzToolbarButton2Click();
  EXPECT_EQ(form.dxDBTreeView1->SelectedKey(), kaf);
}

TEST_F(MainFormTest, UpDownAndMoveToRootKeepTheOrderOneToN) {
  const int32_t parent = AddSubject(QStringLiteral("والد"), 0);
  std::vector<int32_t> ids;
  for (const char* title : {"الف", "ب", "پ", "ت"}) {
    ids.push_back(AddSubject(QString::fromUtf8(title), parent));
  }
  TfMain& form = Show(true);
  using TRows = std::vector<std::pair<int32_t, int32_t>>;
  // An ASSERT inside a lambda leaves only the lambda; a failed selection is reported, but the test
  // itself goes on.
  const auto select = [&](int32_t subID) { ASSERT_TRUE(form.dxDBTreeView1->SelectKey(subID)); };

  select(ids[1]);
  // The subject with order 2 changes places with its neighbour of order 3; the other two keep 1
  // and 4.
  QTest::mouseClick(form.RzToolbarButton12, Qt::LeftButton);  // down
  EXPECT_EQ(Children(parent), (TRows{{ids[0], 1}, {ids[2], 2}, {ids[1], 3}, {ids[3], 4}}));
  // The tree must show the new order without a refresh by the test, and keep the moved subject
  // selected, because the click on up below acts on the selection.
  EXPECT_EQ(form.dxDBTreeView1->ChildKeys(parent),
            (std::vector<int64_t>{ids[0], ids[2], ids[1], ids[3]}));
  EXPECT_EQ(form.dxDBTreeView1->SelectedKey(), ids[1]);
  QTest::mouseClick(form.RzToolbarButton11, Qt::LeftButton);  // up again
  EXPECT_EQ(Children(parent), (TRows{{ids[0], 1}, {ids[1], 2}, {ids[2], 3}, {ids[3], 4}}));
  // The first up and the last down change nothing.
  select(ids[0]);
  form.MoveSubjectUp();
  select(ids[3]);
  form.MoveSubjectDown();
  EXPECT_EQ(Children(parent), (TRows{{ids[0], 1}, {ids[1], 2}, {ids[2], 3}, {ids[3], 4}}));

  // To the root: last there, and the gap it left closes.
  const int32_t roots = static_cast<int32_t>(Children(0).size());
  select(ids[1]);
  // The subjects with orders 3 and 4 drop to 2 and 3, and the one moved gets the number of roots
  // counted before, plus one.
  QTest::mouseClick(form.RzToolbarButton7, Qt::LeftButton);
  EXPECT_EQ(Children(parent), (TRows{{ids[0], 1}, {ids[2], 2}, {ids[3], 3}}));
  const TRows atRoot = Children(0);
  ASSERT_EQ(static_cast<int32_t>(atRoot.size()), roots + 1);
  EXPECT_EQ(atRoot.back(), std::make_pair(ids[1], roots + 1));
  EXPECT_FALSE(form.dxDBTreeView1->ParentKey(ids[1]).has_value());
  // A root subject stays where it is.
  form.MoveSubjectToRoot();
  EXPECT_EQ(Children(0), atRoot);
  // Never under itself or its own descendant.
  EXPECT_THROW(MoveSubjectTo(*dm, parent, ids[0]), std::invalid_argument);
  EXPECT_THROW(MoveSubjectTo(*dm, parent, parent), std::invalid_argument);
  EXPECT_TRUE(MoveSubjectTo(*dm, ids[1], parent));
  // Three children remained after the move to the root, so the returning subject is added last
  // with order 4, not put back in its old place.
  EXPECT_EQ(Children(parent).back(), std::make_pair(ids[1], 4));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(MainFormTest, ASubjectIsRenamedInPlace) {
  TfMain& form = Show(true);
  // Qt reports a focus widget only in an active window, and the rename editor is found through the
  // focus.
  testing::ShowActive(form);
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(3));
  QTest::mouseClick(form.RzToolbarButton9, Qt::LeftButton);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("عنوان تازه"));
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets whatever the Enter key queued run before the tree and the table are read.
  QApplication::processEvents();
  EXPECT_EQ(form.dxDBTreeView1->NodeText(3), QStringLiteral("عنوان تازه"));
  // Reads the table again, so the title compared is the stored one. It is held against
  // testing::Stored of the typed text, while the tree is held against the text as typed.
  dm->SubHTable->Refresh();
  EXPECT_EQ(Title(3), testing::Stored(QStringLiteral("عنوان تازه")));
}

TEST_F(MainFormTest, AnOrdinaryUserSeesNoAdministratorControl) {
  for (const bool admin : {false, true}) {
    TfMain& form = Show(admin);
    EXPECT_EQ(form.ToolsPanel->isVisible(), admin);
    EXPECT_EQ(form.TreePanel->isVisible(), admin);
    EXPECT_EQ(form.N7->isVisible(), admin);
    EXPECT_EQ(form.MainMenu->isVisible(), admin);
    for (QToolButton* button : form.findChildren<QToolButton*>()) {
      // Other tool buttons, such as those for next and previous, belong to both kinds of user, so
      // only the children of the two panels are compared.
      if (button->parentWidget() == form.ToolsPanel || button->parentWidget() == form.TreePanel) {
        EXPECT_EQ(button->isVisibleTo(&form), admin) << button->objectName().toStdString();
      }
    }
    if (admin) {
      ASSERT_TRUE(form.dxDBTreeView1->SelectKey(1));
      testing::SaveScreenshot(form, "main-window-admin");
    }
    // Destroys this window before the next round builds its own.
    main.reset();
  }
}

TEST_F(MainFormTest, CommandsWithoutTheirWindowAreDisabledAndHooksAreCalled) {
  std::vector<TQuestionEditMode> edits;
  TMainFormCommands commands;
  // The one hook set; the rest stay empty, so their buttons must be disabled, and the print item
  // hidden. New and edit share this hook and differ only in the mode passed.
  commands.EditQuestion = [&](TfMain&, TQuestionEditMode mode) { edits.push_back(mode); };
  TfMain& form = Show(true, commands);
  EXPECT_TRUE(form.RzToolbarButton3->isEnabled());
  EXPECT_FALSE(form.AdvGlowButton2->isEnabled());  // no search window
  EXPECT_FALSE(form.RzToolbarButton17->isEnabled());
  EXPECT_FALSE(form.PrintItem->isVisible());
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(1));
  QTest::mouseClick(form.RzToolbarButton3, Qt::LeftButton);
  QTest::mouseClick(form.RzToolbarButton5, Qt::LeftButton);
  EXPECT_EQ(edits, (std::vector{TQuestionEditMode::Insert, TQuestionEditMode::Edit}));
  // The web sites go to the browser.
  std::vector<QUrl> opened;
  // Replaced before the clicks, so the addresses land in the vector and no browser starts.
  form.OnOpenUrl = [&](const QUrl& url) { opened.push_back(url); };
  QTest::mouseClick(form.AdvGlowButton4, Qt::LeftButton);
  QTest::mouseClick(form.AdvGlowButton5, Qt::LeftButton);
  EXPECT_EQ(opened, (std::vector{QUrl(FIRST_SITE_URL), QUrl(SECOND_SITE_URL)}));
}

TEST_F(MainFormTest, DeletingAQuestionOrASubjectAsksFirst) {
  TfMain& form = Show(true);
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(2));
  const int32_t before = form.QuestionCount();
  ASSERT_EQ(before, 2);
  // The answer has to be arranged before the call, because DeleteQuestion does not return until
  // its box is closed.
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("خیر")); });
  form.DeleteQuestion();
  EXPECT_EQ(QuestionsOf(2), before);
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("بله")); });
  form.DeleteQuestion();
  EXPECT_EQ(QuestionsOf(2), before - 1);
  EXPECT_EQ(form.QuestionCount(), before - 1);

  // A subject with sub-subjects is refused, naming their count; a leaf goes with its questions.
  const int32_t parent = AddSubject(QStringLiteral("والد"), 0);
  const int32_t child = AddSubject(QStringLiteral("فرزند"), parent);
  form.RefreshSubjects();
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(parent));
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("بله")); });
  form.DeleteSubject();
  // Exactly one message also shows that the two question deletions above raised none.
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains('1'));
  EXPECT_TRUE(form.dxDBTreeView1->HasNode(parent));
  // A leaf with questions.
  int32_t leaf = 0;
  // Takes the first subject from 1 to 19 that has no children, since a parent is refused, and that
  // has questions, so their deletion along with it can be seen.
  for (int32_t subID = 1; subID < kEmptySubject && leaf == 0; ++subID) {
    if (dm->SubjectChildCount(subID) == 0 && QuestionsOf(subID) > 0) leaf = subID;
  }
  ASSERT_NE(leaf, 0);
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(leaf));
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("بله")); });
  form.DeleteSubject();
  EXPECT_FALSE(form.dxDBTreeView1->HasNode(leaf));
  EXPECT_EQ(QuestionsOf(leaf), 0);
  EXPECT_TRUE(form.dxDBTreeView1->HasNode(child));
}

TEST_F(MainFormTest, ContentPagesShowInTheContentWindowAndAMissingOneSaysSo) {
  TfMain& form = Show();
  bool shown = false;
  // Runs while ShowContentPage is waiting on its window. Closing the window at the end lets that
  // call return, and shown proves that the checks were reached and passed through.
  testing::WhenModalShows([&](QWidget& window) {
    auto* view = qobject_cast<TfView*>(&window);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("معرفی Zarvand"));
    EXPECT_TRUE(view->RichView1->Document().PlainText().contains(QStringLiteral("معرفی")));
    EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
    testing::SaveScreenshot(window, "content-window");
    shown = true;
    view->close();
  });
  form.ShowContentPage(Folders().Files + "/" + INTRODUCTION_PAGE, QStringLiteral("معرفی Zarvand"));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(messages.isEmpty());

  // Groups that are opened and never closed: the file exists and starts like RTF but cannot be
  // read to its end. It and the missing file must give one message each.
  testing::WriteFileBytes(Folders().Files + "/Broken.rtf", "{\\rtf1 {{{{");
  form.ShowContentPage(Folders().Files + "/Missing.rtf", QStringLiteral("سایتهای Tolvan"));
  form.ShowContentPage(Folders().Files + "/Broken.rtf", QStringLiteral("سایتهای Tolvan"));
  EXPECT_EQ(messages.size(), 2);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormTest, PicturesAreCheckedBeforeTheyAreStored) {
  TfMain& form = Show(true);
  const QString dir = FRoot.path();
  // The name ends in .png but the bytes start like a GIF, so a check of the extension alone would
  // let it through.
  testing::WriteFileBytes(dir + "/not-a-picture.png", "GIF89a not really");
  testing::WriteFileBytes(dir + "/large.jpg", testing::MakeJpeg(2000, 1500, 0x336699));
  testing::WriteFileBytes(dir + "/logo.png", testing::MakePng(100, 80, 0x993366));
  // Kept to show that a refused file leaves the stored picture unchanged byte for byte.
  const QByteArray before = ReadBlobBytes(*dm->tbPic, *dm->tbPic->FieldByName("Main"));

  EXPECT_FALSE(form.StorePictureFile("Main", dir + "/not-a-picture.png"));
  EXPECT_FALSE(form.StorePictureFile("Main", dir + "/none.jpg"));
  EXPECT_EQ(messages.size(), 2);
  EXPECT_EQ(ReadBlobBytes(*dm->tbPic, *dm->tbPic->FieldByName("Main")), before);

  ASSERT_TRUE(form.StorePictureFile("Main", dir + "/large.jpg"));
  const QImage stored =
      QImage::fromData(ReadBlobBytes(*dm->tbPic, *dm->tbPic->FieldByName("Main")), "JPEG");
  ASSERT_FALSE(stored.isNull());
  // The file is 2000 by 1500, over both limits, so these checks hold only if the picture was
  // reduced before it was stored.
  EXPECT_LE(stored.width(), 1900);
  EXPECT_LE(stored.height(), 1484);
  ASSERT_TRUE(form.StorePictureFile("Logo1", dir + "/logo.png"));
  EXPECT_FALSE(QImage::fromData(ReadBlobBytes(*dm->tbPic, *dm->tbPic->FieldByName("Logo1")), "PNG")
                   .isNull());
  // Takes the pictures from tbPic again; the size of 100 by 80 shows that the logo now on the
  // button is the one just stored.
  form.LoadPictures();
  EXPECT_EQ(form.Image1->ShownPicture().size(), QSize(100, 80));
}

TEST_F(MainFormTest, DamagedPicturesAndBadFontSettingsFallBackWithWarnings) {
  // The damage is done before Show because the constructor reads the pictures and Font.ini.
  dm->tbPic->Edit();
  dm->tbPic->FieldByName("NullPage")->SetAsString("not a picture");
  dm->tbPic->Post();
  testing::WriteFileBytes(Folders().Files + "/" + FONT_INI,
                          "[NormalText]\r\nFont=B Nazanin\r\nColor=notacolour\r\nSize=abc\r\n"
                          "[Titr]\r\nSize=900\r\n[List]\r\nSize=14\r\n");
  TfMain& form = Show();
  EXPECT_FALSE(form.ImageNull->Picture().isNull());  // the placeholder
  // Style 0 takes [NormalText] and style 1 [Titr]. The good font name is kept beside the two bad
  // values of its section, and both "abc" and 900 fall back to size 13.
  const TTextStyle& normal = form.RVStyle1->TextStyle(0);
  EXPECT_EQ(normal.FontName, QStringLiteral("B Nazanin"));
  EXPECT_EQ(normal.Size, 13);
  EXPECT_EQ(normal.Color, QColor(Qt::black));
  EXPECT_EQ(form.RVStyle1->TextStyle(1).Size, 13);
  EXPECT_EQ(form.DBGrid1->font().pointSize(), 14);
  // The picture, the colour, the size and the heading's size.
  EXPECT_EQ(form.StartupWarnings().size(), 4) << form.StartupWarnings().join('\n').toStdString();
}

TEST_F(MainFormTest, TheTreeAndTheWindowTakeTheColoursOfTbPic) {
  dm->tbPic->Edit();
  // The digits run blue, green, red: AA, CD and D5 become QColor(0xD5, 0xCD, 0xAA).
  dm->tbPic->FieldByName("TreeColor")->SetAsString("$00AACDD5");
  dm->tbPic->FieldByName("MainColor")->SetAsString("clTeal");
  dm->tbPic->Post();
  TfMain& form = Show();
  EXPECT_EQ(form.dxDBTreeView1->palette().color(QPalette::Base), QColor(0xD5, 0xCD, 0xAA));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0x00, 0x80, 0x80));
  // A colour text that names no colour keeps the controls' own.
  dm->tbPic->Edit();
  dm->tbPic->FieldByName("TreeColor")->SetAsString("nonsense");
  dm->tbPic->Post();
  // The colours are read when a window is built, so a second window is needed to see the changed
  // value; the first is released beforehand.
  main.reset();
  TfMain& again = Show();
  // Compared with a new QTreeView instead of a fixed colour, because the default depends on the
  // platform's style.
  EXPECT_EQ(again.dxDBTreeView1->palette().color(QPalette::Base),
            QTreeView().palette().color(QPalette::Base));
}

TEST_F(MainFormTest, TheViewSavedAsRTFReadsBackInLibreOffice) {
  TfMain& form = Show();
  ASSERT_TRUE(form.dxDBTreeView1->SelectKey(7));
  form.DBGrid1DblClick();
  const QString rtf = FRoot.path() + "/view.rtf";
  // Called with a name, so no file dialog comes up. The check that the file exists runs even where
  // LibreOffice is missing and the rest is skipped.
  form.SaveViewRTF(rtf);
  ASSERT_TRUE(QFileInfo::exists(rtf));
  if (!testing::HasProgram(QStringLiteral("soffice"))) {
    GTEST_SKIP() << "LibreOffice (soffice) is missing; scripts/install-deps.sh installs it";
  }
  const QString out = FRoot.path() + "/out";
  QByteArray log;
  // The profile lies in the test's own folder, so the conversion does not depend on the user's
  // LibreOffice profile or on an instance that is already running with it.
  ASSERT_EQ(testing::RunProgram(
                QStringLiteral("soffice"),
                {QStringLiteral("-env:UserInstallation=file://") + FRoot.path() + "/profile",
                 QStringLiteral("--headless"), QStringLiteral("--norestore"),
                 QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                 QStringLiteral("--outdir"), out, rtf},
                180000, &log),
            0)
      << log.constData();
  QString text = QString::fromUtf8(testing::ReadFileBytes(out + "/view.txt"));
  // Removes a byte order mark and turns CR LF into LF, so the comparison is about the text and not
  // about how the converter writes its file.
  text.remove(QChar(0xFEFF));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // tbMain still stands on the question that was in the view when it was saved, so its fields give
  // the expected text.
  const QString question = FromEngineText(dm->tbMain->FieldByName("Q")->AsString());
  const QString answer = FromEngineText(dm->tbMain->FieldByName("A")->AsString());
  const QString expected = QStringLiteral("موضوع: ") + dm->ShowTreePath(QStringLiteral("7")) +
                           "\n\nپرسش:\n" + question + "\n\nپاسخ:\n" + answer;
  EXPECT_EQ(text.trimmed(), expected);
}

}  // namespace
}  // namespace norvik

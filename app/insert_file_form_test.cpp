// The import window on a real database: a file staged with its progress and report, a
// cancelled reading and one over the cap that stage nothing, saving one and all staged
// questions into the selected subject (in bounded transactions that a failure leaves
// consistent), deleting, and closing with staged questions.
#include "app/insert_file_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/app_settings.h"
#include "app/app_testutil.h"
#include "app/app_text.h"
#include "app/data_module.h"
#include "app/qa_staging.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace norvik {
namespace {

using testing::TAppTest;

// Gives each test its own data module on a database made by MakeDatabase. The window is created
// only by Show, which must come before the ReadFile helper because that one uses form.
class InsertFileTest : public TAppTest {
 protected:
  void SetUp() override {
    MakeDatabase();
    dm = std::make_unique<TDM>();
    dm->Open(Folders().Database, DEFAULT_TABLE_PASSWORD);
    dm->tbSubject->Open();
    // Opening leaves tbSubject on its first record. This is also the subject the window picks by
    // default, so tests can look for moved questions under it.
    subject = dm->tbSubject->FieldByName("SubID")->AsInteger();
    // The database may already hold questions, so tests compare with this starting count instead
    // of fixed totals.
    mainCount = Count("SELECT COUNT(*) AS N FROM Main");
  }
  void TearDown() override {
    // The window goes first: it keeps a reference to the data module and its controls are bound to
    // that module's data sources.
    form.reset();
    dm.reset();
    TAppTest::TearDown();
  }

  TfInsertFile& Show() {
    form = std::make_unique<TfInsertFile>(*dm);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return *form;
  }
  // A file of Count questions, each "پرسش N" with the answer "پاسخ N"; Padding lengthens each.
  QString QuestionFile(int count, int padding = 0) {
    // Each padding unit is a space and three two-byte letters, 7 bytes in UTF-8. With 80 units a
    // question grows by 560 bytes, so 600 questions exceed 336,000 bytes, enough for several
    // progress steps.
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
      text += "پرسش: پرسش شماره " + QByteArray::number(i) + QByteArray(" متن").repeated(padding) +
              "\nپاسخ: پاسخ شماره " + QByteArray::number(i) + "\n";
    }
    // The name is fixed, so a second call in the same test overwrites the first file.
    const QString path = FRoot.filePath(QStringLiteral("questions.txt"));
    testing::WriteFileBytes(path, text);
    return path;
  }
  // Reads through the window, answering the message box; its text.
  QString ReadFile(const QString& path) {
    QString message;
    // The handler must be armed before the reading starts, since the result box blocks inside
    // ReadFile. Only one box is expected here, so call this with nothing staged; otherwise the
    // first box would be the question about discarding.
    testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
    form->ReadFile(path);
    return message;
  }
  // The statement must name its result column N. The query joins the data module's own session,
  // where the database name "Data" is looked up.
  int Count(const std::string& sql) {
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText(sql);
    query.Open();
    return query.FieldByName("N")->AsInteger();
  }
  // The questions of a table, in record order.
  std::vector<QString> Questions(const char* table, const char* where = "") {
    // Without an ORDER BY in the where text the order is the one the engine returns, which the
    // tests on tbRec compare directly.
    TNORVIKQuery query;
    query.SetSessionName(dm->Session1->GetSessionName());
    query.SetDatabaseName("Data");
    query.SetSQLText(std::string("SELECT Q FROM ") + table + " " + where);
    query.Open();
    std::vector<QString> questions;
    for (; !query.GetEOF(); query.Next()) {
      questions.push_back(FromEngineText(query.FieldByName("Q")->AsString()));
    }
    return questions;
  }

  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfInsertFile> form;
  int32_t subject = 0;
  int mainCount = 0;
};

TEST_F(InsertFileTest, AFileIsStagedWithItsProgressAndReport) {
  TfInsertFile& window = Show();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("درج از فایل"));
  EXPECT_EQ(window.QuestionMarkEdit->text(), QStringLiteral("پرسش:"));
  EXPECT_EQ(window.AnswerMarkEdit->text(), QStringLiteral("پاسخ:"));
  EXPECT_EQ(window.RzToolbarButton2->toolTip(), QStringLiteral("ذخیره همه سوالات در بانک اصلی"));
  EXPECT_EQ(testing::LabelsNotRightOfBuddies(window).join('\n').toStdString(), "");
  const QString path = QuestionFile(600, 80);  // several chunks
  std::vector<int> values;
  bool shot = false;
  // Runs inside the reading, after the bar has moved, so it sees the locked state: Cancel enabled
  // and saving disabled. The picture is taken once, at the first step past 300 of the bar's 1000.
  window.OnProgress = [&] {
    values.push_back(window.ProgressBar->value());
    EXPECT_TRUE(window.CancelButton->isEnabled());
    EXPECT_FALSE(window.RzToolbarButton2->isEnabled());
    if (!shot && window.ProgressBar->value() > 300) {
      testing::SaveScreenshot(window, QStringLiteral("import-window-progress"));
      shot = true;
    }
  };
  EXPECT_EQ(ReadFile(path), QStringLiteral("600  پرسش يافت شده"));
  // The bar may stand still between two steps but must not go back.
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_EQ(window.ProgressBar->value(), window.ProgressBar->maximum());
  // The lock has been lifted again by the time ReadFile returns.
  EXPECT_FALSE(window.CancelButton->isEnabled());
  EXPECT_EQ(StagedCount(*dm), 600);
  EXPECT_TRUE(window.ReportMemo->toPlainText().contains(QStringLiteral("UTF-8")));
  // The grid shows the excerpts, the memos the first question.
  EXPECT_TRUE(window.DBGrid1->CellText(0, 0).startsWith(QStringLiteral("پرسش شماره 1 متن")));
  EXPECT_EQ(window.AnswerMemo->toPlainText(), testing::Stored(QStringLiteral("پاسخ شماره 1")));
  testing::SaveScreenshot(window, QStringLiteral("import-window"));
}

TEST_F(InsertFileTest, AnswersOutOfPlaceAreReportedByLine) {
  TfInsertFile& window = Show();
  const QString path = FRoot.filePath(QStringLiteral("odd.txt"));
  testing::WriteFileBytes(path, "پاسخ: بی پرسش\nپرسش: الف\nپاسخ: ب\nپاسخ: دوم\n");
  EXPECT_EQ(ReadFile(path), QStringLiteral("1  پرسش يافت شده"));
  const QString report = window.ReportMemo->toPlainText();
  EXPECT_TRUE(report.contains(QStringLiteral("سطر 1: پاسخ بدون پرسش"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("سطر 4: پاسخ دوم یک پرسش"))) << report.toStdString();
  EXPECT_EQ(window.AnswerMemo->toPlainText(), QStringLiteral("ب"));
}

TEST_F(InsertFileTest, ACancelledReadingStagesNothing) {
  TfInsertFile& window = Show();
  const QString path = QuestionFile(600, 80);
  window.OnProgress = [&] {
    // Waiting for a value above 0 makes sure the cancel falls in the middle of a reading. The
    // click lands in OnProgress, before Progress checks the flag, so that step is the last.
    if (window.ProgressBar->value() > 0) QTest::mouseClick(window.CancelButton, Qt::LeftButton);
  };
  EXPECT_EQ(ReadFile(path), QStringLiteral("خواندن فایل متوقف شد؛ هیچ پرسشی درج نشد"));
  // The count is taken from the table and IsEmpty from the open tbRec, so both the stored data and
  // the window's view of it must be empty.
  EXPECT_EQ(StagedCount(*dm), 0);
  EXPECT_TRUE(dm->tbRec->IsEmpty());
  EXPECT_TRUE(window.AdvGlowButton1->isEnabled());
}

TEST_F(InsertFileTest, AFileOverTheCapsIsRefused) {
  TfInsertFile& window = Show();
  const QString path = QuestionFile(20);
  // 100 bytes is less than the 20 questions take. The message shows 0 because 100 / (1024 * 1024)
  // is 0 in whole numbers.
  window.Limits.MaxBytes = 100;
  EXPECT_EQ(ReadFile(path), QStringLiteral("فایل بزرگتر از 0 مگابایت است و خوانده نشد"));
  EXPECT_EQ(StagedCount(*dm), 0);
  // Now the size cap is one megabyte, which this small file stays under, so it is the cap of 10
  // questions that refuses the 20.
  window.Limits = {1 << 20, 10};
  EXPECT_EQ(ReadFile(path), QStringLiteral("فایل بیش از 10 پرسش دارد؛ هیچ پرسشی درج نشد"));
  EXPECT_EQ(StagedCount(*dm), 0);
}

TEST_F(InsertFileTest, SaveAllMovesExactlyTheStagedQuestionsIntoTheSubject) {
  TfInsertFile& window = Show();
  ReadFile(QuestionFile(7));
  int moved = 0;
  // Counts calls, not questions: seven questions moved together must give one notification.
  window.OnQuestionsMoved = [&] { ++moved; };
  QString message;
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  window.RzToolbarButton2Click();
  EXPECT_EQ(message, QStringLiteral("7 پرسش در بانک اصلی ذخیره شد"));
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(StagedCount(*dm), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM Main"), mainCount + 7);
  // Limits the search to the target subject and to texts that start like the generated ones, so
  // questions already in the database do not count.
  const std::string where = "WHERE P = " + std::to_string(subject) + " AND Q LIKE '" +
                            ToEngineText(testing::Stored(QStringLiteral("پرسش شماره"))) + "%'";
  EXPECT_EQ(Questions("Main", where.c_str()).size(), 7u);
  TNORVIKQuery query;
  query.SetSessionName(dm->Session1->GetSessionName());
  query.SetDatabaseName("Data");
  // Ordering by QID puts the question that received the lowest key first. Finding number 1 there
  // shows that the questions were moved in their staged order.
  query.SetSQLText("SELECT * FROM Main " + where + " ORDER BY QID");
  query.Open();
  EXPECT_EQ(FromEngineText(query.FieldByName("A")->AsString()),
            testing::Stored(QStringLiteral("پاسخ شماره 1")));
  EXPECT_EQ(query.FieldByName("Lang")->AsString(), "Fa");
  // The question editor's word, whichever window writes the question.
  EXPECT_EQ(FromEngineText(query.FieldByName("Mazhab")->AsString()),
            testing::Stored(QStringLiteral("تشیع")));
  // This question is short, so its excerpt in Q2 equals the full text.
  EXPECT_EQ(FromEngineText(query.FieldByName("Q2")->AsString()),
            testing::Stored(QStringLiteral("پرسش شماره 1")));
}

TEST_F(InsertFileTest, SavingNeedsASubjectAndSaveOneMovesTheCurrentQuestion) {
  TfInsertFile& window = Show();
  ReadFile(QuestionFile(3));
  // Replaces the default, which would have found the first subject. The move must then stop with a
  // message and leave all three staged.
  window.SelectedSubject = [] { return std::nullopt; };
  QString message;
  testing::WhenModalShows([&](QWidget& box) { message = testing::MessageText(box); });
  window.RzToolbarButton2Click();
  EXPECT_EQ(message, QStringLiteral("ابتدا موضوعی را در درخت موضوعات انتخاب کنید"));
  EXPECT_EQ(StagedCount(*dm), 3);
  window.SelectedSubject = [this] { return std::optional<int32_t>(subject); };
  dm->tbRec->Next();  // the second question
  // No box handler is armed, because a successful save of a single question shows none.
  window.RzToolbarButton1Click();
  EXPECT_EQ(StagedCount(*dm), 2);
  EXPECT_EQ(Questions("tbRec"),
            (std::vector<QString>{testing::Stored(QStringLiteral("پرسش شماره 1")),
                                  testing::Stored(QStringLiteral("پرسش شماره 3"))}));
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM Main"), mainCount + 1);
}

TEST_F(InsertFileTest, AFailurePartWayLeavesEveryQuestionStagedOrMovedOnce) {
  Show();
  ReadFile(QuestionFile(10));
  const std::vector<QString> staged = Questions("tbRec");
  // Calls the move directly, since the window offers no way to pass a failure hook or a batch
  // size. In batches of 3, questions 1 to 3 are committed; the hook throws at the fifth, and the
  // second batch is undone together with question 4.
  const TMoveResult result = MoveStagedQuestions(
      *dm, subject, true,
      [](int64_t moved) {
        if (moved == 5) throw std::runtime_error("disk full");
      },
      3);
  EXPECT_EQ(result.Moved, 3);  // the first batch; the second rolled back
  EXPECT_EQ(result.Error, QStringLiteral("disk full"));
  const std::vector<QString> left = Questions("tbRec");
  const std::string where = "WHERE P = " + std::to_string(subject) + " AND Q LIKE '" +
                            ToEngineText(testing::Stored(QStringLiteral("پرسش شماره"))) + "%'";
  const std::vector<QString> moved = Questions("Main", where.c_str());
  EXPECT_EQ(left.size(), 7u);
  EXPECT_EQ(moved.size(), 3u);
  // A multiset, because a plain set would hide a question that is both staged and moved. The 7
  // left and the 3 moved must add up to exactly the 10 staged at the start.
  std::multiset<QString> all(left.begin(), left.end());
  all.insert(moved.begin(), moved.end());
  EXPECT_EQ(all, std::multiset<QString>(staged.begin(), staged.end()));
  EXPECT_EQ(StagedCount(*dm), 7);
  // The rest can still be moved.
  EXPECT_EQ(MoveStagedQuestions(*dm, subject, true, {}, 3).Moved, 7);
  EXPECT_EQ(StagedCount(*dm), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) AS N FROM Main"), mainCount + 10);
}

TEST_F(InsertFileTest, DeletingAsksFirst) {
  TfInsertFile& window = Show();
  ReadFile(QuestionFile(3));
  // Each handler is armed just before the click it answers. The answers are yes, no, yes, so the
  // count goes from 3 to 2, stays at 2, and then drops to 0.
  testing::WhenModalShows([](QWidget& box) {
    EXPECT_EQ(testing::MessageText(box), QStringLiteral("آیا از حذف سوال اطمینان دارید؟"));
    testing::ClickButton(box, QStringLiteral("بله"));
  });
  window.RzToolbarButton3Click();
  EXPECT_EQ(StagedCount(*dm), 2);
  testing::WhenModalShows([](QWidget& box) {
    EXPECT_EQ(testing::MessageText(box), QStringLiteral("آیا از حذف تمامی سوالات اطمینان دارید؟"));
    testing::ClickButton(box, QStringLiteral("خیر"));
  });
  window.RzToolbarButton4Click();
  EXPECT_EQ(StagedCount(*dm), 2);
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("بله")); });
  window.RzToolbarButton4Click();
  EXPECT_EQ(StagedCount(*dm), 0);
}

TEST_F(InsertFileTest, ClosingOrReadingAgainWithStagedQuestionsAsksFirst) {
  TfInsertFile& window = Show();
  ReadFile(QuestionFile(4));
  QString question;
  testing::WhenModalShows([&](QWidget& box) {
    question = testing::MessageText(box);
    testing::ClickButton(box, QStringLiteral("خیر"));
  });
  // The file on disk is already replaced by one with 2 questions when the box appears. Answering
  // no must return false and keep the 4 staged records, which no longer depend on the file.
  EXPECT_FALSE(window.ReadFile(QuestionFile(2)));
  EXPECT_TRUE(question.startsWith(QStringLiteral("4 پرسش خوانده شده"))) << question.toStdString();
  EXPECT_EQ(StagedCount(*dm), 4);
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("خیر")); });
  // close() ends up in reject(), where the refusal must keep both the window and the records. Only
  // the second attempt, answered with yes, hides the window and empties the table.
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(StagedCount(*dm), 4);
  testing::WhenModalShows([](QWidget& box) { testing::ClickButton(box, QStringLiteral("بله")); });
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(StagedCount(*dm), 0);
}

}  // namespace
}  // namespace norvik

// The search window against an answer the test finds itself: every question of the table read
// back and matched with plain string tests written out per case (not the window's parsing),
// for every operator, a trailing operator, a quote, the user's "%", "_" and "\", the three
// field choices, and a branch with sub-branches, also when its Parent links make a cycle.
// Also the count message (shown for no result too), the operator buttons, the scope buttons
// and the view of a result with its navigation.
#include "app/search_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <set>

#include "app/move_form.h"
#include "app/qa_forms_testutil.h"
#include "engine/components/query_component.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_tree.h"
#include "platform/ui/pager.h"
#include "platform/ui/rich_styles.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

using testing::Stored;
using testing::TStoredQuestion;

const QString kTimes(QChar(0x00D7));

// Whether a text holds a word (as stored).
bool Has(const QString& text, const QString& word) {
  return text.contains(Stored(word));
}

class SearchFormTest : public testing::TQAFormsTest {
 protected:
  void TearDown() override {
    form.reset();
    picker.reset();
    TQAFormsTest::TearDown();
  }
  void MakeForm() {
    SetQuestionViewStyles(styles);
    picker = std::make_unique<TMoveForm>(*dm);
    form = std::make_unique<TfSearch>(*dm, *picker, &styles);
    form->OnMessage = Collect;
    testing::ShowActive(*form);
  }
  // Types the text, chooses the field and searches; the QIDs found.
  std::set<int32_t> Search(const QString& text, int field) {
    Messages.clear();
    form->ComboBox1->setCurrentIndex(field);
    form->SearchEdit->setText(text);
    form->RzBitBtn5Click();
    return Found();
  }
  std::set<int32_t> Found() {
    std::set<int32_t> found;
    TNORVIKQuery& results = *dm->QrySearch;
    if (!results.Active()) return found;
    for (results.First(); !results.GetEOF(); results.Next()) {
      found.insert(results.FieldByName("QID")->AsInteger());
    }
    results.First();
    return found;
  }
  // The QIDs of the questions (of the subjects, when given) that Matches accepts.
  std::set<int32_t> Expected(const std::function<bool(const TStoredQuestion&)>& matches,
                             const std::set<int32_t>* subjects = nullptr) {
    if (FQuestions.empty()) FQuestions = AllQuestions();
    std::set<int32_t> expected;
    for (const TStoredQuestion& question : FQuestions) {
      if (subjects && !subjects->count(question.P)) continue;
      if (matches(question)) expected.insert(question.QID);
    }
    return expected;
  }
  // Chooses the branch in the picker the scope button opens.
  void ChooseBranch(int32_t subject) {
    testing::WhenModalShows([subject](QWidget& modal) {
      auto& picker = static_cast<TMoveForm&>(modal);
      ASSERT_TRUE(picker.dxDBTreeView2->SelectKey(subject));
      picker.RzBitBtn2Click();
    });
    QTest::mouseClick(form->RzRadioButton2, Qt::LeftButton);
  }
  // Subject and every subject below it, by the Parent links, whatever cycles they make.
  std::set<int32_t> BranchOf(int32_t subject) {
    std::set<int32_t> branch{subject};
    const auto subjects = AllSubjects();
    for (size_t size = 0; size != branch.size();) {
      size = branch.size();
      for (const auto& [id, stored] : subjects) {
        if (branch.count(stored.Parent)) branch.insert(id);
      }
    }
    return branch;
  }

  // The questions as the table holds them (read once; the tests that search do not write).
  std::vector<TStoredQuestion> FQuestions;
  TRichStyleSheet styles;
  std::unique_ptr<TMoveForm> picker;
  std::unique_ptr<TfSearch> form;
};

TEST_F(SearchFormTest, FindsWhatPlainStringMatchingFinds) {
  OpenDatabase(TGeneratedContent{120, 12, 3, 7});
  const int32_t subject = Children(0).front();
  AddQuestion(subject, "alpha beta", "gamma");
  AddQuestion(subject, "alpha 50% off", "x_y");
  AddQuestion(subject, "alpha 500 units", "xzy gamma");
  AddQuestion(subject, "it's alpha", "beta");
  AddQuestion(subject, "path c:\\d", "alpha");
  AddQuestion(subject, "beta only", "alpha beta");
  MakeForm();

  using Q = const TStoredQuestion&;
  struct TCase {
    QString Text;
    int Field;
    std::function<bool(Q)> Matches;
  };
  const QString star = QStringLiteral("ستاره"), sea = QStringLiteral("دریا"),
                mountain = QStringLiteral("کوه"), sun = QStringLiteral("خورشید");
  const auto persian = [=](const QString& t) {
    return (Has(t, star) && Has(t, sea) && !Has(t, mountain)) || Has(t, sun);
  };
  const std::vector<TCase> cases = {
      {"alpha", 0, [](Q q) { return Has(q.Q, "alpha"); }},
      {"alpha", 1, [](Q q) { return Has(q.A, "alpha"); }},
      {"alpha", 2, [](Q q) { return Has(q.Q, "alpha") || Has(q.A, "alpha"); }},
      {"alpha+beta", 0, [](Q q) { return Has(q.Q, "alpha") && Has(q.Q, "beta"); }},
      {"alpha+beta", 2,
       [](Q q) {
         return (Has(q.Q, "alpha") && Has(q.Q, "beta")) || (Has(q.A, "alpha") && Has(q.A, "beta"));
       }},
      {"alpha-beta", 0, [](Q q) { return Has(q.Q, "alpha") && !Has(q.Q, "beta"); }},
      {"gamma" + kTimes + "beta", 1, [](Q q) { return Has(q.A, "gamma") || Has(q.A, "beta"); }},
      {"alpha+", 0, [](Q q) { return Has(q.Q, "alpha"); }},
      {"alpha" + kTimes + kTimes, 0, [](Q q) { return Has(q.Q, "alpha"); }},
      {"alpha++beta", 0, [](Q q) { return Has(q.Q, "alpha") && Has(q.Q, "beta"); }},
      {"-alpha", 0, [](Q q) { return !Has(q.Q, "alpha"); }},
      {"it's", 0, [](Q q) { return Has(q.Q, "it's"); }},
      {"50%", 0, [](Q q) { return Has(q.Q, "50%"); }},
      {"x_y", 1, [](Q q) { return Has(q.A, "x_y"); }},
      {"c:\\d", 0, [](Q q) { return Has(q.Q, "c:\\d"); }},
      {star + "+" + sea + "-" + mountain + kTimes + sun, 0, [=](Q q) { return persian(q.Q); }},
      {star + "+" + sea + "-" + mountain + kTimes + sun, 2,
       [=](Q q) { return persian(q.Q) || persian(q.A); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString() + " in field " + std::to_string(c.Field));
    const std::set<int32_t> expected = Expected(c.Matches);
    EXPECT_EQ(Search(c.Text, c.Field), expected);
    EXPECT_EQ(Messages, QStringList{QStringLiteral("تعداد موارد يافت شده   ") +
                                    QString::number(expected.size())});
    EXPECT_EQ(form->CountLabel->text(), Messages.value(0));
  }
  // Some cases find a part of the questions, not all or none.
  const size_t all = AllQuestions().size();
  EXPECT_GT(Expected(cases[15].Matches).size(), 0u);
  EXPECT_LT(Expected(cases[15].Matches).size(), all);
  EXPECT_EQ(Expected(cases[12].Matches).size(), 1u);
}

TEST_F(SearchFormTest, ABranchSearchFindsTheBranchAndItsSubBranchesEvenOnACycle) {
  OpenDatabase();
  const int32_t sciences = SubjectNamed(QStringLiteral("علوم"));
  const int32_t light = SubjectNamed(QStringLiteral("نور"));
  const int32_t plants = SubjectNamed(QStringLiteral("گیاهان"));
  const int32_t poetry = SubjectNamed(QStringLiteral("شعر"));
  for (const int32_t subject : {sciences, light, plants, poetry}) {
    AddQuestion(subject, "omega question", "omega answer");
  }
  MakeForm();
  ChooseBranch(sciences);
  EXPECT_TRUE(form->RzRadioButton2->isChecked());
  EXPECT_EQ(form->RzRadioButton2->text(), Stored(QStringLiteral("علوم")));
  const auto omega = [](const TStoredQuestion& q) { return Has(q.Q, "omega"); };
  const std::set<int32_t> branch = BranchOf(sciences);
  EXPECT_EQ(branch.size(), 7u);
  const std::set<int32_t> found = Search("omega", 0);
  EXPECT_EQ(found, Expected(omega, &branch));
  EXPECT_EQ(found.size(), 3u);
  testing::SaveScreenshot(*form, "search-window-results");

  // A cycle: the branch's top hangs under one of its own sub-subjects.
  SetParent(sciences, plants);
  EXPECT_EQ(Search("omega", 2), found);
  // A sub-branch alone.
  ChooseBranch(light);
  EXPECT_EQ(Search("omega", 0).size(), 1u);

  // "همه موضوعات" searches everywhere again and names the branch button as before.
  QTest::mouseClick(form->RzRadioButton1, Qt::LeftButton);
  EXPECT_EQ(form->RzRadioButton2->text(), QStringLiteral("انتخاب شاخه"));
  EXPECT_EQ(Search("omega", 0), Expected(omega));
}

TEST_F(SearchFormTest, OperatorButtonsCountAndTheViewOfAResult) {
  OpenDatabase();
  MakeForm();
  EXPECT_EQ(form->SearchEdit->toolTip(), SEARCH_HINT);
  QTest::mouseClick(form->RzBitBtn4, Qt::LeftButton);  // nothing to append to
  EXPECT_EQ(form->SearchEdit->text(), QString());
  QTest::mouseClick(form->RzBitBtn5, Qt::LeftButton);  // an empty search does nothing
  EXPECT_TRUE(Messages.isEmpty());
  EXPECT_EQ(form->CountLabel->text(), QStringLiteral("تعداد"));
  form->SearchEdit->setText("a");
  QTest::mouseClick(form->RzBitBtn4, Qt::LeftButton);
  QTest::mouseClick(form->RzBitBtn7, Qt::LeftButton);
  QTest::mouseClick(form->RzBitBtn6, Qt::LeftButton);
  EXPECT_EQ(form->SearchEdit->text(), "a+-" + kTimes);

  // Nothing found: the count is still shown.
  EXPECT_TRUE(Search("no such text anywhere", 2).empty());
  EXPECT_EQ(Messages, QStringList{QStringLiteral("تعداد موارد يافت شده   0")});

  // Enter in the field choice searches too.
  Messages.clear();
  form->SearchEdit->setText(QStringLiteral("؟"));
  form->ComboBox1->setFocus();
  QTest::keyClick(form->ComboBox1, Qt::Key_Return);
  const std::set<int32_t> found = Found();
  ASSERT_GE(found.size(), 3u);
  EXPECT_EQ(Messages.size(), 1);

  // The view follows the results: double click, next, last, first.
  const auto shownQuestion = [&] {
    return form->RichViewEdit1->toPlainText().contains(
        Question(dm->QrySearch->FieldByName("QID")->AsInteger()).Q.left(30));
  };
  emit form->DBGrid1->DblClick();
  EXPECT_EQ(form->RzPageControl1->ActivePage(), form->TabView);
  EXPECT_TRUE(shownQuestion());
  QTest::mouseClick(form->RzToolbarButton2, Qt::LeftButton);
  EXPECT_EQ(dm->QrySearch->GetRecNo(), 2);
  EXPECT_TRUE(shownQuestion());
  QTest::mouseClick(form->RzToolbarButton1, Qt::LeftButton);
  EXPECT_EQ(dm->QrySearch->GetRecNo(), static_cast<int>(found.size()));
  EXPECT_TRUE(shownQuestion());
  QTest::mouseClick(form->RzToolbarButton3, Qt::LeftButton);
  EXPECT_EQ(dm->QrySearch->GetRecNo(), static_cast<int>(found.size()) - 1);
  QTest::mouseClick(form->RzToolbarButton4, Qt::LeftButton);
  EXPECT_EQ(dm->QrySearch->GetRecNo(), 1);
  EXPECT_TRUE(shownQuestion());
  testing::SaveScreenshot(*form, "search-window-view");
}

}  // namespace
}  // namespace norvik

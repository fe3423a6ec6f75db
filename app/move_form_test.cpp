// The branch picker: a question moved to another subject (gone from the list of its old
// one), a subject moved under another (last among its new siblings, the gap among its old
// ones closed), a move under itself or a descendant refused, the branch of a search named, and
// the title search with its steps and its message.
#include "app/move_form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/app_text.h"
#include "app/qa_forms_testutil.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_tree.h"

namespace norvik {
namespace {

const QString kWrongBranch = QStringLiteral("شاخه انتخابی صحیح نمی باشد");

// Runs the form on the base fixture's data module. Messages go to Collect instead of a message
// box, which would block the test until someone closed it.
class MoveFormTest : public testing::TQAFormsTest {
 protected:
  void SetUp() override {
    TQAFormsTest::SetUp();
    OpenDatabase();
    form = std::make_unique<TMoveForm>(*dm);
    form->OnMessage = Collect;
  }
  void TearDown() override {
    // The form keeps a reference to dm, so it goes before the base fixture is torn down.
    form.reset();
    TQAFormsTest::TearDown();
  }
  // Shows the picker for Act, picks Target in its tree and confirms.
  void Pick(const QString& act, int32_t target) {
    form->ActType = act;
    testing::ShowActive(*form);
    // A failed ASSERT leaves only this helper, not the calling test: the button is then not
    // clicked, but the test goes on.
    ASSERT_TRUE(form->dxDBTreeView2->SelectKey(target));
    QTest::mouseClick(form->RzBitBtn2, Qt::LeftButton);
  }
  int32_t Id(const char* title) { return SubjectNamed(QString::fromUtf8(title)); }

  std::unique_ptr<TMoveForm> form;
};

TEST_F(MoveFormTest, AMovedQuestionLeavesTheListOfItsSubject) {
  const int32_t from = Id("گیاهان");
  const int32_t to = Id("تاریخ");
  SelectSubject(from);
  ASSERT_EQ(dm->tbMain->GetRecordCount(), 3);
  // Noted before the move, since afterwards the table's current row is a different question.
  const int32_t qid = dm->tbMain->FieldByName("QID")->AsInteger();
  Pick(QStringLiteral("MoveQA"), to);
  EXPECT_EQ(form->result(), mrOk);
  EXPECT_EQ(Question(qid).P, to);
  // One fewer than the three before; the loop then shows that the missing one is the moved
  // question and not another.
  EXPECT_EQ(dm->tbMain->GetRecordCount(), 2);
  for (dm->tbMain->First(); !dm->tbMain->GetEOF(); dm->tbMain->Next()) {
    EXPECT_NE(dm->tbMain->FieldByName("QID")->AsInteger(), qid);
  }
}

TEST_F(MoveFormTest, AMovedSubjectGoesLastAndItsOldSiblingsCloseTheGap) {
  const int32_t sciences = Id("علوم");
  const int32_t physics = Id("فیزیک");
  const int32_t literature = Id("ادبیات");
  ASSERT_EQ(Children(sciences).size(), 3u);
  // Physics has to be the first of the three for the gap to matter: when order 1 leaves, orders 2
  // and 3 must become 1 and 2. Had it been last, nothing would need renumbering.
  ASSERT_EQ(Children(sciences).front(), physics);
  SelectSubject(physics);
  testing::SaveScreenshot(*form, "branch-picker");
  Pick(QStringLiteral("MoveTree"), literature);
  EXPECT_EQ(form->result(), mrOk);
  EXPECT_TRUE(Messages.isEmpty());
  const testing::TStoredSubject moved = Subject(physics);
  EXPECT_EQ(moved.Parent, literature);
  EXPECT_EQ(Children(literature).back(), physics);
  // Orders count from 1, so the last child's order equals the number of children, the moved one
  // included.
  EXPECT_EQ(moved.ItemOrder, static_cast<int32_t>(Children(literature).size()));
  const std::vector<int32_t> left = Children(sciences);
  ASSERT_EQ(left.size(), 2u);
  for (size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(Subject(left[i]).ItemOrder, static_cast<int32_t>(i + 1));
  }
  // Its own sub-subjects went with it.
  EXPECT_EQ(Subject(Id("نور")).Parent, physics);
}

TEST_F(MoveFormTest, AMoveUnderItselfOrADescendantIsRefused) {
  const int32_t literature = Id("ادبیات");
  // A copy of the whole tree, because a refused move must leave the siblings' order alone as well
  // as the subject's parent.
  const auto before = AllSubjects();
  // The subject itself first, then two subjects from below it, so the check has to look deeper
  // than equal keys.
  for (const char* target : {"ادبیات", "شعر", "غزل"}) {
    SCOPED_TRACE(target);
    Messages.clear();
    SelectSubject(literature);
    Pick(QStringLiteral("MoveTree"), Id(target));
    EXPECT_EQ(Messages, QStringList{kWrongBranch});
    // A refusal does not accept the dialog; the test closes it so that the next round can show it
    // afresh.
    EXPECT_TRUE(form->isVisible());
    form->close();
  }
  const auto after = AllSubjects();
  for (const auto& [id, subject] : before) {
    // at() throws for a missing key, so a lost subject fails the test too.
    EXPECT_EQ(after.at(id).Parent, subject.Parent);
    EXPECT_EQ(after.at(id).ItemOrder, subject.ItemOrder);
  }
}

TEST_F(MoveFormTest, ASearchBranchIsNamedAndCancelChangesNothing) {
  Pick(QStringLiteral("Search"), Id("شعر"));
  EXPECT_EQ(form->PickedID, Id("شعر"));
  // The title comes from the table, so it is compared in its stored form, not as typed here.
  EXPECT_EQ(form->PickedTitle, testing::Stored(QStringLiteral("شعر")));
  // The same form is used again, now in a mode where confirming would move the subject under the
  // branch selected below. Only the cancel button keeps its Parent at 0.
  form->ActType = QStringLiteral("MoveTree");
  SelectSubject(Id("تاریخ"));
  testing::ShowActive(*form);
  form->dxDBTreeView2->SelectKey(Id("علوم"));
  QTest::mouseClick(form->RzBitBtn1, Qt::LeftButton);
  EXPECT_EQ(form->result(), mrCancel);
  EXPECT_EQ(Subject(Id("تاریخ")).Parent, 0);
}

TEST_F(MoveFormTest, TheTitleSearchStepsThroughWhatItFinds) {
  // With the existing subject of that name there are now three titles containing the word: alone,
  // at the start and at the end. One of the new ones is at the top level, so the hits span
  // branches.
  AddSubject(QStringLiteral("شعر نو"), Id("ادبیات"), 3);
  AddSubject(QStringLiteral("100% شعر"), 0, 4);
  testing::ShowActive(*form);
  const auto search = [&](const QString& text) {
    Messages.clear();
    form->TreeSearchEdit->setText(text);
    QTest::keyClick(form->TreeSearchEdit, Qt::Key_Return);
  };
  search(QStringLiteral("شعر"));
  EXPECT_TRUE(Messages.isEmpty());
  // The search itself shows the first hit; two steps forward bring the other two.
  std::vector<int64_t> found{*form->dxDBTreeView2->SelectedKey()};
  for (int i = 0; i < 2; ++i) {
    form->RzToolbarButton3Click();
    found.push_back(*form->dxDBTreeView2->SelectedKey());
  }
  EXPECT_TRUE(Messages.isEmpty());
  form->RzToolbarButton3Click();  // past the last
  EXPECT_EQ(Messages, QStringList{QStringLiteral("عبارت مورد نظر يافت نشد!")});
  EXPECT_EQ(form->dxDBTreeView2->SelectedKey(), found.back());
  form->RzToolbarButton2Click();
  // One step back from the third hit gives the second, so the failed step past the end did not
  // move the search position either.
  EXPECT_EQ(form->dxDBTreeView2->SelectedKey(), found[1]);
  // The table has followed the tree's selection; this is the row a confirm would read.
  EXPECT_EQ(dm->SubHTable->FieldByName("SubID")->AsInteger(), found[1]);
  // Sorted only now, after found[1] was used in search order. The expected keys ascend because the
  // two subjects were added after the existing one.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<int64_t>{Id("شعر"), Id("شعر نو"), Id("100% شعر")}));

  // "%" typed is a character, not a wildcard; the letter forms are those stored.
  search(QStringLiteral("0% ش"));
  EXPECT_EQ(form->dxDBTreeView2->SelectedKey(), Id("100% شعر"));
  // As wildcards these would match every title; as plain characters they match none.
  search(QStringLiteral("%%%"));
  EXPECT_EQ(Messages, QStringList{QStringLiteral("عبارت مورد نظر يافت نشد!")});
  // Types U+0649 where the title was written with U+06CC; the search must still find it.
  search(QStringLiteral("ایران باستان").replace(QChar(0x06CC), QChar(0x0649)));
  EXPECT_TRUE(Messages.isEmpty());
  EXPECT_EQ(form->dxDBTreeView2->SelectedKey(), Id("ایران باستان"));
}

}  // namespace
}  // namespace norvik

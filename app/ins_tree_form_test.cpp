// The subject dialog: a subject at the root and one under the selected subject, each last
// among its siblings, shown in the subject tree where it belongs; letter forms; an empty
// title; a child without a selected subject.
#include "app/ins_tree_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/qa_forms_testutil.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_tree.h"

namespace norvik {
namespace {

class InsTreeFormTest : public testing::TQAFormsTest {
 protected:
  void SetUp() override {
    TQAFormsTest::SetUp();
    OpenDatabase();
    tree = std::make_unique<TDBTreeView>();
    tree->SetKeyField("SubID");
    tree->SetParentField("Parent");
    tree->SetDisplayField("Title");
    tree->SetDataSource(dm->tbSubjectDS);
    form = std::make_unique<TfInsTree>(*dm);
    form->OnMessage = Collect;
  }
  void TearDown() override {
    form.reset();
    tree.reset();
    TQAFormsTest::TearDown();
  }
  // Types the title and presses "درج".
  void Insert(const QString& type, const QString& title) {
    form->InsType = type;
    testing::ShowActive(*form);
    form->InsertEdit->setText(title);
    QTest::mouseClick(form->AdvGlowButton1, Qt::LeftButton);
  }

  std::unique_ptr<TDBTreeView> tree;  // the main window's subject tree
  std::unique_ptr<TfInsTree> form;
};

TEST_F(InsTreeFormTest, AChildGoesLastUnderTheSelectedSubjectAndShowsThere) {
  const int32_t selected = SubjectNamed(QStringLiteral("فیزیک"));
  SelectSubject(selected);
  const std::vector<int32_t> before = Children(selected);
  ASSERT_EQ(before.size(), 2u);
  form->InsType = QStringLiteral("Child");
  testing::ShowActive(*form);
  form->InsertEdit->setText(QStringLiteral("مکانیک ") + QChar(0x06A9));
  testing::SaveScreenshot(*form, "subject-dialog");
  QTest::mouseClick(form->AdvGlowButton1, Qt::LeftButton);

  EXPECT_EQ(form->result(), mrOk);
  const std::vector<int32_t> after = Children(selected);
  ASSERT_EQ(after.size(), 3u);
  const testing::TStoredSubject added = Subject(after.back());
  EXPECT_EQ(added.Title, testing::Stored(QStringLiteral("مکانیک ") + QChar(0x06A9)));
  EXPECT_FALSE(added.Title.contains(QChar(0x06A9)));
  EXPECT_EQ(added.ItemOrder, 3);
  // The tree shows it last under the subject, and stands on it.
  EXPECT_EQ(tree->ParentKey(added.SubID), selected);
  EXPECT_EQ(tree->ChildKeys(selected).back(), added.SubID);
  EXPECT_EQ(tree->SelectedKey(), added.SubID);
  // The edit keeps its text for the next use.
  EXPECT_FALSE(form->InsertEdit->text().isEmpty());
}

TEST_F(InsTreeFormTest, ARootSubjectGoesLastAtTheRoot) {
  SelectSubject(SubjectNamed(QStringLiteral("نور")));
  const std::vector<int32_t> roots = Children(0);
  Insert(QStringLiteral("Root"), QStringLiteral("فلسفه"));
  const std::vector<int32_t> after = Children(0);
  ASSERT_EQ(after.size(), roots.size() + 1);
  EXPECT_EQ(Subject(after.back()).ItemOrder, static_cast<int32_t>(after.size()));
  EXPECT_EQ(tree->ParentKey(after.back()), std::nullopt);
}

TEST_F(InsTreeFormTest, AnEmptyTitleOrAChildWithoutSubjectInsertsNothing) {
  const size_t subjects = AllSubjects().size();
  Insert(QStringLiteral("Root"), QStringLiteral("   "));
  EXPECT_EQ(AllSubjects().size(), subjects);
  ExecSQL("DELETE FROM Subject");
  Insert(QStringLiteral("Child"), QStringLiteral("یتیم"));
  EXPECT_EQ(Messages.value(0), QStringLiteral("شاخه موردنظر را انتخاب نمایید"));
  EXPECT_TRUE(AllSubjects().empty());
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace norvik

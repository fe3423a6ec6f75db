// The data-aware tree over subjects in the memory dataset and in engine tables: the shape and
// sibling order from key, parent and index, the selection and the dataset following each
// other, editing, deleting, adding and moving subjects, and 10,000 subjects with cycles,
// orphans and a repeated key that open and walk without hanging.
#include "platform/ui/db_tree.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <random>

#include "platform/data/data_source.h"
#include "platform/ui/widgets_testutil.h"

namespace norvik {
namespace {

using testing::Ansi;
using Keys = std::vector<int64_t>;

struct TSubject {
  int SubID;
  const char* Title;
  int Parent;
  int ItemOrder;
};

// 1 and 4 at the top; 2 and 3 under 1 (3 first by its order), 5 under 3.
constexpr TSubject kSubjects[] = {
    {1, "فقه", 0, 1}, {2, "نماز", 1, 2}, {3, "روزه", 1, 1}, {4, "اخلاق", 0, 2}, {5, "قضا", 3, 1},
};

// The tree of the subjects of Source.
void BindToSubjects(TDBTreeView& tree, TDataSource& source) {
  tree.SetKeyField("SubID");
  tree.SetParentField("Parent");
  tree.SetDisplayField("Title");
  tree.SetDataSource(&source);
}

// Every index below the top, in display order, with all nodes expanded.
int WalkAll(TDBTreeView& tree) {
  tree.expandAll();
  int count = 0;
  for (QModelIndex index = tree.model()->index(0, 0); index.isValid();
       index = tree.indexBelow(index)) {
    ++count;
  }
  return count;
}

class DBTreeTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    testing::DefineSubjects(subjects);
    subjects.Open();
    // The memory dataset keeps the order records come in: give it the index's order.
    for (int i : {0, 2, 1, 4, 3}) {
      const TSubject& s = kSubjects[i];
      subjects.AppendValues({s.SubID, Ansi(s.Title), s.Parent, s.ItemOrder});
    }
    subjects.First();
    source.SetDataSet(&subjects);
    BindToSubjects(tree, source);
    tree.resize(240, 200);
    testing::ShowActive(tree);
  }

  int64_t CurrentID() { return subjects.FieldByName("SubID")->AsInteger(); }

  TMemoryDataSet subjects;
  TDataSource source;
  TDBTreeView tree;
};

TEST_F(DBTreeTest, NodesStandUnderTheirParentsInTheDataSetsOrder) {
  EXPECT_EQ(tree.NodeCount(), 5);
  EXPECT_EQ(tree.ChildKeys(std::nullopt), (Keys{1, 4}));
  EXPECT_EQ(tree.ChildKeys(1), (Keys{3, 2}));
  EXPECT_EQ(tree.ChildKeys(3), (Keys{5}));
  EXPECT_EQ(tree.ParentKey(5), 3);
  EXPECT_EQ(tree.ParentKey(1), std::nullopt);
  EXPECT_EQ(tree.SiblingIndex(2), 1);
  EXPECT_EQ(tree.NodeText(4), QString::fromUtf8("اخلاق"));
  EXPECT_EQ(tree.IndexOfKey(5).data(Qt::ToolTipRole).toString(), QString::fromUtf8("قضا"));
  EXPECT_EQ(tree.NodeMark(5), TTreeNodeMark::None);
  EXPECT_EQ(WalkAll(tree), 5);
}

TEST_F(DBTreeTest, TheSelectionAndTheDataSetFollowEachOther) {
  EXPECT_EQ(tree.SelectedKey(), 1);
  int changes = 0;
  QObject::connect(&tree, &TDBTreeView::Change, [&] { ++changes; });
  tree.collapseAll();
  ASSERT_TRUE(subjects.Locate("SubID", TVariant(5), {}));
  EXPECT_EQ(tree.SelectedKey(), 5);
  EXPECT_TRUE(tree.isExpanded(tree.IndexOfKey(3)));  // its ancestors opened
  EXPECT_TRUE(tree.isExpanded(tree.IndexOfKey(1)));
  EXPECT_EQ(changes, 1);

  EXPECT_TRUE(tree.SelectKey(4));
  EXPECT_EQ(CurrentID(), 4);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(tree.SelectKey(99));

  // A click selects a node and locates its record.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                    tree.visualRect(tree.IndexOfKey(2)).center());
  EXPECT_EQ(CurrentID(), 2);
  EXPECT_EQ(tree.SelectedKey(), 2);
  subjects.First();
  EXPECT_EQ(tree.SelectedKey(), 1);
}

TEST_F(DBTreeTest, EditsDeletionsAdditionsAndMovesShowUp) {
  // A title edited in place is posted.
  tree.SelectKey(2);
  tree.EditSelected();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->setText(QString::fromUtf8("نماز جماعت"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the editor commits after the key
  EXPECT_EQ(subjects.State(), dsBrowse);
  EXPECT_EQ(subjects.FieldByName("Title")->AsString(), Ansi("نماز جماعت"));
  EXPECT_EQ(tree.NodeText(2), QString::fromUtf8("نماز جماعت"));

  // A record posted through the dataset appears under its parent; a new parent moves it.
  subjects.Append();
  subjects.FieldByName("SubID")->SetAsInteger(6);
  subjects.FieldByName("Title")->SetAsString("New");
  subjects.FieldByName("Parent")->SetAsInteger(4);
  subjects.Post();
  EXPECT_EQ(tree.ChildKeys(4), (Keys{6}));
  EXPECT_EQ(tree.SelectedKey(), 6);
  subjects.Edit();
  subjects.FieldByName("Parent")->SetAsInteger(0);
  subjects.Post();
  EXPECT_EQ(tree.ChildKeys(std::nullopt), (Keys{1, 4, 6}));

  // The shown order changes without the data.
  EXPECT_TRUE(tree.MoveBefore(2, 3));
  EXPECT_EQ(tree.ChildKeys(1), (Keys{2, 3}));
  EXPECT_EQ(tree.SiblingIndex(3), 1);
  EXPECT_FALSE(tree.MoveBefore(2, 4));  // not siblings

  // Deleting a node deletes its record; its children are left as orphans.
  tree.SelectKey(3);
  EXPECT_TRUE(tree.DeleteSelected());
  EXPECT_EQ(subjects.RowCount(), 5);
  EXPECT_FALSE(tree.HasNode(3));
  EXPECT_EQ(tree.NodeMark(5), TTreeNodeMark::Orphan);
}

TEST_F(DBTreeTest, RightToLeftTheExpandersStandAtTheRight) {
  tree.setLayoutDirection(Qt::RightToLeft);
  tree.expandAll();
  QApplication::processEvents();
  const QRect top = tree.visualRect(tree.IndexOfKey(1));
  const QRect child = tree.visualRect(tree.IndexOfKey(3));
  const QRect grandchild = tree.visualRect(tree.IndexOfKey(5));
  EXPECT_LT(child.right(), top.right());
  EXPECT_LT(grandchild.right(), child.right());
  EXPECT_EQ(tree.visualRect(tree.IndexOfKey(4)).right(), top.right());
  testing::SaveScreenshot(tree, QStringLiteral("tree_right_to_left"));
}

// Subjects 1..Count in a random tree (each under an earlier one or at the top), in an order
// that puts parents after some of their children, with damage: 100..102 a cycle of three,
// 200 its own parent, 300 under the missing 999999, 400 a second record of key 10 and 500
// hanging below the cycle.
std::vector<TSubject> DamagedSubjects(int count, std::vector<std::string>& titles) {
  std::mt19937 random(7);
  std::vector<TSubject> rows;
  titles.resize(count + 1);
  for (int id = 1; id <= count; ++id) {
    titles[id] = "Subject " + std::to_string(id);
    const int parent = id == 1 ? 0 : static_cast<int>(random() % id);
    rows.push_back({id, titles[id].c_str(), parent, id});
  }
  rows[99].Parent = 102;
  rows[100].Parent = 100;
  rows[101].Parent = 101;
  rows[199].Parent = 200;
  rows[299].Parent = 999999;
  rows[399].SubID = 10;
  rows[499].Parent = 101;
  std::shuffle(rows.begin(), rows.end(), random);
  return rows;
}

void CheckDamageIsMarked(TDBTreeView& tree, int count) {
  EXPECT_EQ(tree.NodeCount(), count);
  EXPECT_EQ(tree.NodeMark(300), TTreeNodeMark::Orphan);
  EXPECT_EQ(tree.NodeMark(200), TTreeNodeMark::Cycle);
  const int cycleMarks = (tree.NodeMark(100) == TTreeNodeMark::Cycle) +
                         (tree.NodeMark(101) == TTreeNodeMark::Cycle) +
                         (tree.NodeMark(102) == TTreeNodeMark::Cycle);
  EXPECT_EQ(cycleMarks, 1);
  EXPECT_EQ(tree.NodeMark(500), TTreeNodeMark::None);  // below the cycle, reached through it
  EXPECT_EQ(WalkAll(tree), count);
  EXPECT_TRUE(tree.SelectKey(500));
  EXPECT_EQ(tree.SelectedKey(), 500);
  EXPECT_EQ(tree.ParentKey(300), std::nullopt);  // marked nodes stand at the top
  EXPECT_EQ(tree.ParentKey(200), std::nullopt);
}

TEST(DBTreeLargeTest, TenThousandSubjectsWithCyclesAndOrphansOpenAndWalk) {
  testing::EnsureApplication();
  TMemoryDataSet subjects;
  testing::DefineSubjects(subjects);
  subjects.Open();
  std::vector<std::string> titles;
  for (const TSubject& s : DamagedSubjects(10000, titles)) {
    subjects.AppendValues({s.SubID, s.Title, s.Parent, s.ItemOrder});
  }
  TDataSource source;
  source.SetDataSet(&subjects);
  TDBTreeView tree;
  BindToSubjects(tree, source);
  tree.show();
  CheckDamageIsMarked(tree, 10000);
  EXPECT_EQ(subjects.FieldByName("SubID")->AsInteger(), 500);
}

class DBTreeOnTablesTest : public testing::TEngineTablesTest {
 protected:
  void Insert(TDataSet& table, const TSubject& s) {
    table.Append();
    table.FieldByName("SubID")->SetAsInteger(s.SubID);
    table.FieldByName("Title")->SetAsString(Ansi(s.Title));
    table.FieldByName("Parent")->SetAsInteger(s.Parent);
    table.FieldByName("ItemOrder")->SetAsInteger(s.ItemOrder);
    table.Post();
  }
};

TEST_F(DBTreeOnTablesTest, SiblingsFollowTheTablesIndexAndTheTableFollowsTheTree) {
  CreateSubjectsTable();
  auto subjects = Table("Subjects", "ByParent");
  for (const TSubject& s : kSubjects) Insert(*subjects, s);
  subjects->First();
  TDataSource source;
  source.SetDataSet(subjects.get());
  TDBTreeView tree;
  tree.SetReadOnly(true);
  BindToSubjects(tree, source);
  EXPECT_EQ(tree.ChildKeys(std::nullopt), (Keys{1, 4}));
  EXPECT_EQ(tree.ChildKeys(1), (Keys{3, 2}));
  EXPECT_EQ(tree.NodeText(3), QString::fromUtf8("روزه"));
  EXPECT_TRUE(tree.SelectKey(5));
  EXPECT_EQ(subjects->FieldByName("SubID")->AsInteger(), 5);
  ASSERT_TRUE(subjects->Locate("SubID", TVariant(4), {}));
  EXPECT_EQ(tree.SelectedKey(), 4);

  // Another order of siblings in the data shows when the tree reads it again.
  subjects->Locate("SubID", TVariant(2), {});
  subjects->Edit();
  subjects->FieldByName("ItemOrder")->SetAsInteger(0);
  subjects->Post();
  tree.RefreshItems();
  EXPECT_EQ(tree.ChildKeys(1), (Keys{2, 3}));
  EXPECT_EQ(tree.SelectedKey(), 2);
}

TEST_F(DBTreeOnTablesTest, TenThousandSubjectsWithCyclesAndOrphansOpenAndWalk) {
  CreateSubjectsTable();
  {
    auto subjects = Table("Subjects");
    std::vector<std::string> titles;
    database->StartTransaction();
    for (const TSubject& s : DamagedSubjects(10000, titles)) Insert(*subjects, s);
    database->Commit(false);
  }
  auto subjects = Table("Subjects", "ByParent");
  TDataSource source;
  source.SetDataSet(subjects.get());
  TDBTreeView tree;
  BindToSubjects(tree, source);
  tree.show();
  CheckDamageIsMarked(tree, 10000);
}

}  // namespace
}  // namespace norvik

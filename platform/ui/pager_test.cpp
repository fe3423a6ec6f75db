/*
 * Tests the pager with two tabbed pages and a third whose tab is hidden. The fixture records the
 * active page at each Changed signal, so the cases check both which page shows and how often a
 * change was announced.
 */
#include "platform/ui/pager.h"

#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

class PagerTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    list = new QWidget;
    view = new QWidget;
    empty = new QWidget;
    pager.AddPage(list, QString::fromUtf8("لیست سوالات"));
    pager.AddPage(view, QString::fromUtf8("نمایش سوال"));
    pager.AddPage(empty, QStringLiteral("TabNull"));
    pager.SetTabVisible(empty, false);
    // Connected after the pages are added, so the signal for the first page is not recorded.
    QObject::connect(&pager, &TPager::Changed, [this] { shown.push_back(pager.ActivePage()); });
    pager.resize(300, 200);
    pager.show();
  }

  QStringList Tabs() const {
    QStringList tabs;
    for (int i = 0; i < pager.TabBar()->count(); ++i) tabs << pager.TabBar()->tabText(i);
    return tabs;
  }

  TPager pager;
  // The pager takes these widgets when they are added, so the fixture does not delete them.
  QWidget *list, *view, *empty;
  std::vector<QWidget*> shown;
};

TEST_F(PagerTest, HiddenTabsLeaveTheirPagesUsable) {
  EXPECT_EQ(pager.ActivePage(), list);
  EXPECT_EQ(Tabs(),
            (QStringList{QString::fromUtf8("لیست سوالات"), QString::fromUtf8("نمایش سوال")}));
  EXPECT_FALSE(pager.TabVisible(empty));

  // A subject without questions: both tabs go and the empty page shows.
  pager.SetTabVisible(list, false);
  pager.SetTabVisible(view, false);
  pager.SetActivePage(empty);
  EXPECT_EQ(pager.ActivePage(), empty);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_FALSE(pager.TabBar()->isVisible());

  pager.SetTabVisible(list, true);
  pager.SetTabVisible(view, true);
  pager.SetActivePage(list);
  EXPECT_TRUE(pager.TabBar()->isVisible());
  EXPECT_EQ(pager.TabBar()->currentIndex(), 0);
  // Hiding and showing tabs changed no page, so only the two SetActivePage calls were announced.
  EXPECT_EQ(shown, (std::vector<QWidget*>{empty, list}));
}

TEST_F(PagerTest, ATabClickShowsItsPageAndTabsStandAtTheBottom) {
  // The bar and the pages have different parents, so their positions are compared in the pager's
  // coordinates.
  const auto top = [this](QWidget* widget) { return widget->mapTo(&pager, QPoint()).y(); };
  EXPECT_GT(top(pager.TabBar()), top(list));
  QTest::mouseClick(pager.TabBar(), Qt::LeftButton, {}, pager.TabBar()->tabRect(1).center());
  EXPECT_EQ(pager.ActivePage(), view);
  EXPECT_EQ(pager.ActivePageIndex(), 1);
  pager.SetActivePageIndex(1);  // no change, no signal
  EXPECT_EQ(shown, (std::vector<QWidget*>{view}));
  pager.SetTabsAtTop(true);
  // Lets the pending layout request run; until then the widgets keep their old positions.
  QApplication::processEvents();
  EXPECT_LT(top(pager.TabBar()), top(view));
}

}  // namespace
}  // namespace norvik

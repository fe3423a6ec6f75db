/*
 * Keeps a stack of pages and a tab bar in step when some pages have no tab. A page's index is its
 * place in FPages, which matches the stack because AddPage appends to both. Tab positions drift
 * from it once a tab is hidden, so each tab carries its page index as data. Tab clicks and program
 * calls meet in SetActivePageIndex.
 */
#include "platform/ui/pager.h"

#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace norvik {

TPager::TPager(QWidget* parent)
    : QWidget(parent), FStack(new QStackedWidget(this)), FTabBar(new QTabBar(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FStack, 1);
  layout->addWidget(FTabBar);
  FTabBar->setShape(QTabBar::RoundedSouth);
  FTabBar->setDrawBase(true);
  FTabBar->setExpanding(false);
  // The bar reports -1 when it has no current tab, which names no page.
  connect(FTabBar, &QTabBar::currentChanged, this, [this](int tab) {
    if (tab >= 0) SetActivePageIndex(FTabBar->tabData(tab).toInt());
  });
}

int TPager::AddPage(QWidget* page, const QString& caption) {
  FPages.push_back({page, caption});
  FStack->addWidget(page);
  RebuildTabs();
  // The stack makes its first page current by itself, without passing through SetActivePageIndex,
  // so the signal is sent here.
  if (FPages.size() == 1) emit Changed();
  return PageCount() - 1;
}

QWidget* TPager::Page(int index) const {
  return index >= 0 && index < PageCount() ? FPages[index].Widget : nullptr;
}

int TPager::IndexOf(const QWidget* page) const {
  for (int i = 0; i < PageCount(); ++i) {
    if (FPages[i].Widget == page) return i;
  }
  return -1;
}

QWidget* TPager::ActivePage() const {
  return FStack->currentWidget();
}

int TPager::ActivePageIndex() const {
  return FStack->currentIndex();
}

void TPager::SetActivePage(QWidget* page) {
  SetActivePageIndex(IndexOf(page));
}

void TPager::SetActivePageIndex(int index) {
  // A page that is not in the pager arrives as -1 from IndexOf and changes nothing.
  if (index < 0 || index >= PageCount() || index == ActivePageIndex()) return SyncTab();
  FStack->setCurrentIndex(index);
  SyncTab();
  emit Changed();
}

bool TPager::TabVisible(const QWidget* page) const {
  const int index = IndexOf(page);
  return index >= 0 && FPages[index].TabVisible;
}

void TPager::SetTabVisible(QWidget* page, bool visible) {
  const int index = IndexOf(page);
  if (index < 0 || FPages[index].TabVisible == visible) return;
  FPages[index].TabVisible = visible;
  RebuildTabs();
}

void TPager::SetTabsAtTop(bool value) {
  FTabBar->setShape(value ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // With the bar taken out, the stack is the only item left, so 0 is above it and 1 below.
  layout->removeWidget(FTabBar);
  layout->insertWidget(value ? 0 : 1, FTabBar);
}

void TPager::RebuildTabs() {
  // Removing and adding tabs moves the bar's current tab; unblocked, that would switch pages
  // during the rebuild.
  const QSignalBlocker block(FTabBar);
  while (FTabBar->count() > 0) FTabBar->removeTab(0);
  for (int i = 0; i < PageCount(); ++i) {
    if (!FPages[i].TabVisible) continue;
    const int tab = FTabBar->addTab(FPages[i].Caption);
    // With page 1 of three hidden, tabs 0 and 1 carry 0 and 2.
    FTabBar->setTabData(tab, i);
  }
  FTabBar->setVisible(FTabBar->count() > 0);
  SyncTab();
}

void TPager::SyncTab() {
  const QSignalBlocker block(FTabBar);
  for (int tab = 0; tab < FTabBar->count(); ++tab) {
    if (FTabBar->tabData(tab).toInt() == ActivePageIndex()) return FTabBar->setCurrentIndex(tab);
  }
}

}  // namespace norvik

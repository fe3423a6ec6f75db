// TPager: pages of a window with a row of tabs (at the bottom unless moved), any of whose
// tabs may be hidden while its page stays usable: a program may show a page whose tab is
// hidden (an "empty" page), and hide the tabs of pages the user should not reach now.
// Changed is signalled whenever the page shown changes, by a tab or by the program.
#pragma once

#include <QTabBar>
#include <QWidget>
#include <vector>

class QStackedWidget;

namespace norvik {

class TPager : public QWidget {
  Q_OBJECT
 public:
  explicit TPager(QWidget* parent = nullptr);

  // Adds a page (the pager takes it) and returns its index.
  int AddPage(QWidget* page, const QString& caption);
  int PageCount() const { return static_cast<int>(FPages.size()); }
  QWidget* Page(int index) const;
  int IndexOf(const QWidget* page) const;

  QWidget* ActivePage() const;
  int ActivePageIndex() const;
  void SetActivePage(QWidget* page);
  void SetActivePageIndex(int index);

  bool TabVisible(const QWidget* page) const;
  void SetTabVisible(QWidget* page, bool visible);
  // The tabs at the top or at the bottom (the default).
  void SetTabsAtTop(bool value);
  QTabBar* TabBar() const { return FTabBar; }

 signals:
  void Changed();

 private:
  struct TPage {
    QWidget* Widget;
    QString Caption;
    bool TabVisible = true;
  };
  void RebuildTabs();
  void SyncTab();

  std::vector<TPage> FPages;
  QStackedWidget* FStack;
  QTabBar* FTabBar;
};

}  // namespace norvik

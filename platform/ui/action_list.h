// TActionList: named commands of a window, each with a key shortcut that works wherever the
// focus is inside the window (Ctrl+Alt+A, Escape, ...), run by OnExecute. The actions are Qt
// actions, so a menu item or a button may show and trigger the same command.
#pragma once

#include <QAction>
#include <QKeySequence>
#include <QObject>
#include <functional>

class QWidget;

namespace norvik {

class TActionList : public QObject {
  Q_OBJECT
 public:
  // The shortcuts work in Owner's window; the list belongs to Owner.
  explicit TActionList(QWidget* owner);

  // A new action named Name (its object name) that runs OnExecute when its shortcut is
  // pressed or it is triggered.
  QAction* Add(const QString& name, const QKeySequence& shortcut, std::function<void()> onExecute,
               const QString& caption = {});
  // The action of that name, or null.
  QAction* Find(const QString& name) const;
  // Runs the action of that name; false when there is none or it is disabled.
  bool Execute(const QString& name) const;

 private:
  QWidget* FOwner;
};

}  // namespace norvik

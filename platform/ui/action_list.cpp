/*
 * Creates actions owned by the list and attaches them to the owner widget, whose action list then
 * serves as the only registry for lookup by name and execution.
 */
#include "platform/ui/action_list.h"

#include <QWidget>

namespace norvik {

TActionList::TActionList(QWidget* owner) : QObject(owner), FOwner(owner) {}

QAction* TActionList::Add(const QString& name, const QKeySequence& shortcut,
                          std::function<void()> onExecute, const QString& caption) {
  auto* action = new QAction(caption.isEmpty() ? name : caption, this);
  action->setObjectName(name);
  action->setShortcut(shortcut);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [run = std::move(onExecute)] {
    // An action may be added without a handler; calling an empty std::function would throw.
    if (run) run();
  });
  FOwner->addAction(action);
  return action;
}

QAction* TActionList::Find(const QString& name) const {
  for (QAction* action : FOwner->actions()) {
    // The owner can also carry actions added elsewhere, so the parent is checked as well as the
    // name. With duplicate names the first one wins.
    if (action->parent() == this && action->objectName() == name) return action;
  }
  return nullptr;
}

bool TActionList::Execute(const QString& name) const {
  QAction* action = Find(name);
  if (!action || !action->isEnabled()) return false;
  action->trigger();
  return true;
}

}  // namespace norvik

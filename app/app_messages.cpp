/*
 * Runs modal boxes that MakeBox creates without buttons, leaving each caller to add its own before
 * exec.
 */
#include "app/app_messages.h"

#include <QMessageBox>
#include <QPushButton>

namespace norvik {
namespace {

QMessageBox* MakeBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  auto* box = new QMessageBox(icon, QString(), text, QMessageBox::NoButton, parent);
  // The callers own the box through a unique_ptr and AskYesNo reads it after exec, so closing must
  // not delete it.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->setLayoutDirection(Qt::RightToLeft);
  return box;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
  std::unique_ptr<QMessageBox> box(MakeBox(parent, QMessageBox::Information, text));
  box->addButton(QStringLiteral("تایید"), QMessageBox::AcceptRole);
  box->exec();
}

bool AskYesNo(QWidget* parent, const QString& text) {
  std::unique_ptr<QMessageBox> box(MakeBox(parent, QMessageBox::Warning, text));
  QPushButton* yes = box->addButton(QStringLiteral("بله"), QMessageBox::YesRole);
  // The "no" button is the default, so Enter declines.
  box->setDefaultButton(box->addButton(QStringLiteral("خیر"), QMessageBox::NoRole));
  box->exec();
  return box->clickedButton() == yes;
}

}  // namespace norvik

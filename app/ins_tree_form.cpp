/*
 * Asks for a title and inserts it as a subject, either at the root or under the current record of
 * tbSubject. The caller sets InsType before showing the dialog, and the insert button's handler
 * reads it at the click. The dialog closes with accept only after the insert has returned; an
 * empty title or a missing parent subject leaves it open.
 */
#include "app/ins_tree_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module.h"
#include "app/subject_edits.h"
#include "engine/components/table_component.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {

TfInsTree::TfInsTree(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fInsTree");
  setLayoutDirection(Qt::RightToLeft);
  setWindowTitle(QStringLiteral("درج در درخت"));
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TFormPosition::poScreenCenter);
  resize(340, 130);

  Label1 = new QLabel(QStringLiteral("عنوان شاخه"), this);
  Label1->setObjectName("Label1");
  InsertEdit = new QLineEdit(this);
  InsertEdit->setObjectName("InsertEdit");
  InsertEdit->setMaxLength(250);  // the Title field's size
  Label1->setBuddy(InsertEdit);
  AdvGlowButton1 = new QPushButton(QStringLiteral("درج"), this);
  AdvGlowButton1->setObjectName("AdvGlowButton1");
  // Enter in the edit therefore inserts. The other button gives up autoDefault so that it does not
  // take over that role when it has the focus.
  AdvGlowButton1->setDefault(true);
  AdvGlowButton2 = new QPushButton(QStringLiteral("صرفنظر"), this);
  AdvGlowButton2->setObjectName("AdvGlowButton2");
  AdvGlowButton2->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AdvGlowButton1);
  buttons->addWidget(AdvGlowButton2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(InsertEdit);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(AdvGlowButton1, &QPushButton::clicked, this,
          [this] { RunReported([this] { AdvGlowButton1Click(); }, this); });
  connect(AdvGlowButton2, &QPushButton::clicked, this, &TfInsTree::AdvGlowButton2Click);
}

void TfInsTree::AdvGlowButton1Click() {
  const QString title = InsertEdit->text().trimmed();
  if (title.isEmpty()) return;
  // 0 is the parent key of root subjects. It stays in force for an InsType other than "Child", so
  // only that exact text needs a current subject.
  int32_t parent = 0;
  if (InsType == QLatin1String("Child")) {
    if (!FDM.tbSubject->Active() || FDM.tbSubject->IsEmpty()) {
      const QString text = QStringLiteral("شاخه موردنظر را انتخاب نمایید");
      if (OnMessage) {
        OnMessage(text);
      } else {
        ShowMessage(text, this);
      }
      return;
    }
    parent = FDM.tbSubject->FieldByName("SubID")->AsInteger();
  }
  // If this throws, accept is skipped and the dialog stays open with the typed title.
  InsertSubject(FDM, title, parent);
  accept();
}

void TfInsTree::AdvGlowButton2Click() {
  reject();
}

}  // namespace norvik

/*
 * Lets the user pick a subject in a tree and then acts on the pick. Tree and title search share
 * one position, the current row of FDM.SubHTable: the tree shows that table through SubHDS, a
 * search hit moves it with Locate, and confirming reads the target from it. The confirm handler
 * therefore need not know how the subject was reached. ActType must be set before confirming,
 * because it decides what is done with the target.
 */
#include "app/move_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/subject_order.h"
#include "app/subject_search.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_tree.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {
namespace {

const QString kNotFound = QStringLiteral("عبارت مورد نظر يافت نشد!");
const QString kWrongBranch = QStringLiteral("شاخه انتخابی صحیح نمی باشد");
const QString kChooseBranch = QStringLiteral("شاخه موردنظر را انتخاب نمایید");

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // Enter in the search edit must only search; an auto-default button in a dialog would be pressed
  // by the same key.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TMoveForm::TMoveForm(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("MoveForm");
  setLayoutDirection(Qt::RightToLeft);
  setWindowTitle(QStringLiteral("انتخاب شاخه"));
  SetBorderStyle(TBorderStyle::bsDialog);
  SetPosition(TFormPosition::poScreenCenter);
  resize(360, 480);

  Label1 = new QLabel(QStringLiteral("شاخه موردنظر خود را انتخاب و تأييد نماييد"), this);
  Label1->setObjectName("Label1");

  dxDBTreeView2 = new TDBTreeView(this);
  dxDBTreeView2->setObjectName("dxDBTreeView2");
  dxDBTreeView2->SetKeyField("SubID");
  dxDBTreeView2->SetParentField("Parent");
  dxDBTreeView2->SetDisplayField("Title");
  dxDBTreeView2->SetReadOnly(true);

  TreeSearchEdit = new QLineEdit(this);
  TreeSearchEdit->setObjectName("TreeSearchEdit");
  TreeSearchEdit->setMinimumWidth(150);
  RzToolbarButton1 = MakeButton(this, "RzToolbarButton1", QStringLiteral("جستجو"));
  RzToolbarButton2 = MakeButton(this, "RzToolbarButton2", QStringLiteral("قبلی"));
  RzToolbarButton3 = MakeButton(this, "RzToolbarButton3", QStringLiteral("بعدی"));
  RzBitBtn2 = MakeButton(this, "RzBitBtn2", QStringLiteral("تأييد"));
  RzBitBtn1 = MakeButton(this, "RzBitBtn1", QStringLiteral("صرفنظر"));

  auto* search = new QHBoxLayout;
  search->addWidget(TreeSearchEdit, 1);
  search->addWidget(RzToolbarButton1);
  search->addWidget(RzToolbarButton2);
  search->addWidget(RzToolbarButton3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(RzBitBtn2);
  buttons->addWidget(RzBitBtn1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addLayout(search);
  layout->addWidget(dxDBTreeView2, 1);
  layout->addLayout(buttons);

  // Turns a handler into a slot that runs it through RunReported with this form as parent. The
  // pointer is captured by value because the slot outlives the constructor.
  const auto reported = [this](void (TMoveForm::*handler)()) {
    return [this, handler] { RunReported([this, handler] { (this->*handler)(); }, this); };
  };
  connect(RzBitBtn2, &QPushButton::clicked, this, reported(&TMoveForm::RzBitBtn2Click));
  connect(RzBitBtn1, &QPushButton::clicked, this, &TMoveForm::RzBitBtn1Click);
  connect(RzToolbarButton1, &QPushButton::clicked, this,
          reported(&TMoveForm::RzToolbarButton1Click));
  connect(RzToolbarButton2, &QPushButton::clicked, this,
          reported(&TMoveForm::RzToolbarButton2Click));
  connect(RzToolbarButton3, &QPushButton::clicked, this,
          reported(&TMoveForm::RzToolbarButton3Click));
  connect(TreeSearchEdit, &QLineEdit::returnPressed, this,
          reported(&TMoveForm::RzToolbarButton1Click));

  // The table belongs to the data module and may be open already; it is then left as it is.
  if (!FDM.SubHTable->Active()) FDM.SubHTable->Open();
  dxDBTreeView2->SetDataSource(FDM.SubHDS);
  FSearch = std::make_unique<TSubjectSearch>(*FDM.QryTreeSearch);
}

// Defined here, where TSubjectSearch is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
TMoveForm::~TMoveForm() = default;

void TMoveForm::Message(const QString& text) {
  if (OnMessage) {
    OnMessage(text);
  } else {
    ShowMessage(text, this);
  }
}

void TMoveForm::RzToolbarButton1Click() {
  ShowFound(FSearch->Find(TreeSearchEdit->text()));
}

void TMoveForm::RzToolbarButton2Click() {
  // With no search active the step does nothing, not even a message.
  if (FSearch->Active()) ShowFound(FSearch->Prior());
}

void TMoveForm::RzToolbarButton3Click() {
  if (FSearch->Active()) ShowFound(FSearch->Next());
}

void TMoveForm::ShowFound(std::optional<int32_t> subID) {
  // Empty both when a search finds nothing and when a step runs past either end. Returning before
  // Locate leaves the tree where it was.
  if (!subID) {
    Message(kNotFound);
    return;
  }
  FDM.SubHTable->Locate("SubID", *subID, {});
}

void TMoveForm::RzBitBtn2Click() {
  TNORVIKTable& picked = *FDM.SubHTable;
  if (picked.IsEmpty()) {
    Message(kChooseBranch);
    return;
  }
  // Read before the move and the refreshes below, so that they cannot change which subject was
  // confirmed.
  const int32_t target = picked.FieldByName("SubID")->AsInteger();
  if (ActType == QLatin1String("Search")) {
    PickedID = target;
    PickedTitle = FromEngineText(picked.FieldByName("Title")->AsString());
  } else if (ActType == QLatin1String("MoveQA")) {
    TNORVIKTable& questions = *FDM.tbMain;
    if (questions.Active() && !questions.IsEmpty()) {
      questions.Edit();
      questions.FieldByName("P")->SetAsInteger(target);
      questions.Post();
      // Rereads the list, so the question, whose P now names another subject, drops out of the old
      // subject's questions.
      questions.Refresh();
    }
  } else if (ActType == QLatin1String("MoveTree")) {
    if (!FDM.tbSubject->Active() || FDM.tbSubject->IsEmpty()) return;
    const int32_t moved = FDM.tbSubject->FieldByName("SubID")->AsInteger();
    // Must come before the move: if B lies under A, putting A under B would make each an ancestor
    // of the other and cut both off from the top level. A refusal returns without accept(), so the
    // dialog stays open for another choice.
    if (IsSubjectOrDescendant(FDM, moved, target)) {
      Message(kWrongBranch);
      return;
    }
    MoveSubjectTo(FDM, moved, target);
    // Both tables show the subjects, so both are reread after the move.
    FDM.tbSubject->Refresh();
    FDM.SubHTable->Refresh();
  }
  accept();
}

void TMoveForm::RzBitBtn1Click() {
  reject();
}

}  // namespace norvik

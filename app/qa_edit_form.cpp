/*
 * Builds the question window in code and runs its save and cancel paths against the data module's
 * shared tbMain. The caller puts tbMain into insert or edit and then shows the edit page, or shows
 * the view page for the current record. Saving normalises the memos, fills the derived fields,
 * posts and accepts. Accepting, rejecting and closing end in done, which cancels whatever is still
 * pending, so a post has to come before accept.
 */
#include "app/qa_edit_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/view_commands.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/field_text.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/pager.h"
#include "platform/ui/rich_view.h"

namespace norvik {
namespace {

// A labelled memo of the edit page.
QWidget* MemoPanel(QLabel* label, TDBMemo* memo) {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  layout->addWidget(memo, 1);
  label->setBuddy(memo);
  return panel;
}

// The memo is made without a parent; the layout and splitter it is put into take ownership. The
// object name lets it be found by name.
TDBMemo* MakeMemo(TDM& dm, const char* name, const char* field) {
  auto* memo = new TDBMemo;
  memo->setObjectName(name);
  memo->SetDataSource(dm.tbMainDS);
  memo->SetDataField(field);
  return memo;
}

// The memo's text with the stored letter forms, written back into the memo.
QString NormalizeMemo(TDBMemo& memo) {
  const QString text = memo.toPlainText();
  const QString normal = NormalizeLetterForms(text);
  // Writing back only on a difference matters because setPlainText resets the cursor and the undo
  // history even for equal text.
  if (normal != text) memo.setPlainText(normal);
  return normal;
}

}  // namespace

TfQAEdit::TfQAEdit(TDM& dm, TRichStyleSheet* styles, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fQAEdit");
  setLayoutDirection(Qt::RightToLeft);
  setWindowTitle(QStringLiteral("ویرایش"));
  SetPosition(TFormPosition::poScreenCenter);
  resize(720, 560);

  RzPageControl1 = new TPager(this);
  RzPageControl1->setObjectName("RzPageControl1");

  TabEdit = new QWidget;
  TabEdit->setObjectName("TabEdit");
  Label1 = new QLabel(QStringLiteral("پرسش:"));
  RzDBMemo1 = MakeMemo(FDM, "RzDBMemo1", "Q");
  Label2 = new QLabel(QStringLiteral("پاسخ:"));
  RzDBMemo2 = MakeMemo(FDM, "RzDBMemo2", "A");
  Splitter1 = new QSplitter(Qt::Vertical);
  Splitter1->setObjectName("Splitter1");
  Splitter1->addWidget(MemoPanel(Label1, RzDBMemo1));
  Splitter1->addWidget(MemoPanel(Label2, RzDBMemo2));
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 2);
  AdvGlowButton2 = new QPushButton(QStringLiteral("ذخیره"));
  AdvGlowButton2->setObjectName("AdvGlowButton2");
  AdvGlowButton1 = new QPushButton(QStringLiteral("صرفنظر"));
  AdvGlowButton1->setObjectName("AdvGlowButton1");
  // Qt makes push buttons in a dialog auto-default, so Enter could click one of them; saving and
  // cancelling need a deliberate click.
  for (QPushButton* button : {AdvGlowButton2, AdvGlowButton1}) button->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(AdvGlowButton2);
  buttons->addWidget(AdvGlowButton1);
  auto* editLayout = new QVBoxLayout(TabEdit);
  editLayout->addWidget(Splitter1, 1);
  editLayout->addLayout(buttons);

  TabQView = new QWidget;
  TabQView->setObjectName("TabQView");
  RichView1 = new TRichView;
  RichView1->setObjectName("RichView1");
  if (styles) RichView1->SetStyle(styles);
  // The menu gets the address of OnPrint, not its value, so a print hook assigned after
  // construction still counts.
  InstallViewMenu(*RichView1, RzSaveDialog1, &OnPrint);
  auto* viewLayout = new QVBoxLayout(TabQView);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->addWidget(RichView1);

  RzPageControl1->AddPage(TabEdit, QStringLiteral("ویرایش"));
  RzPageControl1->AddPage(TabQView, QStringLiteral("نمایش"));
  RzPageControl1->SetTabVisible(TabEdit, false);
  RzPageControl1->SetTabVisible(TabQView, false);
  // The view page is in front at first but empty: only ShowViewPage or AddRV fills it.
  RzPageControl1->SetActivePage(TabQView);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(RzPageControl1);

  connect(AdvGlowButton2, &QPushButton::clicked, this,
          [this] { RunReported([this] { AdvGlowButton2Click(); }, this); });
  connect(AdvGlowButton1, &QPushButton::clicked, this, &TfQAEdit::AdvGlowButton1Click);
}

TfQAEdit::~TfQAEdit() {
  // The memos let go of tbMain before the window goes.
  RzDBMemo1->SetDataSource(nullptr);
  RzDBMemo2->SetDataSource(nullptr);
}

// Switches the page only and leaves tbMain's state alone, so a caller adding a question must call
// Insert first.
void TfQAEdit::ShowEditPage() {
  RzPageControl1->SetActivePage(TabEdit);
  RzDBMemo1->setFocus();
}

void TfQAEdit::ShowViewPage() {
  RzPageControl1->SetActivePage(TabQView);
  AddRV();
}

bool TfQAEdit::EditPageShowing() const {
  return RzPageControl1->ActivePage() == TabEdit;
}

// Without a current question the view is emptied and laid out again, so the previous question does
// not stay on screen.
void TfQAEdit::AddRV() {
  TNORVIKTable& questions = *FDM.tbMain;
  if (!questions.Active() || questions.IsEmpty()) {
    RichView1->Clear();
    RichView1->Format();
    return;
  }
  FDM.ShowQuestionOf(questions, *RichView1);
}

void TfQAEdit::AdvGlowButton2Click() {
  TNORVIKTable& questions = *FDM.tbMain;
  TNORVIKTable& subjects = *FDM.tbSubject;
  const bool subjectSelected = subjects.Active() && !subjects.IsEmpty();
  // Only a new question needs a subject, since it has no P yet. The return leaves the window open
  // and the insert pending, so the user can pick a subject and save again.
  if (!subjectSelected && questions.State() == dsInsert) {
    const QString text = QStringLiteral("شاخه موردنظر را انتخاب نمایید");
    if (OnMessage) {
      OnMessage(text);
    } else {
      ShowMessage(text, this);
    }
    return;
  }
  const QString question = NormalizeMemo(*RzDBMemo1);
  NormalizeMemo(*RzDBMemo2);
  // Covers a save while tbMain is merely browsing: the field writes below need insert or edit
  // state.
  if (questions.State() != dsInsert && questions.State() != dsEdit) questions.Edit();
  // Q2 is cut from the normalised text, so the excerpt has the same letter forms as Q.
  SetFieldText(*questions.FieldByName("Q2"), QuestionExcerpt(MemoFromWidget(question)));
  SetFieldText(*questions.FieldByName("Lang"), QStringLiteral("Fa"));
  SetFieldText(*questions.FieldByName("Mazhab"), QStringLiteral("تشیع"));
  // This runs for edits too: saving an existing question files it under the subject tbSubject
  // stands on at that moment. With no subject, an edited question keeps its P.
  if (subjectSelected) {
    questions.FieldByName("P")->SetAsInteger(subjects.FieldByName("SubID")->AsInteger());
  }
  // If Post throws, accept is not reached and the window stays open with the text. After a
  // successful post tbMain is browsing, so done has nothing to cancel.
  questions.Post();
  FDM.tbMainAfterScroll(questions);
  accept();
}

void TfQAEdit::AdvGlowButton1Click() {
  reject();
}

void TfQAEdit::done(int result) {
  TNORVIKTable& questions = *FDM.tbMain;
  // Checking the state first lets the save path pass through here without a Cancel on the posted
  // record.
  if (questions.State() == dsInsert || questions.State() == dsEdit) questions.Cancel();
  TForm::done(result);
}

void TfQAEdit::N5Click() {
  RichView1->CopySelection();
}

void TfQAEdit::rtf1Click() {
  SaveViewAsRTF(*RichView1, RzSaveDialog1);
}

}  // namespace norvik

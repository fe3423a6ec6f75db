/*
 * Runs the import window: a file is read into the staging table tbRec, and the staged questions
 * are then moved into the main table or deleted. The grid and memos are bound to tbRec's data
 * source, so they follow its current record. Reading happens on the GUI thread and handles events
 * at each progress step, which is how Cancel and closing get through; FReading and FCancelled
 * carry the state between those events and the reading. Discarding staged questions by a new
 * reading or by closing passes through MayDiscardStaged first.
 */
#include "app/insert_file_form.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include "app/data_module.h"
#include "app/main_form.h"
#include "app/qa_staging.h"
#include "engine/components/table_component.h"
#include "platform/ui/color_text.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {
namespace {

// A fixed scale for the bar, whatever the file's size: the int64 totals of a reading need not fit
// the bar's int range.
constexpr int kProgressSteps = 1000;
// The question grid's colours (BGR values, as the main window's grid has them).
constexpr TColor kOddRowColor = 0xDDEBEE;
// Blue comes first in these values: 0xAACDD5 is blue AA, green CD, red D5. ToQColor must convert
// them before Qt gets them.
constexpr TColor kSelectedColor = 0xAACDD5;

// Builds one button of the row below the grid. autoDefault is off so that Enter in this dialog
// does not set off a save or a delete.
QPushButton* ToolButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(parent->style()->standardIcon(icon), caption, parent);
  button->setObjectName(name);
  button->setToolTip(hint);
  button->setAutoDefault(false);
  return button;
}

// Turns an issue into one report line. A kind other than AnswerWithoutQuestion gets the
// second-answer wording, so a new kind would need its own branch here.
QString IssueText(const TImportIssue& issue) {
  return issue.Kind == TImportIssueKind::AnswerWithoutQuestion
             ? QStringLiteral("سطر %1: پاسخ بدون پرسش؛ نادیده گرفته شد").arg(issue.Line)
             : QStringLiteral("سطر %1: پاسخ دوم یک پرسش؛ نادیده گرفته شد").arg(issue.Line);
}

}  // namespace

TfInsertFile::TfInsertFile(TDM& dm, QWidget* parent) : TForm(parent), FDM(dm) {
  setObjectName("fInsertFile");
  setWindowTitle(QStringLiteral("درج از فایل"));
  setLayoutDirection(Qt::RightToLeft);

  auto* markers = new QHBoxLayout;
  const auto markerEdit = [&](const char* name, const QString& label, const QString& marker) {
    auto* caption = new QLabel(label, this);
    auto* edit = new QLineEdit(marker, this);
    edit->setObjectName(name);
    edit->setReadOnly(true);  // the reading uses the fixed markers
    edit->setMaximumWidth(90);
    caption->setBuddy(edit);
    markers->addWidget(caption);
    markers->addWidget(edit);
    return edit;
  };
  QuestionMarkEdit =
      markerEdit("QuestionMarkEdit", QStringLiteral("واژه تفکیک پرسش"), QUESTION_MARKER);
  AnswerMarkEdit = markerEdit("AnswerMarkEdit", QStringLiteral("واژه تفکیک پاسخ"), ANSWER_MARKER);
  AdvGlowButton1 = new QPushButton(QStringLiteral("خواندن فایل"), this);
  AdvGlowButton1->setObjectName("AdvGlowButton1");
  AdvGlowButton1->setAutoDefault(false);
  markers->addWidget(AdvGlowButton1);
  markers->addStretch(1);

  auto* progressRow = new QHBoxLayout;
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, kProgressSteps);
  ProgressBar->setValue(0);
  CancelButton = new QPushButton(QStringLiteral("انصراف"), this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setAutoDefault(false);
  CancelButton->setEnabled(false);
  progressRow->addWidget(ProgressBar, 1);
  progressRow->addWidget(CancelButton);

  DBGrid1 = new TDBGrid(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetColumns({TColumn{"Q2", QStringLiteral("پرسش")}});
  DBGrid1->SetStretchLastColumn(true);
  DBGrid1->SetReadOnly(true);
  DBGrid1->SetAlternateRowColor(ToQColor(kOddRowColor));
  DBGrid1->SetSelectedColor(ToQColor(kSelectedColor));
  DBGrid1->SetDataSource(FDM.tbRecDS);

  auto* memos = new QWidget(this);
  auto* memoLayout = new QVBoxLayout(memos);
  memoLayout->setContentsMargins(0, 0, 0, 0);
  // The memos get the same data source as the grid, so selecting a row there changes both texts,
  // and an edit in a memo goes to the current staged record.
  const auto memo = [&](const char* name, const QString& label, const char* field) {
    auto* caption = new QLabel(label, memos);
    auto* edit = new TDBMemo(memos);
    edit->setObjectName(name);
    edit->SetDataSource(FDM.tbRecDS);
    edit->SetDataField(field);
    memoLayout->addWidget(caption);
    memoLayout->addWidget(edit, 1);
    return edit;
  };
  QuestionMemo = memo("QuestionMemo", QStringLiteral("پرسش"), "Q");
  AnswerMemo = memo("AnswerMemo", QStringLiteral("پاسخ"), "A");

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(DBGrid1);
  splitter->addWidget(memos);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);

  auto* tools = new QHBoxLayout;
  RzToolbarButton1 =
      ToolButton(this, "RzToolbarButton1", QStringLiteral("ذخیره"),
                 QStringLiteral("ذخیره سوال انتخابی در بانک اصلی"), QStyle::SP_DialogSaveButton);
  RzToolbarButton2 =
      ToolButton(this, "RzToolbarButton2", QStringLiteral("ذخیره همه"),
                 QStringLiteral("ذخیره همه سوالات در بانک اصلی"), QStyle::SP_DialogApplyButton);
  RzToolbarButton3 = ToolButton(this, "RzToolbarButton3", QStringLiteral("حذف"),
                                QStringLiteral("حذف سوال انتخابی"), QStyle::SP_TrashIcon);
  RzToolbarButton4 = ToolButton(this, "RzToolbarButton4", QStringLiteral("حذف همه"),
                                QStringLiteral("حذف همه سوالات"), QStyle::SP_DialogDiscardButton);
  for (QPushButton* button :
       {RzToolbarButton1, RzToolbarButton2, RzToolbarButton3, RzToolbarButton4}) {
    tools->addWidget(button);
  }
  tools->addStretch(1);

  ReportMemo = new QPlainTextEdit(this);
  ReportMemo->setObjectName("ReportMemo");
  ReportMemo->setReadOnly(true);
  ReportMemo->setMaximumHeight(70);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(markers);
  layout->addLayout(progressRow);
  layout->addWidget(splitter, 1);
  layout->addLayout(tools);
  layout->addWidget(ReportMemo);

  connect(AdvGlowButton1, &QPushButton::clicked, this,
          [this] { RunReported([this] { AdvGlowButton1Click(); }, this); });
  // Only raises a flag. The click is delivered while Progress handles events, and Progress then
  // tells the reader to stop.
  connect(CancelButton, &QPushButton::clicked, this, [this] { FCancelled = true; });
  connect(RzToolbarButton1, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzToolbarButton1Click(); }, this); });
  connect(RzToolbarButton2, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzToolbarButton2Click(); }, this); });
  connect(RzToolbarButton3, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzToolbarButton3Click(); }, this); });
  connect(RzToolbarButton4, &QPushButton::clicked, this,
          [this] { RunReported([this] { RzToolbarButton4Click(); }, this); });

  // The default looks at tbSubject at the time of the call, not now, so it follows later
  // selections. Callers may replace it after construction.
  SelectedSubject = [this]() -> std::optional<int32_t> {
    TNORVIKTable& subjects = *FDM.tbSubject;
    if (!subjects.Active() || subjects.IsEmpty()) return std::nullopt;
    return subjects.FieldByName("SubID")->AsInteger();
  };

  // Opened only if it is closed, and not emptied, so questions left from before show up at once.
  if (!FDM.tbRec->Active()) FDM.tbRec->Open();
  resize(900, 600);
}

// Leaving the file dialog without a choice changes nothing. The question about staged records
// comes later, in ReadFile, once a file has been chosen.
void TfInsertFile::AdvGlowButton1Click() {
  TOpenDialog dialog;
  if (!dialog.Execute(this)) return;
  ReadFile(dialog.FileName);
}

// The question text must contain %1, which receives the number of staged records. With none staged
// the result is true and no box appears.
bool TfInsertFile::MayDiscardStaged(const QString& question) {
  const int64_t staged = StagedCount(FDM);
  return staged == 0 || ConfirmYesNo(question.arg(staged), this);
}

bool TfInsertFile::ReadFile(const QString& fileName) {
  // Progress handles events during a reading, so a second call could arrive before the first has
  // returned; it is turned away before it can reset the flags and the bar.
  if (FReading) return false;
  if (!MayDiscardStaged(QStringLiteral("%1 پرسش خوانده شده هنوز در بانک اصلی ذخیره نشده است "
                                       "و با خواندن فایل تازه حذف می شود. ادامه می دهید؟"))) {
    return false;
  }
  // A cancel from an earlier reading leaves this flag set; without the reset the new one would
  // stop at its first progress step.
  FCancelled = false;
  ProgressBar->setValue(0);
  ReportMemo->clear();
  TImportResult result;
  {
    FReading = true;
    UpdateButtons();
    // Runs when the inner block ends, also by an exception, so the window cannot stay locked. The
    // block closes before ShowResult, so the controls are already enabled when the result box
    // opens.
    const auto done = qScopeGuard([this] {
      FReading = false;
      UpdateButtons();
    });
    result = StageQuestionFile(FDM, fileName, Limits, [this](int64_t done, int64_t total) {
      return Progress(done, total);
    });
  }
  ShowResult(result);
  // True means that the reading was attempted, not that it succeeded: a cancelled, oversized or
  // unreadable file also ends here, and ShowResult tells the user which.
  return true;
}

// Called by the reader with its position; false asks it to stop. Multiplying before dividing keeps
// the fraction: 300 of 1200 gives 300 * 1000 / 1200 = 250. A total of 0 shows an empty bar instead
// of dividing by zero.
bool TfInsertFile::Progress(int64_t done, int64_t total) {
  ProgressBar->setValue(total > 0 ? static_cast<int>(done * kProgressSteps / total) : 0);
  QApplication::processEvents();
  if (OnProgress) OnProgress();
  // Read last, so a cancel that came in through processEvents or OnProgress takes effect in this
  // same step.
  return !FCancelled;
}

// Only a finished reading fills the report; the other endings leave the memo as ReadFile cleared
// it and set the bar back to 0. The number announced is counted from the staging table after the
// reading.
void TfInsertFile::ShowResult(const TImportResult& result) {
  QStringList report{QStringLiteral("رمزگذاری فایل: %1").arg(EncodingName(result.Encoding))};
  for (const TImportIssue& issue : result.Issues) report.append(IssueText(issue));
  switch (result.End) {
    case TImportEnd::Done:
      ReportMemo->setPlainText(report.join('\n'));
      ShowMessage(QStringLiteral("%1  پرسش يافت شده").arg(StagedCount(FDM)), this);
      return;
    case TImportEnd::Cancelled:
      ProgressBar->setValue(0);
      ShowMessage(QStringLiteral("خواندن فایل متوقف شد؛ هیچ پرسشی درج نشد"), this);
      return;
    case TImportEnd::TooLarge:
      ProgressBar->setValue(0);
      // Whole megabytes, rounded down: a cap of 5 * 1024 * 1024 bytes shows as 5, and one below a
      // megabyte shows as 0.
      ShowMessage(QStringLiteral("فایل بزرگتر از %1 مگابایت است و خوانده نشد")
                      .arg(Limits.MaxBytes / (1024 * 1024)),
                  this);
      return;
    case TImportEnd::TooManyQuestions:
      ProgressBar->setValue(0);
      ShowMessage(
          QStringLiteral("فایل بیش از %1 پرسش دارد؛ هیچ پرسشی درج نشد").arg(Limits.MaxQuestions),
          this);
      return;
    case TImportEnd::CannotRead:
      ProgressBar->setValue(0);
      ShowMessage(QStringLiteral("فایل خوانده نشد"), this);
      return;
  }
}

// Shared by both save buttons. An empty staging table ends it silently, while a missing subject is
// explained to the user.
void TfInsertFile::Move(bool all) {
  if (FDM.tbRec->IsEmpty()) return;
  const std::optional<int32_t> subject = SelectedSubject ? SelectedSubject() : std::nullopt;
  if (!subject) {
    ShowMessage(QStringLiteral("ابتدا موضوعی را در درخت موضوعات انتخاب کنید"), this);
    return;
  }
  const TMoveResult result = MoveStagedQuestions(FDM, *subject, all);
  // A move can fail after some questions have already gone over, so the listener is told whenever
  // Moved is above 0, even with an error. It runs before the message box, so its update does not
  // wait for the user.
  if (result.Moved > 0 && OnQuestionsMoved) OnQuestionsMoved();
  if (!result.Error.isEmpty()) {
    ShowMessage(QStringLiteral("%1 پرسش در بانک اصلی ذخیره شد و باقی پرسش ها در جدول "
                               "موقت ماندند.\n%2")
                    .arg(result.Moved)
                    .arg(result.Error),
                this);
  } else if (all) {
    // Success is announced only for "save all"; after saving one question no box opens.
    ShowMessage(QStringLiteral("%1 پرسش در بانک اصلی ذخیره شد").arg(result.Moved), this);
  }
  UpdateButtons();
}

void TfInsertFile::RzToolbarButton1Click() {
  Move(false);
}

void TfInsertFile::RzToolbarButton2Click() {
  Move(true);
}

void TfInsertFile::RzToolbarButton3Click() {
  if (!FDM.tbRec->Active() || FDM.tbRec->IsEmpty()) return;
  if (ConfirmYesNo(QStringLiteral("آیا از حذف سوال اطمینان دارید؟"), this)) FDM.tbRec->Delete();
  UpdateButtons();
}

void TfInsertFile::RzToolbarButton4Click() {
  if (!FDM.tbRec->Active() || FDM.tbRec->IsEmpty()) return;
  if (ConfirmYesNo(QStringLiteral("آیا از حذف تمامی سوالات اطمینان دارید؟"), this)) {
    EmptyRecTable(FDM);
  }
  UpdateButtons();
}

// The single place that maps FReading to the controls: Cancel works only during a reading, the
// others only outside it. The grid and memos are locked too, because the reader is working on the
// table they are bound to.
void TfInsertFile::UpdateButtons() {
  CancelButton->setEnabled(FReading);
  for (QWidget* control : std::initializer_list<QWidget*>{
           AdvGlowButton1, RzToolbarButton1, RzToolbarButton2, RzToolbarButton3, RzToolbarButton4,
           QuestionMemo, AnswerMemo, DBGrid1}) {
    control->setEnabled(!FReading);
  }
}

void TfInsertFile::reject() {
  // Escape, the close box and close() all come here: a reading stops, staged questions go
  // only when the user agrees.
  if (FReading) {
    // The reading is still on the call stack, so the window must not go away yet. This only
    // requests the stop; the user closes again once it has ended.
    FCancelled = true;
    return;
  }
  // Settles an edit still pending in a memo before the staged questions are counted and perhaps
  // deleted.
  if (FDM.tbRec->Active()) FDM.tbRec->CheckBrowseMode();
  if (!MayDiscardStaged(QStringLiteral("%1 پرسش خوانده شده هنوز در بانک اصلی ذخیره نشده است و "
                                       "با بستن پنجره حذف می شود. پنجره بسته شود؟"))) {
    return;
  }
  EmptyRecTable(FDM);
  TForm::reject();
}

// The window lives on this stack frame and ShowModal returns only when it is closed, so capturing
// main by reference holds. SelectedSubject keeps its default, which reads tbSubject of the data
// module shared with the main window.
void ShowInsertFileWindow(TfMain& main) {
  TfInsertFile window(main.DM(), &main);
  window.OnQuestionsMoved = [&main] { main.RefreshQuestions(); };
  window.ShowModal();
}

}  // namespace norvik

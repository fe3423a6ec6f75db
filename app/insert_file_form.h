// TfInsertFile ("درج از فایل"): reads a text file of questions and answers into the staging
// table tbRec (qa_staging.h), shows the staged questions in a grid with the current one's
// question and answer in two memos, and moves one or all of them into the subject selected in
// the main window, or deletes them.
//
// Reading shows a progress bar and a Cancel button, then the number found
// ("N  پرسش يافت شده") and a report of the encoding used and of the lines skipped. Staged
// questions are never thrown away unasked: reading another file and closing the window ask
// first when questions are staged.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/qa_text_import.h"
#include "platform/ui/forms.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace norvik {

class TDBGrid;
class TDBMemo;
class TDM;
class TfMain;

class TfInsertFile : public TForm {
  Q_OBJECT
 public:
  // FormCreate: opens tbRec (questions staged before stay and show).
  explicit TfInsertFile(TDM& dm, QWidget* parent = nullptr);

  QLineEdit* QuestionMarkEdit;  // "پرسش:", for the reader's information
  QLineEdit* AnswerMarkEdit;    // "پاسخ:"
  QPushButton* AdvGlowButton1;  // "خواندن فایل"
  QProgressBar* ProgressBar;
  QPushButton* CancelButton;   // stops a reading under way
  QPlainTextEdit* ReportMemo;  // the encoding and the skipped lines of the last reading
  TDBGrid* DBGrid1;
  TDBMemo* QuestionMemo;
  TDBMemo* AnswerMemo;
  QPushButton* RzToolbarButton1;  // save the current question
  QPushButton* RzToolbarButton2;  // save all
  QPushButton* RzToolbarButton3;  // delete the current question
  QPushButton* RzToolbarButton4;  // delete all

  // The subject the main window has selected (none: moving is refused). By default the
  // current record of tbSubject.
  std::function<std::optional<int32_t>()> SelectedSubject;
  // Told after questions were moved into Main.
  std::function<void()> OnQuestionsMoved;
  // Caps of a reading.
  TImportLimits Limits;

  // "خواندن فایل": the open dialog, then ReadFile.
  void AdvGlowButton1Click();
  // Reads FileName into tbRec (asking first when questions are staged); false when the user
  // kept the staged questions.
  bool ReadFile(const QString& fileName);
  void RzToolbarButton1Click();
  void RzToolbarButton2Click();
  void RzToolbarButton3Click();
  void RzToolbarButton4Click();
  // Whether a reading is under way.
  bool Reading() const { return FReading; }
  // Called during a reading after each step of progress (tests look at the window then).
  std::function<void()> OnProgress;

 protected:
  void reject() override;

 private:
  bool Progress(int64_t done, int64_t total);
  void ShowResult(const TImportResult& result);
  void Move(bool all);
  // Asks before staged questions go; true when there are none or the user agreed.
  bool MayDiscardStaged(const QString& question);
  void UpdateButtons();

  TDM& FDM;
  bool FReading = false;
  bool FCancelled = false;
};

// The main window's "درج سوال از فایلهای خارجی": the window moves questions into the subject
// selected in the main window's tree, whose question list then shows them.
void ShowInsertFileWindow(TfMain& main);

}  // namespace norvik

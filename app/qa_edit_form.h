// TfQAEdit: the question editor. Its edit page edits tbMain's current question (new or
// existing) in two data-aware memos, question and answer; saving stores the letter forms
// normalised, the question's excerpt Q2, the language and school, and the subject selected
// in the main window, then posts. Its view page shows the question read-only in a rich-text
// view with copy and save RTF. The page tabs are hidden: the caller chooses the page.
// Closing the window cancels an insert or edit still pending on tbMain.
#pragma once

#include <QString>
#include <functional>

#include "app/view_commands.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"

class QLabel;
class QPushButton;
class QSplitter;

namespace norvik {

class TDBMemo;
class TDM;
class TPager;
class TRichStyleSheet;
class TRichView;

class TfQAEdit : public TForm {
  Q_OBJECT
 public:
  // FormCreate. Styles: the style sheet of the main window's view (shared, must outlive the
  // window; null: the view's own question styles).
  TfQAEdit(TDM& dm, TRichStyleSheet* styles, QWidget* parent = nullptr);
  ~TfQAEdit() override;

  TPager* RzPageControl1;
  QWidget* TabEdit;
  QWidget* TabQView;
  QLabel* Label1;  // "پرسش:"
  TDBMemo* RzDBMemo1;
  QSplitter* Splitter1;
  QLabel* Label2;  // "پاسخ:"
  TDBMemo* RzDBMemo2;
  QPushButton* AdvGlowButton2;  // "ذخیره"
  QPushButton* AdvGlowButton1;  // "صرفنظر"
  TRichView* RichView1;
  TSaveDialog RzSaveDialog1;

  // Messages go here (a message box unless replaced).
  std::function<void(const QString& text)> OnMessage;
  // The view's print command ("چاپ" in its menu while set; the main window's hooks set it).
  TViewPrint OnPrint;

  // The page the window shows (the view page is filled from tbMain's current question).
  void ShowEditPage();
  void ShowViewPage();
  bool EditPageShowing() const;

  void AdvGlowButton2Click();  // save
  void AdvGlowButton1Click();  // cancel: close
  void AddRV();
  void N5Click();    // copy
  void rtf1Click();  // save RTF

 protected:
  void done(int result) override;

 private:
  TDM& FDM;
};

}  // namespace norvik

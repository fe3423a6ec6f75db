// TfSearch: the search window. The search text's terms (search_terms.h) are looked for in the
// questions, the answers or both, in the whole subject tree or in one branch picked with the
// branch picker; the questions found fill a list (QrySearch) and, one at a time, a rich-text
// view with first, previous, next and last, copy and save RTF. Each search reports its count.
//
// The field choice offers question, answer, and question or answer. A keyword choice is not
// offered: the tables keep no keywords apart from the texts, and the terms already find words
// anywhere in them.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/view_commands.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/forms.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace norvik {

class TDataSet;
class TDBGrid;
class TDM;
class TMoveForm;
class TNORVIKQuery;
class TPager;
class TRichStyleSheet;
class TRichView;
class TSearchBranchTable;

// The search text's hint: the operators the search reads.
inline const QString SEARCH_HINT = QStringLiteral(
    "از عملگرهاي + ، - و × به ترتيب براي جستجوي تركيبي (و) ، جستجوي تفضيلي (بجز) و جستجوي "
    "اختياري (يا) استفاده كنيد");

class TfSearch : public TForm {
  Q_OBJECT
 public:
  // Picker: the branch picker the branch is chosen with. Styles: the main window's style
  // sheet of question views (shared; null: the view's own question styles).
  TfSearch(TDM& dm, TMoveForm& picker, TRichStyleSheet* styles, QWidget* parent = nullptr);
  ~TfSearch() override;

  QLineEdit* SearchEdit;
  QPushButton* RzBitBtn5;        // "جستجو"
  QPushButton* RzBitBtn4;        // "و"
  QPushButton* RzBitBtn7;        // "بجز"
  QPushButton* RzBitBtn6;        // "يا"
  QGroupBox* GroupScope;         // "دامنه جستجو"
  QRadioButton* RzRadioButton1;  // "همه موضوعات"
  QRadioButton* RzRadioButton2;  // "انتخاب شاخه", then the branch's title
  QGroupBox* GroupField;         // "محل جستجو"
  QComboBox* ComboBox1;
  TPager* RzPageControl1;
  QWidget* TabList;  // "ليست نتايج"
  QWidget* TabView;  // "نمايش كامل"
  TDBGrid* DBGrid1;
  TRichView* RichViewEdit1;
  QPushButton* RzToolbarButton4;  // "اولين پرسش"
  QPushButton* RzToolbarButton3;  // "پرسش قبلي"
  QPushButton* RzToolbarButton2;  // "پرسش بعدي"
  QPushButton* RzToolbarButton1;  // "آخرين پرسش"
  QLabel* CountLabel;
  TSaveDialog RzSaveDialog1;

  // Messages (the count, the question view's) go here (a message box unless replaced).
  std::function<void(const QString& text)> OnMessage;
  // The view's print command ("چاپ" in its menu while set; the main window's hooks set it).
  TViewPrint OnPrint;

  // The branch searched when "انتخاب شاخه" is checked (0: none chosen).
  int32_t BranchID() const { return FBranchID; }
  // The question the view shows (P, Q and A, read from Main by the current result's QID when
  // the view is shown); inactive or empty while none is shown.
  TDataSet& ShownQuestion();

  void RzBitBtn5Click();  // search
  void RzBitBtn4Click();  // "+"
  void RzBitBtn7Click();  // "-"
  void RzBitBtn6Click();  // "×"
  void RzRadioButton1Click();
  void RzRadioButton2Click();
  void DBGrid1DblClick();
  void RzToolbarButton4Click();
  void RzToolbarButton3Click();
  void RzToolbarButton2Click();
  void RzToolbarButton1Click();
  void AddRV();
  void N5Click();    // copy
  void rtf1Click();  // save RTF

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AppendOperator(QChar op);
  void RzPageControl1Change();
  // Moves in the results and shows the question.
  void MoveTo(void (*move)(TDataSet& results));
  void Message(const QString& text);

  TDM& FDM;
  TMoveForm& FPicker;
  std::unique_ptr<TSearchBranchTable> FBranch;
  int32_t FBranchID = 0;
  // The result holds the grid's column and the key; the view's question comes from here.
  std::unique_ptr<TNORVIKQuery> FShown;
};

}  // namespace norvik

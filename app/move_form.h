// TMoveForm: the branch picker. A second subject tree (on SubHTable) from which the user picks
// a subject, with a title search that steps through the subjects found, for three purposes
// set in ActType before it shows: "MoveQA" moves tbMain's current question to the picked
// subject, "MoveTree" moves tbSubject's current subject under it (never under itself or one
// of its own descendants), "Search" names the branch of a search (the search window reads
// PickedID and PickedTitle). The tree stays on its last subject between uses.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/forms.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvik {

class TDBTreeView;
class TDM;
class TSubjectSearch;

class TMoveForm : public TForm {
  Q_OBJECT
 public:
  // FormCreate: opens SubHTable for the tree.
  explicit TMoveForm(TDM& dm, QWidget* parent = nullptr);
  ~TMoveForm() override;

  QLabel* Label1;
  TDBTreeView* dxDBTreeView2;
  QLineEdit* TreeSearchEdit;
  QPushButton* RzToolbarButton1;  // search
  QPushButton* RzToolbarButton2;  // previous found
  QPushButton* RzToolbarButton3;  // next found
  QPushButton* RzBitBtn2;         // "تأييد"
  QPushButton* RzBitBtn1;         // "صرفنظر"

  QString ActType;  // "MoveQA", "MoveTree" or "Search"

  // The subject confirmed last with "Search" (0: none yet).
  int32_t PickedID = 0;
  QString PickedTitle;

  // Messages go here (a message box unless replaced).
  std::function<void(const QString& text)> OnMessage;

  void RzBitBtn2Click();  // confirm
  void RzBitBtn1Click();  // close
  void RzToolbarButton1Click();
  void RzToolbarButton2Click();
  void RzToolbarButton3Click();

 private:
  // Shows the subject found, or says that nothing (more) was found.
  void ShowFound(std::optional<int32_t> subID);
  void Message(const QString& text);

  TDM& FDM;
  std::unique_ptr<TSubjectSearch> FSearch;
};

}  // namespace norvik

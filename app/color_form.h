// TfColor ("انتخاب رنگ"): the three colours of tbPic as colour texts (color_text.h), each in
// an edit with a button that opens the colour picker: the subject tree's background
// ("پنل موضوعات", TreeColor), the main window's ("رنگ زمینه صفحه اصلی", MainColor) and the
// login window's (" رنگ زمینه صفحه ورود", LoginColor, used at the next start). "ذخیره" stores
// them, each in its canonical colour text, only when every edit holds a colour; a text that is
// none is named in a message and nothing is stored. "صرفنظر" closes without a change.
#pragma once

#include <QColor>
#include <functional>
#include <optional>

#include "platform/ui/forms.h"

class QLineEdit;
class QPushButton;

namespace norvik {

class TDM;
class TfMain;

class TfColor : public TForm {
  Q_OBJECT
 public:
  explicit TfColor(TDM& dm, QWidget* parent = nullptr);

  QLineEdit* TreeEdit;
  QLineEdit* MainEdit;
  QLineEdit* LoginEdit;
  QPushButton* TreeEditButton;
  QPushButton* MainEditButton;
  QPushButton* LoginEditButton;
  QPushButton* AdvGlowButton1;  // "ذخیره"
  QPushButton* AdvGlowButton2;  // "صرفنظر"

  // The picker the edits' buttons open (the platform's colour picker unless replaced).
  std::function<std::optional<QColor>(const QColor& initial)> PickColor;
  // The main window takes the tree's and its own colour after a save.
  std::function<void(const QColor& tree, const QColor& main)> OnApply;

  // Fills the edits from tbPic (what the main window does before showing the dialog).
  void FillFromTable();
  // Save: false when a text was refused (nothing stored).
  bool AdvGlowButton1Click();
  void AdvGlowButton2Click() { reject(); }
  void TreeEditButtonClick() { Pick(TreeEdit); }
  void MainEditButtonClick() { Pick(MainEdit); }
  void LoginEditButtonClick() { Pick(LoginEdit); }

 private:
  void Pick(QLineEdit* edit);

  TDM& FDM;
};

// The main window's "تنظیمات رنگ": the dialog filled from tbPic; the main window takes the
// colours it stores.
void ShowColorDialog(TfMain& main);

}  // namespace norvik

// TfInsTree: the subject dialog. Inserts a subject titled by InsertEdit at the root
// (InsType "Root") or under tbSubject's current subject (InsType "Child"), last among its new
// siblings; tbSubject then stands on it. The edit keeps its text for the next use.
#pragma once

#include <QString>
#include <functional>

#include "platform/ui/forms.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvik {

class TDM;

class TfInsTree : public TForm {
  Q_OBJECT
 public:
  explicit TfInsTree(TDM& dm, QWidget* parent = nullptr);

  QLabel* Label1;
  QLineEdit* InsertEdit;
  QPushButton* AdvGlowButton1;  // "درج"
  QPushButton* AdvGlowButton2;  // "صرفنظر"

  QString InsType;  // "Root" or "Child"

  // Messages go here (a message box unless replaced).
  std::function<void(const QString& text)> OnMessage;

  void AdvGlowButton1Click();  // insert
  void AdvGlowButton2Click();  // close

 private:
  TDM& FDM;
};

}  // namespace norvik

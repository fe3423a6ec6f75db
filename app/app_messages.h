// The application's message boxes: Persian text, right to left, Persian buttons.
#pragma once

#include <QString>

class QWidget;

namespace norvik {

// A message with the button "تایید".
void ShowMessage(QWidget* parent, const QString& text);
// A warning with the buttons "بله" and "خیر"; true for "بله".
bool AskYesNo(QWidget* parent, const QString& text);

}  // namespace norvik

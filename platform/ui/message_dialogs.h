// The application's message boxes: a text, an icon by kind and a row of buttons with Persian
// captions ("بله", "خیر", "تأیید", "انصراف", ...), laid out in the application's direction.
// Each is modal and returns the button pressed as a TModalResult; closing the box without a
// button (Escape, the close box) gives mrCancel, or mrNo for a box without Cancel but with
// No, or mrOk for a box of OK alone.
#pragma once

#include <QString>
#include <exception>
#include <functional>

#include "platform/data/enum_set.h"

class QWidget;

namespace norvik {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbClose };
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
};

// The caption of a button.
QString ButtonCaption(TMsgDlgBtn button);

// A box of Kind with Buttons over Parent (the active window when null). The caption is the
// kind's Persian name ("هشدار", "خطا", "اطلاعات", "تأیید"); mtCustom takes the application's
// name.
TModalResult MessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                        QWidget* parent = nullptr);
// The same with a caption of the caller's.
TModalResult MessageBox(const QString& text, const QString& caption, TMsgDlgType kind,
                        TMsgDlgButtons buttons, QWidget* parent = nullptr);
// A plain box of the text and OK, under the application's name.
void ShowMessage(const QString& text, QWidget* parent = nullptr);
// A warning with Yes and No: true for Yes.
bool ConfirmYesNo(const QString& text, QWidget* parent = nullptr);

// The application's report of an error no handler caught: an error box with its message.
void ShowException(const std::exception& error, QWidget* parent = nullptr);
// Runs Action and reports what it raises with ShowException, for the widgets' event handlers
// (no exception may leave a Qt event handler); false when it raised.
bool RunReported(const std::function<void()>& action, QWidget* parent = nullptr);

}  // namespace norvik

// TForm: a window of the application, shown modally with a result (ShowModal) or as a plain
// window. Its border is sizeable, a fixed dialog frame, a small tool-window frame, or none
// (the login window); it can come up centred on the screen or on the window that owns it.
// Escape closes it with mrCancel, Accept() with mrOk, SetModalResult with any result.
//
// The window takes the application's layout direction (right to left for this application),
// so its layouts put the first widget of a row at the right.
#pragma once

#include <QDialog>

#include "platform/ui/message_dialogs.h"

namespace norvik {

enum class TBorderStyle { bsSizeable, bsDialog, bsToolWindow, bsNone };
enum class TFormPosition { poDesigned, poScreenCenter, poOwnerFormCenter };

class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle value);
  TFormPosition Position() const { return FPosition; }
  void SetPosition(TFormPosition value) { FPosition = value; }

  // Shows the window modally and returns how it was closed.
  TModalResult ShowModal();
  // Closes a modal window with Result (mrNone does nothing).
  void SetModalResult(TModalResult result);
  TModalResult ModalResult() const { return static_cast<TModalResult>(result()); }

  // Puts the window in the middle of its screen, or of its owner's window.
  void Centre();

  void accept() override { SetModalResult(mrOk); }
  void reject() override { SetModalResult(mrCancel); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
  TFormPosition FPosition = TFormPosition::poDesigned;
};

// Orders the tab chain of Form's focusable widgets as a reader of its direction meets them:
// row by row from the top, and in each row from the right in a right-to-left window (from
// the left otherwise).
void SetTabOrderByPosition(QWidget& form);

}  // namespace norvik

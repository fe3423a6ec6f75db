/*
 * Shows modal message boxes and turns the button pressed into a TModalResult. The helpers choose a
 * caption, a kind and a button set, and their calls end in MessageBox, which walks kButtons to add
 * the buttons and to pair each with its result. RunReported runs a callback and sends a
 * std::exception from it through ShowException into an error box.
 */
#include "platform/ui/message_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <utility>
#include <vector>

#include "platform/ui/field_text.h"

namespace norvik {

namespace {

// Ties a button code to what the box shows and what the caller gets back. Roles repeat between
// rows (mbRetry and mbIgnore are both AcceptRole), so a result must come from the row and cannot
// be worked out from the role.
struct TButtonInfo {
  TMsgDlgBtn Button;
  const char* Caption;
  QMessageBox::ButtonRole Role;
  TModalResult Result;
};

// In the order the buttons stand in the row.
constexpr TButtonInfo kButtons[] = {
    {mbYes, "بله", QMessageBox::YesRole, mrYes},
    {mbNo, "خیر", QMessageBox::NoRole, mrNo},
    {mbOK, "تأیید", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "انصراف", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "لغو", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "تلاش دوباره", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "نادیده گرفتن", QMessageBox::AcceptRole, mrIgnore},
    {mbClose, "بستن", QMessageBox::RejectRole, mrClose},
};

QString KindCaption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning:
      return QString::fromUtf8("هشدار");
    case mtError:
      return QString::fromUtf8("خطا");
    case mtInformation:
      return QString::fromUtf8("اطلاعات");
    case mtConfirmation:
      return QString::fromUtf8("تأیید");
    case mtCustom:
      break;
  }
  return QApplication::applicationDisplayName();
}

QMessageBox::Icon KindIcon(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    case mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

// What closing the box without a button means.
TModalResult EscapeResult(TMsgDlgButtons buttons) {
  // Cancel is tested before No, so a set of Yes, No and Cancel gives mrCancel, while Yes and No
  // alone give mrNo.
  if (buttons.Contains(mbCancel)) return mrCancel;
  if (buttons.Contains(mbNo)) return mrNo;
  if (buttons == TMsgDlgButtons{mbOK}) return mrOk;
  return mrCancel;
}

}  // namespace

QString ButtonCaption(TMsgDlgBtn button) {
  for (const TButtonInfo& info : kButtons) {
    if (info.Button == button) return QString::fromUtf8(info.Caption);
  }
  return {};
}

TModalResult MessageBox(const QString& text, const QString& caption, TMsgDlgType kind,
                        TMsgDlgButtons buttons, QWidget* parent) {
  QMessageBox box(parent ? parent : QApplication::activeWindow());
  box.setWindowTitle(caption);
  box.setText(text);
  box.setIcon(KindIcon(kind));
  // Keeps Qt from guessing at rich text, so a message holding something like <b> appears as typed.
  box.setTextFormat(Qt::PlainText);
  // Without a button of ours Qt would add its own OK, which would have no entry in results.
  if (buttons.Empty()) buttons = {mbOK};
  std::vector<std::pair<QAbstractButton*, TModalResult>> results;
  for (const TButtonInfo& info : kButtons) {
    if (!buttons.Contains(info.Button)) continue;
    QPushButton* button = box.addButton(QString::fromUtf8(info.Caption), info.Role);
    results.emplace_back(button, info.Result);
    // The default is the first match in table order, whatever order the caller wrote: {mbNo,
    // mbYes} still makes Yes the default.
    if (results.size() == 1) box.setDefaultButton(button);
  }
  box.exec();
  // With custom buttons the value of exec is opaque, so the pressed button is found by its
  // pointer.
  for (const auto& [button, result] : results) {
    if (box.clickedButton() == button) return result;
  }
  return EscapeResult(buttons);
}

TModalResult MessageDlg(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                        QWidget* parent) {
  return MessageBox(text, KindCaption(kind), kind, buttons, parent);
}

void ShowMessage(const QString& text, QWidget* parent) {
  MessageBox(text, QApplication::applicationDisplayName(), mtCustom, {mbOK}, parent);
}

bool ConfirmYesNo(const QString& text, QWidget* parent) {
  return MessageDlg(text, mtWarning, {mbYes, mbNo}, parent) == mrYes;
}

void ShowException(const std::exception& error, QWidget* parent) {
  // Engine messages are bytes of the process code page; ours are UTF-8.
  const QByteArray message(error.what());
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(message);
  // The error flag is set by the conversion above, so it can only be tested here. The bytes D3 E1
  // fail, for example, because E1 cannot continue the sequence D3 begins.
  if (utf8.hasError()) text = FromAnsi(message.toStdString());
  MessageBox(text, QApplication::applicationDisplayName(), mtError, {mbOK}, parent);
}

bool RunReported(const std::function<void()>& action, QWidget* parent) {
  try {
    action();
    return true;
  } catch (const std::exception& error) {
    ShowException(error, parent);
  }
  return false;
}

}  // namespace norvik

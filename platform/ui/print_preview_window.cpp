/*
 * Builds the window from Qt child widgets and passes the user's input on to the preview, which
 * holds the page number and the zoom. Control comes back through two signals: ZoomChanged rewrites
 * the zoom box, and PageChanged sets the enabled state of the page buttons. The status label has
 * no such connection, so its text changes only in MovePage. A list choice, loss of focus and Enter
 * all lead to UpdateZoom.
 */
#include "platform/ui/print_preview_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "platform/ui/message_dialogs.h"
#include "platform/ui/print_preview.h"
#include "platform/ui/rich_print.h"

namespace norvik {

namespace {

// UpdateZoom compares with the last two texts, so a new spelling here must be made there too, or
// the choice reads as no number and is refused.
const char* const kZoomItems[] = {"200%", "150%", "100%",     "75%",      "50%",
                                  "25%",  "10%",  "عرض صفحه", "تمام صفحه"};
// Both arrays are indexed by tag - 1, so their order must match the cases of MovePage.
const char* const kPageButtons[] = {"اول", "قبلی", "بعدی", "آخر"};
const char* const kPageHints[] = {"صفحه اول", "صفحه قبل", "صفحه بعد", "صفحه آخر"};

}  // namespace

TPrintPreviewWindow::TPrintPreviewWindow(TRichPrint& job, QWidget* parent)
    : TForm(parent),
      FJob(job),
      FPreview(new TRichPrintPreview(job, this)),
      FStatus(new QLabel(QString::fromUtf8("صفحه"), this)),
      FZoomBox(new QComboBox(this)),
      FPrintButton(new QPushButton(QString::fromUtf8("چاپ"), this)) {
  setWindowTitle(QString::fromUtf8("پيش نمايش چاپ"));
  auto* bar = new QHBoxLayout;
  bar->addWidget(FPrintButton);
  for (int tag = 1; tag <= 4; ++tag) {
    auto* button = new QPushButton(QString::fromUtf8(kPageButtons[tag - 1]), this);
    button->setToolTip(QString::fromUtf8(kPageHints[tag - 1]));
    button->setProperty("tag", tag);
    connect(button, &QPushButton::clicked, this, [this, tag] { MovePage(tag); });
    FPageButtons[tag - 1] = button;
    bar->addWidget(button);
  }
  // The line edit exists only in an editable box, so this comes before installEventFilter.
  FZoomBox->setEditable(true);
  FZoomBox->setInsertPolicy(QComboBox::NoInsert);
  for (const char* item : kZoomItems) FZoomBox->addItem(QString::fromUtf8(item));
  FZoomBox->lineEdit()->installEventFilter(this);
  connect(FZoomBox, &QComboBox::activated, this, [this] { UpdateZoom(); });
  bar->addWidget(FZoomBox);
  bar->addWidget(FStatus, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(FPreview, 1);
  connect(FPrintButton, &QPushButton::clicked, this,
          [this] { RunReported([this] { Print(); }, this); });
  connect(FPreview, &TRichPrintPreview::ZoomChanged, this,
          [this](int percent) { ShowZoom(percent); });
  connect(FPreview, &TRichPrintPreview::PageChanged, this,
          [this] { UpdatePrintPreviewControls(); });
  // Enter belongs to the zoom box: no button of the window is pressed by it.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
  resize(700, 800);
}

QPushButton* TPrintPreviewWindow::PageButton(int tag) const {
  return tag >= 1 && tag <= 4 ? FPageButtons[tag - 1] : nullptr;
}

void TPrintPreviewWindow::UpdatePrintPreviewControls() {
  // With a single page both are true (1 <= 1 and 1 >= 1), so all four buttons are disabled.
  const bool first = FPreview->PageNo() <= 1;
  const bool last = FPreview->PageNo() >= FPreview->PageCount();
  FPageButtons[0]->setEnabled(!first);
  FPageButtons[1]->setEnabled(!first);
  FPageButtons[2]->setEnabled(!last);
  FPageButtons[3]->setEnabled(!last);
}

void TPrintPreviewWindow::MovePage(int tag) {
  switch (tag) {
    case 1:
      FPreview->First();
      break;
    case 2:
      FPreview->Prior();
      break;
    case 3:
      FPreview->Next();
      break;
    case 4:
      FPreview->Last();
      break;
    default:
      return;
  }
  UpdatePrintPreviewControls();
  FStatus->setText(FPreview->PageStatus(FStatusFormat));
}

void TPrintPreviewWindow::UpdateZoom() {
  if (FZooming) return;  // the error box takes the focus from the box: no second check
  // Reset on every return below, the early ones included, so that the next input is not ignored.
  QScopedValueRollback zooming(FZooming, true);
  QString text = FZoomBox->currentText().trimmed();
  if (text == QString::fromUtf8("عرض صفحه"))
    return FPreview->SetZoomMode(TPreviewZoomMode::PageWidth);
  if (text == QString::fromUtf8("تمام صفحه"))
    return FPreview->SetZoomMode(TPreviewZoomMode::FullPage);
  if (text.endsWith(QLatin1Char('%'))) text.chop(1);
  bool ok = false;
  double percent = text.toDouble(&ok);
  if (!ok) percent = 0;
  // The range is checked before rounding: 120.4 is taken as 120, but 9.6 is refused although it
  // would round to 10.
  if (percent < 10 || percent > 500) {
    MessageBox(QString::fromUtf8("لطفا عددى بين 10 تا 500 وارد نماييد."),
               QString::fromUtf8("بزرگنمايى"), mtError, {mbOK}, this);
    // The zoom did not change, so no ZoomChanged comes to replace the refused text; the box is
    // reset by hand.
    return ShowZoom(FPreview->ZoomPercent());
  }
  FPreview->SetZoomPercent(qRound(percent));
}

void TPrintPreviewWindow::ShowZoom(int percent) {
  // Setting the text does not emit activated, so this does not lead back into UpdateZoom.
  FZoomBox->setEditText(QStringLiteral("%1%").arg(percent));
}

bool TPrintPreviewWindow::Print() {
  return FJob.PrintWithDialog(FPreview->Printer(), FPrintTitle, this);
}

bool TPrintPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FZoomBox->lineEdit()) {
    if (event->type() == QEvent::FocusOut) {
      // The event is not consumed here: the line edit still needs it for its own focus handling.
      UpdateZoom();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        UpdateZoom();
        return true;
      }
    }
  }
  return TForm::eventFilter(watched, event);
}

}  // namespace norvik

// TPrintPreviewWindow: the print preview window (caption "پيش نمايش چاپ") around the preview
// of a print job: four page buttons (first, previous, next, last: tags 1 to 4), the page
// status label ("صفحه" until the first move, then the caller's format such as "%d از %d"
// filled with the page number and count), the zoom box and the print button.
//
// The zoom box offers "200%" down to "10%", "عرض صفحه" (page width) and "تمام صفحه" (full
// page); UpdateZoom applies its text when an item is chosen, when the box is left and on
// Enter in it (the key goes no further): a percentage with or without one trailing "%",
// anything that is no number reading as 0. A percentage below 10 or above 500 is refused
// with an error box ("لطفا عددى بين 10 تا 500 وارد نماييد.", caption "بزرگنمايى") and the
// zoom stays. Whenever the zoom changes the box shows it as a percentage.
//
// Print shows the print dialog (pages 1 to the page count, all of them preset) and prints
// what it chooses under the print title.
#pragma once

#include <QString>

#include "platform/ui/forms.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace norvik {

class TRichPrint;
class TRichPrintPreview;

class TPrintPreviewWindow : public TForm {
  Q_OBJECT
 public:
  // Shows Job's pages; the job must outlive the window.
  explicit TPrintPreviewWindow(TRichPrint& job, QWidget* parent = nullptr);

  TRichPrintPreview& Preview() const { return *FPreview; }
  QLabel* StatusLabel() const { return FStatus; }
  QComboBox* ZoomBox() const { return FZoomBox; }
  // The page button of a tag: 1 first, 2 previous, 3 next, 4 last.
  QPushButton* PageButton(int tag) const;
  QPushButton* PrintButton() const { return FPrintButton; }

  // The status text's format, two %d for the page number and the page count.
  void SetStatusFormat(const QString& format) { FStatusFormat = format; }
  void SetPrintTitle(const QString& title) { FPrintTitle = title; }

  // First and previous disabled on the first page, next and last on the last.
  void UpdatePrintPreviewControls();
  void UpdateZoom();
  // Moves by a page button's tag, then updates the buttons and the status.
  void MovePage(int tag);
  // The print dialog, then printing; false when it was cancelled.
  bool Print();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowZoom(int percent);

  TRichPrint& FJob;
  TRichPrintPreview* FPreview;
  QLabel* FStatus;
  QComboBox* FZoomBox;
  QPushButton* FPageButtons[4];
  QPushButton* FPrintButton;
  QString FStatusFormat = QString::fromUtf8("%d از %d");
  QString FPrintTitle = QStringLiteral("Test");
  bool FZooming = false;
};

}  // namespace norvik

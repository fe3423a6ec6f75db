// Printing a rich-text document: the print job lays the document out on pages of a printer's
// paper size inside margins (20 mm on every side unless changed), draws any page, and prints
// the pages a printer's settings ask for (all, or page ranges; copies and collation made
// here when the printer does not make them itself). The layout is the same on every device
// (fixed at 96 pixels to the inch and scaled to the device), so the preview shows exactly
// the pages that print.
#pragma once

#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <memory>
#include <vector>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"

class QPainter;
class QPrinter;
class QPrintDialog;
class QTextDocument;
class QWidget;

namespace norvik {

class TRichView;

class TRichPrint {
 public:
  TRichPrint();
  ~TRichPrint();

  // What to print: a copy of the view's document in its sheet's looks as they are now.
  void SetSource(TRichView& view);
  void SetSource(const TRichDocument& document, const TRichStyleSheet& styles);

  // Margins in millimetres.
  QMarginsF Margins() const { return FMargins; }
  void SetMargins(const QMarginsF& millimetres) { FMargins = millimetres; }

  // Lays the source out on pages of Page's paper size and orientation (its own margins are
  // not used); returns the number of pages (at least 1).
  int FormatPages(const QPageLayout& page);
  int PageCount() const { return FPageCount; }
  // The paper of the last layout.
  const QPageLayout& PageLayout() const { return FPage; }

  // Draws page PageNo (from 1) of the last layout on Painter, whose device is a whole sheet
  // of paper of that layout's size.
  void DrawPage(QPainter& painter, int pageNo) const;

  // Lays out for the printer's paper and prints the pages its settings choose, under its
  // document name. The selection and current-page ranges print nothing. Raises
  // std::runtime_error when the printer cannot start.
  void Print(QPrinter& printer);

  // The pages Print prints, in order, copies included.
  std::vector<int> PagesToPrint(const QPrinter& printer) const;

  // Sets a print dialog up for the last layout: pages 1 to the page count, all preset,
  // copies and collation offered, no selection.
  void SetUpPrintDialog(QPrintDialog& dialog) const;
  // Shows the print dialog for Printer and prints under Title when it is confirmed; returns
  // whether it was.
  bool PrintWithDialog(QPrinter& printer, const QString& title, QWidget* parent = nullptr);

 private:
  std::unique_ptr<QTextDocument> FText;
  QImage FLayoutDevice;  // fixes the layout's resolution
  QMarginsF FMargins{20, 20, 20, 20};
  QPageLayout FPage;
  int FPageCount = 1;
};

}  // namespace norvik

/*
 * Lays a copy of a rich-text document out in a QTextDocument at a fixed resolution and draws its
 * pages, scaled, on a painter. A source is set first; FormatPages then cuts it into pages, and
 * DrawPage, PagesToPrint and SetUpPrintDialog work from that layout. Print and PrintWithDialog lay
 * out for the printer themselves. Margins changed after a layout shift what DrawPage paints at
 * once, but the page size follows only at the next FormatPages.
 */
#include "platform/ui/rich_print.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <algorithm>
#include <stdexcept>

#include "platform/ui/rich_text_layout.h"
#include "platform/ui/rich_view.h"

namespace norvik {

namespace {

constexpr double kLayoutDpi = 96;
constexpr double kMillimetresPerInch = 25.4;

// Gives layout pixels: 25.4 mm make 96, and a margin of 20 mm about 75.6.
double Pixels(double millimetres) {
  return millimetres / kMillimetresPerInch * kLayoutDpi;
}

}  // namespace

TRichPrint::TRichPrint()
    : FText(std::make_unique<QTextDocument>()), FLayoutDevice(1, 1, QImage::Format_RGB32) {
  // QImage takes its resolution in dots per metre: 96 / 25.4 * 1000 is 3779.5, rounded to 3780.
  const int dotsPerMetre = qRound(kLayoutDpi / kMillimetresPerInch * 1000);
  FLayoutDevice.setDotsPerMeterX(dotsPerMetre);
  FLayoutDevice.setDotsPerMeterY(dotsPerMetre);
  // Font sizes in points are measured against this image, so line breaks do not depend on the
  // screen or the printer.
  FText->documentLayout()->setPaintDevice(&FLayoutDevice);
  // QTextDocument has a margin of its own by default, which would add to FMargins.
  FText->setDocumentMargin(0);
  FPage = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

TRichPrint::~TRichPrint() = default;

void TRichPrint::SetSource(TRichView& view) {
  SetSource(view.Document(), view.Style());
}

void TRichPrint::SetSource(const TRichDocument& document, const TRichStyleSheet& styles) {
  BuildTextDocument(document, styles, *FText);
}

int TRichPrint::FormatPages(const QPageLayout& page) {
  FPage = page;
  const QSizeF paper = page.fullRect(QPageLayout::Millimeter).size();
  // A4 upright with 20 mm margins leaves 170 by 257 mm, about 642.5 by 971.3 pixels.
  const double width = Pixels(paper.width() - FMargins.left() - FMargins.right());
  const double height = Pixels(paper.height() - FMargins.top() - FMargins.bottom());
  // Margins larger than the paper would give a negative size; one pixel is the least.
  FText->setPageSize(QSizeF(std::max(width, 1.0), std::max(height, 1.0)));
  FPageCount = std::max(1, FText->pageCount());
  return FPageCount;
}

void TRichPrint::DrawPage(QPainter& painter, int pageNo) const {
  const QSizeF size = FText->pageSize();
  // The pages lie one below another in the document: with pages 971.3 pixels high, page 3 starts
  // at about 1942.7.
  const QRectF page(0, (pageNo - 1) * size.height(), size.width(), size.height());
  painter.save();
  // A device of 600 dots per inch gives a factor of 6.25. Scaling comes before the translation, so
  // that the translation and the clip are in layout pixels.
  painter.scale(painter.device()->logicalDpiX() / kLayoutDpi,
                painter.device()->logicalDpiY() / kLayoutDpi);
  painter.translate(Pixels(FMargins.left()), Pixels(FMargins.top()) - page.top());
  // Keeps lines of the neighbouring pages out of the margins; the context's clip below also lets
  // the layout pass over blocks outside the page.
  painter.setClipRect(page);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = page;
  // Text without a colour of its own takes the palette's, which could be a light one from the
  // desktop theme.
  context.palette.setColor(QPalette::Text, Qt::black);
  FText->documentLayout()->draw(&painter, context);
  painter.restore();
}

std::vector<int> TRichPrint::PagesToPrint(const QPrinter& printer) const {
  std::vector<int> chosen;
  const auto choose = [&](int from, int to) {
    // Limits a range to the pages that exist: 2 to 9 of three pages gives 2 and 3, and a range
    // wholly outside gives none.
    for (int page = std::max(from, 1); page <= std::min(to, FPageCount); ++page) {
      chosen.push_back(page);
    }
  };
  switch (printer.printRange()) {
    case QPrinter::AllPages:
      choose(1, FPageCount);
      break;
    case QPrinter::PageRange:
      if (printer.pageRanges().isEmpty()) {
        choose(printer.fromPage(), printer.toPage());
      } else {
        for (const QPageRanges::Range& range : printer.pageRanges().toRangeList()) {
          choose(range.from, range.to);
        }
      }
      break;
    default:  // the selection and the current page: nothing
      break;
  }
  // Repeating pages for a printer that makes copies itself would multiply the copies.
  const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
  std::vector<int> pages;
  // Two copies of pages 2 and 3 are 2, 3, 2, 3 when collated and 2, 2, 3, 3 otherwise.
  if (printer.collateCopies()) {
    for (int copy = 0; copy < copies; ++copy)
      pages.insert(pages.end(), chosen.begin(), chosen.end());
  } else {
    for (int page : chosen) pages.insert(pages.end(), copies, page);
  }
  return pages;
}

void TRichPrint::Print(QPrinter& printer) {
  // Puts the painter's origin at the paper's edge, since DrawPage adds the margins itself.
  printer.setFullPage(true);
  FormatPages(printer.pageLayout());
  const std::vector<int> pages = PagesToPrint(printer);
  // Leaves before the painter begins, so that an empty choice starts no print job and makes no
  // file.
  if (pages.empty()) return;
  QPainter painter;
  if (!painter.begin(&printer)) throw std::runtime_error("The printer cannot start printing");
  for (size_t i = 0; i < pages.size(); ++i) {
    // The painter begins on a fresh page, so a new one is asked for only between pages.
    if (i > 0) printer.newPage();
    DrawPage(painter, pages[i]);
  }
  painter.end();
}

void TRichPrint::SetUpPrintDialog(QPrintDialog& dialog) const {
  dialog.setMinMax(1, FPageCount);
  dialog.setPrintRange(QAbstractPrintDialog::AllPages);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
}

bool TRichPrint::PrintWithDialog(QPrinter& printer, const QString& title, QWidget* parent) {
  printer.setFullPage(true);
  // The dialog needs the page count for its range. Print lays out once more, as the user may
  // choose other paper in the dialog.
  FormatPages(printer.pageLayout());
  QPrintDialog dialog(&printer, parent);
  SetUpPrintDialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  printer.setDocName(title);
  Print(printer);
  return true;
}

}  // namespace norvik

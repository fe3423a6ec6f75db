/*
 * Fills a combo box with colour entries and keeps one entry without colour data at the end, which
 * opens the picker. That missing data is how the code tells the picker entry from a colour.
 * FLastIndex remembers the last real colour, so the selection can go back to it when the picker
 * entry is chosen.
 */
#include "platform/ui/color_box.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/color_text.h"

namespace norvik {

namespace {

struct TStandardColor {
  TColor Color;
  const char* Name;
};

constexpr TStandardColor kStandardColors[] = {
    {clBlack, "سیاه"},   {clMaroon, "قهوه‌ای"}, {clGreen, "سبز"},
    {clOlive, "زیتونی"}, {clNavy, "سرمه‌ای"},   {clPurple, "بنفش"},
    {clTeal, "سبزآبی"},  {clGray, "خاکستری"},           {clSilver, "نقره‌ای"},
    {clRed, "قرمز"},     {clLime, "سبز روشن"},          {clYellow, "زرد"},
    {clBlue, "آبی"},     {clFuchsia, "ارغوانی"},        {clAqua, "فیروزه‌ای"},
    {clWhite, "سفید"},
};

constexpr int kColorRole = Qt::UserRole;

QIcon Swatch(const QColor& color) {
  QPixmap pixmap(16, 12);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  // With a one-pixel pen drawRect paints one pixel past the given width and height, so the
  // rectangle is shrunk to keep the border inside.
  painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
  return QIcon(pixmap);
}

}  // namespace

std::optional<QColor> PickColor(const QColor& initial, QWidget* parent) {
  QColorDialog dialog(initial, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
  for (const TStandardColor& entry : kStandardColors) {
    AddColor(ToQColor(entry.Color), QString::fromUtf8(entry.Name));
  }
  addItem(QString::fromUtf8("رنگ‌های دیگر..."));
  // The activated signal comes from the user's choice only, so SetColor does not emit
  // ColorChanged.
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

// Inserts before the picker entry once it exists and appends until then. With sixteen colours and
// the picker the count is 17, so a new colour gets index 16 and earlier indexes do not shift.
int TColorBox::AddColor(const QColor& color, const QString& name) {
  const int index =
      count() > 0 && !itemData(count() - 1, kColorRole).isValid() ? count() - 1 : count();
  insertItem(index, Swatch(color), name, color);
  return index;
}

QColor TColorBox::Color() const {
  return currentData(kColorRole).value<QColor>();
}

void TColorBox::SetColor(const QColor& shown) {
  const QColor color = QColor::fromRgb(shown.rgb());  // one form, so that equal colours match
  int index = findData(color, kColorRole);
  if (index < 0) index = AddColor(color, ColorText(color));
  setCurrentIndex(index);
  FLastIndex = index;
}

void TColorBox::Chosen(int index) {
  if (itemData(index, kColorRole).isValid()) {
    FLastIndex = index;
    emit ColorChanged(Color());
    return;
  }
  // The last entry: the picker.
  setCurrentIndex(FLastIndex);
  // The selection is already back on the last colour, so the picker starts from it and a cancel
  // leaves it in place.
  if (const std::optional<QColor> picked = PickColor(Color(), this)) {
    SetColor(*picked);
    emit ColorChanged(Color());
  }
}

}  // namespace norvik

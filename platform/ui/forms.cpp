/*
 * Turns a border style into Qt window flags, places the window when it is shown, and derives a tab
 * chain from where widgets stand. Flags change at once; fixing the size and centring wait for
 * showEvent, when the caller's resize is already in. The tab order reads geometry, so the layouts
 * must have run first.
 */
#include "platform/ui/forms.h"

#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <vector>

namespace norvik {

TForm::TForm(QWidget* parent) : QDialog(parent) {
  SetBorderStyle(TBorderStyle::bsSizeable);
}

void TForm::SetBorderStyle(TBorderStyle value) {
  FBorderStyle = value;
  Qt::WindowFlags flags;
  switch (value) {
    case TBorderStyle::bsSizeable:
      flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
      break;
    case TBorderStyle::bsDialog:
      flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
      break;
    case TBorderStyle::bsToolWindow:
      flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
      break;
    case TBorderStyle::bsNone:
      flags = Qt::Dialog | Qt::FramelessWindowHint;
      break;
  }
  // Qt hides a visible window when its flags change, so a style set on an open form needs a show()
  // afterwards.
  setWindowFlags(flags);
  setSizeGripEnabled(value == TBorderStyle::bsSizeable);
}

TModalResult TForm::ShowModal() {
  setResult(mrNone);
  return static_cast<TModalResult>(exec());
}

void TForm::SetModalResult(TModalResult result) {
  if (result != mrNone) done(result);
}

void TForm::Centre() {
  QRect area;
  if (FPosition == TFormPosition::poOwnerFormCenter && parentWidget()) {
    area = parentWidget()->window()->frameGeometry();
  } else if (QScreen* shown = screen()) {
    area = shown->availableGeometry();
  } else {
    return;
  }
  // The whole frame is centred, not just the client area: a 300 by 200 frame on a 1920 by 1040
  // area at the origin gets its corner at (810, 420).
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

void TForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimising; centring
  // again would undo the user's placing.
  if (event->spontaneous() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    return;
  }
  if (FBorderStyle == TBorderStyle::bsDialog || FBorderStyle == TBorderStyle::bsToolWindow) {
    setFixedSize(size());
  }
  if (FPosition != TFormPosition::poDesigned) Centre();
}

void SetTabOrderByPosition(QWidget& form) {
  struct TStop {
    QWidget* Widget;
    QRect Place;  // in the form
  };
  std::vector<TStop> stops;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&form)) continue;
    // The parts of a control that takes the focus itself (a spin box's edit) stay inside it.
    bool inner = false;
    for (QWidget* up = widget->parentWidget(); up && up != &form; up = up->parentWidget()) {
      inner = inner || (up->focusPolicy() & Qt::TabFocus);
    }
    if (!inner)
      stops.push_back({widget, QRect(widget->mapTo(&form, QPoint(0, 0)), widget->size())});
  }
  std::sort(stops.begin(), stops.end(),
            [](const TStop& a, const TStop& b) { return a.Place.top() < b.Place.top(); });
  // Rows: the stops whose middles lie within the first stop's height.
  const bool rightToLeft = form.layoutDirection() == Qt::RightToLeft;
  // With a first stop from y 10 to 33, a neighbour from 12 to 51 (middle 31) joins its row, and
  // one starting at 40 opens the next.
  for (auto row = stops.begin(); row != stops.end();) {
    auto end = std::find_if(row, stops.end(), [&](const TStop& stop) {
      return stop.Place.center().y() > row->Place.bottom();
    });
    std::sort(row, end, [rightToLeft](const TStop& a, const TStop& b) {
      return rightToLeft ? a.Place.right() > b.Place.right() : a.Place.left() < b.Place.left();
    });
    row = end;
  }
  // Each call puts the second widget right after the first, so the pairs must run from front to
  // back.
  for (size_t i = 1; i < stops.size(); ++i)
    QWidget::setTabOrder(stops[i - 1].Widget, stops[i].Widget);
}

}  // namespace norvik

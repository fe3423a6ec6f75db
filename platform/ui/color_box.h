// TColorBox: a drop-down list of colours, each shown as a swatch and a Persian name: the
// sixteen standard colours, then the colour set by the program if it is none of them, and a
// last entry that opens the colour picker to choose any colour. PickColor is that picker on
// its own.
#pragma once

#include <QColor>
#include <QComboBox>
#include <optional>

namespace norvik {

// The colour the user picks starting from Initial, or nothing when the picker is cancelled.
std::optional<QColor> PickColor(const QColor& initial, QWidget* parent = nullptr);

class TColorBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TColorBox(QWidget* parent = nullptr);

  QColor Color() const;
  // Selects the colour, adding it to the list when it is not there.
  void SetColor(const QColor& color);

 signals:
  void ColorChanged(const QColor& color);

 private:
  int AddColor(const QColor& color, const QString& name);
  void Chosen(int index);

  int FLastIndex = 0;
};

}  // namespace norvik

// The pictures and colours of a new database's tbPic record, made here rather than shipped:
// each picture is a plain gradient at the size its window shows it, with a Persian title.
//
//   field     format  size (w x h)  shown in
//   --------  ------  ------------  ------------------------------------------
//   Login     JPEG    600 x 525     the login window
//   Main      JPEG    950 x 742     the main window's background
//   NullPage  JPEG    495 x 340     the page of a subject without questions
//   About     JPEG    870 x 210     the about window
//   Logo1     PNG     220 x 164     the main window's logo
//   Logo2     PNG     220 x 164     the logo under the mouse
#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>
#include <QString>
#include <vector>

namespace norvik {

struct TDefaultPicture {
  const char* Field;
  QByteArray Data;
};

struct TDefaultColor {
  const char* Field;
  const char* ColorText;  // "$00BBGGRR"
};

// A gradient from From (top) to To (bottom) with Title centred in it, as "jpeg" or "png".
QByteArray MakeTitledPicture(QSize size, const QString& title, const QColor& from, const QColor& to,
                             const char* format);

std::vector<TDefaultPicture> DefaultPictures();
std::vector<TDefaultColor> DefaultColors();

// The picture of the login window's button that enters as an ordinary user (62 x 23).
QByteArray EnterButtonPicture(bool hover);

}  // namespace norvik

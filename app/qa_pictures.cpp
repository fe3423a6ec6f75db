/*
 * Draws the default pictures in memory and returns them as encoded bytes. The pictures here all
 * pass through MakeTitledPicture, which paints a gradient, fits the title to the size and encodes
 * the result; the callers supply only size, text, colours and format. Drawing text needs a running
 * QGuiApplication.
 */
#include "app/qa_pictures.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "platform/ui/persian_fonts.h"

namespace norvik {
namespace {

QByteArray Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

}  // namespace

QByteArray MakeTitledPicture(QSize size, const QString& title, const QColor& from, const QColor& to,
                             const char* format) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  QFont font;
  font.setFamilies(FontFamiliesFor(QStringLiteral("B Davat")));
  // The title fills about a sixth of the height (more of a button's), at most nine tenths of
  // the width.
  font.setPixelSize(std::max(size.height() / 6, std::min(size.height() * 6 / 10, 14)));
  // For a height of 525 the size is 87 pixels, a sixth. For a button 23 high a sixth is only 3, so
  // six tenths, 13, is taken.
  painter.setFont(font);
  const int wide = painter.fontMetrics().horizontalAdvance(title);
  if (wide > size.width() * 9 / 10) {
    // At width 600 the limit is 540: a title measuring 720 at 87 pixels shrinks to 65. The floor
    // of 8 wins over the width limit, so a very long title can still run over. The painter keeps
    // its own copy of the font, hence the second setFont.
    font.setPixelSize(std::max(8, font.pixelSize() * size.width() * 9 / 10 / wide));
    painter.setFont(font);
  }
  painter.setPen(QColor(255, 255, 255, 235));
  painter.setLayoutDirection(Qt::RightToLeft);
  painter.drawText(image.rect(), Qt::AlignCenter, title);
  // Painting is ended before the image is read for encoding.
  painter.end();
  return Encode(image, format);
}

std::vector<TDefaultPicture> DefaultPictures() {
  const QColor deep(0x1F, 0x3A, 0x60);
  const QColor sea(0x3C, 0x6E, 0x9E);
  const QColor sand(0xC8, 0x9B, 0x5A);
  const QString name = QStringLiteral("پرسش و پاسخ");
  return {
      {"Login", MakeTitledPicture({600, 525}, name, sea, deep, "jpeg")},
      {"Main", MakeTitledPicture({950, 742}, name, QColor(0xF4, 0xF0, 0xE8),
                                 QColor(0xD8, 0xE3, 0xED), "jpeg")},
      {"NullPage", MakeTitledPicture({495, 340}, QStringLiteral("پرسشی در این موضوع نیست"),
                                     QColor(0xB0, 0xB8, 0xC4), QColor(0x70, 0x7C, 0x8C), "jpeg")},
      {"About", MakeTitledPicture({870, 210}, QStringLiteral("درباره نرم افزار پرسش و پاسخ"), sea,
                                  deep, "jpeg")},
      {"Logo1", MakeTitledPicture({220, 164}, name, sea, deep, "png")},
      {"Logo2", MakeTitledPicture({220, 164}, name, sand, QColor(0x8A, 0x5A, 0x22), "png")},
  };
}

std::vector<TDefaultColor> DefaultColors() {
  // The byte order is blue, green, red: "$00603A1F" is red 1F, green 3A, blue 60, the same colour
  // as deep in DefaultPictures. MainColor likewise equals the lower colour of the Main picture, so
  // a change to one should be matched in the other.
  return {{"TreeColor", "$00FBF6F0"}, {"MainColor", "$00EDE3D8"}, {"LoginColor", "$00603A1F"}};
}

// Only the gradient depends on hover; size and title stay the same, so swapping the two pictures
// does not shift the button.
QByteArray EnterButtonPicture(bool hover) {
  return MakeTitledPicture({62, 23}, QStringLiteral("ورود"),
                           hover ? QColor(0xE0, 0xB0, 0x60) : QColor(0x3C, 0x6E, 0x9E),
                           hover ? QColor(0xA0, 0x70, 0x28) : QColor(0x1F, 0x3A, 0x60), "png");
}

}  // namespace norvik

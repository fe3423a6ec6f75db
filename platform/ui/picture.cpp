/*
 * Moves picture bytes between BLOB fields, files and images, and paints pictures in two widgets.
 * Reading passes through ReadBlobBytes before Qt decodes the image; writing a file passes through
 * WriteBlobBytes with no decoding at all. Both widgets keep their images as members, ask for a
 * repaint when one is set and draw in paintEvent.
 */
#include "platform/ui/picture.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QtDebug>
#include <memory>
#include <stdexcept>

#include "platform/data/data_set.h"
#include "platform/data/field.h"
#include "platform/data/stream.h"

namespace norvik {

QByteArray ReadBlobBytes(TDataSet& dataSet, TField& field) {
  if (field.IsNull()) return {};
  std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmRead);
  if (!stream) return {};
  const int64_t size = stream->GetSize();
  // Tested before the buffer is allocated, so an oversized value costs no memory. A value of
  // exactly 67,108,864 bytes still passes.
  if (size > kMaxPictureBytes) {
    qWarning("The %s value of %lld bytes is larger than a picture may be",
             field.FieldName().c_str(), static_cast<long long>(size));
    return {};
  }
  if (size <= 0) return {};
  QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
  // The buffer starts uninitialized, so it is cut to the count Read returned; a short read then
  // leaves no stray bytes at the end.
  bytes.resize(static_cast<qsizetype>(stream->Read(bytes.data(), size)));
  return bytes;
}

QImage LoadPictureFromField(TDataSet& dataSet, TField& field) {
  return QImage::fromData(ReadBlobBytes(dataSet, field));
}

void WriteBlobBytes(TDataSet& dataSet, TField& field, const QByteArray& bytes) {
  std::unique_ptr<TStream> stream = dataSet.CreateBlobStream(&field, bmWrite);
  // Reading treats a missing stream as an empty value, but a write must raise, or the data would
  // be lost unnoticed.
  if (!stream) throw std::runtime_error("The field " + field.FieldName() + " holds no BLOB");
  stream->WriteBuffer(bytes.constData(), bytes.size());
}

void LoadFileIntoField(TDataSet& dataSet, TField& field, const QString& fileName) {
  QFile file(fileName);
  // The file is opened before the field is touched, so a failure here leaves the stored value as
  // it was.
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(
        QStringLiteral("%1: cannot be read (%2)").arg(fileName, file.errorString()).toStdString());
  }
  WriteBlobBytes(dataSet, field, file.readAll());
}

namespace {

// Where a picture of Size is drawn in Area.
QRect FitRect(QSize size, const QRect& area, TPictureFit fit) {
  switch (fit) {
    case TPictureFit::Stretch:
      return area;
    case TPictureFit::Proportional:
      // A 400x200 picture in a 100x100 area becomes 100x50 and is then centred, with its top at y
      // = 25.
      size.scale(area.size(), Qt::KeepAspectRatio);
      break;
    case TPictureFit::Centre:
      // The size stays as it is, so a picture larger than the area is cut off at the widget's
      // edges.
      break;
  }
  QRect placed(QPoint(), size);
  placed.moveCenter(area.center());
  return placed;
}

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture) {
  FPicture = picture;
  // The size hint follows the picture, so the parent layout has to ask for it again.
  updateGeometry();
  update();
}

void TImage::SetFit(TPictureFit value) {
  FFit = value;
  update();
}

QSize TImage::sizeHint() const {
  return FPicture.isNull() ? QSize(32, 32) : FPicture.size();
}

void TImage::paintEvent(QPaintEvent*) {
  if (FPicture.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(FitRect(FPicture.size(), rect(), FFit), FPicture);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that was pressed, even when the mouse has left it; the
  // position test lets the user cancel a click by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit Clicked();
  }
  QWidget::mouseReleaseEvent(event);
}

TPictureButton::TPictureButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void TPictureButton::SetPicture(const QImage& picture) {
  FPicture = picture;
  updateGeometry();
  update();
}

void TPictureButton::SetHoverPicture(const QImage& picture) {
  FHoverPicture = picture;
  // The size hint depends on the normal picture alone, so no new layout is needed.
  update();
}

const QImage& TPictureButton::ShownPicture() const {
  return FHover && !FHoverPicture.isNull() ? FHoverPicture : FPicture;
}

QSize TPictureButton::sizeHint() const {
  return FPicture.isNull() ? QSize(62, 23) : FPicture.size();
}

void TPictureButton::paintEvent(QPaintEvent*) {
  const QImage& picture = ShownPicture();
  if (picture.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), picture);
}

void TPictureButton::enterEvent(QEnterEvent* event) {
  FHover = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TPictureButton::leaveEvent(QEvent* event) {
  FHover = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace norvik

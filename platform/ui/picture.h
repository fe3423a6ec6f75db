// Pictures: TImage shows a picture (JPEG, PNG, any format Qt reads) stretched over its area,
// or kept in proportion, or centred at its own size; TPictureButton is a picture that acts as
// a button, with a hand cursor and a second picture while the mouse is over it.
//
// The BLOB helpers read and write pictures stored in BLOB fields through the dataset's BLOB
// streams: a picture is stored as the bytes of its file, unchanged.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

namespace norvik {

class TDataSet;
class TField;

// The most bytes a stored picture may have; larger values are not read.
constexpr int64_t kMaxPictureBytes = 64 * 1024 * 1024;

// The picture in Field of DataSet's current record: a null image for a null or empty field,
// or for bytes that are no picture or are larger than kMaxPictureBytes.
QImage LoadPictureFromField(TDataSet& dataSet, TField& field);
// The stored bytes of Field of the current record (empty for null).
QByteArray ReadBlobBytes(TDataSet& dataSet, TField& field);
// Stores Bytes in Field of the current record, which must be in edit or insert.
void WriteBlobBytes(TDataSet& dataSet, TField& field, const QByteArray& bytes);
// Stores the file's bytes, unchanged, in Field (edit or insert); raises std::runtime_error
// when the file cannot be read.
void LoadFileIntoField(TDataSet& dataSet, TField& field, const QString& fileName);

enum class TPictureFit { Stretch, Proportional, Centre };

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  const QImage& Picture() const { return FPicture; }
  void SetPicture(const QImage& picture);
  void Clear() { SetPicture(QImage()); }
  TPictureFit Fit() const { return FFit; }
  void SetFit(TPictureFit value);

  QSize sizeHint() const override;

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage FPicture;
  TPictureFit FFit = TPictureFit::Stretch;
};

class TPictureButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TPictureButton(QWidget* parent = nullptr);

  void SetPicture(const QImage& picture);
  // Shown instead of the picture while the mouse is over the button (none: the picture).
  void SetHoverPicture(const QImage& picture);
  // The picture drawn now.
  const QImage& ShownPicture() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage FPicture;
  QImage FHoverPicture;
  bool FHover = false;
};

}  // namespace norvik

/*
 * Content lives twice: in FDocument, which the Add methods change, and in the QTextDocument that
 * Qt shows and the user edits. Format lays the first out into the second. An edit only sets
 * FEdited; TakeEdits reads the text document back later, before FDocument is added to, formatted,
 * saved or handed out. FBuilding keeps Format's own changes from counting as edits.
 */
#include "platform/ui/rich_view.h"

#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <stdexcept>
#include <string>

#include "platform/ui/rich_text_layout.h"
#include "platform/ui/rtf_reader.h"
#include "platform/ui/rtf_writer.h"

namespace norvik {

TRichView::TRichView(QWidget* parent)
    : QTextEdit(parent), FOwnStyles(std::make_unique<TRichStyleSheet>()) {
  setLayoutDirection(Qt::RightToLeft);
  setAcceptRichText(false);
  setReadOnly(true);
  // Has to follow setReadOnly, which sets interaction flags of its own and would overwrite these.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  SetStyle(nullptr);
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    if (!FBuilding) FEdited = true;
  });
}

TRichView::~TRichView() = default;

void TRichView::SetStyle(TRichStyleSheet* styles) {
  // Without this the previous sheet would go on laying out the view. On the first call the
  // connection is empty and nothing happens.
  disconnect(FStylesChanged);
  FStyles = styles != nullptr ? styles : FOwnStyles.get();
  FStylesChanged = connect(FStyles, &TRichStyleSheet::Changed, this, [this] {
    // Format replaces the whole text, which can move the scroll bar.
    const int scrolled = verticalScrollBar()->value();
    Format();
    verticalScrollBar()->setValue(scrolled);
  });
}

void TRichView::TakeEdits() {
  if (!FEdited) return;
  FDocument = ReadTextDocument(*document());
  FEdited = false;
}

void TRichView::Clear() {
  FDocument.Clear();
  // The old text stays in the text document until Format; a flag left set would make the next Add
  // call read it back.
  FEdited = false;
}

void TRichView::AddText(const QString& text, int styleNo, int paraNo) {
  TakeEdits();
  FDocument.AddText(text, styleNo, paraNo);
}

void TRichView::AddTextLines(const QString& text, int styleNo, int firstParaNo, int otherParaNo) {
  TakeEdits();
  FDocument.AddTextLines(text, styleNo, firstParaNo, otherParaNo);
}

void TRichView::AddPicture(const QByteArray& jpeg, int paraNo, QSize size) {
  TakeEdits();
  TRichPicture picture;
  picture.Data = jpeg;
  picture.Size = size;
  FDocument.AddPicture(picture, paraNo);
}

void TRichView::Format() {
  // Edits are taken first, because the rebuild overwrites the text document that holds them.
  TakeEdits();
  FBuilding = true;
  BuildTextDocument(FDocument, *FStyles, *document());
  document()->setModified(false);
  FBuilding = false;
}

void TRichView::ScrollToTop() {
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
  verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

const TRichDocument& TRichView::Document() {
  TakeEdits();
  return FDocument;
}

void TRichView::SetDocument(TRichDocument document) {
  FDocument = std::move(document);
  // Otherwise Format would read the old text back over the new document.
  FEdited = false;
  Format();
}

QString TRichView::SelectedText() const {
  // Qt marks paragraph ends here with U+2029, line separators with U+2028 and pictures with
  // U+FFFC.
  QString text = textCursor().selectedText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

QMimeData* TRichView::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  data->setText(SelectedText());
  return data;
}

bool TRichView::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText();
}

void TRichView::insertFromMimeData(const QMimeData* source) {
  // insertText gives the paste the character format at the cursor, style number included.
  if (source->hasText()) textCursor().insertText(source->text());
}

void TRichView::SaveRTF(const QString& fileName) {
  const QByteArray rtf = WriteRTF(Document(), *FStyles);
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(rtf) != rtf.size() ||
      !file.flush()) {
    throw std::runtime_error("Cannot write " + fileName.toStdString() + ": " +
                             file.errorString().toStdString());
  }
}

void TRichView::LoadRTF(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("Cannot open " + fileName.toStdString() + ": " +
                             file.errorString().toStdString());
  }
  // Checked before readAll, so that an oversized file is not read into memory; a file of exactly
  // MaxBytes passes.
  if (file.size() > FLoadLimits.MaxBytes) {
    throw std::runtime_error("Cannot show " + fileName.toStdString() + ": it has " +
                             std::to_string(file.size()) + " bytes, more than the " +
                             std::to_string(FLoadLimits.MaxBytes) + " a page may have");
  }
  // Read apart from FDocument: if ReadRTF throws, the view keeps its content.
  TRichDocument loaded;
  ReadRTF(file.readAll(), *FStyles, loaded, FLoadLimits.MaxParts);
  SetDocument(std::move(loaded));
}

}  // namespace norvik

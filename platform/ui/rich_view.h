// The rich-text view of the application's windows: shows a document (rich_document.h) in the
// looks of a style sheet, laid out right to left. Content is added in pieces (text in a text
// style, JPEG pictures) and shown by Format; the view lays itself out again when its style
// sheet changes. It is read-only or editable; what the user types takes the style of the
// text around it, and Document() reads the edits back. Copying puts plain text only on the
// clipboard, and only plain text is pasted in.
#pragma once

#include <QPointer>
#include <QTextEdit>
#include <memory>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"

namespace norvik {

// What a view loads: RTF files of at most MaxBytes bytes, documents of at most MaxParts
// paragraphs, text runs and pictures. The defaults take some hundred pages; a program whose
// pages are small sets its own.
struct TRTFLoadLimits {
  qint64 MaxBytes = 8 << 20;
  qsizetype MaxParts = 100'000;
};

class TRichView : public QTextEdit {
  Q_OBJECT
 public:
  // The view starts read-only, with a style sheet of its own.
  explicit TRichView(QWidget* parent = nullptr);
  ~TRichView() override;

  // Shows the document in Styles' looks; the sheet is shared, not owned, and must outlive
  // the view. Null gives the view its own sheet back.
  void SetStyle(TRichStyleSheet* styles);
  TRichStyleSheet& Style() const { return *FStyles; }

  // Building the content: nothing shows until Format.
  void Clear();
  void AddText(const QString& text, int styleNo, int paraNo);
  void AddTextLines(const QString& text, int styleNo, int firstParaNo, int otherParaNo);
  void AddPicture(const QByteArray& jpeg, int paraNo, QSize size = {});
  // Lays the document out and shows it.
  void Format();
  void ScrollToTop();

  // The document shown, with the user's edits.
  const TRichDocument& Document();
  // Replaces the content (and shows it).
  void SetDocument(TRichDocument document);

  // The selected text as plain text: paragraphs end with line feeds, pictures leave nothing.
  QString SelectedText() const;
  void CopySelection() { copy(); }

  // RTF files: saving writes what the view shows; loading adds the styles the file needs to
  // the view's sheet and shows the file. Both raise std::runtime_error when the file cannot
  // be written or read; loading raises it too for a file over the load limits' size, and
  // ERTFError for a malformed file or a document over their parts.
  void SaveRTF(const QString& fileName);
  void LoadRTF(const QString& fileName);
  const TRTFLoadLimits& LoadLimits() const { return FLoadLimits; }
  void SetLoadLimits(const TRTFLoadLimits& limits) { FLoadLimits = limits; }

 protected:
  QMimeData* createMimeDataFromSelection() const override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void TakeEdits();

  std::unique_ptr<TRichStyleSheet> FOwnStyles;
  QPointer<TRichStyleSheet> FStyles;
  QMetaObject::Connection FStylesChanged;
  TRichDocument FDocument;
  TRTFLoadLimits FLoadLimits;
  bool FEdited = false;  // the text document holds edits FDocument lacks
  bool FBuilding = false;
};

}  // namespace norvik

// TfView: the content window, a right-to-left window holding a read-only rich-text view with a
// style sheet of its own, in which the main window shows the content pages (RTF files of the
// Files folder).
#pragma once

#include "platform/ui/forms.h"

namespace norvik {

class TRichView;

class TfView : public TForm {
  Q_OBJECT
 public:
  explicit TfView(QWidget* parent = nullptr);

  TRichView* RichView1;

  // Clears the view, loads the RTF file, scrolls to the top and sets the caption. Raises
  // what the view's loading raises (a missing, oversized or malformed file).
  void LoadPage(const QString& fileName, const QString& caption);
};

}  // namespace norvik

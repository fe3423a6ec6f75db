// The context menu of a question view in the question editor and the search window: "کپی"
// puts the selected text on the clipboard, "ذخیره rtf" saves the view as RTF under a name
// chosen in a save dialog, its extension made ".rtf", and "چاپ" opens the print preview while
// the window has a print command.
#pragma once

#include <QString>
#include <functional>

namespace norvik {

class TRichView;
class TSaveDialog;

// The RTF file filter of the save dialogs.
inline const QString RTF_FILE_FILTER = QStringLiteral("Rich Text Format(*.rtf)|*.rtf");

// The name with its extension changed to ".rtf" (added when it has none).
QString WithRTFExtension(const QString& fileName);

// Saves the view as RTF when the dialog is confirmed; false when it was cancelled.
bool SaveViewAsRTF(TRichView& view, TSaveDialog& dialog);

// A window's print command for its question view (empty: the window offers no printing).
using TViewPrint = std::function<void(TRichView& view)>;

// Gives the view the menu: copy and save RTF (through Dialog, which must outlive the view), and
// "چاپ" whenever *Print is set when the menu opens (Print, if given, must outlive the view).
void InstallViewMenu(TRichView& view, TSaveDialog& dialog, const TViewPrint* print = nullptr);

}  // namespace norvik

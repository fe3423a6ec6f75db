// The main window's hooks of the question editor, the subject dialog, the branch picker and
// the search window. The subject dialog, the picker and the search window are made at their
// first use and kept (the dialog's text, the picker's subject and the search's state stay
// between uses); they go with the main window's hooks, before the data module.
#pragma once

namespace norvik {

struct TMainFormCommands;

void AddEditorWindows(TMainFormCommands& commands);

}  // namespace norvik

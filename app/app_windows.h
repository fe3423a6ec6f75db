// The windows the main window opens, each built in a file of its own (the question editor, the
// subject dialog, the branch picker, the search window, the text import, the settings dialogs,
// the about window, the print preview). The main window reaches them only through these
// hooks, so that a window joins by filling its hook in DefaultMainFormCommands; a command
// whose hook is empty is disabled (its button and menu item stay, greyed).
//
// Every hook gets the main window, which gives it the data module (DM()), the question views'
// style sheet (RVStyle1), the data folders and the ways to show again what a window changed
// (ApplyFontSettings, ApplyColors, LoadPictures, RefreshSubjects, dxDBTreeView1Change).
#pragma once

#include <functional>

namespace norvik {

class TfMain;
class TRichView;

// The question editor: a new question (tbMain in insert), tbMain's current one, or its view
// page alone.
enum class TQuestionEditMode { Insert, Edit, View };
// The subject dialog: a new subject at the root ("Root") or below the current one ("Child").
enum class TSubjectInsertType { Root, Child };
// The branch picker: moves tbMain's current question ("MoveQA") or tbSubject's current
// subject ("MoveTree") under the subject picked.
enum class TBranchAction { MoveQA, MoveTree };

struct TMainFormCommands {
  std::function<void(TfMain&, TQuestionEditMode)> EditQuestion;
  std::function<void(TfMain&, TSubjectInsertType)> InsertSubject;
  std::function<void(TfMain&, TBranchAction)> PickBranch;
  // The search window, on its list page.
  std::function<void(TfMain&)> Search;
  // The text-file import window.
  std::function<void(TfMain&)> ImportText;
  // The font dialog (writes Files/Font.ini, then calls ApplyFontSettings).
  std::function<void(TfMain&)> Fonts;
  // The colour dialog (writes tbPic's colours, then calls ApplyColors).
  std::function<void(TfMain&)> Colors;
  std::function<void(TfMain&)> ChangePassword;
  std::function<void(TfMain&)> About;
  // The print preview of a view (the view's context menu offers printing when set).
  std::function<void(TfMain&, TRichView&)> PrintPreview;
};

// The hooks of the windows that exist.
TMainFormCommands DefaultMainFormCommands();

}  // namespace norvik

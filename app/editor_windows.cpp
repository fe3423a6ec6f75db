/*
 * Fills the main window's command hooks with functions that open the editing, subject, branch and
 * search windows modally. The question editor is built anew for each call, while the other windows
 * live in one TEditorWindows object that their hooks share. Each hook sets the mode or page of its
 * window just before showing it, since a kept window still has the state of its last use.
 */
#include "app/editor_windows.h"

#include <memory>

#include "app/app_text.h"
#include "app/app_windows.h"
#include "app/data_module.h"
#include "app/ins_tree_form.h"
#include "app/main_form.h"
#include "app/move_form.h"
#include "app/preview_form.h"
#include "app/qa_edit_form.h"
#include "app/search_form.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/pager.h"

namespace norvik {
namespace {

// The preview of a question view, titled by the question that the dataset's current record
// holds (its "Q" field).
TViewPrint PrintOf(TDataSet& questions, QWidget& parent) {
  // The title is read when printing, not when the hook is made, so it follows the dataset's
  // current record. Both references are captured, so the dataset and the parent must outlive the
  // returned function.
  return [&questions, &parent](TRichView& view) {
    const QString question = questions.Active() && !questions.IsEmpty()
                                 ? FromEngineText(questions.FieldByName("Q")->AsString())
                                 : QString();
    ShowPrintPreview(view, QuestionDocumentTitle(question), &parent);
  };
}

// The windows kept between uses.
struct TEditorWindows {
  std::unique_ptr<TfInsTree> InsTree;
  std::unique_ptr<TMoveForm> Picker;
  // Declared after Picker because members are destroyed in reverse: the search window is built
  // with a reference to the picker and must go first.
  std::unique_ptr<TfSearch> Search;

  TMoveForm& PickerOf(TfMain& main) {
    // The branch command and the search window share this one picker, whichever asks first; main
    // matters only on that first call.
    if (!Picker) Picker = std::make_unique<TMoveForm>(main.DM(), &main);
    return *Picker;
  }
};

void EditQuestion(TfMain& main, TQuestionEditMode mode) {
  TDM& dm = main.DM();
  // A new question needs a subject to belong to; viewing and editing work on an existing record
  // and skip this check.
  if (mode == TQuestionEditMode::Insert && dm.tbSubject->IsEmpty()) {
    ShowMessage(QStringLiteral("شاخه موردنظر را انتخاب نمایید"), &main);
    return;
  }
  TfQAEdit editor(dm, main.RVStyle1, &main);
  editor.OnPrint = PrintOf(*dm.tbMain, editor);
  if (mode == TQuestionEditMode::View) {
    editor.ShowViewPage();
  } else {
    if (mode == TQuestionEditMode::Insert) {
      // tbMain enters insert or edit state before the edit page is shown; viewing leaves its state
      // alone.
      dm.tbMain->Insert();
    } else {
      dm.tbMain->Edit();
    }
    editor.ShowEditPage();
  }
  editor.ShowModal();
}

}  // namespace

void AddEditorWindows(TMainFormCommands& commands) {
  // The three lambdas hold this pointer by value, so copies of the commands share the same
  // windows, which are freed with the last copy.
  auto windows = std::make_shared<TEditorWindows>();
  commands.EditQuestion = EditQuestion;
  commands.InsertSubject = [windows](TfMain& main, TSubjectInsertType type) {
    if (!windows->InsTree) windows->InsTree = std::make_unique<TfInsTree>(main.DM(), &main);
    // Set on every call, because the kept dialog would otherwise still have the type of its
    // previous use.
    windows->InsTree->InsType =
        type == TSubjectInsertType::Root ? QStringLiteral("Root") : QStringLiteral("Child");
    windows->InsTree->ShowModal();
  };
  commands.PickBranch = [windows](TfMain& main, TBranchAction action) {
    TMoveForm& picker = windows->PickerOf(main);
    picker.ActType =
        action == TBranchAction::MoveQA ? QStringLiteral("MoveQA") : QStringLiteral("MoveTree");
    picker.ShowModal();
  };
  commands.Search = [windows](TfMain& main) {
    if (!windows->Search) {
      // PickerOf makes the picker here if no branch command has done so yet.
      windows->Search =
          std::make_unique<TfSearch>(main.DM(), windows->PickerOf(main), main.RVStyle1, &main);
      // Set once: both the dataset and the parent belong to the search window that holds this
      // hook.
      windows->Search->OnPrint = PrintOf(windows->Search->ShownQuestion(), *windows->Search);
    }
    // Done on each call, so a window left on another page opens on its list again.
    windows->Search->RzPageControl1->SetActivePage(windows->Search->TabList);
    windows->Search->ShowModal();
  };
}

}  // namespace norvik

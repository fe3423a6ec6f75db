#include "app/app_windows.h"

#include "app/about_form.h"
#include "app/color_form.h"
#include "app/editor_windows.h"
#include "app/font_form.h"
#include "app/insert_file_form.h"
#include "app/password_form.h"
#include "app/preview_form.h"

namespace norvik {

TMainFormCommands DefaultMainFormCommands() {
  TMainFormCommands commands;
  // Each window's file sets its hook here, one line each, e.g.
  //   commands.Search = ShowSearchWindow;
  AddEditorWindows(commands);
  commands.ImportText = ShowInsertFileWindow;
  commands.Fonts = ShowFontDialog;
  commands.Colors = ShowColorDialog;
  commands.ChangePassword = ShowPasswordDialog;
  commands.About = ShowAboutWindow;
  commands.PrintPreview = ShowMainPrintPreview;
  return commands;
}

}  // namespace norvik

#include "app/app_windows.h"

namespace norvik {

TMainFormCommands DefaultMainFormCommands() {
  TMainFormCommands commands;
  // Each window's file sets its hook here, one line each, e.g.
  //   commands.Search = ShowSearchWindow;
  return commands;
}

}  // namespace norvik

// The program's main block: the data folder, the database (made at a first start), the data
// module, the login window and then the main window, whose end is the program's end. Errors
// reach the user as Persian messages wherever they arise; none ends the program unexplained.
#pragma once

#include <memory>

#include "app/app_settings.h"
#include "app/data_folders.h"

namespace norvik {

class TDM;

class TQAProgram {
 public:
  explicit TQAProgram(const TDataFolders& folders);
  ~TQAProgram();

  // Up to the login: makes the database when there is none (asking for the administrator's
  // password), then shows the login window. False when the user leaves or start-up fails
  // (after saying why).
  bool Login();
  // The main window, until the user closes it; false when it cannot start (after saying why).
  bool ShowMain();
  TDM& DM() { return *FDM; }
  const TDataFolders& Folders() const { return FFolders; }

 private:
  bool EnsureDatabase();
  // Tells the user what went wrong at start-up.
  void Report(const std::exception& error) const;

  TDataFolders FFolders;
  TAppSettings FSettings;
  std::unique_ptr<TDM> FDM;
};

// Runs the application with the process's arguments; the exit code.
int RunQAProgram(int argc, char** argv);

}  // namespace norvik

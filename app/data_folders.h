// Where the application keeps its data. The database folder ("Database") and the folder of the
// settings file and content pages ("Files") lie side by side in one data folder, chosen in this
// order:
//   1. the folder given with --data DIR;
//   2. the executable's own folder, when a "Database" folder lies beside it (a portable copy);
//   3. the user's data folder: $XDG_DATA_HOME/norvik-qa, or ~/.local/share/norvik-qa.
// The table password, a setting of the data folder, lives in its "norvik-qa.ini".
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace norvik {

struct TDataFolders {
  QString Root;
  QString Database;  // Root + "/Database"
  QString Files;     // Root + "/Files"
  QString Settings;  // Root + "/norvik-qa.ini"

  static TDataFolders At(const QString& root);
};

// What decides the choice; the program fills it from its arguments and environment.
struct TDataFolderSources {
  QString DataOption;  // the value of --data, empty when not given
  QString ExecutableDir;
  QString XdgDataHome;  // $XDG_DATA_HOME, empty when unset
  QString Home;         // $HOME
};

TDataFolders ChooseDataFolders(const TDataFolderSources& sources);

// The value of "--data DIR" or "--data=DIR" among the arguments; nothing when absent, and an
// empty string when the option has no value.
std::optional<QString> DataOptionOf(const QStringList& arguments);

// The sources of this process: its arguments, the executable's folder and the environment.
TDataFolderSources ProcessDataFolderSources(const QStringList& arguments);

}  // namespace norvik

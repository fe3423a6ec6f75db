/*
 * Finds the data folder in two steps: ProcessDataFolderSources gathers the arguments and
 * environment into a struct, and ChooseDataFolders picks a root from it, looking at the disk only
 * for the portable copy. The paths are only composed; no folder is created.
 */
#include "app/data_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace norvik {

TDataFolders TDataFolders::At(const QString& root) {
  // A relative root is resolved against the current directory here, once, and a trailing slash is
  // dropped: "/srv/qa/" gives "/srv/qa/Database".
  const QString clean = QDir::cleanPath(QDir(root).absolutePath());
  return {clean, clean + "/Database", clean + "/Files", clean + "/norvik-qa.ini"};
}

TDataFolders ChooseDataFolders(const TDataFolderSources& sources) {
  if (!sources.DataOption.isEmpty()) return TDataFolders::At(sources.DataOption);
  // With an empty executable folder the test would look at "/Database" in the file system's root,
  // so that case is excluded first.
  if (!sources.ExecutableDir.isEmpty() && QFileInfo(sources.ExecutableDir + "/Database").isDir()) {
    return TDataFolders::At(sources.ExecutableDir);
  }
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  const QString base = !sources.XdgDataHome.isEmpty() && QDir::isAbsolutePath(sources.XdgDataHome)
                           ? sources.XdgDataHome
                           : sources.Home + "/.local/share";
  return TDataFolders::At(base + "/norvik-qa");
}

std::optional<QString> DataOptionOf(const QStringList& arguments) {
  // Argument 0 is the program's name. The first match wins.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--data") return i + 1 < arguments.size() ? arguments[i + 1] : QString();
    // 7 is the length of "--data=".
    if (argument.startsWith("--data=")) return argument.mid(7);
  }
  return std::nullopt;
}

TDataFolderSources ProcessDataFolderSources(const QStringList& arguments) {
  TDataFolderSources sources;
  sources.DataOption = DataOptionOf(arguments).value_or(QString());
  sources.ExecutableDir = QCoreApplication::applicationDirPath();
  sources.XdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
  sources.Home = qEnvironmentVariable("HOME", QDir::homePath());
  return sources;
}

}  // namespace norvik

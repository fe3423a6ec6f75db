// The choice of the data folder: --data, then a portable copy beside the executable, then the
// user's data folder.
#include "app/data_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

// One set of sources is changed step by step from the weakest choice to the strongest, with the
// weaker ones mostly left set, so each check shows which source wins.
TEST(DataFoldersTest, TheOptionThenThePortableFolderThenTheUsersDataFolder) {
  QTemporaryDir executable;
  TDataFolderSources sources;
  // The temporary folder holds no "Database" yet, so the portable rule does not apply in the first
  // three checks.
  sources.ExecutableDir = executable.path();
  sources.XdgDataHome = "/xdg/data";
  sources.Home = "/home/reader";

  EXPECT_EQ(ChooseDataFolders(sources).Root, "/xdg/data/norvik-qa");
  sources.XdgDataHome = "relative/data";  // not absolute: ignored
  EXPECT_EQ(ChooseDataFolders(sources).Root, "/home/reader/.local/share/norvik-qa");
  sources.XdgDataHome.clear();
  EXPECT_EQ(ChooseDataFolders(sources).Root, "/home/reader/.local/share/norvik-qa");

  // Creating the folder is the only change here, and it alone turns the choice from the home
  // folder to the executable's.
  ASSERT_TRUE(QDir(executable.path()).mkdir("Database"));
  const TDataFolders portable = ChooseDataFolders(sources);
  EXPECT_EQ(portable.Root, QDir(executable.path()).absolutePath());
  EXPECT_EQ(portable.Database, portable.Root + "/Database");
  EXPECT_EQ(portable.Files, portable.Root + "/Files");
  EXPECT_EQ(portable.Settings, portable.Root + "/norvik-qa.ini");

  // The option wins while the portable folder still exists. Its own folder need not exist, and its
  // trailing slash does not reach the result.
  sources.DataOption = "/srv/qa/";
  EXPECT_EQ(ChooseDataFolders(sources).Database, "/srv/qa/Database");
}

TEST(DataFoldersTest, TheDataOptionInTheArguments) {
  EXPECT_EQ(DataOptionOf({"qa", "--data", "/d"}), QString("/d"));
  EXPECT_EQ(DataOptionOf({"qa", "-x", "--data=/e"}), QString("/e"));
  // An option without a value gives an optional that holds an empty string, which is not equal to
  // the nullopt expected below for a missing option.
  EXPECT_EQ(DataOptionOf({"qa", "--data"}), QString());
  EXPECT_EQ(DataOptionOf({"qa", "/d"}), std::nullopt);
  // The option stands at index 0, the program's name, and so is not looked at.
  EXPECT_EQ(DataOptionOf({"--data", "/argv0-is-not-an-option"}), std::nullopt);
}

}  // namespace
}  // namespace norvik

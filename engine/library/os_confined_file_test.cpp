/*
 * Exercises the confined open against a real folder tree in the temporary directory, with a root
 * that may be reached and an outside folder that may not. The tests swap names for symbolic links
 * before or after the open and then look at file contents on both sides. An open made before the
 * swap must keep leading to the original object, and one made after it must be refused. The
 * fixture builds the tree anew for each test and removes it afterwards.
 */
#include "engine/library/os_confined_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/library/os_files.h"
#include "engine/library/os_paths.h"

namespace norvik {
namespace {

namespace fs = std::filesystem;

class OSConfinedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run side by side from deleting each
    // other's trees.
    FBase = fs::temp_directory_path() /
            ("norvik-confined-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FBase);
    fs::create_directories(FBase / "root" / "in");
    fs::create_directories(FBase / "outside");
    Write("root/in/data.txt", "inside");
    Write("outside/data.txt", "secret");
    // The temporary directory may itself be reached through a link, so the root is resolved before
    // it is handed to the class.
    FRoot = OSRealPath((FBase / "root").string());
    ASSERT_FALSE(FRoot.empty());
  }
  void TearDown() override { fs::remove_all(FBase); }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(FBase / name, std::ios::binary) << text;
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path FBase;
  std::string FRoot;
};

TEST_F(OSConfinedFile, TheOpenFileIsReachedByItsPathWhateverHappensToItsName) {
  TOSConfinedFile file(FRoot, "in/data.txt", false);
  ASSERT_TRUE(file.GetOpen());
  // The name now leads outside; the open file is still the one inside.
  fs::remove(FBase / "root/in/data.txt");
  // The link's target exists and holds "secret", so an open that went by the name would succeed
  // and show the wrong text.
  fs::create_symlink(FBase / "outside/data.txt", FBase / "root/in/data.txt");
  EXPECT_EQ(ReadAll(file.GetPath()), "inside");
  bool readOnly = true;
  bool marked = false;
  // The engine's own open goes through GetPath too, as that is how code that takes only a file
  // name uses the object.
  const int32_t handle = OSFileOpenExisting(file.GetPath(), readOnly, true, marked);
  ASSERT_NE(handle, OS_INVALID_HANDLE);
  char bytes[6] = {};
  EXPECT_EQ(OSFileRead(handle, bytes, 6), 6);
  EXPECT_EQ(std::string(bytes, 6), "inside");
  OSFileClose(handle);

  // A file made by the walk is written through the engine's create of its path.
  TOSConfinedFile made(FRoot, "in/new.txt", true);
  ASSERT_TRUE(made.GetOpen());
  const int32_t created = OSFileCreate(made.GetPath(), false, false);
  ASSERT_NE(created, OS_INVALID_HANDLE);
  EXPECT_EQ(OSFileWrite(created, "new", 3), 3);
  OSFileClose(created);
  // Reading by the ordinary name shows that the bytes went into the file inside the root, not into
  // a separate one.
  EXPECT_EQ(ReadAll((FBase / "root/in/new.txt").string()), "new");
}

TEST_F(OSConfinedFile, ALinkSwappedInAfterTheCheckIsRefused) {
  // Each name was a plain folder and file inside when it was checked; then a part of it is
  // swapped for a link that leads outside (or stays inside: a link is never followed).
  struct TCase {
    const char* Swap;    // the part replaced by a link
    const char* Target;  // where the link leads
    const char* Name;
  };
  // The targets all exist, so a refusal comes from the link itself and not from a dangling name.
  // The second row swaps a folder in the middle of the name, the others its last part.
  const TCase cases[] = {
      {"root/in/data.txt", "outside/data.txt", "in/data.txt"},
      {"root/in", "outside", "in/data.txt"},
      {"root/in/data.txt", "root/in/other.txt", "in/data.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Swap);
    fs::remove_all(FBase / "root/in");
    fs::create_directories(FBase / "root/in");
    Write("root/in/data.txt", "inside");
    Write("root/in/other.txt", "other");
    // Makes sure that a check by name accepts the file before the swap; otherwise the refusal
    // below would prove nothing.
    ASSERT_TRUE(OSPathIsInside(OSRealPath(FRoot + "/" + c.Name), FRoot));
    fs::rename(FBase / c.Swap, FBase / "moved");
    fs::create_symlink(FBase / c.Target, FBase / c.Swap);
    // Creation is tried as well, because it must not open or make a file through the link.
    for (const bool create : {false, true}) {
      EXPECT_FALSE(TOSConfinedFile(FRoot, c.Name, create).GetOpen()) << create;
    }
    // Removing a symbolic link deletes the link and not its target, so the outside folder is
    // intact for the next row.
    fs::remove(FBase / c.Swap);
    fs::remove_all(FBase / "moved");
  }
  EXPECT_EQ(ReadAll((FBase / "outside/data.txt").string()), "secret");
}

TEST_F(OSConfinedFile, OnlyARegularFileBelowTheRootIsOpened) {
  // Nobody writes to this pipe, so a blocking read-only open of it would hang the test.
  ASSERT_EQ(::mkfifo((FBase / "root/in/pipe").c_str(), 0600), 0);
  // The rows run in order: "in/missing.txt" must fail without create before the next row makes it.
  // The row "in" opens as a descriptor but is dropped by the regular-file test, and "/etc/passwd"
  // fails because its leading slash gives an empty first part.
  const struct {
    std::string Root;
    const char* Name;
    bool Create;
    bool Opens;
  } cases[] = {
      {FRoot, "in/data.txt", false, true},
      {FRoot, "in/missing.txt", false, false},
      {FRoot, "in/missing.txt", true, true},
      {FRoot, "gone/missing.txt", true, false},
      {FRoot, "in", false, false},
      {FRoot, "in/pipe", false, false},
      {FRoot, "in/../in/data.txt", false, false},
      {FRoot, "./in/data.txt", false, false},
      {FRoot, "in//data.txt", false, false},
      {FRoot, "", true, false},
      {FRoot, "/etc/passwd", false, false},
      {"root", "in/data.txt", false, false},
      {"", "in/data.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TOSConfinedFile(c.Root, c.Name, c.Create).GetOpen(), c.Opens) << c.Name;
  }
  EXPECT_TRUE(TOSConfinedFile(FRoot, "in/data.txt", false).GetPath().rfind("/proc/", 0) == 0);
  EXPECT_EQ(TOSConfinedFile(FRoot, "in", false).GetPath(), "");
}

TEST_F(OSConfinedFile, AFolderIsOpenedWithoutLinksAndKeptWhateverHappensToItsName) {
  // This link leads to an existing folder, so the "away" row can fail only because links are
  // refused.
  fs::create_symlink(FBase / "outside", FBase / "root/away");
  const struct {
    const char* Name;
    bool Opens;
  } cases[] = {{"", true},          {"in", true},       {"in/data.txt", false}, {"away", false},
               {"in/../in", false}, {"missing", false}, {"in//", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TOSConfinedFile::OpenFolder(FRoot, c.Name)->GetOpen(), c.Opens) << c.Name;
  }
  EXPECT_FALSE(TOSConfinedFile::OpenFolder("root", "in")->GetOpen());
  // The folder's name swapped for a link outside once it is open: a file made and renamed
  // through its path stays in the folder that was opened.
  const std::unique_ptr<TOSConfinedFile> folder = TOSConfinedFile::OpenFolder(FRoot, "in");
  // Renaming the folder does not affect the open descriptor, which goes on leading to it under the
  // name "moved".
  fs::rename(FBase / "root/in", FBase / "root/moved");
  fs::create_symlink(FBase / "outside", FBase / "root/in");
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // rename.
  std::ofstream(folder->GetPath() + "/new.tmp") << "made";
  fs::rename(folder->GetPath() + "/new.tmp", folder->GetPath() + "/new.txt");
  EXPECT_EQ(ReadAll((FBase / "root/moved/new.txt").string()), "made");
  // The link at root/in leads to the outside folder, so a write that went by the old name would
  // have left its file there.
  EXPECT_FALSE(fs::exists(FBase / "outside/new.txt"));
}

}  // namespace
}  // namespace norvik

/*
 * Drives file operations through the write-back model and checks what a power loss at a chosen
 * moment would leave on disk. A test Puts its starting files, makes the model with Disk, runs its
 * operations inside a TScopedOSSystem block and notes disk.Changes() at the moments of interest.
 * After the block it passes those counts as cuts to Image, which has the model write the surviving
 * files to a scratch directory and reads them back as a map. Because cuts are only numbers, one
 * run of operations serves many images, differing in cut, kind of loss and seed.
 */
#include "engine/library/os_write_back_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "engine/library/os_files.h"

namespace norvik {
namespace {

// Each test runs with the contents in memory and with them in a spill directory (Param true).
class WriteBackDisk : public ::testing::TestWithParam<bool> {
 protected:
  // The process id and the test name keep runs in parallel processes, and the two parameter
  // values, out of each other's directories.
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    // A parameterized test's name holds a slash, as in
    // "NamesStandOnceTheirDirectoryIsSynced/Spilled", which would otherwise start a subdirectory.
    std::replace(name.begin(), name.end(), '/', '-');
    FDirectory = std::filesystem::temp_directory_path() /
                 ("norvik-write-back-" + std::to_string(::getpid()) + "-" + name);
    // A sibling of FDirectory and not a child, so images never land among the files being
    // modelled. Image creates it on demand, which is why the loop below leaves it out.
    FImage = FDirectory.string() + "-image";
    FSpill = FDirectory.string() + "-spill";
    for (const auto& directory : {FDirectory, FSpill}) {
      std::filesystem::remove_all(directory);
      std::filesystem::create_directories(directory);
    }
  }
  void TearDown() override {
    // The model's own files go with it.
    if (GetParam()) {
      // The test body owns the model in a local pointer, so the model is already destroyed when
      // this runs; a file left here outlived it.
      EXPECT_TRUE(std::filesystem::is_empty(FSpill));
    }
    for (const auto& directory : {FDirectory, FImage, FSpill}) {
      std::filesystem::remove_all(directory);
    }
  }

  // Both tests call this after Put, so the files they Put are the state that cut 0 shows.
  std::unique_ptr<TWriteBackOSSystem> Disk() const {
    return std::make_unique<TWriteBackOSSystem>(std::vector<std::string>{FDirectory.string()},
                                                GetParam() ? FSpill.string() : std::string());
  }

  std::string Name(const std::string& file) const { return (FDirectory / file).string(); }
  void Put(const std::string& file, const std::string& text) const {
    // The temporary stream closes at the end of the statement, so the text has reached the file
    // before Put returns.
    std::ofstream(Name(file), std::ios::binary) << text;
  }
  // The files of the image at Cut: name -> contents.
  std::map<std::string, std::string> Image(const TWriteBackOSSystem& disk, int64_t cut,
                                           TPowerLossKind kind, uint64_t seed = 0) const {
    // Starts from an empty directory, or a file from an earlier image would seem to survive this
    // cut as well.
    std::filesystem::remove_all(FImage);
    std::filesystem::create_directories(FImage);
    disk.Image(cut, kind, seed, {{FDirectory.string() + "/", FImage.string()}});
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(FImage)) {
      std::ifstream in(entry.path(), std::ios::binary);
      // The empty braces are the end-of-stream iterator, so the string takes the whole file, zero
      // bytes included.
      files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
  }

  // Returns void because ASSERT_EQ needs that. A failure leaves only this helper, and the calling
  // test runs on, though it is marked as failed. A short write counts as a failure too.
  static void Write(int fd, const std::string& text, off_t offset) {
    ASSERT_EQ(OSSystem().PWrite(fd, text.data(), text.size(), offset),
              static_cast<ssize_t>(text.size()));
  }

  std::filesystem::path FDirectory;
  std::filesystem::path FImage;
  std::filesystem::path FSpill;
};

TEST_P(WriteBackDisk, WritesSinceTheLastSyncAreLostKeptInAnySubsetOrTornBySector) {
  Put("A", "aaaa");
  Put("T", std::string(1024, 'a'));
  const auto model = Disk();
  TWriteBackOSSystem& disk = *model;
  int64_t synced = 0;
  {
    TScopedOSSystem use(disk);
    const int a = OSSystem().Open(Name("A").c_str(), O_RDWR, 0);
    const int t = OSSystem().Open(Name("T").c_str(), O_RDWR, 0);
    Write(a, "bb", 0);
    ASSERT_EQ(OSSystem().FSync(a), 0);
    // The cut just after the sync of A: "bb" is durable and nothing later has happened yet.
    synced = disk.Changes();
    // From "bbaa" this write gives "bbcc", and the cut to 3 bytes then gives "bbc". Neither is
    // followed by a sync.
    Write(a, "cc", 2);
    ASSERT_EQ(OSSystem().FTruncate(a, 3), 0);
    // 1024 bytes cover two 512-byte sectors, the fewest that can show a tear. T is never synced.
    Write(t, std::string(1024, 'x'), 0);
    // Closing does not count as a sync: the LoseAll image at the end still lacks what was written
    // after FSync.
    OSSystem().Close(a);
    OSSystem().Close(t);
  }
  const int64_t end = disk.Changes();
  // Indexing the returned map gives an empty string for a missing file, so a lost A fails here as
  // a wrong text does.
  EXPECT_EQ(Image(disk, 0, TPowerLossKind::LoseAll)["A"], "aaaa");
  EXPECT_EQ(Image(disk, synced, TPowerLossKind::KeepSomeWrites)["A"], "bbaa");
  auto lost = Image(disk, end, TPowerLossKind::LoseAll);
  EXPECT_EQ(lost["A"], "bbaa");
  EXPECT_EQ(lost["T"], std::string(1024, 'a'));
  // A stopped process loses nothing.
  auto stopped = Image(disk, end, TPowerLossKind::KeepAll);
  EXPECT_EQ(stopped["A"], "bbc");
  EXPECT_EQ(stopped["T"], std::string(1024, 'x'));

  // Each unsynced write and cut stands or not; each sector of a torn write stands or not.
  std::set<std::string> kept;
  std::set<std::string> torn;
  for (uint64_t seed = 0; seed < 32; ++seed) {
    kept.insert(Image(disk, end, TPowerLossKind::KeepSomeWrites, seed)["A"]);
    const std::string sectors = Image(disk, end, TPowerLossKind::TearSectors, seed)["T"];
    ASSERT_EQ(sectors.size(), 1024u);
    // Samples the first and last byte of both sectors. A tear inside a sector would show as a
    // mixed pair such as "axxx".
    torn.insert(std::string{sectors[0], sectors[511], sectors[512], sectors[1023]});
  }
  // Neither change gives "bbaa", the write alone "bbcc", the cut alone "bba" and both "bbc". Set
  // equality demands that the 32 seeds reach all four and nothing else.
  EXPECT_EQ(kept, (std::set<std::string>{"bbaa", "bbc", "bbcc", "bba"}));
  EXPECT_EQ(torn, (std::set<std::string>{"aaaa", "aaxx", "xxaa", "xxxx"}));
}

TEST_P(WriteBackDisk, NamesStandOnceTheirDirectoryIsSynced) {
  Put("Old", "old");
  const auto model = Disk();
  TWriteBackOSSystem& disk = *model;
  int64_t madeAndSynced = 0;
  int64_t renamed = 0;
  {
    TScopedOSSystem use(disk);
    const int fd = OSSystem().Open(Name("New").c_str(), O_RDWR | O_CREAT, 0666);
    Write(fd, "new", 0);
    ASSERT_EQ(OSSystem().FSync(fd), 0);
    OSSystem().Close(fd);
    // Here the contents of New are synced but its directory is not.
    madeAndSynced = disk.Changes();
    // Called with a trailing slash here and without one below, so both spellings have to work.
    ASSERT_TRUE(OSSyncDirectory(FDirectory.string() + "/"));
    ASSERT_EQ(OSSystem().Rename(Name("New").c_str(), Name("Old").c_str(), 0), 0);
    renamed = disk.Changes();
    ASSERT_TRUE(OSSyncDirectory(FDirectory.string()));
  }
  // A synced file whose name is not: gone with the power.
  EXPECT_EQ(Image(disk, madeAndSynced, TPowerLossKind::LoseAll),
            (std::map<std::string, std::string>{{"Old", "old"}}));
  // The first directory sync made the name New durable; the rename came after it, so Old still has
  // its first contents.
  EXPECT_EQ(Image(disk, renamed, TPowerLossKind::LoseAll),
            (std::map<std::string, std::string>{{"New", "new"}, {"Old", "old"}}));
  EXPECT_EQ(Image(disk, disk.Changes(), TPowerLossKind::LoseAll),
            (std::map<std::string, std::string>{{"Old", "new"}}));
  // Names after the last sync stand in order: never the rename without the creation.
  std::set<std::map<std::string, std::string>> seen;
  for (uint64_t seed = 0; seed < 32; ++seed) {
    seen.insert(Image(disk, renamed, TPowerLossKind::KeepSomeWrites, seed));
  }
  // The rename is all or nothing: either New is still there and Old reads "old", or New is gone
  // and Old reads "new". An image with only the old contents would mean that the synced file was
  // lost.
  for (const auto& image : seen) EXPECT_EQ(image.at("Old"), image.count("New") ? "old" : "new");
}

INSTANTIATE_TEST_SUITE_P(Contents, WriteBackDisk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // This becomes the part of the test name after the slash, which SetUp
                           // uses in its directory names.
                           return std::string(info.param ? "Spilled" : "InMemory");
                         });

}  // namespace
}  // namespace norvik

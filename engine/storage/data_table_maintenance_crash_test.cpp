// Whole-table writes of the table object that die: a header repair and the emptying of a table,
// each stopped before every change it makes to the files (a write or a cut). A fresh open then
// finds the files exactly as they were before or exactly as the whole write left them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/library/os_fault_system.h"
#include "engine/storage/crash_at_change_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::FileBytes;
using testing::TPeerProcess;
using testing::TTableCursor;
using testing::TTestDatabase;
using testing::TTestSession;

using testing::kCrashed;
using testing::kNoCut;
using testing::TCrashAtChange;

const char* const kFiles[] = {"T.dat", "T.idx", "T.blb"};

using TOperation = std::function<void(TTestDatabase&)>;

class MaintenanceCrashes : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    TTestDatabase database(Path(), FSession);
    auto table = database.Create("T", testing::IntegerTable(2, true));
    for (int32_t n = 1; n <= 30; ++n) testing::WriteRecord(*table, n, n);
    testing::AddPage(*table);
    testing::AddPage(*table);
    testing::WriteBlock(*table, 1, 0x11);
    testing::WriteBlock(*table, 2, 0x12);
    table->CloseTable(true, false);
  }

  // The bytes of the three files, the time stamp of the data header's last write left out.
  std::vector<std::vector<uint8_t>> Image() const {
    std::vector<std::vector<uint8_t>> image;
    for (const char* file : kFiles) image.push_back(FileBytes(Name(file)));
    if (image[0].size() >= 71) std::fill(image[0].begin() + 63, image[0].begin() + 71, 0);
    return image;
  }

  void Restore(const std::vector<std::vector<uint8_t>>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
      std::ofstream(Name(kFiles[i]), std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(files[i].data()), std::streamsize(files[i].size()));
    }
    std::filesystem::remove(Name("T.dat.jrn"));
  }

  // Runs Operation on a database of a session of its own; the changes it made.
  int64_t Run(const TOperation& operation, int64_t cut) {
    TTestSession session;
    TTestDatabase database(Path(), session);
    TCrashAtChange crash(cut);
    TScopedOSSystem use(crash);
    operation(database);
    return crash.Changes();
  }

  // Stops Operation before each of its changes in turn; a fresh open (with or without header
  // checks) then finds Before or what the whole operation leaves, which passes the checks.
  void CutEverywhere(const TOperation& operation, bool headerChecks) {
    const auto before = Image();
    const int64_t changes = Run(operation, kNoCut);
    const auto after = Image();
    ASSERT_NE(after, before);
    for (int64_t cut = 0; cut < changes; ++cut) {
      SCOPED_TRACE("cut before change " + std::to_string(cut + 1) + " of " +
                   std::to_string(changes));
      Restore(before);
      ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
      TPeerProcess child([&](TPeerProcess&) {
        Run(operation, cut);
        ::_exit(0);
      });
      ASSERT_EQ(child.Wait(), kCrashed);
      {
        TTestDatabase database(Path(), FSession);
        auto table = database.Open("T", true, headerChecks);
        table->CloseTable(true, false);
      }
      const auto image = Image();
      EXPECT_TRUE(image == before || image == after);
      if (image == after) {
        TTestDatabase database(Path(), FSession);
        EXPECT_EQ(testing::RaisedCode([&] { database.Open("T", true, true); }), 0);
      }
    }
  }

  TTestSession FSession;
  testing::TShortEngineLockWaits FShortWaits;
};

TEST_F(MaintenanceCrashes, AnEmptyingCutAnywhereLeavesTheTableWholeOrEmpty) {
  CutEverywhere(
      [](TTestDatabase& database) {
        auto table = database.Open("T", true);
        table->EmptyTable();
        table->CloseTable(true, false);
      },
      true);
}

TEST_F(MaintenanceCrashes, AHeaderRepairCutAnywhereLeavesTheDamageOrTheWholeRepair) {
  // A partial trailing BLOB block and wrong BLOB counters: a cut of the file and two headers.
  {
    std::filesystem::resize_file(Name("T.blb"), std::filesystem::file_size(Name("T.blb")) + 256);
    std::fstream blob(Name("T.blb"), std::ios::binary | std::ios::in | std::ios::out);
    const uint8_t wrong[] = {9, 0, 0, 0, 5, 0, 0, 0};
    blob.seekp(25);
    blob.write(reinterpret_cast<const char*>(wrong), 8);
  }
  CutEverywhere(
      [](TTestDatabase& database) {
        auto table = database.Open("T", true, false);
        TTableCursor log(*table);
        bool data = false, index = false, blob = false;
        table->RepairHeaders(&log, false, data, index, blob);
        table->CloseTable(true, false);
      },
      false);
}

}  // namespace
}  // namespace norvik

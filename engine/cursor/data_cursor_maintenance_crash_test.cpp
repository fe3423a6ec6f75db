// Whole-table writes that die: emptying a table, adding and deleting an index, an alter
// rewritten in place and the creation of a table, each stopped before every change it makes to
// the files (a write, a cut, a delete or a rename). A fresh process then finds the table exactly
// as it was before the operation or exactly as the operation left it, every index sound; a
// stopped creation under a new name leaves no table (and the name free) or the whole new one,
// and one over an existing table leaves the whole old table or the whole new one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/cut_point_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/os_fault_system.h"
#include "engine/storage/crash_at_change_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;
using testing::TPeerProcess;

using testing::kCrashed;
using testing::kNoCut;
using testing::TCrashAtChange;

using TOperation = std::function<void(TDataDirectory&)>;

class MaintenanceCrashes : public testing::TCutPointTest {
 protected:
  void AddToItems(TDataCursor& cursor) override {
    TIndexDefinition byNumber = Index("ByNumber", 3);
    cursor.AddSecondaryIndex(byNumber, false, false, false);
  }

  static TIndexDefinition Index(const std::string& name, uint16_t field) {
    TIndexDefinition index;
    index.IndexName = name;
    index.KeyFields[0] = field;
    return index;
  }

  // Runs Body on an exclusive open cursor of Table.
  static void WithCursor(TDataDirectory& database, const std::string& table,
                         const std::function<void(TDataCursor&)>& body) {
    TCutPointTest::WithCursor(database, table, true, body);
  }

  // The number of changes Operation makes to the files.
  int64_t CountChanges(const TOperation& operation) {
    TCrashAtChange counter(kNoCut, true);
    TScopedOSSystem use(counter);
    WithDatabase(operation);
    return counter.Changes();
  }

  // Runs Operation in a child that dies before its change numbered Cut.
  void RunCut(const TOperation& operation, int64_t cut) {
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    TPeerProcess child([&](TPeerProcess&) {
      TCrashAtChange crash(cut, true);
      TScopedOSSystem use(crash);
      WithDatabase(operation);
      ::_exit(0);
    });
    ASSERT_EQ(child.Wait(), kCrashed);
  }
};

TEST_F(MaintenanceCrashes, AnOperationCutBeforeAnyChangeLeavesTheTableBeforeOrAfterIt) {
  const struct {
    const char* Name;
    TOperation Run;
  } operations[] = {
      {"empty",
       [](TDataDirectory& d) { WithCursor(d, "Items", [](TDataCursor& c) { c.EmptyTable(); }); }},
      {"add index",
       [](TDataDirectory& d) {
         WithCursor(d, "Items", [](TDataCursor& c) {
           TIndexDefinition byCount = Index("ByCountToo", 2);
           c.AddSecondaryIndex(byCount, false, false, false);
         });
       }},
      {"delete index",
       [](TDataDirectory& d) {
         WithCursor(d, "Items", [](TDataCursor& c) { c.DeleteIndex("ByNumber"); });
       }},
      {"delete every index",
       [](TDataDirectory& d) {
         WithCursor(d, "Items", [](TDataCursor& c) { c.DeleteAllIndexes(); });
       }},
      {"alter in place",
       [](TDataDirectory& d) {
         TTableStructure structure;
         WithCursor(d, "Items", [&](TDataCursor& c) { structure = c.CopyStructure(true); });
         structure.IndexDefinitions[0] = TIndexDefinition{};
         structure.NewTextIndexStopWords.reset();
         structure.NewTextIndexSpaceChars.reset();
         structure.NewTextIndexIncludeChars.reset();
         structure.NewDescription = "items counted";
         structure.FieldDefinitions[1].Description = "how many";
         TDataCursor cursor(&d);
         cursor.SetTableName("Items");
         cursor.FExclusive = true;
         cursor.AlterTable(structure, true, false, false);
       }},
  };
  const auto pristine = Image();
  const auto before = Check("Items");
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.Name);
    Restore(pristine);
    const int64_t changes = CountChanges(operation.Run);
    const auto afterImage = Image("Items");
    ASSERT_NE(afterImage, pristine);
    const auto after = operation.Name == std::string("empty") ? testing::TItems{} : before;
    for (int64_t cut = 0; cut < changes; ++cut) {
      SCOPED_TRACE("cut before change " + std::to_string(cut + 1) + " of " +
                   std::to_string(changes));
      Restore(pristine);
      RunCut(operation.Run, cut);
      const auto found = Check("Items");
      EXPECT_TRUE(found == before || found == after);
      const auto image = Image("Items");
      EXPECT_TRUE(image == pristine || image == afterImage);
    }
  }
}

// A table unlike Items: a BLOB field, an index of its own and full-text parameters that are
// not the defaults, all of which must be there when the table is.
TTableStructure FreshStructure() {
  TTableStructure structure = testing::Structure(
      {testing::Field("Title", TYPE_ZSTRING, 30),
       testing::Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO), testing::Field("Pages", TYPE_INT32)});
  testing::AddIndex(structure, "ByTitle", {1});
  structure.NewTextIndexSpaceChars.set('#');
  structure.NewTextIndexSpaceChars.set(' ');
  return structure;
}

TEST_F(MaintenanceCrashes, ACreationCutAnywhereLeavesTheOldOrNoTableOrTheWholeNewOne) {
  const TTableStructure fresh = FreshStructure();
  const auto create = [&](const std::string& name, bool overwrite) {
    return [=](TDataDirectory& d) {
      TDataCursor cursor(&d);
      cursor.SetTableName(name);
      cursor.FExclusive = true;
      TTableStructure structure = fresh;
      cursor.CreateTable(structure, overwrite, false);
    };
  };
  const auto pristine = Image();
  const auto before = Check("Items");
  // The lock file too: a replacement registers the table in it, which is a change once only.
  const std::vector<uint8_t> lockFile = FileBytes("norvik.lck");
  const struct {
    const char* Table;
    bool Overwrite;
  } cases[] = {{"Fresh", false}, {"Items", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Table);
    const TOperation operation = create(c.Table, c.Overwrite);
    const auto reset = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(FDirectory)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("Fresh", 0) == 0 ||
            (file.rfind("Items", 0) == 0 && file != "Items.dat" && file != "Items.idx")) {
          std::filesystem::remove(entry.path());
        }
      }
      Restore(pristine);
      std::ofstream(FDirectory / "norvik.lck", std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(lockFile.data()),
                 static_cast<std::streamsize>(lockFile.size()));
    };
    reset();
    const int64_t changes = CountChanges(operation);
    // The new table as it must be found: its fields, its index, its parameters, no records.
    const auto expectNew = [&] {
      WithDatabase([&](TDataDirectory& d) {
        WithCursor(d, c.Table, [&](TDataCursor& cursor) {
          EXPECT_EQ(cursor.GetBlobFieldCount(), 1);
          EXPECT_TRUE(cursor.IndexExists("ByTitle"));
          EXPECT_EQ(cursor.GetTextSpaceChars(), fresh.NewTextIndexSpaceChars);
          EXPECT_EQ(cursor.GetTotalRecordCount(), 0);
          ExpectIndexesSound(&cursor, 0);
        });
      });
    };
    // Nothing that a creation or a replacement moves or makes aside is left.
    const auto expectNoSideFiles = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(FDirectory)) {
        const std::string file = entry.path().filename().string();
        EXPECT_FALSE(file.ends_with(CREATION_SUFFIX)) << file;
        EXPECT_NE(file.back(), '~') << file;
        EXPECT_NE(file.back(), '-') << file;
        EXPECT_EQ(file.find("~0"), std::string::npos) << file;
      }
    };
    expectNew();
    for (int64_t cut = 0; cut < changes; ++cut) {
      SCOPED_TRACE("cut before change " + std::to_string(cut + 1) + " of " +
                   std::to_string(changes));
      reset();
      RunCut(operation, cut);
      // The next open finishes or clears what the stopped creation left.
      bool opened = false;
      bool created = false;
      WithDatabase([&](TDataDirectory& d) {
        try {
          WithCursor(d, c.Table, [&](TDataCursor& cursor) {
            opened = true;
            created = cursor.IndexExists("ByTitle");
          });
        } catch (const ENORVIKEngineError&) {
          // No table of that name.
        }
      });
      EXPECT_TRUE(opened || !c.Overwrite);
      if (!opened) {
        // The name is free again: the next creation clears whatever the stopped one left.
        WithDatabase(operation);
        expectNew();
      } else if (created) {
        expectNew();
      } else {
        EXPECT_EQ(Check(c.Table), before);
      }
      expectNoSideFiles();
    }
  }
}

}  // namespace
}  // namespace norvik

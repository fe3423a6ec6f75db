// Writers that die: an insert, an update, a delete and a commit of many operations stopped
// before each of their writes, and writers killed with SIGKILL at random moments. A fresh
// process then finds the table exactly as it was before the operation or exactly as the
// operation left it, every index sound, and every commit that a writer saw return present.
// (The fixture, cut_point_testutil.h, leaves nothing of the database open before a test forks.)
//
// NORVIK_CRASH_KILLS sets the number of killed writers of the random test (default 30), for a
// longer run: NORVIK_CRASH_KILLS=2000 cursor_tests --gtest_filter='WriterCrashes.*Killed*'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/cut_point_testutil.h"
#include "engine/library/os_fault_system.h"
#include "engine/storage/crash_at_change_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/peer_process_testutil.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::GetText;
using testing::PutInteger;
using testing::PutText;
using testing::TPeerProcess;

using testing::kCrashed;
using testing::TCrashAfterWrites;
using testing::TItems;
using testing::TTableFiles;

class WriterCrashes : public testing::TCutPointTest {
 protected:
  // Runs Body on a shared cursor of Items in a session of its own, then closes everything.
  void WithItems(const std::function<void(TDataDirectory&, TDataCursor&)>& body) {
    WithDatabase(
        [&](TDataDirectory& database) {
          WithCursor(database, "Items", false,
                     [&](TDataCursor& cursor) { body(database, cursor); });
        },
        255);
  }

  TItems Check() { return TCutPointTest::Check("Items", false); }

  static void Update(TDataCursor& cursor, const std::string& name, const std::string& newName,
                     int32_t count) {
    std::vector<uint8_t> record;
    if (!Seek(&cursor, name, record)) throw std::runtime_error("no " + name);
    cursor.GetCurrentRecord(record.data(), true);
    PutText(cursor, record, 1, newName);
    PutInteger(cursor, record, 2, count);
    cursor.ModifyRecord(record.data(), true, true);
  }

  static void Delete(TDataCursor& cursor, const std::string& name) {
    std::vector<uint8_t> record;
    if (!Seek(&cursor, name, record)) throw std::runtime_error("no " + name);
    cursor.DeleteRecord(record.data(), true);
  }
};

TEST_F(WriterCrashes, AnOperationCutBeforeAnyWriteLeavesTheTableBeforeOrAfterIt) {
  using TOperation = std::function<void(TDataDirectory&, TDataCursor&)>;
  const struct {
    const char* Name;
    TOperation Run;
  } operations[] = {
      {"insert", [](TDataDirectory&, TDataCursor& c) { Insert(&c, "new", 3); }},
      {"update", [](TDataDirectory&, TDataCursor& c) { Update(c, "n5", "m5", 99); }},
      {"delete", [](TDataDirectory&, TDataCursor& c) { Delete(c, "n7"); }},
      {"commit",
       [](TDataDirectory& d, TDataCursor& c) {
         d.StartTransaction(false, {});
         for (int i = 0; i < 60; ++i) Insert(&c, "t" + std::to_string(i), i % 5);
         for (int i = 10; i < 20; ++i)
           Update(c, "n" + std::to_string(i), "u" + std::to_string(i), i);
         for (int i = 20; i < 30; ++i) Delete(c, "n" + std::to_string(i));
         d.CommitTransaction(false, true, false);
       }},
      {"commit with held keys",
       [](TDataDirectory& d, TDataCursor& c) {
         d.StartTransaction(false, {});
         // The inserts hold their keys of the automatic primary index back and add them a run
         // at a time, as INSERT ... SELECT does.
         c.HoldPrimaryKeys(true);
         for (int i = 0; i < 300; ++i) {
           std::vector<uint8_t> record = Row(&c, "h" + std::to_string(i), i % 5);
           c.AppendRecord(record.data(), false);
           if (i % 16 == 15) c.AddHeldPrimaryKeys();
         }
         c.HoldPrimaryKeys(false);
         d.CommitTransaction(false, true, false);
       }},
  };
  const TTableFiles pristine = Files();
  const TItems before = Check();
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.Name);
    Restore(pristine);
    const auto beforeImage = Image();
    TFaultOSSystem counter;
    {
      TScopedOSSystem use(counter);
      WithItems(operation.Run);
    }
    const int64_t writes = counter.Count(TOSCall::Write);
    const auto afterImage = Image();
    const TItems after = Check();
    ASSERT_NE(before, after);
    for (int64_t cut = 0; cut < writes; ++cut) {
      SCOPED_TRACE("cut before write " + std::to_string(cut + 1) + " of " + std::to_string(writes));
      Restore(pristine);
      ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
      TPeerProcess child([&](TPeerProcess&) {
        TCrashAfterWrites crash(cut);
        TScopedOSSystem use(crash);
        WithItems(operation.Run);
        ::_exit(0);
      });
      ASSERT_EQ(child.Wait(), kCrashed);
      const TItems found = Check();
      EXPECT_TRUE(found == before || found == after);
      const auto image = Image();
      EXPECT_TRUE(image == beforeImage || image == afterImage);
    }
  }
}

// One planned transaction (or single operation) of the killed writer, as its log holds it:
// "B", then "I name count", "U name newName count" or "D name" lines, then "E"; written in one
// write before the first operation, and "C" once the commit returned.
struct TPlannedWrite {
  std::vector<std::string> Lines;
  bool Committed = false;
};

// The name an update gives a record: its name with one more "u", kept within the Name field's
// 20 characters (a longer name would be stored cut short and no longer be the one planned) by
// starting again from a "v" after the name's own part.
std::string Renamed(const std::string& name) {
  if (name.size() < 20) return name + "u";
  return name.substr(0, name.find_last_not_of("uv") + 1) + "v";
}

void Apply(const TPlannedWrite& write, TItems& items) {
  for (const std::string& line : write.Lines) {
    std::istringstream in(line);
    std::string kind, name, newName;
    int32_t count = 0;
    in >> kind >> name;
    if (kind == "I") {
      in >> count;
      items[name] = count;
    } else if (kind == "U") {
      in >> newName >> count;
      items.erase(name);
      items[newName] = count;
    } else if (kind == "D") {
      items.erase(name);
    }
  }
}

std::vector<TPlannedWrite> ReadLog(const std::string& path) {
  std::ifstream in(path);
  std::vector<TPlannedWrite> writes;
  std::vector<std::string> lines;
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "B") {
      open = true;
      lines.clear();
    } else if (line == "E" && open) {
      writes.push_back({lines, false});
      open = false;
    } else if (line == "C" && !writes.empty()) {
      writes.back().Committed = true;
    } else if (open) {
      lines.push_back(line);
    }
  }
  return writes;
}

TEST_F(WriterCrashes, WritersKilledAtRandomMomentsLoseNoCommitAndDamageNothing) {
  const char* env = std::getenv("NORVIK_CRASH_KILLS");
  const int kills = env ? std::max(1, std::atoi(env)) : 30;
  std::mt19937 random(20261213);
  TItems items = Check();
  int killedInside = 0;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const std::string logPath = Path() + "writer.log";
    std::remove(logPath.c_str());
    const uint32_t seed = random();
    const int delay = static_cast<int>(random() % 40) * 250;
    ASSERT_EQ(DataEngine().GetFileCount(false), 0u);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      std::mt19937 own(seed);
      try {
        WithItems([&](TDataDirectory& database, TDataCursor& cursor) {
          TItems known = items;
          const char go = 1;
          if (::write(ready[1], &go, 1) != 1) ::_exit(2);
          for (int n = 0;; ++n) {
            const bool transaction = own() % 2 == 0;
            const int operations = transaction ? 1 + static_cast<int>(own() % 20) : 1;
            std::string text = "B\n";
            TPlannedWrite planned;
            for (int i = 0; i < operations; ++i) {
              const int kind = known.size() < 10 ? 0 : static_cast<int>(own() % 3);
              auto pick = [&] {
                auto at = known.begin();
                std::advance(at, static_cast<long>(own() % known.size()));
                return at->first;
              };
              std::string line;
              if (kind == 0) {
                // Named after the kill, not the seed: seeds can agree in their last digits.
                line = "I k" + std::to_string(kill) + "-" + std::to_string(n) + "-" +
                       std::to_string(i) + " " + std::to_string(own() % 50);
              } else if (kind == 1) {
                const std::string name = pick();
                line = "U " + name + " " + Renamed(name) + " " + std::to_string(own() % 50);
              } else {
                line = "D " + pick();
              }
              planned.Lines.push_back(line);
              Apply(TPlannedWrite{{line}, true}, known);
              text += line + "\n";
            }
            text += "E\n";
            if (::write(log, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
              ::_exit(3);
            }
            if (transaction) database.StartTransaction(false, {});
            for (const std::string& line : planned.Lines) {
              std::istringstream in(line);
              std::string kindText, name, newName;
              int32_t count = 0;
              in >> kindText >> name;
              if (kindText == "I") {
                in >> count;
                Insert(&cursor, name, count);
              } else if (kindText == "U") {
                in >> newName >> count;
                Update(cursor, name, newName, count);
              } else {
                Delete(cursor, name);
              }
            }
            if (transaction) database.CommitTransaction(false, true, false);
            if (::write(log, "C\n", 2) != 2) ::_exit(3);
          }
        });
      } catch (const std::exception& e) {
        std::fprintf(stderr, "the writer raised: %s\n", e.what());
        ::_exit(1);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    // Every committed write is there; the one under way is there whole or not at all.
    const std::vector<TPlannedWrite> log = ReadLog(logPath);
    TItems committed = items;
    for (const TPlannedWrite& write : log) {
      if (write.Committed) Apply(write, committed);
    }
    TItems withPending = committed;
    if (!log.empty() && !log.back().Committed) {
      Apply(log.back(), withPending);
      ++killedInside;
    }
    const TItems found = Check();
    ASSERT_TRUE(found == committed || found == withPending)
        << "found " << found.size() << " records, committed " << committed.size()
        << ", with the pending write " << withPending.size();
    items = found;
  }
  // Most kills fall inside a write rather than between two.
  EXPECT_GT(killedInside, 0);
}

}  // namespace
}  // namespace norvik

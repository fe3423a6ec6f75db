// Walks through a small filtered set by its filter keys stand on each key's record and find its
// place in the index only when asked: a seeded session of moves, finds, bookmarks, record
// numbers, index switches, filter refreshes and writes gives, step by step, what the same
// session gives on a copy of the table whose set has no filter keys.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/filter_testutil.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik {
namespace {

using testing::kName;
using testing::kP;

constexpr int32_t kRecords = 600;
constexpr int kSteps = 700;

class FilterKeyWalks : public testing::TFilterTest {
 protected:
  // The session on a new table: each step's outcome as text. Threshold is the engine's filter
  // key threshold for the session; Deferred counts the steps that ended on a deferred place.
  std::vector<std::string> Session(const std::string& table, uint8_t threshold, int& deferred) {
    TTableStructure structure = TableStructure();
    testing::AddIndex(structure, "ByP", {kP});
    Create(table, structure);
    TDataCursor* cursor = NewCursor(table, false);
    cursor->OpenCursor();
    for (int32_t i = 0; i < kRecords; ++i)
      Insert(cursor, i * 37 % kRecords, "n" + std::to_string(i));
    const uint8_t saved = DataEngine().FFilterIndexThreshhold;
    DataEngine().FFilterIndexThreshhold = threshold;
    std::vector<std::string> trace;
    try {
      trace = Steps(*cursor, deferred);
    } catch (...) {
      DataEngine().FFilterIndexThreshhold = saved;
      throw;
    }
    DataEngine().FFilterIndexThreshhold = saved;
    return trace;
  }

 private:
  std::vector<std::string> Steps(TDataCursor& cursor, int& deferred) {
    cursor.SetIndexName("ByP");
    TFilter* filter =
        Filter(&cursor, "P < 7 OR P BETWEEN 300 AND 304 OR Name = 'n599' OR Name = 'n1'");
    std::mt19937 random(20261213);
    const auto draw = [&](int32_t n) { return static_cast<int32_t>(random() % n); };
    std::vector<uint8_t> record = testing::EmptyRecord(cursor);
    std::vector<uint8_t> bookmark(MAX_KEY_BUFFER_SIZE, 0);
    bool marked = false;
    std::vector<std::string> trace;
    for (int step = 0; step < kSteps; ++step) {
      std::string outcome = std::to_string(step) + ":";
      const int32_t choice = draw(20);
      if (choice < 6) {
        outcome += "next " + std::to_string(cursor.GetNextRecord(record.data()));
      } else if (choice < 9) {
        outcome += "prior " + std::to_string(cursor.GetPriorRecord(record.data()));
      } else if (choice == 9) {
        cursor.SetToBegin();
      } else if (choice == 10) {
        cursor.SetToEnd();
      } else if (choice == 11) {
        outcome += "number " + std::to_string(cursor.GetRecordNumber());
      } else if (choice == 12) {
        if (marked && draw(2) == 0) {
          outcome += "to mark " +
                     std::to_string(cursor.SetToBookmark(bookmark.data(), draw(2) == 0, false));
        } else {
          cursor.GetBookmark(bookmark.data());
          marked = true;
        }
      } else if (choice == 13) {
        testing::PutInteger(cursor, record, kP, draw(kRecords));
        outcome += "find " +
                   std::to_string(cursor.Find(false, record.data(), 0, draw(2) == 0, 0, nullptr));
      } else if (choice == 14 && cursor.GetCurrentRecord(record.data(), false) == 0 &&
                 cursor.GetCurrentRecord(record.data(), true) == 0) {
        // Into or out of the set, or only renamed.
        if (draw(2) == 0) testing::PutInteger(cursor, record, kP, draw(12) * 50 + draw(8));
        testing::PutText(cursor, record, kName, "m" + std::to_string(step));
        cursor.ModifyRecord(record.data(), true, true);
      } else if (choice == 15 && cursor.GetCurrentRecord(record.data(), false) == 0) {
        cursor.DeleteRecord(record.data(), true);
      } else if (choice == 16) {
        Insert(&cursor, draw(10) == 0 ? 301 : draw(kRecords), "i" + std::to_string(step));
      } else if (choice == 17) {
        cursor.DeactivateFilter(filter);
        cursor.ActivateFilter(filter);
      } else if (choice == 18) {
        if (cursor.FIndexPos == 0) {
          cursor.SetIndexName("ByP");
        } else {
          cursor.SetIndexPos(0);
        }
        marked = false;
      } else {
        outcome += "count " + std::to_string(cursor.GetRecordCount());
      }
      if (cursor.FFilterKeyDeferred) ++deferred;
      outcome += " at " + std::to_string(cursor.GetPhysicalRecordNumber()) + " bof " +
                 std::to_string(cursor.FBOF) + " eof " + std::to_string(cursor.FEOF);
      const TErrorCode current = cursor.GetCurrentRecord(record.data(), false);
      if (current == 0) {
        outcome += " P " + std::to_string(testing::GetInteger(cursor, record.data(), kP)) + " " +
                   testing::GetText(cursor, record.data(), kName);
      }
      trace.push_back(outcome);
    }
    return trace;
  }
};

TEST_F(FilterKeyWalks, AnswerAsWalksWithoutFilterKeys) {
  int deferred = 0;
  const std::vector<std::string> plain = Session("Plain", 0, deferred);
  EXPECT_EQ(deferred, 0);
  const std::vector<std::string> keyed = Session("Keyed", 100, deferred);
  EXPECT_GT(deferred, kSteps / 10);
  ASSERT_EQ(keyed.size(), plain.size());
  for (size_t step = 0; step < plain.size(); ++step) {
    ASSERT_EQ(keyed[step], plain[step]);
  }
}

}  // namespace
}  // namespace norvik

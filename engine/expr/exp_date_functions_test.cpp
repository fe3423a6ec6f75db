/*
 * Runs date and time expressions through parsing, verification and evaluation, mostly comparing
 * the result as text that names its type, so a right value of the wrong type fails too. The
 * fixture loads a date, a time and a timestamp that the expression tables share. The clock test
 * installs a stopped clock and derives its expectations from CurrentDateTime, which keeps it
 * independent of the local time zone.
 */
#include "engine/expr/exp_date_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/exp_eval_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/library/date_time.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

using testing::EvaluateText;

// Over a record whose D2 stays NULL.
class ExpressionDateFunctions : public testing::TFakeRecordTest {
 protected:
  // The values sit on edges: a leap day, and a timestamp one millisecond before midnight in a week
  // that belongs to the next ISO year.
  ExpressionDateFunctions() {
    Record.Set("D", "2024-02-29");
    Record.Set("T", "10:20:30.400");
    Record.Set("TS", "2024-12-30 23:59:59.999");
  }
};

TEST_F(ExpressionDateFunctions, ExtractEveryPartOfEveryType) {
  // D is day 31 + 29 = 60 of its year and a Thursday. TS is the last day but one of a leap year,
  // 366 - 1 = 365, and a Monday.
  Check({
      {"EXTRACT(YEAR FROM D)", "INTEGER 2024"},
      {"EXTRACT(MONTH FROM D)", "INTEGER 2"},
      {"EXTRACT(DAY FROM D)", "INTEGER 29"},
      {"EXTRACT(WEEK FROM D)", "INTEGER 9"},
      {"EXTRACT(DAYOFWEEK FROM D)", "INTEGER 4"},
      {"EXTRACT(DAYOFYEAR FROM D)", "INTEGER 60"},
      {"EXTRACT(HOUR FROM D)", "INTEGER 0"},
      {"EXTRACT(MSECOND, D)", "INTEGER 0"},
      {"EXTRACT(HOUR FROM T)", "INTEGER 10"},
      {"EXTRACT(MINUTE FROM T)", "INTEGER 20"},
      {"EXTRACT(SECOND FROM T)", "INTEGER 30"},
      {"EXTRACT(MSECOND FROM T)", "INTEGER 400"},
      {"EXTRACT(YEAR FROM T)", "INTEGER 0"},
      {"EXTRACT(WEEK FROM T)", "INTEGER 0"},
      {"EXTRACT(DAYOFYEAR FROM T)", "INTEGER 0"},
      {"EXTRACT(YEAR FROM TS)", "INTEGER 2024"},
      {"EXTRACT(WEEK FROM TS)", "INTEGER 1"},  // ISO week 1 of 2025
      {"EXTRACT(DAYOFWEEK FROM TS)", "INTEGER 1"},
      {"EXTRACT(DAYOFYEAR FROM TS)", "INTEGER 365"},
      {"EXTRACT(HOUR FROM TS)", "INTEGER 23"},
      {"EXTRACT(MSECOND FROM TS)", "INTEGER 999"},
      {"EXTRACT(YEAR FROM '2023-05-06')", "INTEGER 2023"},
      {"EXTRACT(YEAR FROM D2)", "NULL"},
      {"EXTRACT(HOUR FROM T - 40000000)", "NULL"},  // before midnight: no time of day
      {"EXTRACT(YEAR FROM D + 3000000)", "NULL"},   // after year 9999
  });
}

TEST_F(ExpressionDateFunctions, DateArithmetic) {
  // Dates count in days, times and timestamps in milliseconds. TS - D spans 305 days and a time of
  // day: 305 * 86400000 + 86399999 = 26438399999. The single millisecond of TS + 1 crosses
  // midnight.
  Check({
      {"D + 1", "DATE 2024-03-01"},
      {"D - 60", "DATE 2023-12-31"},
      {"1 + D", "DATE 2024-03-01"},
      {"D - CAST('2024-01-01' AS DATE)", "INTEGER 59"},
      {"D - D2", "NULL"},
      {"T + 1000", "TIME 10:20:31.400"},
      {"T - CAST('10:00' AS TIME)", "INTEGER 1230400"},
      {"TS - D", "FLOAT 26438399999"},
      {"TS + 1", "TIMESTAMP 2024-12-31 00:00"},
      {"D < TS", "TRUE"},
      {"D = '2024-02-29'", "TRUE"},
  });
}

TEST_F(ExpressionDateFunctions, MillisecondConversions) {
  // Below the days, a conversion gives what is left after the larger units: 90000000 is 25 hours,
  // so one day and hour 1, not 25. TS - D ends in 23:59:59.999, hence second 59.
  Check({
      {"YEARSFROMMSECS(31536000000)", "INTEGER 1"},
      {"DAYSFROMMSECS(90000000)", "INTEGER 1"},
      {"HOURSFROMMSECS(90000000)", "INTEGER 1"},
      {"MINSFROMMSECS(61000)", "INTEGER 1"},
      {"SECSFROMMSECS(61500)", "INTEGER 1"},
      {"MSECSFROMMSECS(61500.9)", "INTEGER 500"},
      {"YEARSFROMMSECS(CAST(NULL AS INTEGER))", "NULL"},
      {"DAYSFROMMSECS(1E30)", "NULL"},
      {"SECSFROMMSECS(TS - D)", "INTEGER 59"},
  });
}

// A clock stopped at 2024-06-15 12:34:56.789 UTC.
class TStoppedClock : public TOSSystem {
 public:
  void RealTime(int64_t& seconds, int64_t& nanoseconds) override {
    seconds = 1718454896;
    nanoseconds = 789000000;
  }
};

TEST_F(ExpressionDateFunctions, CurrentValuesReadTheClock) {
  TStoppedClock clock;
  // Declared after the clock, so it is destroyed first and the clock outlives its use.
  TScopedOSSystem use(clock);
  const TTimeStamp now = DateTimeToTimeStamp(CurrentDateTime());
  TExpTree date = testing::PrepareExpression("CURRENT_DATE", Record);
  TExpTree time = testing::PrepareExpression("CURRENT_TIME()", Record);
  TExpTree stamp = testing::PrepareExpression("CURRENT_TIMESTAMP", Record);
  for (TExpToken* tree : {date.get(), time.get(), stamp.get()}) testing::EvaluateOver(tree, Record);
  EXPECT_EQ(ReadValue<int32_t>(*date), now.Date);
  EXPECT_EQ(ReadValue<int32_t>(*time), now.Time);
  EXPECT_EQ(ReadValue<double>(*stamp), TimeStampToNativeTimeStamp(now));
  // Time zone offsets are whole seconds, so the clock's 789 milliseconds survive the conversion to
  // local time.
  EXPECT_EQ(now.Time % 1000, 789);

  const std::string guid = EvaluateText("CURRENT_GUID", Record);
  // DescribeValue puts two quotes around 38 characters, the length of a GUID written in braces.
  EXPECT_EQ(guid.size(), 40u) << guid;
  // The clock is still stopped, so the difference cannot come from RealTime.
  EXPECT_NE(guid, EvaluateText("CURRENT_GUID", Record));
}

}  // namespace
}  // namespace norvik

/*
 * Encodes date and time parts for tests, reporting rejected parts as a test failure.
 */
#include "engine/library/date_time_testutil.h"

#include <gtest/gtest.h>

#include "engine/library/date_time.h"

namespace norvik::testing {

int32_t Day(int year, int month, int day) {
  int32_t number = 0;
  // EXPECT rather than ASSERT, as a function that returns a value cannot use ASSERT; the test goes
  // on after a rejection.
  EXPECT_TRUE(TryEncodeDay(year, month, day, number)) << year << "-" << month << "-" << day;
  return number;
}

int32_t Msecs(int hour, int minute, int second, int millisecond) {
  int32_t ms = 0;
  EXPECT_TRUE(TryEncodeTimeOfDay(hour, minute, second, millisecond, ms))
      << hour << ":" << minute << ":" << second << "." << millisecond;
  return ms;
}

}  // namespace norvik::testing

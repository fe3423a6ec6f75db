// Test helpers for dates and times: day numbers and milliseconds of the day from their parts,
// with the expectation that the parts are valid.
#pragma once

#include <cstdint>

namespace norvik::testing {

// The day number of a date (1 January of year 1 is day 1).
int32_t Day(int year, int month, int day);
// The milliseconds of a time of day.
int32_t Msecs(int hour, int minute, int second, int millisecond);

}  // namespace norvik::testing

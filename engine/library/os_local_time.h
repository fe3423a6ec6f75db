// The machine's local date and time (the zone the process runs in), beside OSUTCDateTime.
#pragma once

namespace norvik {

// The current local date and time as a date-time value (days since 1899-12-30, the time of day
// as the fraction): the UTC date-time moved by the zone's offset at this moment.
double OSLocalDateTime();

}  // namespace norvik

// fuzz-libs: norvik_remote norvik_sql norvik_cursor norvik_storage norvik_library ZLIB::ZLIB
// fuzz-runs: 2000
// The scheduled-event records of the server's configuration on untrusted bytes, and the
// due-time rules on whatever values they hold (dates that are not finite or lie beyond any
// day, any run type, day of month and weekday). Reading refuses damage only with
// EConfigurationError; the rules never fault, and for every event read and a few moments:
// - a run type above 5 is never due, nor a one-time event that has run;
// - an event is due only inside its time window;
// - a run that completes at a due moment leaves the event not due at that moment (no event
//   runs at every check).
//
// Input: 4 bytes, a signed count of minutes from 1 March 2026 00:00 (the moment of the check),
// then the event section of a configuration's content: an Int32 count and the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/remote/configuration_file.h"
#include "engine/remote/event_schedule.h"

namespace {

using namespace norvik;

constexpr TDateTime kBase = 46082;  // 2026-03-01

void CheckRules(const TConfigEvent& event, TDateTime now) {
  if (!IsEventDue(event, now)) return;
  if (event.RunType > rtMinute) std::abort();
  if (event.RunType == rtOnce && event.LastRun != 0) std::abort();
  if (!EventWindowAt(event, now).Open) std::abort();
  TConfigEvent ran = event;
  ran.LastRun = EventRunStart(event, now);
  if (ran.LastRun != 0 && IsEventDue(ran, now)) std::abort();  // 0 is "never run"
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t minutes = static_cast<int32_t>(
      static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
      static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
  const TDateTime now = kBase + minutes / 1440.0;
  // A content with no settings, users, databases or procedures, whose events are the input.
  std::vector<uint8_t> content = EncodeConfigurationContent({});
  content.resize(content.size() - 4);  // the empty event count
  content.insert(content.end(), data + 4, data + size);
  try {
    const TConfigurationData read = DecodeConfigurationContent(content, CONFIGURATION_VERSION);
    for (const TConfigEvent& event : read.Events) {
      for (const TDateTime moment : {now, now + 1, now + 7, now + 1.0 / 1440, event.LastRun,
                                     event.StartDate + event.StartTime}) {
        CheckRules(event, moment);
      }
    }
  } catch (const EConfigurationError&) {
    // refused, as damage must be
  }
  return 0;
}

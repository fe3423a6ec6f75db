// Small helpers shared by the header checks and repairs of the three table files.
#pragma once

#include <string>
#include <string_view>

#include "engine/storage/cache_cursor.h"

namespace norvik {

// The text without leading and trailing blanks and control characters.
std::string_view TrimBlanks(std::string_view text);

// The upper-case form of a name (through the process code page).
std::string UpperName(std::string_view name);

// A name given by a repair made unique: while Taken(name) (another field or index carries it),
// "_" goes in front, cut to maxLength. A repair that renames must not make a new duplicate,
// or the repaired header would fail its check again.
template <typename TTaken>
std::string UniqueRepairedName(std::string name, size_t maxLength, TTaken&& taken) {
  for (size_t tries = 0; tries < maxLength && taken(name); ++tries) {
    name = ("_" + name).substr(0, maxLength);
  }
  return name;
}

// One header repair: counts the faults it finds and writes one log line for each through
// the cursor, in the verify form, or in the repair form with the fix text appended.
class THeaderRepairLog {
 public:
  THeaderRepairLog(TCacheCursor* cursor, bool verifyOnly)
      : FCursor(cursor), FVerifyOnly(verifyOnly) {}

  // A fault that the repair fixes (", error fixed" in the repair form).
  void Fixed(const std::string& line) { Fault(line, ", error fixed"); }
  // A fault that the repair leaves as it is.
  void NotFixed(const std::string& line) { Fault(line, ", error cannot be fixed"); }
  // A fault with its own repair text; Counts false leaves the header valid.
  void Fault(const std::string& line, const std::string& repairText, bool counts = true);

  bool Repairing() const { return !FVerifyOnly; }
  bool Valid() const { return FValid; }

 private:
  TCacheCursor* FCursor;
  bool FVerifyOnly;
  bool FValid = true;
};

}  // namespace norvik

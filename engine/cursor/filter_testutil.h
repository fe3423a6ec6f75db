// The fixture of the filter tests: a table T of an integer P, a string Name (20 characters) and
// a string Words (60 characters, under the full-text index), with the indexes a test asks for,
// and the records a filtered cursor shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"

namespace norvik::testing {

inline constexpr uint16_t kP = 1;
inline constexpr uint16_t kName = 2;
inline constexpr uint16_t kWords = 3;

class TFilterTest : public TCursorTest {
 protected:
  // The structure of T without secondary indexes (Words text-indexed).
  static TTableStructure TableStructure();
  // Creates T and opens a cursor on it.
  TDataCursor* CreateAndOpen(TTableStructure structure, bool exclusive = true);
  // Inserts a record (a missing value stays null); its physical number.
  static int32_t Insert(TDataCursor* cursor, std::optional<int32_t> p,
                        std::optional<std::string> name = std::nullopt,
                        const std::string& words = "");
  // Adds and activates a filter of the text.
  static TFilter* Filter(TDataCursor* cursor, const std::string& text, bool caseInsensitive = false,
                         bool noPartialMatch = false);
  // The physical numbers of the set's records walked forward from the start, sorted; the walk
  // backward and the record count must agree with it.
  static std::vector<int32_t> Walk(TDataCursor* cursor);
};

}  // namespace norvik::testing

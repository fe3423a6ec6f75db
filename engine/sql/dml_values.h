// TDmlValue: one value that INSERT or UPDATE stores in a column, captured when it was computed
// (from an expression over the current source rows, or from a row of INSERT's SELECT) so that
// it can be written later, after the rows it was computed from have moved on.
#pragma once

#include <cstdint>
#include <vector>

namespace norvik {

struct TDmlValue {
  bool IsNull = true;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;
  // The value's bytes in its native form (a string with its closing zero; a BLOB's contents).
  std::vector<uint8_t> Bytes;
};

}  // namespace norvik

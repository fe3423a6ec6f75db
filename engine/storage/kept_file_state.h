// TKeptFileState: what a closed table file leaves with its system handle (TPhysicalFile keeps
// it while the handle lives) for a later open of the same file: the stored header as last seen
// by the closing table, and, in the file's own kind (data_file.h, index_file.h), the header
// and the definitions that go with it. The later open takes the definitions from here instead
// of reading them, then compares the header it reads under the table's read lock with the kept
// one: any difference (another process wrote the table meanwhile: every write moves the data
// header's update stamp) and the definitions are read afresh under that lock. A kept state
// never outlives its system handle, so a file replaced under its name is never taken for the
// old one (the handle is taken up again only for the same file, physical_file.h).
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/table_limits.h"

namespace norvik {

struct TKeptFileState {
  virtual ~TKeptFileState() = default;
  // The stored header bytes (decrypted) as the closing table last read or wrote them.
  std::array<uint8_t, TABLE_HEADER_SIZE> Header{};
};

}  // namespace norvik

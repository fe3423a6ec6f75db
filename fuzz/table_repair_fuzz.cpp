// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 200
// fuzz-flags: -entropic=0
// A small table whose files are damaged as the input says, repaired through the cursor: the
// repair either completes or raises an engine error; a repair that completes leaves a table
// that a second repair leaves alone and that a verify then finds sound, and every record of it
// reads in physical and in index order with its BLOBs. Nothing reads or writes outside a
// buffer, and no chain or list is walked without end.
//
// Input: damages as fuzz/damaged_table.h describes them, over the table of notes that the
// damaged-table targets use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/damaged_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

// A repair (or verify) run of the table "Fuzz" on a closed exclusive cursor.
bool RunRepair(bool verifyOnly, bool& result) {
  auto* cursor = new TDataCursor(FuzzMemoryDirectory());
  cursor->SetTableName("Fuzz");
  cursor->SetExclusive(true);
  const bool completed =
      TryStep([&] { result = cursor->RepairTable(verifyOnly, false, false, false, false, false); });
  delete cursor;
  return completed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TTableImages sound =
      BuildTableImages("Sound", SampleStructure(), [](TDataCursor& c) { FillSample(c); });
  TTableImages images = sound;
  ApplyDamage(images, data, size);
  WriteFuzzTable(images);
  bool result = false;
  if (RunRepair(false, result) && RunRepair(false, result)) {
    // What a repair completed and a second one found nothing more in verifies, and reads.
    if (result) {
      bool sound = false;
      if (!RunRepair(true, sound) || !sound) std::abort();
    }
    auto* cursor = new TDataCursor(FuzzMemoryDirectory());
    cursor->SetTableName("Fuzz");
    cursor->SetExclusive(true);
    // A table the repair calls sound reads whole; any other may still refuse a read.
    const bool opened = TryStep([&] { cursor->OpenCursor(); });
    if (result && !opened) std::abort();
    if (opened) {
      TRecordsRead seen;
      for (int32_t i = 0; i <= cursor->GetIndexCount(); ++i) {
        const bool read = TryStep([&] {
          cursor->SetIndexPos(static_cast<uint8_t>(i));
          std::vector<uint8_t> record(cursor->RecordSize());
          const std::unique_ptr<uint8_t[]> field = FieldScratch();
          cursor->SetToBegin();
          int32_t n = 0;
          while (cursor->GetNextRecord(record.data()) == 0) {
            if (seen.insert(record).second) ReadFields(*cursor, record, field.get());
            ++n;
          }
          if (result && n != cursor->GetRecordCount()) std::abort();
        });
        if (result && !read) std::abort();
      }
    }
    delete cursor;
  }
  return 0;
}

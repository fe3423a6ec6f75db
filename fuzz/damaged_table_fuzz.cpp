// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 300
// fuzz-flags: -entropic=0
// A table whose files are damaged as the input says, opened and read through a cursor: the
// definitions and index activation of the open, the field bytes of every record, each
// record's BLOB block and signature and the BLOB chains behind them, the live-record bits and
// the free-record chain (a record appended and one deleted), the BLOB file's header check and
// the header repair of an open for repair. Every step works or raises an engine error; none
// reads or writes outside a buffer or takes memory the files do not hold.
//
// Input: damages as fuzz/damaged_table.h describes them, over a table of notes (names, counts,
// memos, dates; two indexes; deleted records and free BLOB blocks).
#include <cstddef>
#include <cstdint>

#include "fuzz/damaged_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik::fuzzing;
  static const TTableImages sound =
      BuildTableImages("Sound", SampleStructure(), [](norvik::TDataCursor& c) { FillSample(c); });
  TTableImages images = sound;
  ApplyDamage(images, data, size);
  WriteFuzzTable(images);
  ExerciseFuzzTable();
  return 0;
}

// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 300
// fuzz-flags: -entropic=0
// An encrypted table whose files are damaged as the input says, opened with its password and
// read through a cursor: the decryption of the headers, the definitions, the index pages,
// the records and the BLOB blocks, and the check of the password digest. Every step works or
// raises an engine error; none reads or writes outside a buffer.
//
// Input: damages as fuzz/damaged_table.h describes them, over the encrypted table of notes.
#include <cstddef>
#include <cstdint>

#include "fuzz/damaged_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik::fuzzing;
  static const TTableImages sound = [] {
    FuzzMemoryDirectory("fuzz secret");
    norvik::TTableStructure structure = SampleStructure();
    structure.NewEncrypted = true;
    structure.NewPassword = "fuzz secret";
    return BuildTableImages("Sound", structure, [](norvik::TDataCursor& c) { FillSample(c); });
  }();
  TTableImages images = sound;
  ApplyDamage(images, data, size);
  WriteFuzzTable(images);
  ExerciseFuzzTable();
  return 0;
}

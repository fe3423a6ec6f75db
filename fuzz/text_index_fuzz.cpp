// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 300
// fuzz-flags: -entropic=0
// A table with a full-text index whose files are damaged as the input says: the open reads
// the full-text parameters (stop words and character sets on their chain of pages), the
// searches split the input's words with them, and the records written and deleted walk the
// damaged full-text index. Every step works or raises an engine error; none reads outside a
// page or follows a damaged chain forever.
//
// Input: damages as fuzz/damaged_table.h describes them, then 0xff and the search words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/library/locale_string_list.h"
#include "engine/storage/table_limits.h"
#include "fuzz/damaged_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik;
  using namespace norvik::fuzzing;
  static const TTableImages sound = [] {
    TTableStructure structure = SampleStructure();
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = 1;
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[1] = 3;
    // More stop words than one page holds: the parameters continue on a chain of pages.
    TLocaleStringList stopWords;
    for (int i = 0; i < 60; ++i) stopWords.Add("stop" + std::to_string(1000 + i) + "word");
    stopWords.Add("the");
    structure.NewTextIndexStopWords = stopWords;
    structure.NewTextIndexSpaceChars.set(' ');
    structure.NewTextIndexSpaceChars.set('#');
    structure.NewTextIndexIncludeChars.set('-');
    return BuildTableImages("Sound", structure, [](TDataCursor& c) { FillSample(c); });
  }();
  TTableImages images = sound;
  const size_t used = ApplyDamage(images, data, size);
  const std::string words(reinterpret_cast<const char*>(data + used), size - used);
  WriteFuzzTable(images);
  ExerciseFuzzTable([&](TDataCursor& cursor) {
    TryStep([&] { cursor.GetTextStopWords(); });
    TryStep([&] { cursor.TextSearch(1, "Name", words, "note 1 data base"); });
    TryStep([&] { cursor.TextSearch(3, "Notes", "alpha " + words, words); });
    TryStep([&] { cursor.TextOccurs(3, "Notes", words, words + " " + words); });
  });
  return 0;
}

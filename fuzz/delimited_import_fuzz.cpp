// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-flags: -entropic=0
// fuzz-max-len: 1024
// Importing arbitrary text as delimited lines. Input: the delimiter (first byte), the options
// (second byte: bit 0 reads a header line, bit 1 maps a second column that the table lacks to
// nothing), then the file's bytes. Every import either works or raises an engine error; none
// reads outside its window or loops forever. Each input imports into a table of its own (a copy
// of the empty fuzz table, removed afterwards): a table kept across inputs made every input
// allocate more than it freed, and libFuzzer then ran each input again and scanned the whole
// process for leaks, seven times the import's own cost; it also made a finding depend on the
// inputs before it. Inputs stay below 1 KiB: the import reads in windows of 64 KiB that no input
// of libFuzzer's fills anyway, and longer texts only add lines to import.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/cursor_fuzz_table.h"

namespace {

using namespace norvik;
using namespace norvik::fuzzing;

const std::string& FileName() {
  static const std::string name =
      (std::filesystem::temp_directory_path() /
       ("norvik-import-fuzz-" + std::to_string(::getpid()) + ".txt"))
          .string();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TDataCursor* cursor = CreateFuzzTable("Import");
  if (!cursor) std::abort();
  {
    std::ofstream out(FileName(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  }
  std::vector<TFieldDefinition> fields(1);
  fields[0].FieldName = "I";
  if (data[1] & 2) fields.emplace_back();  // an empty entry: the column is skipped
  Try([&] {
    cursor->ImportTable(FileName(), static_cast<char>(data[0]), fields, "yyyy-mm-dd",
                        "hh:nn:ss", '.', (data[1] & 1) != 0, false);
  });
  std::filesystem::remove(FileName());
  DropFuzzTable(cursor);
  return 0;
}

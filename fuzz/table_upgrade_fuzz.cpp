// fuzz-libs: norvik_cursor norvik_storage norvik_library
// fuzz-runs: 300
// fuzz-flags: -entropic=0
// Tables of older format versions whose files are damaged as the input says, upgraded through
// the cursor: the upgrade either completes or raises an engine error (or, for a default text
// that does not convert, the conversion error); it never reads outside the old files or walks a
// BLOB chain without end. An upgrade that completes leaves a table that opens and reads whole.
//
// Input: the version (first byte mod 6), then damages as fuzz/damaged_table.h describes them,
// over the hand-encoded older table of the upgrade tests (data, index, BLOB file); a version-5
// table carries a text index whose parameter chain takes two pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/cursor/old_table_testutil.h"
#include "engine/library/convert_error.h"
#include "fuzz/damaged_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik;
  using namespace norvik::fuzzing;
  if (size == 0) return 0;
  // The older tables, encoded once per program.
  static const std::vector<TTableImages> sound = [] {
    std::vector<TTableImages> tables;
    for (uint8_t version = 0; version < 6; ++version) {
      testing::TOldFiles old = testing::EncodeOldTable(version);
      if (version == 5) {
        // 40 words of 100 letters fill more than a page: every open, the new table's creation
        // and its repair sort them into a list of stop words, which with many short words took
        // most of a version-5 input's time.
        std::vector<std::string> stopWords;
        for (int i = 0; i < 40; ++i) {
          const char letter = static_cast<char>('a' + i % 26);
          stopWords.push_back("stopword" + std::to_string(1000 + i) + std::string(88, letter));
        }
        TCharSet space;
        TCharSet include;
        space.set(' ');
        for (int c = 'a'; c <= 'z'; ++c) include.set(static_cast<size_t>(c));
        testing::AddOldTextIndex(old, 1, stopWords, space, include);
      }
      TTableImages& images = tables.emplace_back();
      images.Files[0] = old.Data;
      images.Files[1] = old.Index;
      images.Files[2] = old.Blob;
    }
    return tables;
  }();
  TTableImages images = sound[data[0] % 6];
  ApplyDamage(images, data + 1, size - 1);
  WriteFuzzTable(images);
  auto* cursor = new TDataCursor(FuzzMemoryDirectory());
  cursor->SetTableName("Fuzz");
  cursor->SetExclusive(true);
  bool upgraded = false;
  try {
    cursor->UpgradeTable(false, false);
    upgraded = true;
  } catch (const ENORVIKEngineError&) {
  } catch (const EConvertError&) {
  }
  delete cursor;
  if (upgraded) ExerciseFuzzTable();
  // The next input starts from files of its own.
  TryStep([] {
    auto* drop = new TDataCursor(FuzzMemoryDirectory());
    drop->SetTableName("Fuzz");
    drop->SetExclusive(true);
    drop->DeleteTable();
    delete drop;
  });
  return 0;
}

// fuzz-libs: norvik_storage norvik_library
// Whole-file copies restored from untrusted compressed copies (CopyFromFile, as a table's
// index is restored from its backup): the copy's signature, level and chunks decide what is
// written, and any input either restores a file or fails with an engine error; nothing reads
// past a chunk or writes past a piece, and the target is never longer than the pieces that
// were inflated.
//
// Input: the compressed copy's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/compressed_copy.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvik;
  if (!DataEngine().FInitialized) DataEngine().Initialize("norvik.lck");
  {
    TEngineFile copy;
    copy.FInMemory = true;
    copy.FFileName = "Fuzz.dbk";
    copy.CreateFile();
    if (size > 0) copy.Write(data, static_cast<int32_t>(size));
    copy.CloseFile();
  }
  TEngineFile target;
  target.FInMemory = true;
  target.FFileName = "Fuzz.idx";
  target.CreateFile();
  const std::vector<uint8_t> old(70000, 0x5a);  // longer than most restored files
  target.Write(old.data(), static_cast<int32_t>(old.size()));
  int32_t lastPercent = -1;
  try {
    target.CopyFromFile("Fuzz.dbk", 10, [&](const std::string&, int32_t percent) {
      if (percent < 0 || percent > 100) std::abort();
      lastPercent = percent;
    });
    // Every piece inflates from at least a chunk header: a restored file is bounded by the
    // input times the largest expansion zlib allows, and a level-0 copy is the input itself.
    if (target.GetSize() > static_cast<int64_t>(size) * 1100 + COMPRESSION_CHUNK_SIZE) std::abort();
  } catch (const ENORVIKEngineError&) {
  }
  target.CloseFile();
  return 0;
}

// fuzz-libs: norvik_storage norvik_library
// Reading the compressed copy stream of untrusted backups: the first 4 bytes give the number
// of bytes the reader expects (at most 1 MiB), the rest is the stream. Any input either
// copies exactly that many bytes or fails with an engine error; nothing is written past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/library/engine_errors.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static norvik::TDataEngine engine;
  if (size < 4) return 0;
  const int64_t total = (data[0] | (data[1] << 8) | (int64_t{data[2]} << 16)) & 0xFFFFF;
  norvik::TMemoryFile source(&engine, "Memory/source");
  norvik::TMemoryFile target(&engine, "Memory/target");
  const int32_t from = source.CreateNew();
  const int32_t to = target.CreateNew();
  source.Write(from, data + 4, static_cast<int32_t>(size - 4));
  for (bool skip : {false, true}) {
    source.Seek(from, 0, 0);
    try {
      const int32_t result = skip ? engine.SkipFromHandle(source, from, total)
                                  : engine.CopyFromHandle(target, to, 0, {}, total, source, from);
      if (result == 0 && !skip && target.GetFileSize() != total) std::abort();
    } catch (const norvik::ENORVIKEngineError&) {
    }
    if (target.GetFileSize() > total) std::abort();
  }
  return 0;
}

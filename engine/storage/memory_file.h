// TMemoryFile: a shared file held in memory, for the in-memory database.
//
// Its contents are a list of 65536-byte chunks. The file lives from its creation until it is
// deleted or the engine is reset: closing its last handle keeps the contents. Byte-range locks
// are the base's lists in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/base_file.h"

namespace norvik {

inline constexpr int32_t MEMORY_FILE_CHUNK_SIZE = 65536;

class TMemoryFile final : public TBaseFile {
 public:
  TMemoryFile(TDataEngine* dataEngine, std::string fileName);

  int32_t CreateNew() override;
  int32_t Read(int32_t handle, void* buffer, int32_t count) override;
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override;

  // Grows the chunks to cover NewSize rounded up to whole chunks; a smaller size keeps them; 0
  // frees them all. New chunks are not cleared: every byte below the file size is one written
  // or one zeroed when the file grew past it (ZeroRange), so nothing else reads them.
  void ResizeFileBuffer(int64_t newSize);

  int64_t GetFileBufferSize() const { return FFileBufferSize; }
  int32_t GetChunkCount() const { return static_cast<int32_t>(FFileBuffers.size()); }

 private:
  // Zeroes the file bytes From to To (within the chunks).
  void ZeroRange(int64_t from, int64_t to);

  std::vector<std::unique_ptr<uint8_t[]>> FFileBuffers;
  int64_t FFileBufferSize = 0;
};

}  // namespace norvik

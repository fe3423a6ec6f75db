#include "engine/storage/decrypt_ahead.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace norvik {

namespace {

// A chunk is the run of whole blocks nearest this size: small enough that the first of a
// window, which the walk needs at once, costs little, large enough that taking one costs little
// beside decrypting it.
constexpr size_t CHUNK_TARGET_BYTES = 8 * 1024;

}  // namespace

TDecryptAhead::TDecryptAhead(int32_t workers) {
  const int32_t count = std::max(workers, 1);
  FThreads.reserve(static_cast<size_t>(count));
  try {
    for (int32_t i = 0; i < count; ++i) FThreads.emplace_back([this] { Work(); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FStopping = true;
    }
    FWorkReady.notify_all();
    for (std::thread& thread : FThreads) thread.join();
    throw;
  }
}

TDecryptAhead::~TDecryptAhead() {
  Cancel();
  {
    std::lock_guard<std::mutex> guard(FLock);
    FStopping = true;
  }
  FWorkReady.notify_all();
  for (std::thread& thread : FThreads) thread.join();
}

int32_t TDecryptAhead::WorkersForMachine(int32_t maximum) {
  const auto cores = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(cores - 1, 0, std::max(maximum, 0));
}

size_t TDecryptAhead::ChunkEnd(size_t index) const {
  const size_t blocksEnd = FSize - FSize % FBlockSize;
  return std::min(ChunkBegin(index) + FChunkBytes, blocksEnd);
}

void TDecryptAhead::Start(const uint8_t* source, int32_t size, int32_t blockSize,
                          TDecrypt decrypt) {
  Cancel();
  if (!source || !decrypt || size <= 0 || blockSize <= 0 || size < blockSize) return;
  std::unique_lock<std::mutex> lock(FLock);
  FDecrypt = std::move(decrypt);
  FSource = source;
  FSize = static_cast<size_t>(size);
  FBlockSize = static_cast<size_t>(blockSize);
  FChunkBytes = std::max<size_t>(CHUNK_TARGET_BYTES / FBlockSize, 1) * FBlockSize;
  const size_t blocksBytes = FSize - FSize % FBlockSize;
  if (FPlain.size() < blocksBytes) FPlain.resize(blocksBytes);
  FChunks.assign((blocksBytes + FChunkBytes - 1) / FChunkBytes, TChunk::Waiting);
  FNext = 0;
  lock.unlock();
  FWorkReady.notify_all();
}

void TDecryptAhead::Cancel() {
  std::unique_lock<std::mutex> lock(FLock);
  if (!FSource) return;
  // No worker takes another chunk; those busy finish theirs.
  FNext = FChunks.size();
  WaitIdle(lock);
  FChunks.clear();
  FNext = 0;
  FSource = nullptr;
  FSize = 0;
}

void TDecryptAhead::WaitIdle(std::unique_lock<std::mutex>& lock) {
  FChunkDone.wait(lock, [this] { return FBusy == 0; });
}

const uint8_t* TDecryptAhead::Plain(const uint8_t* source) {
  // Only the owner's thread changes the window, so these need no lock here.
  if (!FSource || !source) return nullptr;
  const auto at = reinterpret_cast<uintptr_t>(source);
  const auto begin = reinterpret_cast<uintptr_t>(FSource);
  if (at < begin) return nullptr;
  const size_t offset = at - begin;
  if (offset % FBlockSize != 0 || offset >= FSize || FSize - offset < FBlockSize) return nullptr;
  const size_t index = offset / FChunkBytes;
  std::unique_lock<std::mutex> lock(FLock);
  // A chunk that a worker gave up on (its decryption failed) is Waiting again.
  FChunkDone.wait(lock, [&] { return FChunks[index] != TChunk::Busy; });
  if (FChunks[index] == TChunk::Waiting) {
    FChunks[index] = TChunk::Busy;
    ++FBusy;
    lock.unlock();
    try {
      DecryptChunk(index);
    } catch (...) {
      lock.lock();
      FChunks[index] = TChunk::Waiting;
      --FBusy;
      FChunkDone.notify_all();
      throw;
    }
    lock.lock();
    FChunks[index] = TChunk::Done;
    --FBusy;
    FChunkDone.notify_all();
  }
  return FPlain.data() + offset;
}

void TDecryptAhead::DecryptChunk(size_t index) {
  const size_t begin = ChunkBegin(index);
  const size_t end = ChunkEnd(index);
  std::memcpy(FPlain.data() + begin, FSource + begin, end - begin);
  for (size_t offset = begin; offset < end; offset += FBlockSize) {
    FDecrypt(FPlain.data() + offset, static_cast<int32_t>(FBlockSize));
  }
}

void TDecryptAhead::Work() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWorkReady.wait(lock, [this] {
      while (FNext < FChunks.size() && FChunks[FNext] != TChunk::Waiting) ++FNext;
      return FStopping || FNext < FChunks.size();
    });
    if (FStopping) return;
    const size_t index = FNext++;
    FChunks[index] = TChunk::Busy;
    ++FBusy;
    lock.unlock();
    bool done = true;
    try {
      DecryptChunk(index);
    } catch (...) {
      // The owner's thread decrypts the chunk itself when it needs it, and meets the error.
      done = false;
    }
    lock.lock();
    FChunks[index] = done ? TChunk::Done : TChunk::Waiting;
    --FBusy;
    FChunkDone.notify_all();
  }
}

}  // namespace norvik

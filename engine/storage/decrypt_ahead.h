// TDecryptAhead: decrypts the blocks of a file's read window on a few worker threads while
// the walk that read it is still busy with the blocks before them.
//
// Start hands over the stored bytes of a window (whole blocks); the workers decrypt them into
// memory of this object, a run of blocks (a chunk) at a time, in file order. Plain gives the
// decrypted bytes of one block of that window: a chunk that no worker has taken yet is
// decrypted by the calling thread at once, one that a worker is decrypting is waited for. Cancel
// (and Start, and the destructor) returns only once no worker touches the stored bytes or the
// decrypted ones any more, so the owner may change or reuse its window's memory after it.
//
// The decryption of one block must depend on nothing but its stored bytes and the key, and the
// Decrypt function must be safe to call from several threads at once (the built-in cipher is:
// every block decrypts alone from the IV, reading the key's tables only). The worker threads
// belong to the object and end with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvik {

class TDecryptAhead {
 public:
  // Decrypts Count bytes in place (one whole block).
  using TDecrypt = std::function<void(uint8_t* bytes, int32_t count)>;

  // Workers: the threads that decrypt ahead (at least 1).
  explicit TDecryptAhead(int32_t workers);
  ~TDecryptAhead();
  TDecryptAhead(const TDecryptAhead&) = delete;
  TDecryptAhead& operator=(const TDecryptAhead&) = delete;

  // Begins decrypting the Size bytes at Source with Decrypt, blocks of BlockSize bytes (a short
  // tail is left out). Source must stay unchanged until the next Start or Cancel.
  void Start(const uint8_t* source, int32_t size, int32_t blockSize, TDecrypt decrypt);
  // Stops the window's work: no worker reads Source or writes the decrypted bytes when it
  // returns, and Plain serves nothing until the next Start.
  void Cancel();
  // The decrypted bytes of the block that starts at Source, a block of the window being
  // decrypted; null when Source is not the start of one of its blocks.
  const uint8_t* Plain(const uint8_t* source);
  // Whether Bytes is the start of the window being decrypted.
  bool Holds(const uint8_t* bytes) const { return FSource && bytes == FSource; }

  // The worker count for this machine: one core fewer than it has, at most Maximum; 0 on a
  // single core.
  static int32_t WorkersForMachine(int32_t maximum);

 private:
  enum class TChunk : uint8_t { Waiting, Busy, Done };

  void Work();
  // Decrypts chunk Index from the window; called without the lock.
  void DecryptChunk(size_t index);
  // The chunk's bytes: its offset in the window and its length.
  size_t ChunkBegin(size_t index) const { return index * FChunkBytes; }
  size_t ChunkEnd(size_t index) const;
  // Waits (holding Lock) until no chunk is Busy.
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  TDecrypt FDecrypt;
  std::mutex FLock;
  // Work for the workers, and a chunk finished.
  std::condition_variable FWorkReady;
  std::condition_variable FChunkDone;
  bool FStopping = false;
  // The window: its stored bytes, their size and block size, and the chunks' states.
  const uint8_t* FSource = nullptr;
  size_t FSize = 0;
  size_t FBlockSize = 0;
  size_t FChunkBytes = 0;
  std::vector<TChunk> FChunks;
  // The first chunk that may still be Waiting.
  size_t FNext = 0;
  int32_t FBusy = 0;
  std::vector<uint8_t> FPlain;
  std::vector<std::thread> FThreads;
};

}  // namespace norvik

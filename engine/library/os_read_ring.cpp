#include "engine/library/os_read_ring.h"

#include <linux/io_uring.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/library/os_system.h"

// Rings without the submission queue's index array (kernels since 6.6; the headers may be
// older). Such a ring also spares the kernel the code patching that the first ring with the
// array costs the whole machine (about a millisecond).
#ifndef IORING_SETUP_NO_SQARRAY
#define IORING_SETUP_NO_SQARRAY (1U << 16)
#endif

namespace norvik {
namespace {

// Reads in flight at once: the most that a read-ahead asks for in one go.
constexpr unsigned RING_ENTRIES = 64;

// Set once the kernel refused a ring: no thread asks again.
std::atomic<bool> gRingsRefused{false};
// Moves in every child that fork makes: a ring made under another value belongs to the
// parent.
std::atomic<uint64_t> gForkGeneration{0};
std::once_flag gForkHandler;

void NoteFork() {
  gForkGeneration.fetch_add(1, std::memory_order_relaxed);
}

int RingSetup(unsigned entries, io_uring_params* params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}

int RingEnter(int fd, unsigned toSubmit, unsigned minComplete) {
  return static_cast<int>(::syscall(__NR_io_uring_enter, fd, toSubmit, minComplete,
                                    IORING_ENTER_GETEVENTS, nullptr, 0));
}

// The ring of one thread: the submission queue, its entries and the completion queue, all
// mapped from the ring's file.
class TReadRing {
 public:
  TReadRing() = default;
  ~TReadRing() { Release(); }
  TReadRing(const TReadRing&) = delete;
  TReadRing& operator=(const TReadRing&) = delete;

  size_t Read(int fd, TOSReadRequest* requests, size_t count) {
    if (!Ready()) return 0;
    size_t done = 0;
    while (done < count) {
      const auto batch = static_cast<unsigned>(std::min<size_t>(count - done, FEntryCount));
      const unsigned submitted = Submit(fd, requests + done, batch);
      done += submitted;
      if (submitted < batch) break;
    }
    return done;
  }

 private:
  template <typename T>
  T* At(void* base, uint32_t offset) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + offset);
  }

  bool Ready() {
    const uint64_t generation = gForkGeneration.load(std::memory_order_relaxed);
    if (FFd >= 0 && FGeneration == generation) return true;
    // A ring inherited through fork is the parent's: let go of this process's view of it.
    Release();
    if (gRingsRefused.load(std::memory_order_relaxed)) return false;
    std::call_once(gForkHandler, [] { pthread_atfork(nullptr, nullptr, NoteFork); });
    io_uring_params params{};
    params.flags = IORING_SETUP_NO_SQARRAY;
    int fd = RingSetup(RING_ENTRIES, &params);
    if (fd < 0 && errno == EINVAL) {
      params = io_uring_params{};
      fd = RingSetup(RING_ENTRIES, &params);
    }
    if (fd < 0) {
      gRingsRefused.store(true, std::memory_order_relaxed);
      return false;
    }
    FFd = fd;
    FGeneration = generation;
    const bool indexed = (params.flags & IORING_SETUP_NO_SQARRAY) == 0;
    FRingSize = std::max(params.sq_off.array + (indexed ? params.sq_entries * sizeof(uint32_t) : 0),
                         params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
    FEntriesSize = params.sq_entries * sizeof(io_uring_sqe);
    // Kernels of the last years map both queues at once; older ones are not served.
    if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0) return Refuse();
    FRing = ::mmap(nullptr, FRingSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                   IORING_OFF_SQ_RING);
    if (FRing == MAP_FAILED) return Refuse();
    FEntries = static_cast<io_uring_sqe*>(::mmap(nullptr, FEntriesSize, PROT_READ | PROT_WRITE,
                                                 MAP_SHARED | MAP_POPULATE, fd, IORING_OFF_SQES));
    if (FEntries == MAP_FAILED) return Refuse();
    FSqTail = At<uint32_t>(FRing, params.sq_off.tail);
    FSqMask = *At<uint32_t>(FRing, params.sq_off.ring_mask);
    FSqArray = indexed ? At<uint32_t>(FRing, params.sq_off.array) : nullptr;
    FCqHead = At<uint32_t>(FRing, params.cq_off.head);
    FCqTail = At<uint32_t>(FRing, params.cq_off.tail);
    FCqMask = *At<uint32_t>(FRing, params.cq_off.ring_mask);
    FCqes = At<io_uring_cqe>(FRing, params.cq_off.cqes);
    FEntryCount = std::min(params.sq_entries, RING_ENTRIES);
    return true;
  }

  bool Refuse() {
    Release();
    gRingsRefused.store(true, std::memory_order_relaxed);
    return false;
  }

  void Release() {
    if (FEntries != MAP_FAILED) ::munmap(FEntries, FEntriesSize);
    if (FRing != MAP_FAILED) ::munmap(FRing, FRingSize);
    if (FFd >= 0) ::close(FFd);
    FEntries = static_cast<io_uring_sqe*>(MAP_FAILED);
    FRing = MAP_FAILED;
    FFd = -1;
  }

  // Queues Batch reads, at most the ring's entries, and waits for every one that the kernel
  // took; returns how many it took (the first ones: it takes them in order).
  unsigned Submit(int fd, TOSReadRequest* requests, unsigned batch) {
    // This thread alone produces into the submission queue and consumes the completions.
    const uint32_t first = *FSqTail;
    for (unsigned i = 0; i < batch; ++i) {
      const uint32_t slot = (first + i) & FSqMask;
      io_uring_sqe& entry = FEntries[slot];
      std::memset(&entry, 0, sizeof entry);
      entry.opcode = IORING_OP_READ;
      entry.fd = fd;
      entry.addr = reinterpret_cast<uintptr_t>(requests[i].Buffer);
      entry.len = static_cast<uint32_t>(requests[i].Count);
      entry.off = static_cast<uint64_t>(requests[i].Offset);
      entry.user_data = i;
      if (FSqArray) FSqArray[slot] = slot;
    }
    __atomic_store_n(FSqTail, first + batch, __ATOMIC_RELEASE);
    unsigned submitted = 0;
    unsigned reaped = 0;
    bool submitting = true;
    while (reaped < submitted || submitting) {
      const int entered = RingEnter(FFd, submitting ? batch - submitted : 0,
                                    (submitting ? batch : submitted) - reaped);
      if (entered >= 0 && submitting) {
        submitted += static_cast<unsigned>(entered);
        submitting = submitted < batch && entered > 0;
      } else if (entered < 0 && submitting && errno != EINTR) {
        submitting = false;
      }
      if (!submitting && submitted < batch) {
        // Entries the kernel did not take are withdrawn; the caller reads them itself.
        __atomic_store_n(FSqTail, first + submitted, __ATOMIC_RELEASE);
        batch = submitted;
      }
      uint32_t head = *FCqHead;
      const uint32_t tail = __atomic_load_n(FCqTail, __ATOMIC_ACQUIRE);
      for (; head != tail; ++head) {
        const io_uring_cqe& completion = FCqes[head & FCqMask];
        TOSReadRequest& request = requests[completion.user_data];
        request.Result = completion.res < 0 ? -1 : completion.res;
        request.Error = completion.res < 0 ? -completion.res : 0;
        ++reaped;
      }
      __atomic_store_n(FCqHead, head, __ATOMIC_RELEASE);
    }
    return submitted;
  }

  int FFd = -1;
  uint64_t FGeneration = 0;
  void* FRing = MAP_FAILED;
  size_t FRingSize = 0;
  io_uring_sqe* FEntries = static_cast<io_uring_sqe*>(MAP_FAILED);
  size_t FEntriesSize = 0;
  unsigned FEntryCount = 0;
  uint32_t* FSqTail = nullptr;
  uint32_t FSqMask = 0;
  // Null for a ring whose entries are taken in queue order without an index array.
  uint32_t* FSqArray = nullptr;
  uint32_t* FCqHead = nullptr;
  uint32_t* FCqTail = nullptr;
  uint32_t FCqMask = 0;
  io_uring_cqe* FCqes = nullptr;
};

}  // namespace

size_t RingReadBatch(int fd, TOSReadRequest* requests, size_t count) {
  if (count == 0 || gRingsRefused.load(std::memory_order_relaxed)) return 0;
  thread_local TReadRing ring;
  return ring.Read(fd, requests, count);
}

}  // namespace norvik

// Batched positional reads through the kernel's submission ring (io_uring): many reads of
// one file go to the kernel in one system call, where a pread each would pay a call apiece
// (a walk in index order that reads dozens of scattered records ahead).
//
// Each thread has a ring of its own, made at its first batch and released when the thread
// ends. A process forked from one that had made rings makes its own: a ring's memory is
// shared with the process that made it and is never used across the fork. Where the kernel
// or its sandbox refuses rings, nothing is read and the caller reads one by one.
#pragma once

#include <cstddef>

namespace norvik {

struct TOSReadRequest;

// Reads the requests from Fd, in order, through the thread's ring, and fills in the Result
// and Error of each as pread would. Returns how many of the first requests it read: all of
// them, or fewer (0 where rings are refused) when the kernel would take no more; the caller
// reads the rest itself. Every read that went to the kernel is complete on return.
size_t RingReadBatch(int fd, TOSReadRequest* requests, size_t count);

}  // namespace norvik

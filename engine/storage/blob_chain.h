// BLOB values as chains of blocks of the BLOB file.
//
// A value of stored length L (after compression, when its field compresses) takes
// ceil(L / (BlobBlockSize - 18)) blocks; every block but the last is full. The first block
// carries the value's signature (which the record's BLOB field carries too) and L as its
// TotalLength; the following blocks carry 0 in both. NextNumber and PrevNumber link the chain,
// 0 ends it. Reads follow NextNumber until TotalLength bytes have been collected; a rewrite
// reuses the chain it finds and takes free blocks only beyond its end, and blocks of a longer
// old value stay linked behind the last one written.
//
// Everything read from the file is checked: a TotalLength that the file cannot hold, a link
// outside the file, a chain that loops back on a block being read or written, and a block that
// is met twice at once raise NORVIK_MEMOCORRUPT; a chain that ends early raises
// NORVIK_ENDOFBLOB. A read takes memory as its blocks come in, not as the TotalLength says.
//
// The walks read through the BLOB file's cache on behalf of a cursor; a read that finds the
// table changed by another process stops the walk, and the cursor starts again.
#pragma once

#include <cstdint>

#include "engine/storage/blob_buffer.h"
#include "engine/storage/blob_file.h"

namespace norvik {

class TCacheCursor;

enum class TBlobReadResult {
  Read,              // the value is in the buffer, clean
  TableChanged,      // another process changed the table: refresh and read again
  SignatureChanged,  // the first block belongs to another value now: re-read the record
};

// Blocks still to read of a value: 1 when the total is 0 or everything is read, else the
// remaining bytes divided by the block buffer size, rounded up.
int32_t GetBlockCount(int64_t totalBytes, int64_t bytesRead, int32_t blockBufferSize);

// Reads the chain that starts at the buffer's FBlockNumber into the buffer (decompressed when
// the field compresses). A block number of 0 gives an empty value.
TBlobReadResult ReadBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer);

// Writes a non-empty value: its stored form goes into the chain at FBlockNumber, or into a
// new chain whose first block becomes FBlockNumber; the first block gets FSignature and the
// stored length. The buffer is clean afterwards. False when a read found the table changed.
bool WriteBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer);

// Records that a value became empty: its first block (when it has one) gets total length 0
// and the buffer's signature; the chain stays with the field. False when a read found the
// table changed.
bool RemoveBlobChain(TBlobFile& file, TCacheCursor* cursor, TBlobBuffer& buffer);

}  // namespace norvik

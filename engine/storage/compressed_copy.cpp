/*
 * Encodes a file into the compressed stream and decodes it again, reporting failures as negated
 * error codes and success as 0. CopyToHandle is the one encoder, while DecodeStream serves the
 * counted copy, the skip and the whole-file copy, which differ in where they stop and whether they
 * have a target. The variants that take a file name open or create that file, run the same loops
 * and close it on exit. Both loops hold the file sections from start to end, because seeks, reads
 * and writes work through a handle position that must not move in between.
 */
#include "engine/storage/compressed_copy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/library/engine_errors.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/md5.h"

namespace norvik {
namespace {

// The digest is computed on the first call and then shared; the encoder writes these 16 bytes and
// the decoder compares against them.
const TMD5Digest& CompressionDigest() {
  static const TMD5Digest digest = MD5String(COMPRESSION_SIGNATURE);
  return digest;
}

// The negated read or write error, with a failed system call's native number kept pending.
int32_t TransferError(int32_t transferred, TErrorCode code) {
  if (transferred < 0) TEngineErrors::OSError();
  return -static_cast<int32_t>(code);
}

// A short write counts as a failure, just like a negative result.
bool WriteAll(TBaseFile& file, int32_t handle, const void* buffer, int32_t count) {
  return file.Write(handle, buffer, count) == count;
}

// Holds the file sections of one or two shared files for a whole copy.
class TSectionPair {
 public:
  // B is null when a stream is only skipped, so that just the source is locked.
  TSectionPair(TBaseFile& a, TBaseFile* b) : FA(a), FB(b) {
    FA.LockFileSection();
    if (FB) FB->LockFileSection();
  }
  ~TSectionPair() {
    if (FB) FB->UnlockFileSection();
    FA.UnlockFileSection();
  }
  // A copy would unlock the same sections a second time.
  TSectionPair(const TSectionPair&) = delete;
  TSectionPair& operator=(const TSectionPair&) = delete;

 private:
  TBaseFile& FA;
  TBaseFile* FB;
};

// Closes a handle of the engine's file lists on every exit.
class TClosingHandle {
 public:
  TClosingHandle(TDataEngine& engine, TBaseFile* file, bool isMemory, int32_t handle)
      : FEngine(engine), FFile(file), FIsMemory(isMemory), FHandle(handle) {}
  ~TClosingHandle() { FEngine.CloseFile(FFile, FIsMemory, FHandle); }
  TClosingHandle(const TClosingHandle&) = delete;
  TClosingHandle& operator=(const TClosingHandle&) = delete;

 private:
  TDataEngine& FEngine;
  TBaseFile* FFile;
  bool FIsMemory;
  int32_t FHandle;
};

}  // namespace

// The callback is held by reference, so it must outlive this object; a temporary would dangle.
TCopyProgress::TCopyProgress(const TCopyProgressCallback& callback, std::string fileName,
                             int32_t step, int64_t total)
    : FCallback(callback), FFileName(std::move(fileName)), FStep(step), FTotal(total) {}

void TCopyProgress::Start() {
  if (!FCallback) return;
  FLast = 0;
  FCallback(FFileName, 0);
}

// An empty or unknown total counts as 100 percent, which avoids dividing by zero, and the cap
// keeps a count beyond the total from passing 100.
void TCopyProgress::Advance(int64_t done) {
  if (!FCallback) return;
  const int32_t percent =
      FTotal <= 0 ? 100 : static_cast<int32_t>(std::min<int64_t>(done * 100 / FTotal, 100));
  // With a step of 20 and 150,000 bytes, pieces end at 43, 87 and 100 percent: 43 and 87 are
  // reported, but the last gain of 13 is too small and is left to Finish.
  if (percent - FLast >= FStep) {
    FLast = percent;
    FCallback(FFileName, percent);
  }
}

void TCopyProgress::Finish() {
  if (FCallback && FLast != 100) {
    FLast = 100;
    FCallback(FFileName, 100);
  }
}

// Copies the source from its beginning wherever its handle stands, but writes from the target
// handle's current position, so a stream can follow data already written there.
int32_t TDataEngine::CopyToHandle(TBaseFile& fromFile, int32_t fromHandle, int32_t progressStep,
                                  const TCopyProgressCallback& callback, uint8_t compression,
                                  TBaseFile& toFile, int32_t toHandle) {
  TSectionPair sections(fromFile, &toFile);
  const int64_t size = fromFile.GetFileSize();
  TCopyProgress progress(callback, fromFile.GetFileName(), progressStep, size);
  progress.Start();
  if (compression != 0) {
    uint8_t header[COMPRESSION_HEADER_SIZE];
    std::memcpy(header, CompressionDigest().v.data(), 16);
    header[16] = compression;
    const int32_t written = toFile.Write(toHandle, header, COMPRESSION_HEADER_SIZE);
    if (written != COMPRESSION_HEADER_SIZE) return TransferError(written, NORVIK_WRITEERR);
  }
  fromFile.Seek(fromHandle, 0, 0);
  std::vector<uint8_t> buffer(COMPRESSION_CHUNK_SIZE);
  int64_t total = 0;
  for (;;) {
    const int32_t bytes = fromFile.Read(fromHandle, buffer.data(), COMPRESSION_CHUNK_SIZE);
    if (bytes < 0) return TransferError(bytes, NORVIK_READERR);
    // An empty last read must write nothing: it would add an empty chunk, or in a plain copy issue
    // the zero-length Write that cuts a file off.
    if (bytes > 0) {
      if (compression != 0) {
        const std::vector<uint8_t> chunk = Compress(buffer.data(), bytes, compression);
        uint8_t length[4];
        const uint32_t value = static_cast<uint32_t>(chunk.size());
        // Low byte first: a chunk of 300 bytes is announced as 2C 01 00 00.
        for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(value >> (8 * i));
        if (!WriteAll(toFile, toHandle, length, 4) ||
            !WriteAll(toFile, toHandle, chunk.data(), static_cast<int32_t>(chunk.size()))) {
          return TransferError(-1, NORVIK_WRITEERR);
        }
      } else if (!WriteAll(toFile, toHandle, buffer.data(), bytes)) {
        return TransferError(-1, NORVIK_WRITEERR);
      }
      total += bytes;
      progress.Advance(total);
    }
    // A short read marks the end of the source. A source of exactly 65,536 bytes needs a second
    // read, which returns 0.
    if (bytes < COMPRESSION_CHUNK_SIZE) break;
  }
  progress.Finish();
  return 0;
}

// Decodes from the source's current position and leaves it behind the last piece taken, so the
// next item of a backup can be read from there. With wholeFile set, totalBytes is ignored; with a
// null toFile, the bytes are decoded and dropped.
int32_t TDataEngine::DecodeStream(TBaseFile& fromFile, int32_t fromHandle, TBaseFile* toFile,
                                  int32_t toHandle, int64_t totalBytes, bool wholeFile,
                                  int32_t progressStep, const TCopyProgressCallback& callback) {
  TSectionPair sections(fromFile, toFile);
  // Remembers the current position, so that the 16 bytes read as a possible digest can be given
  // back when the data turns out to be plain.
  const int64_t start = fromFile.Seek(fromHandle, 1, 0);
  uint8_t header[COMPRESSION_HEADER_SIZE];
  int32_t bytes = fromFile.Read(fromHandle, header, 16);
  if (bytes < 0) return TransferError(bytes, NORVIK_READERR);
  bool compressed = bytes == 16 && std::memcmp(header, CompressionDigest().v.data(), 16) == 0;
  if (compressed) {
    // The level is only read past; decoding doesn't use it.
    bytes = fromFile.Read(fromHandle, header + 16, 1);
    if (bytes != 1) return TransferError(bytes, NORVIK_READERR);
  } else {
    fromFile.Seek(fromHandle, 0, start);
  }
  if (toFile) toFile->Seek(toHandle, 0, 0);
  // A whole-file copy doesn't know its decoded size in advance, so its progress is measured in
  // source bytes after the header; a counted copy measures decoded bytes.
  const int64_t progressTotal =
      wholeFile ? fromFile.GetFileSize() - (compressed ? COMPRESSION_HEADER_SIZE : 0) : totalBytes;
  // Static, because TCopyProgress keeps a reference to it.
  static const TCopyProgressCallback kSilent;
  TCopyProgress progress(toFile ? callback : kSilent, toFile ? toFile->GetFileName() : "",
                         progressStep, progressTotal);
  progress.Start();

  std::vector<uint8_t> buffer(compressed ? COMPRESSION_MAX_CHUNK_LENGTH : COMPRESSION_CHUNK_SIZE);
  int64_t total = 0, consumed = 0;
  while (wholeFile || total < totalBytes) {
    const int64_t missing = wholeFile ? COMPRESSION_CHUNK_SIZE : totalBytes - total;
    // For 70,000 expected bytes the cap is 65,536 and then 4,464. It bounds what a chunk may
    // inflate to, and keeps a plain read from taking bytes that belong to whatever follows.
    const int32_t cap = static_cast<int32_t>(std::min<int64_t>(missing, COMPRESSION_CHUNK_SIZE));
    std::vector<uint8_t> piece;
    const uint8_t* data = buffer.data();
    int32_t size = 0;
    if (compressed) {
      uint8_t field[4];
      bytes = fromFile.Read(fromHandle, field, 4);
      if (bytes < 0) return TransferError(bytes, NORVIK_READERR);
      // Only a whole-file copy may end here, between two chunks; one to three bytes of a length
      // field are a read error in either mode.
      if (bytes == 0 && wholeFile) break;
      if (bytes != 4) return TransferError(bytes, NORVIK_READERR);
      // The top byte is shifted as unsigned, since shifting it into the sign bit of an int would
      // overflow. FB FF FF FF gives -5, which the range check rejects.
      const int32_t length = static_cast<int32_t>(field[0] | (field[1] << 8) | (field[2] << 16) |
                                                  (uint32_t{field[3]} << 24));
      if (length == 0 && wholeFile) break;
      // Must come before the read, because the buffer holds no more than
      // COMPRESSION_MAX_CHUNK_LENGTH bytes.
      if (length < 1 || length > COMPRESSION_MAX_CHUNK_LENGTH) {
        return -static_cast<int32_t>(NORVIK_UNCOMPRESS);
      }
      bytes = fromFile.Read(fromHandle, buffer.data(), length);
      if (bytes != length) return TransferError(bytes, NORVIK_READERR);
      piece = Decompress(buffer.data(), length, cap);
      data = piece.data();
      size = static_cast<int32_t>(piece.size());
      consumed += 4 + length;
    } else {
      bytes = fromFile.Read(fromHandle, buffer.data(), cap);
      if (bytes < 0) return TransferError(bytes, NORVIK_READERR);
      // In a counted copy this early end becomes a read error after the loop.
      if (bytes == 0) break;
      size = bytes;
      consumed += bytes;
    }
    if (toFile && size > 0 && !WriteAll(*toFile, toHandle, data, size)) {
      return TransferError(-1, NORVIK_WRITEERR);
    }
    total += size;
    progress.Advance(wholeFile ? consumed : total);
    if (!compressed && wholeFile && size < COMPRESSION_CHUNK_SIZE) break;
  }
  // A stream that ends before the bytes it should hold is a failed read, never a short copy.
  if (!wholeFile && total < totalBytes) return -static_cast<int32_t>(NORVIK_READERR);
  // The copy replaces the target's contents: nothing of a longer old file stays behind it.
  if (toFile && toFile->Write(toHandle, nullptr, 0) < 0) {
    return TransferError(-1, NORVIK_WRITEERR);
  }
  progress.Finish();
  return 0;
}

int32_t TDataEngine::CopyFromHandle(TBaseFile& toFile, int32_t toHandle, int32_t progressStep,
                                    const TCopyProgressCallback& callback, int64_t totalBytes,
                                    TBaseFile& fromFile, int32_t fromHandle) {
  return DecodeStream(fromFile, fromHandle, &toFile, toHandle, totalBytes, false, progressStep,
                      callback);
}

// The chunks have to be inflated even here: totalBytes counts decoded bytes, and a chunk's length
// doesn't tell how many it yields.
int32_t TDataEngine::SkipFromHandle(TBaseFile& fromFile, int32_t fromHandle, int64_t totalBytes) {
  return DecodeStream(fromFile, fromHandle, nullptr, 0, totalBytes, false, 0, {});
}

int32_t TDataEngine::CopyToFile(TBaseFile& fromFile, int32_t fromHandle, int32_t progressStep,
                                const TCopyProgressCallback& callback, uint8_t compression,
                                const std::string& toName, bool toIsMemory) {
  TBaseFile* target = nullptr;
  const int32_t handle = CreateFile(toName, toIsMemory, false, false, false, target);
  if (handle < 0) return handle;
  // Declared before the copy takes its sections, so they are released before the file is closed.
  TClosingHandle closing(*this, target, toIsMemory, handle);
  return CopyToHandle(fromFile, fromHandle, progressStep, callback, compression, *target, handle);
}

int32_t TDataEngine::CopyFromFile(TBaseFile& toFile, int32_t toHandle, int32_t progressStep,
                                  const TCopyProgressCallback& callback,
                                  const std::string& fromName, bool isMemory) {
  TBaseFile* source = nullptr;
  bool readOnly = true, markedReadOnly = false;
  const int32_t handle =
      OpenFile(fromName, isMemory, false, false, true, readOnly, markedReadOnly, source);
  if (handle < 0) return handle;
  TClosingHandle closing(*this, source, isMemory, handle);
  // The total of 0 is a placeholder, as wholeFile makes the end of the source decide.
  return DecodeStream(*source, handle, &toFile, toHandle, 0, true, progressStep, callback);
}

}  // namespace norvik

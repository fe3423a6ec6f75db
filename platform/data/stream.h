// TStream: a sequence of bytes with a position, read and written in blocks; the form in which
// BLOB fields, parameter values and table streams are handed around. TMemoryStream keeps its
// bytes in memory.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace norvik {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to Count bytes at the position and returns how many were read.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes Count bytes at the position and returns how many were written.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t value) { Seek(value, TSeekOrigin::soBeginning); }

  // Read or write exactly Count bytes; EStreamError otherwise.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies Count bytes (0: the whole source from its start) from Source at its position.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FBytes.size()); }
  void SetSize(int64_t newSize) override;
  void Clear();

  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
};

}  // namespace norvik

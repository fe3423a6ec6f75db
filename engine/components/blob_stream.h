// TNORVIKBlobStream: a stream over one BLOB field of an engine dataset's current record,
// reading and writing the value through the dataset's cursor. A written value stays open in
// the record buffer until the record is posted (stored) or cancelled (dropped); a stream
// that only read frees the value when it goes. A stream serves one use of one field of one
// record: free it before the dataset moves.
//
// Without a record buffer the stream stays closed: reads give 0 bytes, writes do nothing.
#pragma once

#include <cstdint>

#include "engine/components/base_data_set.h"
#include "platform/data/stream.h"

namespace norvik {

class TNORVIKBlobStream final : public TStream {
 public:
  // Write modes need a field that is not read-only ("Field '%s' cannot be modified") and, on
  // a table or query, the edit, insert or set-key state ("Table is not in edit or insert
  // mode"). bmWrite starts from an empty value.
  TNORVIKBlobStream(TNORVIKBaseDataSet& dataSet, TField& field, TBlobStreamMode mode);
  ~TNORVIKBlobStream() override;
  TNORVIKBlobStream(const TNORVIKBlobStream&) = delete;
  TNORVIKBlobStream& operator=(const TNORVIKBlobStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return GetBlobSize(); }
  void SetSize(int64_t newSize) override;
  // Cuts the value at the position.
  void Truncate();
  int32_t GetBlobSize();

 private:
  TField& FField;
  TNORVIKBaseDataSet& FDataSet;
  uint8_t* FBuffer = nullptr;
  uint16_t FFieldNo = 0;
  bool FOpened = false;
  bool FModified = false;
  bool FWriting = false;
  // The value is this stream's to free (it held no unposted change when opened).
  bool FOwnsValue = false;
  int32_t FPosition = 0;
};

}  // namespace norvik

// TBlobField: a field whose value (bytes, a text, a picture) lives in a BLOB of the record.
// Its value is read and written as a whole through the dataset (GetBlobFieldData,
// CreateBlobStream); memo types read as text, the others as byte arrays.
#pragma once

#include <string>

#include "platform/data/field.h"
#include "platform/data/stream.h"

namespace norvik {

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner, TFieldType dataType = ftBlob);
  bool IsBlob() const override { return true; }
  // Memo types hold text.
  bool IsMemo() const;

  // Set when a stream wrote the field since the record was fetched; the dataset clears it.
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  // A written value stays open in the record until it is posted or cancelled; then the
  // dataset closes it (CloseBlob) and the field is unmodified again.
  void FreeBuffers() override;
  int64_t BlobSize() const;

  // Replaces the value with the whole of Stream (from its start) or writes the value into
  // Stream at its position.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  TBytes AsBytes() const;
  void SetAsBytes(const TBytes& value);

 protected:
  int DefaultDisplayWidth() const override { return 10; }
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& value) override;
  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override;

 private:
  void WriteBytes(const void* data, int64_t size);

  bool FModified = false;
};

// The class of the default field of each type (null for types without one).
TFieldClass DefaultFieldClass(TFieldType type);

}  // namespace norvik

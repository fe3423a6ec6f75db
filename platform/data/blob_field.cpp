/*
 * Moves a BLOB field's value as a whole between the dataset and the forms callers use. Reads go
 * through AsBytes, which asks the dataset for the bytes; the setters and LoadFromStream end in
 * WriteBytes, which writes through a stream the dataset creates. This class keeps no copy of the
 * value, only the modified flag, so each read fetches it again. DefaultFieldClass maps a field
 * type to the function that creates its field object.
 */
#include "platform/data/blob_field.h"

#include <algorithm>

#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/data_set.h"

namespace norvik {

TBlobField::TBlobField(TComponent* owner, TFieldType dataType) : TField(owner, dataType) {}

void TBlobField::FreeBuffers() {
  if (!FModified) return;
  // Cleared before the call, so a FreeBuffers reached again from CloseBlob returns at the test
  // above.
  FModified = false;
  if (DataSet()) DataSet()->CloseBlob(this);
}

bool TBlobField::IsMemo() const {
  switch (DataType()) {
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
    case ftWideMemo:
      return true;
    default:
      return false;
  }
}

TBytes TBlobField::AsBytes() const {
  TBytes bytes;
  // Without a dataset, or for a null field, the result is an empty array; WriteBytes raises an
  // error when there is no dataset.
  if (DataSet() && !IsNull()) DataSet()->GetBlobFieldData(FieldNo(), bytes);
  return bytes;
}

void TBlobField::SetAsBytes(const TBytes& value) {
  WriteBytes(value.data(), static_cast<int64_t>(value.size()));
}

int64_t TBlobField::BlobSize() const {
  return static_cast<int64_t>(AsBytes().size());
}

void TBlobField::WriteBytes(const void* data, int64_t size) {
  if (!DataSet()) DatabaseErrorFmt(SFieldNoDataSet, {DisplayName()});
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  if (!stream) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
  stream->WriteBuffer(data, size);
}

void TBlobField::LoadFromStream(TStream& stream) {
  // The size is the stream's word: a negative one is no size, and one beyond what the stream
  // holds ends in the read error when its bytes run out, rather than in memory set aside for
  // all of it first. The value changes only once every byte is read.
  constexpr int64_t kReadChunk = int64_t{64} << 10;
  stream.SetPosition(0);
  const int64_t size = stream.GetSize();
  if (size < 0) throw EStreamError("Stream read error");
  TBytes bytes;
  // A size of 150 KiB is read as 64, 64 and 22 KiB, the array growing by one chunk before each
  // read. Size 0 skips the loop and stores an empty value.
  for (int64_t read = 0; read < size;) {
    const int64_t count = std::min(kReadChunk, size - read);
    bytes.resize(static_cast<size_t>(read + count));
    stream.ReadBuffer(bytes.data() + read, count);
    read += count;
  }
  SetAsBytes(bytes);
}

void TBlobField::SaveToStream(TStream& stream) const {
  const TBytes bytes = AsBytes();
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

std::string TBlobField::GetAsString() const {
  const TBytes bytes = AsBytes();
  // Built from the byte range, so zero bytes inside the value stay in the string.
  return std::string(bytes.begin(), bytes.end());
}

void TBlobField::SetAsStringValue(const std::string& value) {
  WriteBytes(value.data(), static_cast<int64_t>(value.size()));
}

TVariant TBlobField::GetAsVariant() const {
  // Tested first because AsBytes gives an empty array for null, which would then look like an
  // empty value.
  if (IsNull()) return TVariant::Null();
  if (IsMemo()) return GetAsString();
  return TVariant::FromBytes(AsBytes());
}

void TBlobField::SetAsVariant(const TVariant& value) {
  SetAsBytes(value.AsBytes());
}

namespace {

template <typename TClass>
TField* Make(TComponent* owner, TFieldType type) {
  return new TClass(owner, type);
}

// The type is ignored because these constructors take only the owner; the parameter keeps the
// signature that TFieldClass needs.
template <typename TClass>
TField* MakeFixed(TComponent* owner, TFieldType) {
  return new TClass(owner);
}

}  // namespace

TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return &Make<TStringField>;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      return &Make<TIntegerField>;
    case ftLargeint:
      return &MakeFixed<TLargeintField>;
    case ftFloat:
    case ftCurrency:
      return &Make<TFloatField>;
    case ftBCD:
      return &MakeFixed<TBCDField>;
    case ftBoolean:
      return &MakeFixed<TBooleanField>;
    case ftDate:
    case ftTime:
    case ftDateTime:
      return &Make<TDateTimeField>;
    case ftBytes:
    case ftVarBytes:
      return &Make<TBytesField>;
    default:
      // BLOB types have no case of their own above. Other unlisted types give null, so callers
      // must test the result.
      return IsBlobType(type) ? &Make<TBlobField> : nullptr;
  }
}

}  // namespace norvik

// TNORVIKParams: the older streamed form of a list ("Data"), read only. Layout in the header.
#include <string>

#include "engine/components/query_params.h"
#include "engine/library/native_types.h"
#include "platform/data/stream.h"

namespace norvik {

namespace {

[[noreturn]] void ReadError() {
  throw EStreamError("Stream read error");
}

int32_t ReadInt32(TStream& stream) {
  uint8_t bytes[sizeof(int32_t)];
  stream.ReadBuffer(bytes, sizeof(bytes));
  return LoadNative<int32_t>(bytes);
}

uint8_t ReadUInt8(TStream& stream) {
  uint8_t value = 0;
  stream.ReadBuffer(&value, 1);
  return value;
}

// Length bytes; a negative length or one beyond the stream's end is refused before anything
// is allocated.
std::string ReadBytes(TStream& stream, int32_t length) {
  if (length < 0 || length > stream.GetSize() - stream.GetPosition()) ReadError();
  std::string bytes(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(bytes.data(), length);
  return bytes;
}

// The bytes that the slot encoding of a type takes (0: a text of any length).
static_assert(FixedDataSize(ftBCD) == TYPE_BCD_SIZE);
size_t EncodedSize(TFieldType type) {
  return static_cast<size_t>(FixedDataSize(type));
}

}  // namespace

void TNORVIKParams::ReadData(TStream& stream) {
  BeginUpdate();
  Clear();
  EndUpdate();
  try {
    const int32_t count = ReadInt32(stream);
    if (count < 0) ReadError();
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = ReadBytes(stream, ReadInt32(stream));
      const uint8_t typeCode = ReadUInt8(stream);
      TNORVIKParam* param = AddParam();
      param->SetName(name);
      if (typeCode >= FIELD_TYPE_COUNT) param->TypeError(false);
      const auto type = static_cast<TFieldType>(typeCode);
      param->SetDataType(type);
      if (type != ftUnknown) {
        const std::string value = ReadBytes(stream, ReadInt32(stream));
        if (type >= ftBlob && type <= ftTypedBinary) {
          param->SetBlobData(value);
        } else if (IsBlobType(type)) {
          param->TypeError(false);
        } else if (!(value.empty() && EncodedSize(type) > 0)) {
          // An empty value of a fixed-size type stands for none; a short one is damage.
          if (value.size() < EncodedSize(type)) ReadError();
          param->PutNativeData(value);
        }
      }
      if (ReadUInt8(stream) != 0) param->Clear();
      param->SetBound(ReadUInt8(stream) != 0);
    }
  } catch (...) {
    // No half-read list stays behind.
    BeginUpdate();
    Clear();
    EndUpdate();
    throw;
  }
}

}  // namespace norvik

/*
 * Holds one row's BLOB values in a list searched linearly by field number and reference bytes.
 * Start and Stop reset only the used count, so later Keep calls overwrite old entries.
 */
#include "engine/sql/row_blob_values.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/exp_token.h"

namespace norvik {

void TRowBlobValues::Start() {
  FKeeping = true;
  FUsed = 0;
}

void TRowBlobValues::Stop() {
  FKeeping = false;
  FUsed = 0;
}

bool TRowBlobValues::Find(uint16_t FieldNumber, std::span<const uint8_t> Reference,
                          TExpToken& Token) const {
  if (!FKeeping) return false;
  for (size_t i = 0; i < FUsed; ++i) {
    const TValue& value = FValues[i];
    if (value.FieldNumber != FieldNumber ||
        !std::equal(value.Reference.begin(), value.Reference.end(), Reference.begin(),
                    Reference.end())) {
      continue;
    }
    Token.SetDataSize(value.DataSize);
    const auto size = static_cast<int32_t>(value.Bytes.size());
    if (Token.GetValueBufferSize() < size) Token.ResizeValueBuffer(size);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (size > 0) std::memcpy(Token.GetValue(), value.Bytes.data(), value.Bytes.size());
    Token.FIsNull = value.IsNull;
    return true;
  }
  return false;
}

void TRowBlobValues::Keep(uint16_t FieldNumber, std::span<const uint8_t> Reference,
                          const TExpToken& Token) {
  if (!FKeeping) return;
  // Grows only when every entry is in use: with 3 entries and FUsed 1, entry 1 is overwritten.
  if (FUsed == FValues.size()) FValues.emplace_back();
  TValue& value = FValues[FUsed++];
  value.FieldNumber = FieldNumber;
  value.Reference.assign(Reference.begin(), Reference.end());
  value.DataSize = Token.GetDataSize();
  // The bytes the value buffer holds of the data size (a memo's include its terminator).
  const auto held = static_cast<size_t>(
      std::clamp<int32_t>(std::min(Token.GetDataSize(), Token.GetValueBufferSize()), 0, INT32_MAX));
  // Data size 10 with a buffer of 8 copies 8 bytes; a negative size copies none.
  value.Bytes.assign(Token.GetValue(), Token.GetValue() + held);
  value.IsNull = Token.FIsNull;
}

}  // namespace norvik

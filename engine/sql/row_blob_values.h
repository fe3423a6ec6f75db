// BLOB values read from the current row of one source table, kept while the statement works
// on that row: a BLOB column named in the condition and again in the result (or several times
// in the condition) is read from the BLOB file, and decrypted, once per row instead of once
// per mention.
//
// A kept value stands for the field's bytes in the row (its reference: the has-value byte,
// the first block's number and the value's signature), so a row buffer that comes to name
// another value, or another row read into the buffer, never finds the old one. Values are
// kept only between Start and Stop; Stop forgets them all (their memory stays for the next
// row).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvik {

class TExpToken;

class TRowBlobValues {
 public:
  // From now on values are kept; none is yet.
  void Start();
  // Values are no longer kept, and those kept are forgotten.
  void Stop();
  bool Keeping() const { return FKeeping; }

  // Fills Token (data size, value bytes, null flag) from the value kept for the field under
  // Reference; false when there is none.
  bool Find(uint16_t FieldNumber, std::span<const uint8_t> Reference, TExpToken& Token) const;
  // Keeps Token's value as the field's under Reference (nothing while not keeping).
  void Keep(uint16_t FieldNumber, std::span<const uint8_t> Reference, const TExpToken& Token);

 private:
  struct TValue {
    uint16_t FieldNumber = 0;
    std::vector<uint8_t> Reference;
    std::vector<uint8_t> Bytes;
    int32_t DataSize = 0;
    bool IsNull = false;
  };

  bool FKeeping = false;
  // The first FUsed entries hold this row's values; the rest keep their memory for later rows.
  std::vector<TValue> FValues;
  size_t FUsed = 0;
};

}  // namespace norvik

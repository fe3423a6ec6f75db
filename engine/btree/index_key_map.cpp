/*
 * Keeps the keys in one flat array indexed by record number, with a bit per record to tell a noted
 * key from zeroed room. Until Reset succeeds, Add refuses every record. Find returns a pointer
 * into the array, good until the next Reset or Clear.
 */
#include "engine/btree/index_key_map.h"

#include <cstring>

namespace norvik {

// Place 0 is counted though no record uses it: 10 records of 4-byte keys take 11 * 4 = 44 bytes
// plus 18 / 8 = 2 for the bits.
int64_t TIndexKeyMap::BytesFor(int32_t records, int32_t keySize) {
  if (records < 0 || keySize <= 0) return 0;
  // The keys, and a bit a record.
  return (int64_t{records} + 1) * keySize + (int64_t{records} + 8) / 8;
}

bool TIndexKeyMap::Reset(int32_t records, int32_t keySize, int64_t budget) {
  Clear();
  if (records < 0 || keySize <= 0 || BytesFor(records, keySize) > budget) return false;
  FRecords = records;
  FKeySize = keySize;
  FKeys.assign(static_cast<size_t>((int64_t{records} + 1) * keySize), 0);
  FNoted.assign(static_cast<size_t>(records) + 1, false);
  return true;
}

void TIndexKeyMap::Clear() {
  FRecords = 0;
  FKeySize = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(FKeys);
  std::vector<bool>().swap(FNoted);
}

bool TIndexKeyMap::Add(int32_t record, const uint8_t* key) {
  if (record < 1 || record > FRecords || FNoted[static_cast<size_t>(record)]) return false;
  FNoted[static_cast<size_t>(record)] = true;
  std::memcpy(FKeys.data() + static_cast<size_t>(record) * static_cast<size_t>(FKeySize), key,
              static_cast<size_t>(FKeySize));
  return true;
}

const uint8_t* TIndexKeyMap::Find(int32_t record) const {
  if (record < 1 || record > FRecords || !FNoted[static_cast<size_t>(record)]) return nullptr;
  return FKeys.data() + static_cast<size_t>(record) * static_cast<size_t>(FKeySize);
}

}  // namespace norvik

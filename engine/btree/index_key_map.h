// TIndexKeyMap: the key that each record has in one index, gathered from the index's leaves in
// one walk. A verify then checks every record's key against it instead of descending the tree
// once per record and index, which on a table larger than the page cache reads a page from the
// file for most descents.
#pragma once

#include <cstdint>
#include <vector>

namespace norvik {

class TIndexKeyMap {
 public:
  // Room for the keys of records 1..Records, KeySize bytes each. False, and nothing kept, when
  // that takes more than Budget bytes (or the numbers make no sense).
  bool Reset(int32_t records, int32_t keySize, int64_t budget);
  // Forgets the keys; the map is not ready.
  void Clear();
  // Whether the map holds the keys of a whole index (Reset succeeded and no Clear since).
  bool Ready() const { return FKeySize > 0; }
  // The bytes a map of Records keys of KeySize bytes takes.
  static int64_t BytesFor(int32_t records, int32_t keySize);

  // Notes that the index holds Key for Record. False for a record outside 1..Records or one
  // met before: a leaf level that names a record twice is damaged.
  bool Add(int32_t record, const uint8_t* key);
  // The key noted for Record; null when the index has none for it.
  const uint8_t* Find(int32_t record) const;

 private:
  int32_t FRecords = 0;
  int32_t FKeySize = 0;
  std::vector<uint8_t> FKeys;
  std::vector<bool> FNoted;
};

}  // namespace norvik

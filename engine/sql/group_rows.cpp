#include "engine/sql/group_rows.h"

#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/storage/table_limits.h"

namespace norvik {

namespace {

// The compared part of a key: a non-unique key's record-ID suffix tells rows apart, not
// groups.
uint16_t GroupKeyLength(const TDataCursor& Result) {
  return Result.IsKeyUnique() ? Result.KeySize()
                              : static_cast<uint16_t>(Result.KeySize() - KEY_SUFFIX_SIZE);
}

// Whether the index compares every key field by its bytes.
bool ComparesBytes(const TDataCursor& Result) {
  if (Result.LocaleID() == 0) return true;
  for (uint8_t field = 0; field < Result.KeyFieldCount(); ++field) {
    const TFieldDefinition* definition = Result.KeyFieldDefinition(field);
    if (!definition || definition->DataType == TYPE_ZSTRING) return false;
  }
  return true;
}

}  // namespace

bool TGroupRows::TKeyLess::operator()(const uint8_t* First, const uint8_t* Second) const {
  return Cursor->CompareKeys(First, Second, Length) < 0;
}

TGroupRows::TGroupRows(const TDataCursor& Result, size_t Budget)
    : FResult(Result),
      FBytewise(Result.IndexPos() != TEXT_INDEX_POS && ComparesBytes(Result)),
      FKeyLength(GroupKeyLength(Result)),
      FKeySize(Result.KeySize()),
      FRecordSize(Result.RecordSize()),
      FBudget(Budget),
      FIndex(TKeyLess{&Result, GroupKeyLength(Result)}) {}

uint8_t* TGroupRows::Find(const uint8_t* Key) {
  if (FGroups.empty()) return nullptr;
  if (FResult.CompareKeys(Key, FGroups[FLast].data(), FKeyLength) == 0) return Row(FLast);
  if (FBytewise) {
    const auto found = FHashed.find(KeyBytes(Key));
    if (found == FHashed.end()) return nullptr;
    FLast = found->second;
  } else {
    const auto found = FIndex.find(Key);
    if (found == FIndex.end()) return nullptr;
    FLast = found->second;
  }
  return Row(FLast);
}

void TGroupRows::Add(const uint8_t* Key, const uint8_t* Record) {
  std::vector<uint8_t> group(FKeySize + FRecordSize);
  std::memcpy(group.data(), Key, FKeySize);
  std::memcpy(group.data() + FKeySize, Record, FRecordSize);
  FGroups.push_back(std::move(group));
  FLast = FGroups.size() - 1;
  // The key bytes stay where they are while the group is held: moving a vector keeps its
  // buffer.
  if (FBytewise)
    FHashed.emplace(KeyBytes(FGroups.back().data()), FLast);
  else
    FIndex.emplace(FGroups.back().data(), FLast);
  FBytes += FKeySize + FRecordSize + sizeof(std::vector<uint8_t>) + 4 * sizeof(void*);
}

void TGroupRows::Clear() {
  FIndex.clear();
  FHashed.clear();
  FGroups.clear();
  FBytes = 0;
  FLast = 0;
}

}  // namespace norvik

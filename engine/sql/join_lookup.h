// TJoinLookup: the rows of a join's target, read once per execution and filed by the value of
// the target's column in the join condition, for a join whose condition is one equality
// between that column (of an integer-valued type, lookup_key.h) and an expression over the
// driving tables. Each driving row then finds its matching target rows with one hash probe,
// instead of a cursor filter rebuilt over the whole target for every driving row.
//
// The rows are those the target's cursor delivers under its other filters (the WHERE
// conditions placed on it), in the cursor's order, live rows only; a key's rows keep that
// order, so the reader meets them as it would through the filter. NULL matches NULL, as the
// dialect's equality has it. The lookup holds copies of the rows: it serves targets without
// BLOB columns whose rows fit in MAX_LOOKUP_BYTES.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace norvik {

class TDataCursor;
class TExpToken;
class TJoin;

class TJoinLookup {
 public:
  static constexpr int64_t MAX_LOOKUP_BYTES = int64_t{64} << 20;

  // Whether Join's condition has the shape a lookup answers: Column = expression, Column a
  // plain column of the target of a lookup key type, the expression over other tables only.
  static bool Suits(const TJoin& Join);
  // Reads the rows of Cursor (records of RecordSize bytes) from its first, filed by Column's
  // value; nullptr when the target does not suit (BLOB columns, too large, a column the cursor
  // cannot read).
  static std::unique_ptr<TJoinLookup> Build(TDataCursor& Cursor, const TExpToken& Column,
                                            size_t RecordSize);

  // Selects the rows whose column equals Key (Null: the rows whose column is NULL) and puts
  // the position before the first of them.
  void Seek(bool Null, int64_t Key);
  void ToBegin() { FPosition = -1; }
  void ToEnd() { FPosition = static_cast<int64_t>(FEnd - FBegin); }
  // Copies the next (Forward) or prior selected row into Buffer; false off the selection.
  bool Step(bool Forward, uint8_t* Buffer);

 private:
  TJoinLookup(size_t RecordSize) : FRecordSize(RecordSize) {}

  size_t FRecordSize;
  std::vector<uint8_t> FRows;
  // Row numbers grouped by key, each group in reading order; a key's group is
  // [first, first + count) of FOrder.
  std::vector<uint32_t> FOrder;
  std::unordered_map<int64_t, std::pair<uint32_t, uint32_t>> FGroups;
  std::pair<uint32_t, uint32_t> FNullGroup{0, 0};
  // The selection [FBegin, FEnd) of FOrder, and the position in it.
  uint32_t FBegin = 0;
  uint32_t FEnd = 0;
  int64_t FPosition = -1;
};

}  // namespace norvik

// TSubSelectValues: the values of an IN sub-select's column, read once per execution from the
// sub-select's result and counted by value, so that each tested row costs one hash probe
// instead of a filter rebuilt over the result. It serves columns of an integer-valued type
// (lookup_key.h); NULL counts as a value of its own, since NULL = NULL holds in the dialect.
// The sub-select is uncorrelated: its result is complete before the query that tests it reads
// a row.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace norvik {

class TDataCursor;
class TExpToken;

class TSubSelectValues {
 public:
  // The values of Column over every live row of Result (from its first, under its filters);
  // nullptr when Column is not a plain column of a lookup key type that Result holds.
  static std::unique_ptr<TSubSelectValues> Build(TDataCursor& Result, const TExpToken& Column);

  // The number of rows whose value equals Key (Null: the rows whose value is NULL).
  int64_t Count(bool Null, int64_t Key) const;
  // The distinct values that are not NULL, ascending; whether a row holds NULL.
  std::vector<int64_t> SortedKeys() const;
  bool HoldsNull() const { return FNullCount > 0; }
  size_t DistinctKeys() const { return FCounts.size(); }

 private:
  TSubSelectValues() = default;

  std::unordered_map<int64_t, int64_t> FCounts;
  int64_t FNullCount = 0;
};

}  // namespace norvik

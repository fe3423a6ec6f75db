// TLocaleStringList: a sorted list of strings compared case-insensitively under a locale.
//
// Text-index word lists and stop words are kept in it. Every item carries a 32-bit value (a
// word's position or count). The list is kept sorted by CompareLanguageStrings; by default a
// string that compares equal to one present is not added again (Add returns the present
// item's index). Setting the locale does not re-sort; Sort does.
//
// The list is not locked: its owner serialises access. An unsupported locale raises
// NORVIK_CANNOTLOADLDDRV on the first comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvik {

class TLocaleStringList {
 public:
  enum class TDuplicates { Ignore, Accept };

  struct TItem {
    std::string Text;
    int32_t Value = 0;
  };

  explicit TLocaleStringList(int32_t localeID = 0) : FLocaleID(localeID) {}
  virtual ~TLocaleStringList() = default;

  int32_t GetLocaleID() const { return FLocaleID; }
  void SetLocaleID(int32_t localeID) { FLocaleID = localeID; }
  TDuplicates GetDuplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int index) const { return FItems[index].Text; }
  int32_t Values(int index) const { return FItems[index].Value; }
  void SetValue(int index, int32_t value) { FItems[index].Value = value; }
  const std::vector<TItem>& Items() const { return FItems; }

  // Inserts S at its sorted place and returns its index; with duplicates ignored, a string
  // already present is not added and its index is returned.
  int Add(std::string_view s, int32_t value = 0);
  // Adds many strings at once with duplicates ignored: the same list as Add for each in turn
  // (of equal strings, counting those already listed, the first keeps its place and value;
  // Merge(kept, later) is told of each later one), in O(n log n) instead of O(n^2). With
  // duplicates accepted it is Add for each.
  void AddMany(std::vector<TItem> items,
               const std::function<void(TItem& kept, const TItem& later)>& merge = {});
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  void Clear() { FItems.clear(); }
  void Reserve(int capacity) { FItems.reserve(capacity); }
  // Index of the item equal to S, or -1.
  int IndexOf(std::string_view s) const;

  // Sorts the items by CompareLanguageStrings (after a change of locale).
  void Sort();

  // Binary search for S. Found: its index (with duplicates accepted, the first equal item).
  // Not found: Index is the insert position.
  bool Find(std::string_view s, int& index) const;
  // As Find, but an item ending in "*" matches every S that begins with the item's other
  // characters.
  bool FindUsingPartials(std::string_view s, int& index) const;
  // As Find from the lower bound Index, comparing only the first PartialLength characters;
  // finds the first item that matches.
  bool FindPartial(std::string_view s, int& index, uint16_t partialLength) const;

 private:
  int32_t FLocaleID;
  TDuplicates FDuplicates = TDuplicates::Ignore;
  std::vector<TItem> FItems;
};

// The sort comparison of the list: OSCompareStrings of the items at Index1 and Index2 under
// the list's locale, whole strings, case ignored.
int CompareLanguageStrings(const TLocaleStringList& list, int index1, int index2);

}  // namespace norvik

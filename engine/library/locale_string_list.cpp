/*
 * Keeps text and value pairs in collation order and finds them by binary search. The lookups share
 * one search routine and differ in the comparison they hand it; adding a string uses the same
 * lookup to get its insert place, while adding many sorts and merges instead. Each operation
 * fetches the collation of the current locale, so after a change of locale the order is stale
 * until the list is sorted again.
 */
#include "engine/library/locale_string_list.h"

#include <algorithm>

#include "engine/library/locale_collation.h"

namespace norvik {
namespace {

using TItems = std::vector<TLocaleStringList::TItem>;

// Binary search from `low` with compare(item) = the sign of item - target. On equality it
// stops, or with toFirst goes on to the first equal item. Index is the found item or the
// insert position.
template <typename Compare>
bool Search(const TItems& items, int low, bool toFirst, int& index, Compare compare) {
  // Signed, so that an empty list gives -1 and the loop is skipped with the insert position at
  // `low`.
  int high = static_cast<int>(items.size()) - 1;
  bool found = false;
  while (low <= high) {
    const int i = low + (high - low) / 2;
    const int c = compare(items[i].Text);
    if (c < 0) {
      low = i + 1;
    } else {
      high = i - 1;
      if (c == 0) {
        found = true;
        // With high already i - 1, this ends the loop at the match. With toFirst the search goes
        // on below i: for a, b, b, c and target b it tries 1, then 0, and ends with low = 1.
        if (!toFirst) low = i;
      }
    }
  }
  index = low;
  return found;
}

}  // namespace

int TLocaleStringList::Add(std::string_view s, int32_t value) {
  int index;
  // Find sets index in both cases. With duplicates accepted it is the first equal item, so the new
  // string goes in front of its equals.
  if (Find(s, index) && FDuplicates == TDuplicates::Ignore) return index;
  FItems.insert(FItems.begin() + index, TItem{std::string(s), value});
  return index;
}

void TLocaleStringList::AddMany(std::vector<TItem> items,
                                const std::function<void(TItem&, const TItem&)>& merge) {
  if (FDuplicates == TDuplicates::Accept) {
    for (const TItem& item : items) Add(item.Text, item.Value);
    return;
  }
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  const auto compare = [&](const TItem& a, const TItem& b) {
    return collation.Compare(a.Text, b.Text, 0, true);
  };
  // Stable, so that of equal new strings the one given first is also met first and kept.
  std::stable_sort(items.begin(), items.end(),
                   [&](const TItem& a, const TItem& b) { return compare(a, b) < 0; });
  // Listed items come before new equal ones, and earlier new ones before later ones.
  TItems merged;
  merged.reserve(FItems.size() + items.size());
  size_t listed = 0;
  size_t added = 0;
  while (listed < FItems.size() || added < items.size()) {
    // The tests for a used-up side come first and guard the indexing. On a tie `<=` takes the
    // listed item, which therefore survives.
    const bool takeListed =
        added == items.size() ||
        (listed < FItems.size() && compare(FItems[listed], items[added]) <= 0);
    TItem& next = takeListed ? FItems[listed++] : items[added++];
    // Equal items are neighbours here, so the last kept one is enough to compare with. Later items
    // are compared with it too, so merge must not change how its Text sorts.
    if (!merged.empty() && compare(merged.back(), next) == 0) {
      if (merge) merge(merged.back(), next);
    } else {
      merged.push_back(std::move(next));
    }
  }
  FItems = std::move(merged);
}

int TLocaleStringList::IndexOf(std::string_view s) const {
  int index;
  return Find(s, index) ? index : -1;
}

void TLocaleStringList::Sort() {
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  std::stable_sort(FItems.begin(), FItems.end(), [&](const TItem& a, const TItem& b) {
    return collation.Compare(a.Text, b.Text, 0, true) < 0;
  });
}

bool TLocaleStringList::Find(std::string_view s, int& index) const {
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  return Search(FItems, 0, FDuplicates == TDuplicates::Accept, index,
                [&](const std::string& item) { return collation.Compare(item, s, 0, true); });
}

bool TLocaleStringList::FindUsingPartials(std::string_view s, int& index) const {
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  return Search(FItems, 0, FDuplicates == TDuplicates::Accept, index, [&](const std::string& item) {
    if (item.empty() || item.back() != '*') return collation.Compare(item, s, 0, true);
    const std::string_view prefix(item.data(), item.size() - 1);
    // A lone "*" matches any string. Length 0 would ask for a whole-string comparison with the
    // empty prefix instead.
    if (prefix.empty()) return 0;
    return collation.Compare(prefix, s, static_cast<int32_t>(prefix.size()), true);
  });
}

bool TLocaleStringList::FindPartial(std::string_view s, int& index, uint16_t partialLength) const {
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  // Index is read as the lower bound before it is overwritten with the result; a negative one
  // means the start. Several items can share the leading characters, so the first is always
  // sought.
  return Search(FItems, std::max(index, 0), true, index, [&](const std::string& item) {
    return collation.Compare(item, s, partialLength, true);
  });
}

int CompareLanguageStrings(const TLocaleStringList& list, int index1, int index2) {
  return OSCompareStrings(list.GetLocaleID(), list.Strings(index1), list.Strings(index2), 0, true);
}

}  // namespace norvik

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
  if (Find(s, index) && FDuplicates == TDuplicates::Ignore) return index;
  FItems.insert(FItems.begin() + index, TItem{std::string(s), value});
  return index;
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
    if (prefix.empty()) return 0;
    return collation.Compare(prefix, s, static_cast<int32_t>(prefix.size()), true);
  });
}

bool TLocaleStringList::FindPartial(std::string_view s, int& index, uint16_t partialLength) const {
  const TLocaleCollation& collation = LocaleCollation(FLocaleID);
  return Search(FItems, std::max(index, 0), true, index, [&](const std::string& item) {
    return collation.Compare(item, s, partialLength, true);
  });
}

int CompareLanguageStrings(const TLocaleStringList& list, int index1, int index2) {
  return OSCompareStrings(list.GetLocaleID(), list.Strings(index1), list.Strings(index2), 0, true);
}

}  // namespace norvik

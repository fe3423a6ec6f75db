// The bottom-up build of TIndexBTree from all the keys of an empty index: the keys are sorted
// in memory, leaves are filled left to right, and each level above gets one entry per page of
// the level below (its first key, its page number and, with key statistics, the keys below
// it), up to a single root.
//
// The pages are the ones the key-by-key insert makes, only fuller: leaves as full as their
// packed keys allow, non-leaf pages up to their maximum key count, every level chained left
// to right, the root of type 3 when it is the only leaf and of type 0 otherwise. Pages come
// from the free-page list first, as every other page of the index does.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "engine/btree/index_btree.h"
#include "engine/library/locale_collation.h"
#include "engine/storage/data_table.h"

namespace norvik {

namespace {

// The most memory the remade keys of one build may take.
constexpr size_t MAX_SORTABLE_KEY_BYTES = size_t{256} << 20;

// The entries 0 to Count - 1 in the order Less gives them (equal ones in any order); entries
// already in order, as the keys of an index gathered in its own order are, are only checked.
template <class TLess>
std::vector<uint32_t> SortEntries(size_t count, TLess less) {
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0U);
  size_t k = 1;
  while (k < count && !less(static_cast<uint32_t>(k), static_cast<uint32_t>(k - 1))) ++k;
  if (k < count) std::sort(order.begin(), order.end(), less);
  return order;
}

// SortEntries of keys that order as their bytes do, into Order; false when two keys are equal.
// The keys are sorted by the eight bytes that follow the bytes all of them share; only keys
// equal there compare the rest.
bool SortBytewise(const uint8_t* base, size_t count, size_t keySize, std::vector<uint32_t>& order) {
  const auto keyAt = [&](size_t entry) { return base + entry * keySize; };
  order.resize(count);
  size_t k = 1;
  int compared = -1;
  while (k < count && (compared = std::memcmp(keyAt(k - 1), keyAt(k), keySize)) < 0) ++k;
  if (compared == 0) return false;
  if (k >= count) {
    std::iota(order.begin(), order.end(), 0U);
    return true;
  }
  size_t shared = keySize;
  for (size_t entry = 1; entry < count && shared > 0; ++entry) {
    shared = static_cast<size_t>(std::mismatch(base, base + shared, keyAt(entry)).first - base);
  }
  struct TEntry {
    uint64_t Prefix;
    uint32_t Entry;
  };
  const size_t prefixBytes = std::min<size_t>(sizeof(uint64_t), keySize - shared);
  const size_t restOffset = shared + prefixBytes;
  const size_t restBytes = keySize - restOffset;
  std::vector<TEntry> entries(count);
  for (size_t entry = 0; entry < count; ++entry) {
    uint64_t prefix = 0;
    const uint8_t* bytes = keyAt(entry) + shared;
    for (size_t b = 0; b < sizeof(uint64_t); ++b) {
      prefix = (prefix << 8) | (b < prefixBytes ? bytes[b] : 0U);
    }
    entries[entry] = TEntry{prefix, static_cast<uint32_t>(entry)};
  }
  // By the prefixes, least significant byte first: one counting pass for each byte in which
  // they differ.
  uint64_t varying = 0;
  for (const TEntry& entry : entries) varying |= entry.Prefix ^ entries.front().Prefix;
  std::vector<TEntry> spare(count);
  for (int shift = 0; shift < 64; shift += 8) {
    if (((varying >> shift) & 0xFF) == 0) continue;
    std::array<size_t, 257> starts{};
    for (const TEntry& entry : entries) ++starts[((entry.Prefix >> shift) & 0xFF) + 1];
    for (size_t digit = 1; digit < starts.size(); ++digit) starts[digit] += starts[digit - 1];
    for (const TEntry& entry : entries) spare[starts[(entry.Prefix >> shift) & 0xFF]++] = entry;
    entries.swap(spare);
  }
  // Equal prefixes: the rest of their keys decides.
  const auto restOf = [&](const TEntry& entry) { return keyAt(entry.Entry) + restOffset; };
  for (size_t run = 0; run < count;) {
    size_t end = run + 1;
    while (end < count && entries[end].Prefix == entries[run].Prefix) ++end;
    if (end - run > 1) {
      if (restBytes == 0) return false;
      std::sort(entries.begin() + static_cast<std::ptrdiff_t>(run),
                entries.begin() + static_cast<std::ptrdiff_t>(end),
                [&](const TEntry& first, const TEntry& second) {
                  return std::memcmp(restOf(first), restOf(second), restBytes) < 0;
                });
      for (size_t entry = run + 1; entry < end; ++entry) {
        if (std::memcmp(restOf(entries[entry - 1]), restOf(entries[entry]), restBytes) == 0) {
          return false;
        }
      }
    }
    run = end;
  }
  for (size_t entry = 0; entry < count; ++entry) order[entry] = entries[entry].Entry;
  return true;
}

// The keys remade so that their bytes order as the keys compare: a field's flag and value
// bytes as they are, complemented for a descending field, a string under a locale's collation
// as its flag and the collator's sort key, and the record-ID suffix as it is. Each remade key
// is a run of such parts, none of which is a proper prefix of another of its field, so the
// zeros that pad the keys to one size never decide. False when a key cannot be remade or the
// remade keys would take more than Limit bytes.
bool MakeSortableKeys(const uint8_t* base, size_t count, uint16_t keySize,
                      const TKeyOrder& keyOrder, size_t limit, std::vector<uint8_t>& sortable,
                      size_t& sortableSize) {
  std::vector<uint8_t> parts;
  std::vector<size_t> ends(count);
  sortableSize = 0;
  for (size_t entry = 0; entry < count; ++entry) {
    const uint8_t* key = base + entry * keySize;
    const size_t start = parts.size();
    size_t offset = 0;
    for (int field = 0; field < keyOrder.FieldCount; ++field) {
      const size_t size = keyOrder.IndexedSizes[field];
      const size_t from = parts.size();
      if (keyOrder.Collated(field)) {
        parts.push_back(key[offset]);
        const std::string_view text(reinterpret_cast<const char*>(key + offset + 1), size);
        if (!keyOrder.Collation->AppendSortKey(text, parts)) return false;
      } else {
        parts.insert(parts.end(), key + offset, key + offset + size + 1);
      }
      if (keyOrder.Descending[field]) {
        for (size_t b = from; b < parts.size(); ++b) parts[b] = static_cast<uint8_t>(~parts[b]);
      }
      offset += size + 1;
    }
    if (offset < keySize) parts.insert(parts.end(), key + offset, key + keySize);
    ends[entry] = parts.size();
    sortableSize = std::max(sortableSize, parts.size() - start);
    if (parts.size() > limit) return false;
  }
  if (sortableSize == 0 || count * sortableSize > limit) return false;
  sortable.assign(count * sortableSize, 0);
  size_t start = 0;
  for (size_t entry = 0; entry < count; ++entry) {
    std::copy(parts.begin() + static_cast<std::ptrdiff_t>(start),
              parts.begin() + static_cast<std::ptrdiff_t>(ends[entry]),
              sortable.begin() + static_cast<std::ptrdiff_t>(entry * sortableSize));
    start = ends[entry];
  }
  return true;
}

}  // namespace

bool TIndexBTree::SortKeys(const TIndexKeyList& keys, std::vector<uint32_t>& order) const {
  const size_t count = keys.Records.size();
  const uint8_t* base = keys.Keys.data();
  const auto keyAt = [&](uint32_t entry) { return base + static_cast<size_t>(entry) * FKeySize; };
  // Ascending keys compared bytewise order as their bytes do: no field descending and no
  // string compared by a locale's collation.
  bool bytewise = !FOrder.TextIndex;
  for (int field = 0; field < FOrder.FieldCount; ++field) {
    bytewise = bytewise && !FOrder.Descending[field] && !FOrder.Collated(field);
  }
  // Equal keys (a unique index taking a value twice) are left to the key-by-key build, which
  // decides which record keeps its place; nothing has been written yet.
  if (bytewise) return SortBytewise(base, count, FKeySize, order);
  // Strings under a locale's collation (and descending fields) compared through remade keys:
  // one sort key per string instead of a collator call per comparison.
  std::vector<uint8_t> sortable;
  size_t sortableSize = 0;
  if (!FOrder.TextIndex && MakeSortableKeys(base, count, FKeySize, FOrder, MAX_SORTABLE_KEY_BYTES,
                                            sortable, sortableSize)) {
    return SortBytewise(sortable.data(), count, sortableSize, order);
  }
  order = SortEntries(count, [&](uint32_t first, uint32_t second) {
    return Compare(keyAt(first), keyAt(second)) < 0;
  });
  for (size_t k = 1; k < count; ++k) {
    if (Compare(keyAt(order[k - 1]), keyAt(order[k])) == 0) return false;
  }
  return true;
}

void TIndexBTree::StartBulkPage(THeldPage& page, uint8_t pageType, std::vector<TLevelPage>& level,
                                std::vector<uint8_t>& firstKeys, const uint8_t* firstKey) const {
  THeldPage next;
  FPages.TakeFree(next);
  next->SetPageType(pageType);
  if (page.Get() != nullptr) {
    page->SetRightNumber(next->GetNumber());
    next->SetLeftNumber(page->GetNumber());
  }
  page = std::move(next);
  level.push_back(TLevelPage{page->GetNumber(), 0});
  firstKeys.insert(firstKeys.end(), firstKey, firstKey + FKeySize);
}

bool TIndexBTree::BulkLoad(const TIndexKeyList& keys) {
  const size_t count = keys.Records.size();
  if (count == 0) return true;
  if (FPages.GetRootNumber() != 0 || keys.Keys.size() != count * FKeySize) {
    Raise(NORVIK_INDEXCORRUPT);
  }
  const uint8_t* base = keys.Keys.data();
  const auto keyAt = [&](uint32_t entry) { return base + static_cast<size_t>(entry) * FKeySize; };
  std::vector<uint32_t> order;
  if (!SortKeys(keys, order)) return false;

  std::vector<TLevelPage> level;
  std::vector<uint8_t> firstKeys;
  {
    THeldPage page;
    for (size_t k = 0; k < count; ++k) {
      // The keys are read in key order, scattered over the gathered ones.
      constexpr size_t PREFETCH_AHEAD = 16;
      if (k + PREFETCH_AHEAD < count) __builtin_prefetch(keyAt(order[k + PREFETCH_AHEAD]));
      const uint32_t entry = order[k];
      const uint8_t* key = keyAt(entry);
      if (page.Get() != nullptr && page->AppendLeafKey(key, keys.Records[entry])) {
        ++level.back().Count;
        continue;
      }
      StartBulkPage(page, EXTERNAL_NODE, level, firstKeys, key);
      int32_t position = 0;
      page->InsertKey(key, position);
      page->SetRecordNumber(position, keys.Records[entry]);
      page->CalculateCompressedSize(position, true, false);
      level.back().Count = 1;
    }
  }

  int levels = 1;
  while (level.size() > 1) {
    if (++levels > MAX_INDEX_LEVELS) Raise(NORVIK_TABLEFULL);
    std::vector<TLevelPage> upper;
    std::vector<uint8_t> upperKeys;
    THeldPage page;
    for (size_t child = 0; child < level.size(); ++child) {
      const uint8_t* key = firstKeys.data() + child * FKeySize;
      if (page.Get() == nullptr || page->GetNumberOfKeys() >= page->GetMaximumKeys()) {
        StartBulkPage(page, INTERNAL_NODE, upper, upperKeys, key);
      }
      int32_t position = page->GetNumberOfKeys();
      page->InsertKey(key, position);
      page->SetRecordNumber(position, level[child].Number);
      page->SetLowerKeyCount(position, level[child].Count);
      upper.back().Count += level[child].Count;
    }
    level.swap(upper);
    firstKeys.swap(upperKeys);
  }
  THeldPage root;
  FPages.Read(level.front().Number, root);
  root->SetPageType(levels == 1 ? BOTH_NODE : ROOT_NODE);
  FPages.SetRootNumber(root->GetNumber());
  return true;
}

}  // namespace norvik

// Descents, insertion with splits, and the right-edge appends of TIndexBTree.
//
// Every index is a B-tree of index pages: a root of type 0 (or 3 when it is also the only
// leaf), internal pages of type 1 and leaves of type 2, the pages of one level chained through
// LeftNumber and RightNumber. The key of each non-leaf entry is the first key of its child,
// and with key statistics its lower-key count is the number of leaf keys below it, which is
// what turns a key's position into a record number in one descent.
//
// Insertion descends from the root, counting the new key into every entry it passes, and
// inserts on the leaf; a page that overflows is split in two and the new right page gets an
// entry in the parent, which may overflow in turn, up to a new root. A key that becomes the
// first of its page is copied into the parent entries above it. A page split by a key added
// behind all others of its level keeps the rest: keys that arrive in order (record IDs, an
// autoincrement, an index built from sorted keys) fill their pages instead of leaving each
// half empty, and the split moves one key instead of half a page.

#include "engine/btree/index_btree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "engine/btree/page_slots.h"
#include "engine/library/byte_compare.h"
#include "engine/storage/data_table.h"

namespace norvik {

TIndexBTree::TIndexBTree(const TIndexPages& pages, const TKeyOrder& order, bool* pastLastKey)
    : FPages(pages), FOrder(order), FPastLastKey(pastLastKey) {
  const TIndexDefinition& definition = pages.Table().GetIndexDefinition(pages.Slot());
  FKeySize = definition.KeySize;
  FUnique = definition.KeyUnique;
  FNoKeyStatistics = definition.NoKeyStatistics;
  FCompression = definition.KeyCompressionType;
}

void TIndexBTree::IncLevel() {
  if (FLevel >= MAX_INDEX_LEVELS) Raise(NORVIK_INDEXCORRUPT);
  ++FLevel;
}

// --- Binary search of one page -------------------------------------------------------------------

namespace {

// The binary search of ScanPage under a comparison of keys; PastLast as there.
template <typename TCompare>
bool ScanKeys(const TPage& page, const uint8_t* key, uint16_t compareLength, bool forInsert,
              bool* pastLast, int32_t& position, const TCompare& compare) {
  const int32_t count = page.GetNumberOfKeys();
  const bool leaf = page.IsLeaf();
  if (pastLast && *pastLast) {
    // A key not below the last one stops where the search below would: on the last key.
    const int result = compare(page.GetKey(count), key, compareLength);
    if (result < 0 || (result == 0 && !leaf)) {
      position = count;
      return false;
    }
    if (result == 0) {
      position = count;
      *pastLast = false;
      return true;
    }
  }
  int32_t low = 1;
  int32_t high = count;
  while (low <= high) {
    const int32_t probe = (low + high) / 2;
    position = probe;
    const int result = compare(page.GetKey(probe), key, compareLength);
    if (result == 0) {
      if (leaf && pastLast) *pastLast = false;
      return leaf;
    }
    if (result < 0) {
      low = probe + 1;
    } else {
      high = probe - 1;
      if (high < low && (high > 0 || (forInsert && leaf))) position = high;
    }
  }
  // Past the last key only when the search ended above the last probe.
  if (leaf && pastLast) *pastLast = low > count;
  return false;
}

}  // namespace

bool TIndexBTree::ScanPage(const TPage& page, const uint8_t* key, uint16_t compareLength,
                           bool forInsert, int32_t& position) const {
  if (page.GetNumberOfKeys() == 0) Raise(NORVIK_INDEXCORRUPT);
  // Most keys compare as plain bytes: the search then makes no call per probe.
  if (FOrder.AsBytes) {
    return ScanKeys(page, key, compareLength, forInsert, FPastLastKey, position,
                    [](const uint8_t* first, const uint8_t* second, uint16_t length) {
                      return CompareByteStrings(first, second, length);
                    });
  }
  return ScanKeys(page, key, compareLength, forInsert, FPastLastKey, position,
                  [this](const uint8_t* first, const uint8_t* second, uint16_t length) {
                    return FOrder.Compare(first, second, length);
                  });
}

// --- Search --------------------------------------------------------------------------------------

void TIndexBTree::ReadChild(const TPage& parent, int32_t position, THeldPage& child) const {
  FPages.Read(parent.GetRecordNumber(position), child);
  const uint8_t type = child->GetPageType();
  if (type != INTERNAL_NODE && type != EXTERNAL_NODE) {
    child.Release();
    Raise(NORVIK_INDEXCORRUPT);
  }
}

bool TIndexBTree::Seek(const uint8_t* key, uint16_t compareLength, THeldPage& leaf,
                       int32_t& position) {
  THeldPage page;
  if (!FPages.ReadRoot(page)) {
    leaf.Release();
    return false;
  }
  for (int level = 1;; ++level) {
    position = 1;
    const bool found = ScanPage(*page, key, compareLength, false, position);
    if (page->IsLeaf()) {
      leaf = std::move(page);
      return found;
    }
    if (level >= MAX_INDEX_LEVELS) Raise(NORVIK_INDEXCORRUPT);
    THeldPage child;
    ReadChild(*page, position, child);
    page = std::move(child);
  }
}

bool TIndexBTree::Contains(const uint8_t* key) {
  THeldPage leaf;
  int32_t position = 1;
  return Seek(key, FKeySize, leaf, position);
}

// --- Insertion -----------------------------------------------------------------------------------

void TIndexBTree::Insert(const uint8_t* key, int32_t record, TKeyPlace* place, int32_t indexKeys) {
  StartDescent();
  // The keys of the index below the new one, for the caller that stands on it afterwards.
  int64_t keysBefore = 0;
  // The keys under the page reached, as the entry that led to it counts them. At the root, the
  // keys of the whole index, the new one counted; so a key added behind the others (an
  // autoincrement) counts those before it from the near end of the root too.
  std::optional<int32_t> below;
  if (place && indexKeys > 0) below = indexKeys - 1;
  THeldPage page;
  if (!FPages.ReadRoot(page)) {
    FPages.TakeFree(page);
    page->SetPageType(BOTH_NODE);
    int32_t position = 0;
    page->InsertKey(key, position);
    page->SetRecordNumber(position, record);
    page->CalculateCompressedSize(position, true, false);
    FPages.SetRootNumber(page->GetNumber());
    if (place) {
      place->Sequence = 1;
      NotePlace(*page, position, place);
    }
    return;
  }
  while (true) {
    int32_t position = 0;
    ScanPage(*page, key, FKeySize, true, position);
    SetKeyCounter(position);
    if (page->IsLeaf()) break;
    if (place) {
      keysBefore +=
          below ? page->GetPageKeyCount(position, *below) : page->GetPageKeyCount(position);
      below = page->GetLowerKeyCount(position);
    }
    page->IncLowerKeyCount(position);
    THeldPage child;
    ReadChild(*page, position, child);
    IncLevel();
    SetParentNumber(page->GetNumber());
    page = std::move(child);
  }
  // A unique index never takes a key twice, also from a caller that skipped the key checks.
  const int32_t position = GetKeyCounter();
  if (FUnique && position > 0 && Compare(page->GetKey(position), key) == 0) {
    // The entries passed on the way down give back the key they counted, so that the index is
    // left as it was also where no undo follows (inside a transaction).
    page.Release();
    UncountDescent();
    Raise(NORVIK_KEYVIOL);
  }
  // The leaf takes the new key behind the keys before it there.
  if (place) place->Sequence = keysBefore + position + 1;
  InsertIntoPage(*page, key, record, 0, place);
}

void TIndexBTree::AppendAtRightEdge(const TIndexKeyList& keys) {
  const size_t count = keys.Records.size();
  if (keys.Keys.size() != count * FKeySize) Raise(NORVIK_INDEXCORRUPT);
  for (size_t next = 0; next < count;) {
    // Down the last entry of each level, noting it for the counts.
    std::array<int32_t, MAX_INDEX_LEVELS> parents{};
    std::array<int32_t, MAX_INDEX_LEVELS> entries{};
    int32_t levels = 0;
    size_t taken = 0;
    {
      THeldPage page;
      if (FPages.ReadRoot(page)) {
        while (!page->IsLeaf()) {
          const int32_t last = page->GetNumberOfKeys();
          if (levels + 1 >= MAX_INDEX_LEVELS || last < 1) Raise(NORVIK_INDEXCORRUPT);
          parents[static_cast<size_t>(levels)] = page->GetNumber();
          entries[static_cast<size_t>(levels)] = last;
          ++levels;
          THeldPage child;
          ReadChild(*page, last, child);
          page = std::move(child);
        }
        taken = AppendToLastLeaf(*page, keys, next);
      }
    }
    if (taken == 0) {
      // An empty index, a key that is not behind the last or does not fit: the full insert
      // places it, splitting what it fills.
      Insert(keys.Keys.data() + next * FKeySize, keys.Records[next]);
      ++next;
      continue;
    }
    next += taken;
    for (int32_t level = 0; level < levels; ++level) {
      THeldPage upper;
      FPages.Read(parents[static_cast<size_t>(level)], upper);
      upper->AddToLowerKeyCount(entries[static_cast<size_t>(level)], static_cast<int32_t>(taken));
    }
  }
}

size_t TIndexBTree::AppendToLastLeaf(TPage& leaf, const TIndexKeyList& keys, size_t first) const {
  // An empty leaf's first key would become its parent's: the full insert copies it up.
  if (leaf.GetRightNumber() != 0 || leaf.GetNumberOfKeys() == 0) return 0;
  const size_t count = keys.Records.size();
  const uint8_t* previous = leaf.GetKey(leaf.GetNumberOfKeys());
  size_t taken = 0;
  for (size_t k = first; k < count; ++k) {
    const uint8_t* key = keys.Keys.data() + k * FKeySize;
    if (Compare(previous, key) >= 0 || !leaf.AppendLeafKey(key, keys.Records[k])) break;
    previous = key;
    ++taken;
  }
  return taken;
}

void TIndexBTree::NotePlace(const TPage& leaf, int32_t keyPos, TKeyPlace* place) const {
  if (!place) return;
  place->PageNumber = leaf.GetNumber();
  place->KeyPos = keyPos;
  place->Noted = true;
}

void TIndexBTree::UncountDescent() {
  if (FNoKeyStatistics) return;
  for (int32_t level = 1; level < FLevel; ++level) {
    THeldPage upper;
    FPages.Read(FParentPages[static_cast<size_t>(level)], upper);
    upper->DecLowerKeyCount(FKeyCounters[static_cast<size_t>(level - 1)]);
  }
}

void TIndexBTree::InsertIntoPage(TPage& insertPage, const uint8_t* key, int32_t record,
                                 int32_t lowerKeyCount, TKeyPlace* place) {
  int32_t position = GetKeyCounter();
  // The path was taken on the way down; a page met twice on it (a damaged tree) may have
  // changed since.
  if (position < 0 || position > insertPage.GetNumberOfKeys()) Raise(NORVIK_INDEXCORRUPT);
  const bool leaf = insertPage.IsLeaf();
  insertPage.InsertKey(key, position);
  SetKeyCounter(position);
  insertPage.SetRecordNumber(position, record);
  insertPage.SetLowerKeyCount(position, lowerKeyCount);
  insertPage.CalculateCompressedSize(position, true, false);
  UpdateUpperKeys(key);
  if (!insertPage.PageDataOverflowed()) {
    if (leaf) NotePlace(insertPage, position, place);
    return;
  }

  const bool appended =
      position == insertPage.GetNumberOfKeys() && insertPage.GetRightNumber() == 0;
  THeldPage rightPage;
  FPages.TakeFree(rightPage);
  const uint8_t oldType = insertPage.GetPageType();
  SplitPage(insertPage, *rightPage, appended);
  if (leaf) {
    const int32_t kept = insertPage.GetNumberOfKeys();
    if (position <= kept) {
      NotePlace(insertPage, position, place);
    } else {
      NotePlace(*rightPage, position - kept, place);
    }
  }
  if (oldType == ROOT_NODE || oldType == BOTH_NODE) {
    if (FLevel != 1) Raise(NORVIK_TABLEFULL);
    THeldPage rootPage;
    FPages.TakeFree(rootPage);
    rootPage->SetPageType(ROOT_NODE);
    int32_t entry = 0;
    for (TPage* child : {&insertPage, rightPage.Get()}) {
      rootPage->InsertKey(child->GetKey(1), entry);
      rootPage->SetRecordNumber(entry, child->GetNumber());
      rootPage->SetLowerKeyCount(entry, child->GetTotalLowerKeyCount());
    }
    FPages.SetRootNumber(rootPage->GetNumber());
    SetKeyCounter(2);
    return;
  }
  if (GetParentNumber() == 0) Raise(NORVIK_INDEXCORRUPT);
  THeldPage parentPage;
  FPages.Read(GetParentNumber(), parentPage);
  DecLevel();
  const int32_t entry = GetKeyCounter();
  if (entry < 1 || entry > parentPage->GetNumberOfKeys()) Raise(NORVIK_INDEXCORRUPT);
  parentPage->SetLowerKeyCount(entry, insertPage.GetTotalLowerKeyCount());
  TKeyBuffer rightKey;
  std::memcpy(rightKey.data(), rightPage->GetKey(1), FKeySize);
  const int32_t rightNumber = rightPage->GetNumber();
  const int32_t rightTotal = rightPage->GetTotalLowerKeyCount();
  rightPage.Release();
  InsertIntoPage(*parentPage, rightKey.data(), rightNumber, rightTotal, place);
  IncLevel();
}

void TIndexBTree::UpdateUpperKeys(const uint8_t* key) {
  if (GetParentNumber() == 0 || GetKeyCounter() != 1) return;
  // The key may lie on a page that the walk up changes.
  TKeyBuffer copy;
  std::memcpy(copy.data(), key, FKeySize);
  const int32_t level = FLevel;
  while (GetParentNumber() != 0 && GetKeyCounter() <= 1) {
    THeldPage parentPage;
    FPages.Read(GetParentNumber(), parentPage);
    DecLevel();
    const int32_t entry = std::max(GetKeyCounter(), 1);
    if (entry > parentPage->GetNumberOfKeys()) Raise(NORVIK_INDEXCORRUPT);
    parentPage->UpdateKey(copy.data(), entry);
  }
  FLevel = level;
}

void TIndexBTree::SplitPage(TPage& insertPage, TPage& splitPage, bool appended) {
  const int32_t keys = insertPage.GetNumberOfKeys();
  const int32_t kept = appended && keys > 1 ? keys - 1 : keys - keys / 2;
  const uint8_t oldType = insertPage.GetPageType();
  const uint8_t type =
      (oldType == ROOT_NODE || oldType == INTERNAL_NODE) ? INTERNAL_NODE : EXTERNAL_NODE;
  insertPage.SetPageType(type);
  splitPage.SetPageType(type);
  int32_t position = 0;
  for (int32_t k = kept + 1; k <= keys; ++k) CopySlot(insertPage, k, splitPage, position);
  insertPage.SetNumberOfKeys(static_cast<uint16_t>(kept));

  if (const int32_t neighbour = insertPage.GetRightNumber(); neighbour != 0) {
    THeldPage neighbourPage;
    FPages.Read(neighbour, neighbourPage);
    neighbourPage->SetLeftNumber(splitPage.GetNumber());
    splitPage.SetRightNumber(neighbour);
  }
  insertPage.SetRightNumber(splitPage.GetNumber());
  splitPage.SetLeftNumber(insertPage.GetNumber());
  insertPage.SetIsDirty(true);
  splitPage.SetIsDirty(true);

  const auto recount = [&] {
    insertPage.RecalculateTotalCompressedSize();
    splitPage.CalculateCompressedSize(1, true, true);
    splitPage.RecalculateTotalCompressedSize();
  };
  recount();
  if (type == EXTERNAL_NODE && FCompression != icNone) {
    // The halves hold equal numbers of keys, not of packed bytes: move keys over until both
    // fit.
    const int32_t bufferSize = insertPage.GetPageBufferSize();
    if (insertPage.GetCompressedSize() > bufferSize) {
      while (insertPage.GetCompressedSize() > bufferSize && insertPage.GetNumberOfKeys() > 1) {
        int32_t front = 0;
        CopySlot(insertPage, insertPage.GetNumberOfKeys(), splitPage, front);
        insertPage.SetNumberOfKeys(static_cast<uint16_t>(insertPage.GetNumberOfKeys() - 1));
        recount();
      }
    } else {
      while (splitPage.GetCompressedSize() > bufferSize && splitPage.GetNumberOfKeys() > 1) {
        int32_t back = insertPage.GetNumberOfKeys();
        CopySlot(splitPage, 1, insertPage, back);
        insertPage.CalculateCompressedSize(back, true, true);
        int32_t first = 1;
        splitPage.DeleteKey(first);
        recount();
      }
    }
  }
  if (insertPage.PageDataOverflowed() || splitPage.PageDataOverflowed()) {
    Raise(NORVIK_INDEXCORRUPT);
  }
}

}  // namespace norvik

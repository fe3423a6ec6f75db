#include "engine/btree/index_btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/btree/data_page_chain.h"
#include "engine/btree/index_walk.h"
#include "engine/library/data_bitmap.h"
#include "engine/library/key_forms.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/index_key.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::LayOut;
using testing::MakeField;
using testing::RaisedCode;
using testing::TTestDatabase;
using testing::TTestSession;

// One index under test: what its key is made of and how it is kept.
struct TIndexConfig {
  const char* Name;
  int32_t PageSize;
  int32_t LocaleID;
  uint8_t KeyFields;  // 1: the integer I, 2: the string S, 3: I then S
  uint16_t StringLength;
  bool Unique;
  bool Descending;
  TIndexCompression Compression;
  bool NoStatistics;
  int Operations;
  int Levels;  // the least depth the tree must reach
};

constexpr uint8_t kInteger = 1;
constexpr uint8_t kText = 2;
constexpr uint8_t kIntegerText = 3;

// One key of the model: its field value and the record (ID and number) it belongs to.
struct TEntry {
  int32_t Number = 0;
  std::string Text;
  int32_t Record = 0;
};

// Raises the errors of the tree as a cursor would, without names.
class TPlainErrors : public TIndexErrors {
 public:
  void RaiseIndexError(TErrorCode code) const override { RaiseError(code); }
};

// More records than any test uses: the tree checks want record numbers within the records.
constexpr int32_t kRecordsUsed = 1000000;

// A table "T" with an integer I and a string S, and one secondary index (slot 1) as
// configured; the tests work on that index's tree directly, with keys built by hand in the
// layout of index_key.h.
class BTree : public testing::TTestDirectory {
 protected:
  void SetUp() override {
    TTestDirectory::SetUp();
    FDatabase = std::make_unique<TTestDatabase>(Path(), FSession);
  }
  void TearDown() override {
    FReader.reset();
    FTable.reset();
    FDatabase.reset();
    TTestDirectory::TearDown();
  }

  void Open(const TIndexConfig& config) {
    FConfig = config;
    FFields = LayOut(
        {MakeField(1, "I", TYPE_INT32), MakeField(2, "S", TYPE_ZSTRING, 0, config.StringLength)});
    TIndexDefinition index;
    index.IndexName = "ByKey";
    FKeySize = config.Unique ? 0 : KEY_SUFFIX_SIZE;
    for (uint16_t field : {uint16_t{1}, uint16_t{2}}) {
      if (!(config.KeyFields & field)) continue;
      const TFieldDefinition& definition = FFields[field - 1u];
      const int position = index.KeyFieldCount++;
      index.KeyFields[static_cast<size_t>(position)] = field;
      FSizes[static_cast<size_t>(position)] = static_cast<uint16_t>(GetIndexedSize(definition));
      FStrings[static_cast<size_t>(position)] = definition.DataType == TYPE_ZSTRING;
      FKeySize = static_cast<uint16_t>(FKeySize + 1 + FSizes[static_cast<size_t>(position)]);
    }
    index.KeySize = FKeySize;
    index.KeyUnique = config.Unique;
    index.KeyCompressionType = config.Compression;
    index.KeyDescendingFields[0] = config.Descending;
    index.NoKeyStatistics = config.NoStatistics;
    FDescending[0] = config.Descending;

    TNewTable table = testing::IntegerTable(0);
    table.LocaleID = config.LocaleID;
    table.IndexPageSize = config.PageSize;
    table.FieldDefinitions = FFields;
    table.IndexDefinitions.push_back(index);
    FTable = FDatabase->Create("T", table);
    FReader = std::make_unique<testing::TTableCursor>(*FTable);

    FOrder = TKeyOrder{};
    FOrder.FieldCount = index.KeyFieldCount;
    FOrder.Descending = FDescending.data();
    FOrder.IndexedSizes = FSizes.data();
    FOrder.Strings = FStrings.data();
    FOrder.Collation = &LocaleCollation(config.LocaleID);
    FOrder.CollateStrings = config.LocaleID != 0;
    FOrder.AsBytes = !config.Descending && !(config.LocaleID != 0 && (config.KeyFields & kText));
  }

  // Everything goes to the files and the table is opened again.
  void Reopen() {
    FReader.reset();
    FTable->CloseTable(true, false);
    FTable = FDatabase->Open("T", true);
    FReader = std::make_unique<testing::TTableCursor>(*FTable);
  }

  TIndexPages Pages() const { return TIndexPages(*FTable, FReader.get(), FErrors, 1); }
  TIndexBTree Tree() { return TIndexBTree(Pages(), FOrder, &FPastLastKey); }
  bool VerifyTree(int32_t root, int32_t count) {
    return Tree().VerifySubtree(root, nullptr, count, FTable->GetPagesUsed(), kRecordsUsed);
  }

  // Per key field its has-value byte and indexed form, then the record ID of a non-unique key.
  std::vector<uint8_t> Key(const TEntry& entry) const {
    std::vector<uint8_t> key(FKeySize, 0);
    size_t at = 0;
    if (FConfig.KeyFields & kInteger) {
      key[at] = 1;
      FlipIntegerBits(entry.Number, key.data() + at + 1);
      at += 5;
    }
    if (FConfig.KeyFields & kText) {
      key[at] = entry.Text.empty() ? 0 : 1;
      std::memcpy(key.data() + at + 1, entry.Text.data(), entry.Text.size());
      at += 1u + FSizes[(FConfig.KeyFields & kInteger) ? 1 : 0];
    }
    if (!FConfig.Unique) FlipIntegerBits(entry.Record, key.data() + at);
    return key;
  }

  // The order the index must keep, worked out without the cursor's comparison.
  bool Before(const TEntry& a, const TEntry& b) const {
    int order = 0;
    if (FConfig.KeyFields & kInteger) {
      order = a.Number < b.Number ? -1 : (a.Number > b.Number ? 1 : 0);
      if (FConfig.Descending) order = -order;
    }
    if (order == 0 && (FConfig.KeyFields & kText)) {
      if (FConfig.LocaleID == 0) {
        order = a.Text.compare(b.Text);
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
      } else {
        order = LocaleCollation(FConfig.LocaleID).Compare(a.Text, b.Text, 0, false);
      }
      // Only the first key field is descending.
      if (FConfig.Descending && FConfig.KeyFields == kText) order = -order;
    }
    if (order != 0 || FConfig.Unique) return order < 0;
    return a.Record < b.Record;
  }

  std::vector<TEntry> Sorted() const {
    std::vector<TEntry> sorted = FModel;
    std::sort(sorted.begin(), sorted.end(),
              [&](const TEntry& a, const TEntry& b) { return Before(a, b); });
    return sorted;
  }

  // Leaf keys and record numbers, left to right along the leaf chain.
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> LeafKeys() {
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
    THeldPage page;
    bool changed = false;
    if (!Pages().GetRoot(page, changed)) return keys;
    int depth = 1;
    for (; !page->IsLeaf(); ++depth) {
      THeldPage child;
      EXPECT_TRUE(Pages().Get(page->GetRecordNumber(1), child));
      page = std::move(child);
    }
    FDeepest = std::max(FDeepest, depth);
    while (true) {
      EXPECT_FALSE(page->PageDataOverflowed());
      for (int32_t k = 1; k <= page->GetNumberOfKeys(); ++k) {
        keys.emplace_back(std::vector<uint8_t>(page->GetKey(k), page->GetKey(k) + FKeySize),
                          page->GetRecordNumber(k));
      }
      const int32_t right = page->GetRightNumber();
      if (right == 0) break;
      THeldPage next;
      EXPECT_TRUE(Pages().Get(right, next));
      EXPECT_EQ(next->GetLeftNumber(), page->GetNumber());
      page = std::move(next);
    }
    return keys;
  }

  // The position of a key among all keys, from the lower-key counts met on one descent.
  int32_t SequenceNumber(const uint8_t* key) {
    THeldPage page;
    bool changed = false;
    if (!Pages().GetRoot(page, changed)) return 0;
    int32_t sequence = 1;
    for (;;) {
      int32_t entry = 1;
      for (int32_t k = 1; k <= page->GetNumberOfKeys(); ++k) {
        if (FOrder.Compare(page->GetKey(k), key, FKeySize) <= 0) entry = k;
      }
      sequence += page->GetPageKeyCount(entry);
      if (page->IsLeaf()) return sequence;
      THeldPage child;
      EXPECT_TRUE(Pages().Get(page->GetRecordNumber(entry), child));
      page = std::move(child);
    }
  }

  // The whole tree against the model.
  void Check(const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<TEntry> sorted = Sorted();
    const auto leaves = LeafKeys();
    ASSERT_EQ(leaves.size(), sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
      ASSERT_EQ(leaves[i].first, Key(sorted[i])) << "key " << i;
      ASSERT_EQ(leaves[i].second, sorted[i].Record) << "key " << i;
    }
    const int32_t root = Pages().GetRootNumber();
    if (sorted.empty()) {
      EXPECT_EQ(root, 0);
      return;
    }
    EXPECT_TRUE(VerifyTree(root, static_cast<int32_t>(sorted.size())));
    for (size_t i = 0; i < sorted.size(); i += std::max<size_t>(1, sorted.size() / 7)) {
      const std::vector<uint8_t> key = Key(sorted[i]);
      EXPECT_TRUE(Tree().Contains(key.data()));
      EXPECT_TRUE(Tree().VerifyKey(key.data(), sorted[i].Record));
      EXPECT_FALSE(Tree().VerifyKey(key.data(), sorted[i].Record + 1));
      if (!FConfig.NoStatistics) {
        EXPECT_EQ(SequenceNumber(key.data()), static_cast<int32_t>(i + 1));
      }
    }
  }

  TEntry NewEntry(std::mt19937& random) {
    TEntry entry;
    entry.Record = ++FLastRecord;
    std::uniform_int_distribution<int32_t> value(-300, 300);
    do {
      entry.Number =
          value(random) * (FConfig.Unique ? 1000 : 1) + (FConfig.Unique ? random() % 1000 : 0);
      entry.Text = RandomText(random);
    } while (FConfig.Unique && Taken(entry));
    return entry;
  }

  // Texts that share prefixes and end in runs of characters, so that keys compress.
  std::string RandomText(std::mt19937& random) const {
    static const char* kStems[] = {"apple", "Apple", "apricot", "banana", "Banana", "cherry", "b"};
    std::string text = kStems[random() % 7];
    text += std::to_string(random() % 40);
    text += std::string(random() % 12, static_cast<char>('a' + random() % 3));
    if (text.size() > FConfig.StringLength) text.resize(FConfig.StringLength);
    return text;
  }

  bool Taken(const TEntry& entry) const {
    return std::any_of(FModel.begin(), FModel.end(),
                       [&](const TEntry& e) { return !Before(e, entry) && !Before(entry, e); });
  }

  void Insert(const TEntry& entry) {
    const std::vector<uint8_t> key = Key(entry);
    ASSERT_FALSE(Tree().Contains(key.data()));
    Tree().Insert(key.data(), entry.Record);
    FModel.push_back(entry);
  }

  // Entries added together through AddKeysAtRightEdge.
  void AddRun(const std::vector<TEntry>& entries) {
    TIndexKeyList keys;
    for (const TEntry& entry : entries) {
      const std::vector<uint8_t> key = Key(entry);
      keys.Keys.insert(keys.Keys.end(), key.begin(), key.end());
      keys.Records.push_back(entry.Record);
      FModel.push_back(entry);
    }
    Tree().AppendAtRightEdge(keys);
  }

  void Remove(size_t position) {
    const std::vector<uint8_t> key = Key(FModel[position]);
    Tree().Remove(key.data());
    FModel.erase(FModel.begin() + static_cast<ptrdiff_t>(position));
  }

  void Update(size_t position, const TEntry& replacement) {
    Tree().Remove(Key(FModel[position]).data());
    Tree().Insert(Key(replacement).data(), replacement.Record);
    FModel[position] = replacement;
  }

  void RunRandomOperations() {
    std::mt19937 random(20240611u + FConfig.Operations);
    const int half = FConfig.Operations / 2;
    for (int step = 1; step <= FConfig.Operations; ++step) {
      // First the tree grows (seven inserts to two deletes), then it shrinks to nothing; one
      // step in ten updates a key.
      const int roll = static_cast<int>(random() % 10);
      const bool growing = step <= half;
      if (FModel.empty() || (growing && roll < 7)) {
        if (!growing && FModel.empty()) break;
        Insert(NewEntry(random));
      } else if (roll < 9) {
        Remove(random() % FModel.size());
      } else {
        TEntry replacement = NewEntry(random);
        replacement.Record = FModel[random() % FModel.size()].Record;
        if (FConfig.Unique || std::none_of(FModel.begin(), FModel.end(), [&](const TEntry& e) {
              return e.Record == replacement.Record && e.Number == replacement.Number &&
                     e.Text == replacement.Text;
            })) {
          size_t position = 0;
          while (FModel[position].Record != replacement.Record) ++position;
          Update(position, replacement);
        }
      }
      if (HasFatalFailure()) return;
      FLargest = std::max(FLargest, FModel.size());
      if (step % 97 == 0) Check("step " + std::to_string(step));
      if (step == half) {
        // Everything goes to the files and comes back: the packed pages must read back as they
        // were.
        Reopen();
        Check("reopened");
      }
      if (HasFatalFailure()) return;
    }
    while (!FModel.empty()) Remove(random() % FModel.size());
    Check("emptied");
  }

  TIndexConfig FConfig{};
  TTestSession FSession;
  std::unique_ptr<TTestDatabase> FDatabase;
  std::unique_ptr<TDataTable> FTable;
  std::unique_ptr<testing::TTableCursor> FReader;
  TPlainErrors FErrors;
  std::vector<TFieldDefinition> FFields;
  uint16_t FKeySize = 0;
  std::array<bool, 2> FDescending{};
  std::array<uint16_t, 2> FSizes{};
  std::array<bool, 2> FStrings{};
  TKeyOrder FOrder;
  bool FPastLastKey = false;
  std::vector<TEntry> FModel;
  int32_t FLastRecord = 0;
  // The most levels and keys the tree had.
  int FDeepest = 0;
  size_t FLargest = 0;
};

class RandomBTrees : public BTree, public ::testing::WithParamInterface<TIndexConfig> {};

TEST_P(RandomBTrees, MatchTheirModelAfterInsertsDeletesAndUpdates) {
  Open(GetParam());
  RunRandomOperations();
  EXPECT_GE(FDeepest, GetParam().Levels);
}

// Page size 1024 throughout, so that trees get deep. The 296-character key leaves room for
// only three keys per page.
INSTANTIATE_TEST_SUITE_P(
    Indexes, RandomBTrees,
    ::testing::Values(
        TIndexConfig{"Integers", 1024, 0, kInteger, 20, false, false, icNone, false, 3000, 2},
        TIndexConfig{"IntegersAndTexts", 1024, 0, kIntegerText, 40, false, false, icNone, false,
                     4000, 3},
        TIndexConfig{"IntegersAndTextsUnique", 1024, 0, kIntegerText, 40, true, false, icNone,
                     false, 3000, 3},
        TIndexConfig{"IntegersDescendingAndTexts", 1024, 0, kIntegerText, 40, false, true, icFull,
                     false, 4000, 3},
        TIndexConfig{"TextsFullCompression", 1024, 0, kText, 60, false, false, icFull, false, 4000,
                     3},
        TIndexConfig{"TextsDuplicateBytes", 1024, 0, kText, 60, false, false, icDuplicateByte,
                     false, 3000, 3},
        TIndexConfig{"TextsTrailingBytes", 1024, 0, kText, 60, true, false, icTrailingByte, false,
                     3000, 3},
        TIndexConfig{"TextsDescendingCompressed", 1024, 0, kText, 60, false, true, icFull, false,
                     3000, 3},
        TIndexConfig{"TextsInALocale", 1024, 0x0409, kText, 60, false, false, icNone, false, 3000,
                     3},
        TIndexConfig{"TextsInALocaleUnique", 1024, 0x0409, kText, 60, true, true, icFull, false,
                     3000, 3},
        TIndexConfig{"WithoutStatistics", 1024, 0, kIntegerText, 40, false, false, icNone, true,
                     3000, 3},
        TIndexConfig{"ThreeKeysAPage", 1024, 0, kText, 296, false, false, icNone, false, 2000, 5}),
    [](const ::testing::TestParamInfo<TIndexConfig>& info) { return info.param.Name; });

// --- Shapes of small trees -----------------------------------------------------------------------

class BTreeShapes : public BTree {
 protected:
  void SetUp() override {
    BTree::SetUp();
    Open({"Integers", 1024, 0, kInteger, 20, true, false, icNone, false, 0, 0});
  }

  TEntry Entry(int32_t number) {
    TEntry entry;
    entry.Number = number;
    entry.Record = ++FLastRecord;
    return entry;
  }

  THeldPage Root() {
    THeldPage page;
    bool changed = false;
    EXPECT_TRUE(Pages().GetRoot(page, changed));
    return page;
  }

  THeldPage Child(const TPage& page, int32_t entry) {
    THeldPage child;
    EXPECT_TRUE(Pages().Get(page.GetRecordNumber(entry), child));
    return child;
  }

  // The number of keys of each leaf of a two-level tree, left to right.
  std::vector<int32_t> LeafCounts() {
    std::vector<int32_t> leaves;
    THeldPage page = Root();
    EXPECT_EQ(page->GetPageType(), ROOT_NODE);
    if (page->IsLeaf()) return leaves;
    page = Child(*page, 1);
    while (true) {
      leaves.push_back(page->GetNumberOfKeys());
      if (page->GetRightNumber() == 0) break;
      THeldPage next;
      EXPECT_TRUE(Pages().Get(page->GetRightNumber(), next));
      page = std::move(next);
    }
    return leaves;
  }

  // Keys of an integer unique index: 5 bytes, so a leaf holds 1011 div 9 = 112 of them and a
  // non-leaf page 1011 div 13 = 77.
  static constexpr int32_t kLeafKeys = 112;
};

TEST_F(BTreeShapes, TheFirstKeyMakesAOnePageTree) {
  EXPECT_EQ(Pages().GetRootNumber(), 0);
  EXPECT_FALSE(Tree().Contains(Key(Entry(1)).data()));
  Insert(Entry(7));
  THeldPage root = Root();
  EXPECT_EQ(root->GetPageType(), BOTH_NODE);
  EXPECT_EQ(root->GetNumberOfKeys(), 1);
  root.Release();
  Remove(0);
  EXPECT_EQ(Pages().GetRootNumber(), 0);
  // The page went to the free list.
  EXPECT_NE(FTable->GetNextFreePageNumber(), FTable->GetPagesUsed() + 1);
}

TEST_F(BTreeShapes, AFullLeafSplitsInHalvesUnderANewRoot) {
  // The key that overflows the leaf is not its last: the page splits in halves.
  for (int32_t i = 2; i <= kLeafKeys + 1; ++i) Insert(Entry(i * 10));
  Insert(Entry(10));
  THeldPage root = Root();
  ASSERT_EQ(root->GetPageType(), ROOT_NODE);
  ASSERT_EQ(root->GetNumberOfKeys(), 2);
  EXPECT_EQ(root->GetLowerKeyCount(1) + root->GetLowerKeyCount(2), kLeafKeys + 1);
  // 2k + 1 keys: k + 1 stay, k move right.
  THeldPage left = Child(*root, 1);
  THeldPage right = Child(*root, 2);
  EXPECT_EQ(left->GetNumberOfKeys(), kLeafKeys / 2 + 1);
  EXPECT_EQ(right->GetNumberOfKeys(), kLeafKeys / 2);
  EXPECT_EQ(left->GetPageType(), EXTERNAL_NODE);
  EXPECT_EQ(left->GetRightNumber(), right->GetNumber());
  EXPECT_EQ(right->GetLeftNumber(), left->GetNumber());
  EXPECT_EQ(std::memcmp(root->GetKey(2), right->GetKey(1), FKeySize), 0);
  left.Release();
  right.Release();

  // A key below all others goes to the first leaf and becomes the root's first key.
  const TEntry smallest = Entry(1);
  Insert(smallest);
  EXPECT_EQ(std::memcmp(root->GetKey(1), Key(smallest).data(), FKeySize), 0);
  EXPECT_EQ(root->GetLowerKeyCount(1), kLeafKeys / 2 + 2);
  root.Release();
  Check("after the smallest key");
}

TEST_F(BTreeShapes, ARootDownToOneEntryHandsOverToItsChild) {
  for (int32_t i = 1; i <= kLeafKeys + 1; ++i) Insert(Entry(i));
  const int32_t oldRoot = Pages().GetRootNumber();
  // Emptying the right leaf removes its entry; the root's last child becomes the root.
  while (FModel.size() > kLeafKeys / 2 + 1) Remove(FModel.size() - 1);
  THeldPage root = Root();
  EXPECT_NE(root->GetNumber(), oldRoot);
  EXPECT_EQ(root->GetPageType(), BOTH_NODE);
  EXPECT_EQ(root->GetLeftNumber(), 0);
  EXPECT_EQ(root->GetRightNumber(), 0);
  root.Release();
  Check("collapsed");
}

TEST_F(BTreeShapes, MissingKeysAndViolationsAreErrors) {
  Insert(Entry(5));
  const std::vector<uint8_t> absent = Key(Entry(6));
  EXPECT_EQ(RaisedCode([&] { Tree().Remove(absent.data()); }), NORVIK_INDEXCORRUPT);
  EXPECT_TRUE(Tree().Contains(Key(FModel[0]).data()));
  EXPECT_EQ(RaisedCode([&] { Tree().Insert(Key(FModel[0]).data(), 9); }), NORVIK_KEYVIOL);
  Check("unchanged");
}

// Keys arriving in ascending order are placed with one comparison a page; keys between,
// below or equal to them, and keys searched or removed in between, must still land where the
// full search puts them.
TEST_F(BTreeShapes, AscendingRunsMixedWithOtherKeysKeepTheTreeSound) {
  for (int32_t i = 1; i <= 3 * kLeafKeys; ++i) Insert(Entry(i * 10));
  Check("ascending");
  Insert(Entry(5));
  EXPECT_TRUE(Tree().Contains(Key(Entry(3 * kLeafKeys * 10)).data()));
  EXPECT_FALSE(Tree().Contains(Key(Entry(3 * kLeafKeys * 10 + 1)).data()));
  Insert(Entry(3 * kLeafKeys * 10 + 1));
  Insert(Entry(15));
  for (int32_t i = 3 * kLeafKeys + 1; i <= 5 * kLeafKeys; ++i) Insert(Entry(i * 10));
  // The largest key again: a duplicate on the last page, not a new key past it.
  EXPECT_EQ(RaisedCode([&] { Tree().Insert(Key(FModel.back()).data(), 1); }), NORVIK_KEYVIOL);
  Check("mixed");
  Remove(FModel.size() - 1);
  Insert(Entry(5 * kLeafKeys * 10 + 3));
  Check("the last key replaced");
}

// Keys added behind all others fill each page: the last leaf splits by moving the new key
// alone, at every level. A key behind the last of a page that has a right neighbour still
// splits it in halves.
TEST_F(BTreeShapes, KeysAddedInOrderFillTheirPages) {
  const int32_t count = 4 * kLeafKeys + 1;
  for (int32_t i = 1; i <= count; ++i) Insert(Entry(i * 10));
  Check("ascending");
  EXPECT_EQ(Root()->GetNumberOfKeys(), 5);
  EXPECT_EQ(LeafCounts(), (std::vector<int32_t>{kLeafKeys, kLeafKeys, kLeafKeys, kLeafKeys, 1}));

  // Behind the last key of the first (full) leaf, before the second leaf's first.
  Insert(Entry(kLeafKeys * 10 + 5));
  THeldPage root = Root();
  THeldPage first = Child(*root, 1);
  THeldPage second = Child(*root, 2);
  EXPECT_EQ(first->GetNumberOfKeys(), kLeafKeys / 2 + 1);
  EXPECT_EQ(second->GetNumberOfKeys(), kLeafKeys / 2);
  first.Release();
  second.Release();
  root.Release();
  Check("split inside");

  // Enough keys in order for the root to overflow: it splits as the leaves did.
  for (int32_t i = count + 1; i <= 80 * kLeafKeys; ++i) Insert(Entry(i * 10));
  Check("three levels");
  root = Root();
  ASSERT_EQ(root->GetNumberOfKeys(), 2);
  EXPECT_EQ(Child(*root, 1)->GetNumberOfKeys(), 77);
  root.Release();
  Reopen();
  Check("reopened");
}

// Keys added together at the right edge make the tree that adding them one by one makes: the
// last leaf filled and split by the key that overflows it, at every level; keys that are not
// behind the last (below it, or out of order within the run) still land in their places.
TEST_F(BTreeShapes, KeysAddedTogetherAtTheRightEdgeFillPagesAsOneByOne) {
  const auto run = [&](int32_t first, int32_t count, int32_t step) {
    std::vector<TEntry> entries;
    for (int32_t i = 0; i < count; ++i) entries.push_back(Entry(first + i * step));
    return entries;
  };
  // Into an empty index: the first key makes the root, the rest follow it.
  AddRun(run(10, 3, 10));
  Check("into an empty index");
  AddRun(run(40, 4 * kLeafKeys - 2, 10));
  Check("four full leaves");
  EXPECT_EQ(LeafCounts(), (std::vector<int32_t>{kLeafKeys, kLeafKeys, kLeafKeys, kLeafKeys, 1}));

  // Below the last key, then out of order within the run, then behind again.
  const int32_t top = 4 * kLeafKeys * 10 + 10;
  std::vector<TEntry> mixed = {Entry(15), Entry(top + 30), Entry(top + 20), Entry(top + 40),
                               Entry(25)};
  const std::vector<TEntry> behind = run(top + 50, 20, 1);
  mixed.insert(mixed.end(), behind.begin(), behind.end());
  AddRun(mixed);
  Check("mixed");

  // Runs of sixteen until the root splits: three levels, counted all the way.
  for (int32_t i = 0; i < 80 * kLeafKeys / 16; ++i) AddRun(run(top + 100 + i * 16, 16, 1));
  Check("three levels");
  EXPECT_EQ(FDeepest, 3);
  Reopen();
  Check("reopened");
}

// Packed keys, and a tree without key counts, take their runs as they take single keys.
class RightEdgeRuns : public BTree, public ::testing::WithParamInterface<bool> {};

TEST_P(RightEdgeRuns, GoInAsSingleKeysWouldInPackedTrees) {
  const bool counted = GetParam();
  Open({"Packed", 1024, 0, kText, 40, false, false, icFull, !counted, 0, 0});
  std::vector<TEntry> entries;
  for (int32_t i = 0; i < 2000; ++i) {
    TEntry entry;
    entry.Record = ++FLastRecord;
    // Each text twice: equal texts ordered by their records.
    char text[16];
    std::snprintf(text, sizeof text, "key%06d", i / 2);
    entry.Text = text;
    entries.push_back(entry);
    if (entries.size() == 37) {
      AddRun(entries);
      entries.clear();
    }
  }
  AddRun(entries);
  Check("packed");
  EXPECT_GE(FDeepest, 2);
}

INSTANTIATE_TEST_SUITE_P(Trees, RightEdgeRuns, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Counted" : "Uncounted";
                         });

// A key that is not in a tree of several levels leaves every count as it was.
TEST_F(BTreeShapes, RemovingAMissingKeyFromADeepTreeChangesNothing) {
  for (int32_t i = 1; i <= 4 * kLeafKeys; ++i) Insert(Entry(i * 2));
  const std::vector<uint8_t> absent = Key(Entry(2 * kLeafKeys + 1));
  EXPECT_EQ(RaisedCode([&] { Tree().Remove(absent.data()); }), NORVIK_INDEXCORRUPT);
  Check("unchanged");
}

TEST_F(BTreeShapes, VerifyFindsDamage) {
  for (int32_t i = 1; i <= 3 * kLeafKeys; ++i) Insert(Entry(i));
  const int32_t root = Pages().GetRootNumber();
  const int32_t count = static_cast<int32_t>(FModel.size());
  ASSERT_TRUE(VerifyTree(root, count));
  EXPECT_FALSE(VerifyTree(root, count + 1));

  THeldPage rootPage = Root();
  THeldPage leaf = Child(*rootPage, 2);
  const std::vector<uint8_t> firstKey(leaf->GetKey(1), leaf->GetKey(1) + FKeySize);
  const std::vector<uint8_t> secondKey(leaf->GetKey(2), leaf->GetKey(2) + FKeySize);
  const int32_t firstRecord = leaf->GetRecordNumber(1);
  // Keys out of order.
  leaf->UpdateKey(secondKey.data(), 1);
  leaf->UpdateKey(firstKey.data(), 2);
  EXPECT_FALSE(VerifyTree(root, count));
  EXPECT_FALSE(Tree().VerifyKey(firstKey.data(), firstRecord));
  leaf->UpdateKey(firstKey.data(), 1);
  leaf->UpdateKey(secondKey.data(), 2);
  ASSERT_TRUE(VerifyTree(root, count));
  // A record number beyond the data file.
  const int32_t record = leaf->GetRecordNumber(3);
  leaf->SetRecordNumber(3, kRecordsUsed + 1);
  EXPECT_FALSE(VerifyTree(root, count));
  leaf->SetRecordNumber(3, record);
  // A broken leaf chain.
  const int32_t left = leaf->GetLeftNumber();
  leaf->SetLeftNumber(0);
  EXPECT_FALSE(VerifyTree(root, count));
  leaf->SetLeftNumber(left);
  // A child that comes back twice.
  const int32_t child = rootPage->GetRecordNumber(2);
  rootPage->SetRecordNumber(2, rootPage->GetRecordNumber(1));
  EXPECT_FALSE(VerifyTree(root, count));
  rootPage->SetRecordNumber(2, child);
  // A lower-key count that is off by one.
  rootPage->SetLowerKeyCount(1, rootPage->GetLowerKeyCount(1) + 1);
  EXPECT_FALSE(VerifyTree(root, count + 1));
  rootPage->SetLowerKeyCount(1, rootPage->GetLowerKeyCount(1) - 1);
  // A child number outside the file is a finding, not an error.
  rootPage->SetRecordNumber(2, FTable->GetPagesUsed() + 3);
  EXPECT_FALSE(VerifyTree(root, count));
  EXPECT_EQ(RaisedCode([&] { Tree().Contains(secondKey.data()); }), NORVIK_INDEXCORRUPT);
  rootPage->SetRecordNumber(2, child);
  ASSERT_TRUE(VerifyTree(root, count));
}

// --- Bottom-up builds
// -----------------------------------------------------------------------------

class BulkBuilds : public BTree, public ::testing::WithParamInterface<TIndexConfig> {};

// Keys handed over in any order make the tree the model orders (keys that order as bytes are
// sorted by their bytes, the others through sort keys or comparisons); two equal keys write
// nothing and leave the build to the key-by-key insert.
TEST_P(BulkBuilds, MakeTheTreeOfTheirSortedKeys) {
  Open(GetParam());
  std::mt19937 random(7);
  for (int i = 0; i < 1500; ++i) FModel.push_back(NewEntry(random));
  TIndexKeyList keys;
  for (const TEntry& entry : FModel) {
    const std::vector<uint8_t> key = Key(entry);
    keys.Keys.insert(keys.Keys.end(), key.begin(), key.end());
    keys.Records.push_back(entry.Record);
  }
  TIndexKeyList twice = keys;
  twice.Keys.insert(twice.Keys.end(), keys.Keys.begin(), keys.Keys.begin() + FKeySize);
  twice.Records.push_back(keys.Records.front());
  EXPECT_FALSE(Tree().BulkLoad(twice));
  EXPECT_EQ(Pages().GetRootNumber(), 0);
  ASSERT_TRUE(Tree().BulkLoad(keys));
  Check("built");
  EXPECT_GE(FDeepest, 2);
  Reopen();
  Check("reopened");
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, BulkBuilds,
    ::testing::Values(
        TIndexConfig{"Integers", 1024, 0, kInteger, 20, true, false, icNone, false, 0, 0},
        TIndexConfig{"TextsCompressed", 1024, 0, kText, 60, false, false, icFull, false, 0, 0},
        TIndexConfig{"IntegersDescendingAndTexts", 1024, 0, kIntegerText, 40, false, true, icNone,
                     false, 0, 0},
        TIndexConfig{"TextsInALocale", 1024, 0x0409, kText, 60, false, false, icNone, false, 0, 0}),
    [](const ::testing::TestParamInfo<TIndexConfig>& info) { return info.param.Name; });

// --- Key comparison ------------------------------------------------------------------------------

TEST_F(BTree, KeysCompareFieldByField) {
  Open({"Texts", 1024, 0, kText, 10, false, false, icNone, false, 0, 0});
  const auto compare = [&](const std::string& a, int32_t ra, const std::string& b, int32_t rb,
                           uint16_t length = 0) {
    const std::vector<uint8_t> ka = Key({0, a, ra});
    const std::vector<uint8_t> kb = Key({0, b, rb});
    return FOrder.Compare(ka.data(), kb.data(), length ? length : FKeySize);
  };
  // Locale 0: bytes, so upper case sorts first and a prefix before what continues it.
  EXPECT_EQ(compare("a", 1, "B", 1), 1);
  EXPECT_EQ(compare("ab", 1, "abc", 1), -1);
  EXPECT_EQ(compare("abc", 1, "abc", 1), 0);
  // Equal texts are ordered by the record-ID suffix, unless the length leaves it out.
  EXPECT_EQ(compare("abc", 1, "abc", 2), -1);
  EXPECT_EQ(compare("abc", 3, "abc", 2), 1);
  EXPECT_EQ(compare("abc", 3, "abc", 2, 12), 0);
  // A shorter length compares a prefix of the field.
  EXPECT_EQ(compare("abd", 1, "abc", 1, 3), 0);
  EXPECT_EQ(compare("abd", 1, "abc", 1, 4), 1);
  // A null field sorts first.
  const std::vector<uint8_t> empty = Key({0, "", 1});
  const std::vector<uint8_t> some = Key({0, "a", 1});
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(FOrder.Compare(empty.data(), some.data(), FKeySize), -1);
}

TEST_F(BTree, KeysInALocaleFollowItsOrderWithCaseCounted) {
  Open({"Texts", 1024, 0x0409, kText, 10, false, false, icNone, false, 0, 0});
  const auto compare = [&](const std::string& a, const std::string& b) {
    return FOrder.Compare(Key({0, a, 1}).data(), Key({0, b, 1}).data(), FKeySize);
  };
  EXPECT_EQ(compare("a", "B"), -1);
  EXPECT_EQ(compare("b", "A"), 1);
  EXPECT_NE(compare("a", "A"), 0);
  EXPECT_EQ(compare("a", "A"), LocaleCollation(0x0409).Compare("a", "A", 0, false));
}

TEST_F(BTree, DescendingFieldsInvertTheOrderButNotTheSuffix) {
  Open({"Numbers", 1024, 0, kInteger, 10, false, true, icNone, false, 0, 0});
  const auto compare = [&](int32_t a, int32_t ra, int32_t b, int32_t rb) {
    return FOrder.Compare(Key({a, "", ra}).data(), Key({b, "", rb}).data(), FKeySize);
  };
  EXPECT_EQ(compare(1, 1, 2, 1), 1);
  EXPECT_EQ(compare(-5, 1, 3, 1), 1);
  EXPECT_EQ(compare(2, 1, 2, 2), -1);
}

TEST_F(BTree, FullTextKeysCompareFlagAndFieldThenWordThenNumber) {
  Open({"Texts", 1024, 0, kText, 10, false, false, icNone, false, 0, 0});
  FOrder.TextIndex = true;
  FOrder.AsBytes = false;
  const auto key = [](uint8_t flag, uint16_t field, const std::string& word, int32_t number) {
    std::vector<uint8_t> bytes(80, 0);
    bytes[0] = flag;
    PutUInt16(bytes.data() + 1, field);
    std::memcpy(bytes.data() + 3, word.data(), word.size());
    PutInt32(bytes.data() + 64, number);
    return bytes;
  };
  const auto compare = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return FOrder.Compare(a.data(), b.data(), 80);
  };
  EXPECT_EQ(compare(key(1, 2, "word", 5), key(1, 2, "word", 5)), 0);
  EXPECT_EQ(compare(key(0, 2, "zebra", 5), key(1, 2, "apple", 5)), -1);
  EXPECT_EQ(compare(key(1, 2, "apple", 9), key(1, 2, "apples", 1)), -1);
  EXPECT_EQ(compare(key(1, 2, "apple", 9), key(1, 2, "apple", 10)), -1);
  // Nothing after byte 67 counts, whatever the length says.
  std::vector<uint8_t> longer = key(1, 2, "apple", 9);
  longer[70] = 99;
  EXPECT_EQ(compare(key(1, 2, "apple", 9), longer), 0);
}

// --- Walks: positioning and steps along the leaves ----------------------------------------------

// The keys from Low to High, both included, in the index's order.
class TModelRun : public TKeyRun {
 public:
  TModelRun(const TKeyOrder& order, uint16_t size, const std::vector<uint8_t>& low,
            const std::vector<uint8_t>& high)
      : FOrder(order), FSize(size), FLow(low), FHigh(high) {}
  bool Before(const uint8_t* key) const override {
    return FOrder.Compare(key, FLow.data(), FSize) < 0;
  }
  bool After(const uint8_t* key) const override {
    return FOrder.Compare(key, FHigh.data(), FSize) > 0;
  }

 private:
  const TKeyOrder& FOrder;
  uint16_t FSize;
  const std::vector<uint8_t>& FLow;
  const std::vector<uint8_t>& FHigh;
};

class IndexWalks : public BTree, public ::testing::WithParamInterface<TIndexConfig> {
 protected:
  TIndexWalker Walker(const TWalkBounds& bounds = {}) {
    return TIndexWalker(Pages(), FOrder, FKeySize, bounds);
  }

  // The keys a walk visits from where it stands, stepping until a step fails (or Limit keys).
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> Visit(const TIndexWalker& walker,
                                                              TIndexWalk& walk, bool forward,
                                                              size_t limit) {
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
    do {
      keys.emplace_back(std::vector<uint8_t>(walk.Key(), walk.Key() + FKeySize), walk.Sequence);
    } while (keys.size() <= limit &&
             (forward ? walker.StepForward(walk) : walker.StepBackward(walk)));
    EXPECT_FALSE(walk.Restart);
    return keys;
  }

  // Every kind of descent and step against the model.
  void CheckWalks(const std::string& when) {
    SCOPED_TRACE(when);
    const std::vector<TEntry> sorted = Sorted();
    const auto n = static_cast<int32_t>(sorted.size());
    std::vector<std::vector<uint8_t>> keys;
    for (const TEntry& entry : sorted) keys.push_back(Key(entry));
    TIndexWalk walk;
    if (n == 0) {
      EXPECT_FALSE(Walker().Descend({TIndexScan::skFirst}, walk));
      EXPECT_FALSE(walk.Restart);
      return;
    }
    // The whole index both ways: every key once, in order, with its place.
    for (const bool forward : {true, false}) {
      // A walk counts the leaves it moves to (a level longer than the file is a circle): one
      // walk for each way.
      walk = TIndexWalk{};
      ASSERT_TRUE(Walker().Descend({forward ? TIndexScan::skFirst : TIndexScan::skLast}, walk));
      const auto visited = Visit(Walker(), walk, forward, sorted.size());
      ASSERT_EQ(visited.size(), sorted.size());
      for (int32_t i = 0; i < n; ++i) {
        const int32_t at = forward ? i : n - 1 - i;
        ASSERT_EQ(visited[static_cast<size_t>(i)].first, keys[static_cast<size_t>(at)]);
        ASSERT_EQ(visited[static_cast<size_t>(i)].second, at + 1);
      }
      // A failed step leaves the walk on the last key.
      EXPECT_FALSE(walk.Moved);
      EXPECT_TRUE(Walker().StepBackAfterFailure(walk, forward));
      EXPECT_EQ(walk.Sequence, forward ? n : 1);
    }
    TWalkBounds whole;
    whole.BeginSequence = 1;
    whole.EndSequence = n;
    for (int32_t i = 0; i < n; i += std::max(1, n / 11)) {
      const std::vector<uint8_t>& key = keys[static_cast<size_t>(i)];
      // By position.
      walk = TIndexWalk{};
      ASSERT_TRUE(Walker(whole).Descend({TIndexScan::skGotoRecord, nullptr, false, i + 1}, walk));
      EXPECT_TRUE(walk.Found);
      EXPECT_EQ(std::vector<uint8_t>(walk.Key(), walk.Key() + FKeySize), key);
      EXPECT_EQ(walk.RecordNumber(), sorted[static_cast<size_t>(i)].Record);
      EXPECT_EQ(walk.Sequence, i + 1);
      // By key.
      ASSERT_TRUE(Walker().Descend({TIndexScan::skFind, key.data()}, walk));
      EXPECT_TRUE(walk.Found);
      EXPECT_EQ(walk.Sequence, i + 1);
      // A key just below it (record 0 sorts before every record of the value): soft seek and
      // a step where the leaf ended below it come to the first key not below.
      TEntry below = sorted[static_cast<size_t>(i)];
      below.Record = 0;
      const std::vector<uint8_t> probe = Key(below);
      int32_t expected = 0;
      while (FOrder.Compare(keys[static_cast<size_t>(expected)].data(), probe.data(), FKeySize) <
             0) {
        ++expected;
      }
      ASSERT_TRUE(Walker().Descend({TIndexScan::skFind, probe.data(), true}, walk));
      EXPECT_EQ(walk.Found, FConfig.Unique);
      if (FOrder.Compare(walk.Key(), probe.data(), FKeySize) < 0) {
        ASSERT_TRUE(Walker().StepForward(walk));
      }
      EXPECT_EQ(walk.Sequence, expected + 1);
    }
    // Past the last position: the last key, past the end.
    ASSERT_TRUE(Walker(whole).Descend({TIndexScan::skGotoRecord, nullptr, false, n + 5}, walk));
    EXPECT_FALSE(walk.Found);
    EXPECT_EQ(walk.Sequence, n);
    CheckRange(sorted, keys, n / 4, 3 * n / 4);
    CheckRange(sorted, keys, 0, n - 1);
  }

  // A range from just below key First to just above key Last, and a set of every third record:
  // both ends, the steps between them, positions, and a run's count from two descents.
  void CheckRange(const std::vector<TEntry>& sorted, const std::vector<std::vector<uint8_t>>& keys,
                  int32_t first, int32_t last) {
    TEntry low = sorted[static_cast<size_t>(first)];
    TEntry high = sorted[static_cast<size_t>(last)];
    if (!FConfig.Unique) {
      low.Record = 0;
      high.Record = INT32_MAX;
    }
    const std::vector<uint8_t> begin = Key(low);
    const std::vector<uint8_t> end = Key(high);
    TDataBitmap set;
    set.SetBitCount(FLastRecord + 1);
    std::vector<int32_t> expected;  // sequence numbers of the keys in range and set
    std::vector<int32_t> inRange;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (FOrder.Compare(keys[i].data(), begin.data(), FKeySize) < 0 ||
          FOrder.Compare(keys[i].data(), end.data(), FKeySize) > 0) {
        continue;
      }
      inRange.push_back(static_cast<int32_t>(i + 1));
      if (sorted[i].Record % 3 == 0) expected.push_back(static_cast<int32_t>(i + 1));
    }
    for (const TEntry& entry : sorted) {
      if (entry.Record % 3 == 0) set.SetBit(entry.Record);
    }
    ASSERT_FALSE(inRange.empty());
    TWalkBounds bounds;
    bounds.Range = true;
    bounds.BeginKey = begin.data();
    bounds.EndKey = end.data();
    bounds.BeginSequence = inRange.front();
    bounds.EndSequence = inRange.back();
    bounds.Set = &set;
    const TIndexWalker walker = Walker(bounds);
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      // As a cursor finds the first (last) record of its set: the range's edge, the neighbour
      // key when the descent ended outside the range, then a key of the set.
      TIndexWalk walk;
      ASSERT_TRUE(walker.Descend(forward ? TIndexScan{TIndexScan::skBegin, begin.data()}
                                         : TIndexScan{TIndexScan::skEnd, end.data()},
                                 walk));
      ASSERT_TRUE(walker.CheckWithinRangeBounds(walk));
      if (!walker.KeyInSet(walk)) {
        const bool stepped = forward ? walker.StepForward(walk) : walker.StepBackward(walk);
        ASSERT_EQ(stepped, !expected.empty());
        if (!stepped) continue;
      }
      const auto visited = Visit(walker, walk, forward, keys.size());
      ASSERT_EQ(visited.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(visited[i].second, forward ? expected[i] : expected[expected.size() - 1 - i]);
      }
      // The failed step went past the range (or the set's last key): back onto that key.
      ASSERT_TRUE(walker.StepBackAfterFailure(walk, forward));
      EXPECT_EQ(walk.Sequence, forward ? expected.back() : expected.front());
    }
    // Logical numbers count from the range's first key.
    for (size_t i = 0; i < inRange.size(); i += std::max<size_t>(1, inRange.size() / 5)) {
      TIndexWalk walk;
      ASSERT_TRUE(walker.Descend(
          {TIndexScan::skGotoRecord, nullptr, false, static_cast<int32_t>(i + 1)}, walk));
      EXPECT_TRUE(walk.Found);
      EXPECT_EQ(walk.Sequence, inRange[i]);
    }
    // The run's first and last keys from two descents, as a count of its keys.
    const TModelRun run(FOrder, FKeySize, begin, end);
    TIndexWalk walk;
    ASSERT_TRUE(walker.Descend({TIndexScan::skRunStart, nullptr, false, 0, &run}, walk));
    EXPECT_EQ(walk.Sequence + (run.Before(walk.Key()) ? 1 : 0), inRange.front());
    ASSERT_TRUE(walker.Descend({TIndexScan::skRunEnd, nullptr, false, 0, &run}, walk));
    EXPECT_EQ(walk.Sequence - (run.After(walk.Key()) ? 1 : 0), inRange.back());
  }

  // Grows the tree by inserts and deletes (seven to three), then shrinks it to nothing,
  // checking the walks every CheckEvery steps.
  void Churn(int checkEvery) {
    std::mt19937 random(4711u + static_cast<unsigned>(FConfig.Operations));
    for (int step = 1; step <= FConfig.Operations; ++step) {
      const bool growing = step <= FConfig.Operations * 2 / 3;
      if (FModel.empty() || static_cast<int>(random() % 10) < (growing ? 7 : 3)) {
        Insert(NewEntry(random));
      } else {
        Remove(random() % FModel.size());
      }
      if (step % checkEvery == 0) CheckWalks("step " + std::to_string(step));
      if (HasFatalFailure()) return;
    }
    while (!FModel.empty()) Remove(random() % FModel.size());
    CheckWalks("emptied");
  }
};

TEST_P(IndexWalks, PositionAndStepAsTheModelOrdersTheKeys) {
  Open(GetParam());
  Churn(GetParam().Operations / 6);
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, IndexWalks,
    ::testing::Values(
        TIndexConfig{"Integers", 1024, 0, kInteger, 20, false, false, icNone, false, 2400, 2},
        TIndexConfig{"IntegersAndTextsUnique", 1024, 0, kIntegerText, 40, true, false, icNone,
                     false, 1800, 2},
        TIndexConfig{"TextsDescendingCompressed", 1024, 0, kText, 60, false, true, icFull, false,
                     1800, 2},
        TIndexConfig{"TextsInALocale", 1024, 0x0409, kText, 60, false, false, icNone, false, 1800,
                     2},
        TIndexConfig{"ThreeKeysAPage", 1024, 0, kText, 296, false, false, icNone, false, 600, 4}),
    [](const ::testing::TestParamInfo<TIndexConfig>& info) { return info.param.Name; });

TEST_F(BTreeShapes, AStepToALeafThatDoesNotLinkBackIsDamage) {
  for (int32_t i = 1; i <= 3 * kLeafKeys; ++i) Insert(Entry(i));
  THeldPage rootPage = Root();
  THeldPage second = Child(*rootPage, 2);
  const int32_t left = second->GetLeftNumber();
  second->SetLeftNumber(rootPage->GetNumber());
  const TIndexWalker walker(Pages(), FOrder, FKeySize);
  TIndexWalk walk;
  ASSERT_TRUE(walker.Descend({TIndexScan::skFirst}, walk));
  EXPECT_EQ(RaisedCode([&] {
              while (walker.StepForward(walk)) {
              }
            }),
            NORVIK_INDEXCORRUPT);
  second->SetLeftNumber(left);
  // A lower-key count no index can have.
  rootPage->SetLowerKeyCount(1, INT32_MAX);
  const std::vector<uint8_t> last = Key(FModel.back());
  EXPECT_EQ(RaisedCode([&] {
              walker.Descend({TIndexScan::skFind, last.data()}, walk);
            }),
            NORVIK_INDEXCORRUPT);
}

// --- Whole-tree walks
// ------------------------------------------------------------------------------

TEST_P(IndexWalks, VisitEveryPageOnceAndFreeThemAll) {
  Open(GetParam());
  std::mt19937 random(99);
  for (int i = 0; i < GetParam().Operations / 2; ++i) Insert(NewEntry(random));
  for (int i = 0; i < GetParam().Operations / 8; ++i) Remove(random() % FModel.size());
  const int32_t root = Pages().GetRootNumber();
  // The pages the level chains hold, and the tree's depth.
  std::set<int32_t> chained;
  int depth = 0;
  for (int32_t first = root; first != 0; ++depth) {
    THeldPage level;
    ASSERT_TRUE(Pages().Get(first, level));
    first = level->IsLeaf() ? 0 : level->GetRecordNumber(1);
    for (int32_t number = level->GetNumber(); number != 0;) {
      THeldPage next;
      ASSERT_TRUE(Pages().Get(number, next));
      chained.insert(number);
      number = next->GetRightNumber();
    }
  }
  ASSERT_GE(depth, 2);
  for (const bool childrenFirst : {true, false}) {
    std::set<int32_t> visited;
    size_t leafKeys = 0;
    int deepest = 0;
    Tree().Walk(
        root,
        [&](const TPage& page, int level) {
          EXPECT_TRUE(visited.insert(page.GetNumber()).second);
          deepest = std::max(deepest, level);
          if (page.IsLeaf()) {
            EXPECT_EQ(level, depth);
            leafKeys += static_cast<size_t>(page.GetNumberOfKeys());
            return;
          }
          // Children come before their page, or after it.
          for (int32_t k = 1; k <= page.GetNumberOfKeys(); ++k) {
            EXPECT_EQ(visited.count(page.GetRecordNumber(k)) == 1, childrenFirst);
          }
        },
        childrenFirst);
    EXPECT_EQ(visited, chained);
    EXPECT_EQ(leafKeys, FModel.size());
    EXPECT_EQ(deepest, depth);
  }
  // A child met twice stops the walk, and the free frees nothing.
  const int32_t freeHead = FTable->GetNextFreePageNumber();
  {
    THeldPage rootPage;
    Pages().Read(root, rootPage);
    const int32_t second = rootPage->GetRecordNumber(2);
    rootPage->SetRecordNumber(2, rootPage->GetRecordNumber(1));
    EXPECT_EQ(RaisedCode([&] {
                Tree().Walk(
                    root, [](const TPage&, int) {}, false);
              }),
              NORVIK_INDEXCORRUPT);
    EXPECT_EQ(RaisedCode([&] { Tree().FreeSubtree(root); }), NORVIK_INDEXCORRUPT);
    EXPECT_EQ(FTable->GetNextFreePageNumber(), freeHead);
    rootPage->SetRecordNumber(2, second);
  }
  // Freed, the pages are the first the free list hands out again, each once.
  Tree().FreeSubtree(root);
  Pages().SetRootNumber(0);
  std::set<int32_t> taken;
  for (size_t i = 0; i < chained.size(); ++i) {
    THeldPage page;
    Pages().TakeFree(page);
    EXPECT_EQ(chained.count(page->GetNumber()), 1u);
    EXPECT_TRUE(taken.insert(page->GetNumber()).second);
  }
}

// --- Data pages
// ------------------------------------------------------------------------------------

TEST_F(BTree, DataPagesHoldAStreamWhoseValuesNeverStraddleTwoPages) {
  Open({"Integers", 1024, 0, kInteger, 20, false, false, icNone, false, 0, 0});
  const auto dataPages = [&] { return TIndexPages(*FTable, FReader.get(), FErrors, 31); };
  EXPECT_FALSE(TDataPageReader(dataPages()).Open());
  int32_t area = 0;
  const auto write = [&] {
    TDataPageWriter writer(dataPages());
    area = writer.Area();
    writer.WriteInt32(7);
    const std::vector<uint8_t> fill(static_cast<size_t>(area - 6), 0xAB);
    writer.WriteBytes(fill.data(), area - 6);
    // Two bytes are left: the value starts the next page.
    writer.WriteInt32(-5);
    writer.WriteBytes("xyz", 3);
  };
  write();
  const int32_t root = dataPages().GetDataRootNumber();
  int32_t second = 0;
  {
    THeldPage page;
    dataPages().Read(root, page);
    EXPECT_EQ(page->GetPageType(), DATA_NODE);
    EXPECT_EQ(std::vector<uint8_t>(page->GetData(), page->GetData() + 5),
              (std::vector<uint8_t>{7, 0, 0, 0, 0xAB}));
    second = page->GetRightNumber();
    dataPages().Read(second, page);
    EXPECT_EQ(page->GetPageType(), DATA_NODE);
    EXPECT_EQ(std::vector<uint8_t>(page->GetData(), page->GetData() + 7),
              (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF, 'x', 'y', 'z'}));
  }
  Reopen();
  TDataPageReader reader(dataPages());
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.ReadInt32(), 7);
  const uint8_t* fill = reader.ReadBytes(area - 6);
  EXPECT_TRUE(std::all_of(fill, fill + area - 6, [](uint8_t b) { return b == 0xAB; }));
  EXPECT_EQ(reader.ReadInt32(), -5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.ReadBytes(3)), 3), "xyz");
  // Written again, the chain keeps its pages.
  const int32_t pagesUsed = FTable->GetPagesUsed();
  write();
  EXPECT_EQ(FTable->GetPagesUsed(), pagesUsed);
  EXPECT_EQ(dataPages().GetDataRootNumber(), root);
  // Damage: a value longer than a page, a chain that loops, a page of another type.
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(RaisedCode([&] { reader.ReadBytes(area + 1); }), NORVIK_INDEXCORRUPT);
  THeldPage page;
  dataPages().Read(second, page);
  page->SetRightNumber(root);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(RaisedCode([&] {
              for (int32_t i = 0; i <= pagesUsed; ++i) reader.ReadBytes(area);
            }),
            NORVIK_INDEXCORRUPT);
  page->SetPageType(EXTERNAL_NODE);
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(RaisedCode([&] {
              reader.ReadBytes(area - 1);
              reader.ReadBytes(2);
            }),
            NORVIK_INDEXCORRUPT);
  page->SetPageType(DATA_NODE);
}

}  // namespace
}  // namespace norvik

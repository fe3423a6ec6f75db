/*
 * Checks that the full-text index of a table stays in step with its records, by driving real
 * cursors over tables on disk. Each fixture creates a table whose text index slot names its text
 * fields; the tests then write records and look at the index in two ways. Building a key and
 * searching for it shows that a word leads to its record, while the slot's key count shows that
 * nothing else is left behind. Random tests compare the index with the stored records or with a
 * model of the memos. Failure tests compare the bytes of the files before and after a write that
 * raises.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/index_slot_scope.h"
#include "engine/expr/exp_token.h"
#include "engine/library/ascii_text.h"
#include "engine/library/os_fault_system.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/table_locks.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::PutInteger;
using testing::PutText;
using testing::RaisedCode;
using testing::Structure;

// The numbers follow the order of the fields in SetUp's Structure call, counted from 1, so the two
// must be changed together.
constexpr uint16_t kTitle = 1;
constexpr uint16_t kBody = 2;
constexpr uint16_t kCount = 3;

// Fewer than Limit words of the vocabulary drawn at random, each followed by a blank.
std::string RandomWords(std::mt19937& random, const std::vector<std::string>& vocabulary,
                        int limit) {
  // Limit must be above zero, as it is a divisor. A limit of 5 gives 0 to 4 words, so empty values
  // turn up too, and the same word may be drawn twice.
  std::string words;
  const int count = static_cast<int>(random() % limit);
  for (int i = 0; i < count; ++i) words += vocabulary[random() % vocabulary.size()] + " ";
  return words;
}

// Notes: a title and a body, both text-indexed, and a count under the unique index ByCount.
class TextIndex : public testing::TCursorTest {
 protected:
  // The text index's key fields are filled from the front, because the walk over text fields stops
  // at the first zero. ByCount is unique, so a count identifies one note and serves the helpers as
  // its handle.
  void SetUp() override {
    TCursorTest::SetUp();
    TTableStructure structure =
        Structure({Field("Title", TYPE_ZSTRING, 80), Field("Body", TYPE_ZSTRING, 200),
                   Field("Count", TYPE_INT32)},
                  1024);
    AddIndex(structure, "ByCount", {kCount}, true);
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = kTitle;
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[1] = kBody;
    Create("Notes", structure);
    FCursor = NewCursor("Notes", false);
    FCursor->OpenCursor();
  }

  // An empty title or body is not put at all, so the field stays as InitRecord left it.
  std::vector<uint8_t> Row(const std::string& title, const std::string& body, int32_t count) {
    std::vector<uint8_t> record(FCursor->FRecordSize);
    FCursor->InitRecord(record.data());
    if (!title.empty()) PutText(*FCursor, record, kTitle, title);
    if (!body.empty()) PutText(*FCursor, record, kBody, body);
    PutInteger(*FCursor, record, kCount, count);
    return record;
  }

  // Inserts a note; its record ID.
  int32_t Insert(const std::string& title, const std::string& body, int32_t count) {
    std::vector<uint8_t> record = Row(title, body, count);
    FCursor->AppendRecord(record.data(), true);
    // The ID is read from the cursor's current record after the append, not from the local image
    // that was handed in.
    return TDataCursor::GetRecordID(FCursor->GetCurrentRecordBuffer());
  }

  // Puts the cursor on the note with that count and copies it.
  bool Seek(int32_t count, std::vector<uint8_t>& record) {
    // Find takes its key from a whole record image of which only Count matters here. ByCount stays
    // selected afterwards, which is why index checks choose the text index slot themselves.
    FCursor->SetIndexName("ByCount");
    std::vector<uint8_t> key = Row("", "", count);
    // When no note has that count, the caller is left with a zeroed record, not with the one from
    // an earlier call.
    record.assign(FCursor->FRecordSize, 0);
    if (!FCursor->Find(false, key.data(), 0, false, 0, nullptr)) return false;
    return FCursor->GetCurrentRecord(record.data(), false) == 0;
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void Update(int32_t count, const std::string& title, const std::string& body) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Seek(count, record));
    // Seek only copied the record. This second read, with the lock, starts the edit that
    // ModifyRecord posts.
    ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), true), 0);
    PutText(*FCursor, record, kTitle, title);
    PutText(*FCursor, record, kBody, body);
    FCursor->ModifyRecord(record.data(), true, true);
  }

  // Unlike an update, a delete starts from the plain copy that Seek made, with no edit begun
  // first.
  void Delete(int32_t count) {
    std::vector<uint8_t> record;
    ASSERT_TRUE(Seek(count, record));
    FCursor->DeleteRecord(record.data(), true);
  }

  bool HasKey(uint16_t field, const std::string& word, int32_t recordID) {
    return HasKeyIn(*FCursor, field, word, recordID);
  }
  // Through another cursor, which first looks for other users' changes.
  bool HasKeyIn(TDataCursor& cursor, uint16_t field, const std::string& word, int32_t recordID) {
    // SearchIndexKeys is given a key but no index, so the text index slot must be in force while
    // it runs. The key names field, word and record ID together: the same word in another field or
    // record does not count as found.
    TCursorReadScope operation(cursor, &cursor != FCursor);
    TIndexSlotScope slot(cursor, TEXT_INDEX_POS);
    TKeyBuffer key{};
    cursor.BuildTextKey(field, word, recordID, key.data());
    return cursor.SearchIndexKeys(key.data());
  }

  // Counts the keys of both text fields over all records, so a key left behind by a write shows
  // even when no test asks for its word.
  int32_t KeyCount() { return FCursor->GetIndexSpaceStats(TEXT_INDEX_POS).KeyCount; }

  // Every live record's words lead to it, and the index holds no other key.
  void ExpectIndexMatchesRecords() {
    // Works in two halves. VerifyTextIndexes shows that each record's keys are present, and the
    // words are counted afresh from the stored values. With every expected key present and the
    // totals equal, there is no room for a stray one.
    TCursorReadScope operation(*FCursor, false);
    TIndexSlotScope slot(*FCursor, TEXT_INDEX_POS);
    const TLocaleStringList& stopWords = FCursor->GetTextStopWords();
    int32_t expected = 0;
    for (int32_t number = 1; number <= FCursor->GetPhysicalRecordsUsed(); ++number) {
      THeldRecord record;
      ASSERT_TRUE(FCursor->GetRecord(number, false, 0, record, true));
      // Record numbers run over all physical records, deleted ones included; those must have no
      // keys and add nothing to the expected count.
      if (record->GetStatus() == RECORD_DELETED) continue;
      EXPECT_TRUE(FCursor->VerifyTextIndexes(record->GetBuffer(), number)) << number;
      for (const uint16_t field : {kTitle, kBody}) {
        TLocaleStringList words;
        bool isBlank = false;
        // 256 bytes hold the wider field, Body with 200 characters, and the zero fill ends the
        // text for the conversion from a C string.
        std::vector<uint8_t> value(256, 0);
        FCursor->GetField(field, record->GetBuffer(), value.data(), isBlank);
        if (isBlank) continue;
        FCursor->CreateWordsList("Notes", "", reinterpret_cast<const char*>(value.data()), words,
                                 false, false);
        for (const auto& word : words.Items()) {
          int index;
          // The list holds a repeated word once, whatever its case, and stop words get no key: a
          // title "alpha Alpha the" adds 1.
          if (!stopWords.Find(word.Text, index)) ++expected;
        }
      }
    }
    const int32_t root = FCursor->GetRootPageNumber();
    // The page walk is left out when no keys are expected; the count below still covers that case.
    if (expected > 0) {
      EXPECT_TRUE(FCursor->VerifyNextIndexPage(root, nullptr, expected));
    }
    EXPECT_EQ(KeyCount(), expected);
  }

  void TearDown() override {
    // The filter callback belongs to the engine, not to the cursor. Clearing it here keeps a
    // filter set by one test from reaching the next, even when that test failed halfway.
    DataEngine().SetTextIndexFilterCallback({});
    TCursorTest::TearDown();
  }

  // Not deleted by this fixture. One test closes the cursor and points this at a new one, which
  // the helpers then use.
  TDataCursor* FCursor = nullptr;
};

// The layout lets plain byte comparison sort the keys: a leading 1, the field number high byte
// first, the word in capitals padded with zeros up to byte 64, then the record ID high byte first
// with its sign bit flipped. So ID -1 becomes 7F FF FF FF and sorts before ID 1, which becomes 80
// 00 00 01. The longest word has 61 characters because 3 + 61 = 64, where the ID starts.
TEST_F(TextIndex, KeysAreLaidOutByteByByte) {
  const std::string longest(61, 'w');
  struct TCase {
    uint16_t Field;
    std::string Word;
    int32_t RecordID;
    std::vector<uint8_t> Prefix;  // bytes 0-2
    std::vector<uint8_t> ID;      // bytes 64-67
  };
  const TCase cases[] = {
      {2, "Data", 1, {1, 0x00, 0x02}, {0x80, 0x00, 0x00, 0x01}},
      {0x0102, "mixed_Case9", 0x01020304, {1, 0x01, 0x02}, {0x81, 0x02, 0x03, 0x04}},
      {1, longest, -1, {1, 0x00, 0x01}, {0x7F, 0xFF, 0xFF, 0xFF}},
  };
  EXPECT_TRUE(FCursor->IsTextIndexed(kTitle));
  EXPECT_TRUE(FCursor->IsTextIndexed(kBody));
  EXPECT_FALSE(FCursor->IsTextIndexed(kCount));
  EXPECT_FALSE(FCursor->IsTextIndexed(0));
  for (const TCase& c : cases) {
    std::vector<uint8_t> expected(TEXT_KEY_SIZE, 0);
    std::copy(c.Prefix.begin(), c.Prefix.end(), expected.begin());
    for (size_t i = 0; i < c.Word.size(); ++i) {
      expected[3 + i] = static_cast<uint8_t>(AsciiUpper(c.Word[i]));
    }
    std::copy(c.ID.begin(), c.ID.end(), expected.begin() + 64);
    // The buffer starts as 0xEE, so a padding byte that BuildTextKey failed to clear would differ
    // from the expected zero.
    std::vector<uint8_t> key(TEXT_KEY_SIZE, 0xEE);
    FCursor->BuildTextKey(c.Field, c.Word, c.RecordID, key.data());
    EXPECT_EQ(key, expected) << c.Word;
  }

  // A record's words reach the index in that form; a word longer than 61 characters is cut.
  const int32_t id = Insert(longest, "data " + std::string(70, 'x'), 1);
  EXPECT_TRUE(HasKey(kTitle, longest, id));
  EXPECT_TRUE(HasKey(kBody, "DATA", id));
  EXPECT_TRUE(HasKey(kBody, std::string(61, 'x'), id));
  // DATA is a word of the body only; the field number in the key keeps it out of the title's
  // words.
  EXPECT_FALSE(HasKey(kTitle, "data", id));
  EXPECT_EQ(KeyCount(), 3);
}

TEST_F(TextIndex, AnUpdateMovesOnlyTheWordsThatChanged) {
  // Straight on the index, under a field number no record uses. The key of BLUE is gone
  // beforehand, so taking it out and putting it back would show.
  constexpr uint16_t kLoose = 9;
  // These calls go straight to the index without a record write around them, so the test takes the
  // write lock itself and flushes the pages before giving it back.
  FCursor->WriteLockTable();
  {
    TIndexSlotScope slot(*FCursor, TEXT_INDEX_POS);
    FCursor->AddTextKeyValues(kLoose, "Loose", "red blue", 7, 1);
    TKeyBuffer key{};
    FCursor->BuildTextKey(kLoose, "blue", 7, key.data());
    FCursor->RemoveIndexKey(key.data());
    // The new text comes before the old one. RED is only in the old text and goes, GREEN is only
    // in the new one and comes, and BLUE is in both, so its missing key must stay missing.
    EXPECT_TRUE(FCursor->ModifyTextKeyValues(kLoose, "Loose", "blue green", "red blue", 7, 7, 1));
    EXPECT_FALSE(HasKey(kLoose, "red", 7));
    EXPECT_FALSE(HasKey(kLoose, "blue", 7));
    EXPECT_TRUE(HasKey(kLoose, "green", 7));
    // The texts differ in case, order and spacing but hold the same words, so no key moves and the
    // result is false.
    EXPECT_FALSE(
        FCursor->ModifyTextKeyValues(kLoose, "Loose", "Green  BLUE", "blue green", 7, 7, 1));
    // Under another record ID every word moves.
    EXPECT_TRUE(FCursor->ModifyTextKeyValues(kLoose, "Loose", "green", "green", 8, 7, 1));
    EXPECT_FALSE(HasKey(kLoose, "green", 7));
    EXPECT_TRUE(HasKey(kLoose, "green", 8));
    // Takes out the last key. BLUE has no key under ID 8, so this also covers removing a word
    // whose key is absent.
    FCursor->RemoveTextKeyValues(kLoose, "Loose", "green blue", 8);
  }
  // No record write accompanied these changes, so the index header is explicitly included in the
  // flush.
  FCursor->FlushBuffers(true, {.ForceIndexHeader = true});
  FCursor->WriteUnlockTable();
  EXPECT_EQ(KeyCount(), 0);

  // Through the record writes.
  const int32_t id = Insert("", "red blue", 1);
  EXPECT_EQ(KeyCount(), 2);
  Update(1, "title", "blue green");
  EXPECT_FALSE(HasKey(kBody, "red", id));
  EXPECT_TRUE(HasKey(kBody, "blue", id));
  EXPECT_TRUE(HasKey(kBody, "green", id));
  EXPECT_TRUE(HasKey(kTitle, "title", id));
  // TITLE, BLUE and GREEN; the key of RED must be gone.
  EXPECT_EQ(KeyCount(), 3);
  // The empty title takes its word out of the index, which leaves ORANGE as the only key.
  Update(1, "", "orange");
  EXPECT_FALSE(HasKey(kTitle, "title", id));
  EXPECT_FALSE(HasKey(kBody, "green", id));
  EXPECT_TRUE(HasKey(kBody, "orange", id));
  ExpectIndexMatchesRecords();
}

TEST_F(TextIndex, AnotherUserSeesTheWordsOfAnyFieldMove) {
  const int32_t id = Insert("old", "same body", 1);
  TDataCursor* other = NewForeignCursor("Notes");
  other->OpenCursor();
  other->GetDataSession().SetStrictChangeDetection(true);
  // This first look lets the other cursor read the index before the update, so the checks after it
  // fail if the cursor keeps using what it read then.
  EXPECT_TRUE(HasKeyIn(*other, kTitle, "old", id));
  // Only the first text field changes: the index still counts as changed.
  Update(1, "new", "same body");
  EXPECT_FALSE(HasKeyIn(*other, kTitle, "old", id));
  EXPECT_TRUE(HasKeyIn(*other, kTitle, "new", id));
}

TEST_F(TextIndex, StopWordsGetNoKeysAndSearchesIgnoreThem) {
  const int32_t id = Insert("The Cat", "", 1);
  EXPECT_FALSE(HasKey(kTitle, "the", id));
  EXPECT_TRUE(HasKey(kTitle, "cat", id));
  EXPECT_EQ(KeyCount(), 1);
  // The delete cuts the same title into words again and must pass over the stop word, which never
  // had a key.
  Delete(1);
  EXPECT_EQ(KeyCount(), 0);
}

TEST_F(TextIndex, SearchAndOccurrenceCounts) {
  struct TCase {
    const char* Search;
    const char* Value;
    bool Found;
    int32_t Occurs;
  };
  // A search needs all its words, while occurrences are added up: "dat* blue" in "data" is not
  // found, yet counts 1. Stop words are not required, so "the a" matches even an empty value with
  // a count of 0. A lone "*" counts every word with its repeats: "one two two" gives 1 + 2 = 3. A
  // search without words is found but occurs 0 times.
  const TCase cases[] = {
      {"dat*", "database and data", true, 2},
      {"data", "data, data", true, 2},
      {"DATA", "Data base", true, 1},
      {"data", "database", false, 0},
      {"dat* blue", "data", false, 1},
      {"xyz*", "data", false, 0},
      {"*", "one two two", true, 3},
      {"the", "anything", true, 0},
      {"the a", "", true, 0},
      {"the cat", "a cat", true, 1},
      {"the dog", "the cat", false, 0},
      {"", "data", true, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FCursor->TextSearch(kBody, "Body", c.Search, c.Value), c.Found) << c.Search;
    EXPECT_EQ(FCursor->TextOccurs(kBody, "Body", c.Search, c.Value), c.Occurs) << c.Search;
  }

  // The evaluator's hooks read a field node's value, less its terminating zero.
  TExpToken field;
  field.FFieldNumber = kBody;
  field.FFieldName = "Body";
  const std::string value = "data and database";
  // The value has 17 characters and the data size is set to 18 with the terminating zero; the
  // cursor takes that one off again before it cuts words.
  field.ResizeValueBuffer(static_cast<int32_t>(value.size()) + 1);
  std::memcpy(field.GetValue(), value.c_str(), value.size() + 1);
  field.SetDataSize(static_cast<int32_t>(value.size()) + 1);
  // Called through the base class, as an expression evaluator that knows only the context would do
  // it.
  TExpContext& context = *FCursor;
  EXPECT_TRUE(context.TextSearch(field, "database"));
  EXPECT_EQ(context.TextOccurs(field, "dat*"), 2);
  // The buffer still holds the text; only the null flag makes the value empty, so the required
  // word is no longer found.
  field.FIsNull = true;
  EXPECT_FALSE(context.TextSearch(field, "database"));
  EXPECT_EQ(context.TextOccurs(field, "dat*"), 0);
}

TEST_F(TextIndex, LoadingTheParametersKeepsTheCallersReadLock) {
  // TextSearch loads the text parameters before it cuts any word. If that load gave up the lock it
  // found, the rest of the caller's operation would run without it.
  FCursor->GetDataSession().SetStrictChangeDetection(true);
  FCursor->ReadLockTable();
  const TDataTableLocks* locks = FCursor->FDataTable->GetDataTableLocks();
  ASSERT_TRUE(locks->HasLockState(lsReadLocked));
  // A search inside a read-locked operation loads the parameters on first use.
  EXPECT_TRUE(FCursor->TextSearch(kBody, "Body", "data", "data"));
  EXPECT_TRUE(locks->HasLockState(lsReadLocked));
  FCursor->ReadUnlockTable();
  // One unlock must be enough: a lock added by the load and not given back would still show here.
  EXPECT_FALSE(locks->HasLockState(lsReadLocked));
}

TEST_F(TextIndex, TheTextFilterShapesKeysAndSearches) {
  // The filter adds a word to each text it is given, so EXTRA can only come from the filter. It
  // runs on values when they are indexed and also when they are searched.
  DataEngine().SetTextIndexFilterCallback(
      [](const std::string&, const std::string&, std::string& text) { text += " extra"; });
  const int32_t id = Insert("", "plain", 1);
  EXPECT_TRUE(HasKey(kBody, "extra", id));
  EXPECT_TRUE(FCursor->TextSearch(kBody, "Body", "extra plain", "plain"));
  // The search words themselves are not filtered.
  EXPECT_EQ(FCursor->TextOccurs(kBody, "Body", "plain", "plain"), 1);
  // Removing the words must go through the same filter as adding them, otherwise the key of EXTRA
  // would stay behind.
  Delete(1);
  EXPECT_EQ(KeyCount(), 0);
}

TEST_F(TextIndex, RandomWritesKeepTheIndexMatchingTheRecords) {
  // "alpha" and "Alpha" are one word to the index and "the" is a stop word, so the number of words
  // drawn often differs from the number of keys.
  const std::vector<std::string> vocabulary = {"alpha", "beta",  "gamma", "delta", "the",
                                               "of",    "Alpha", "omega", "pi",    "rho"};
  // The fixed seed repeats the same run of draws, so a failure can be reproduced.
  std::mt19937 random(20261212);
  const auto text = [&] { return RandomWords(random, vocabulary, 5); };
  // The counts of the notes that exist. The next count only rises and is not reused after a
  // delete, so ByCount never refuses an insert.
  std::set<int32_t> live;
  int32_t next = 0;
  for (int step = 0; step < 300; ++step) {
    // 0 inserts, 1 updates and 2 deletes; while no note is left, any draw inserts.
    const unsigned action = random() % 3;
    if (live.empty() || action == 0) {
      Insert(text(), text(), ++next);
      live.insert(next);
      continue;
    }
    auto it = live.begin();
    std::advance(it, random() % live.size());
    if (action == 1) {
      Update(*it, text(), text());
    } else {
      Delete(*it);
      live.erase(it);
    }
    // Inserts have already gone on to the next step, so this check runs only at multiples of 50
    // that updated or deleted. The check after the loop covers the final state in any case.
    if (step % 50 == 0) ExpectIndexMatchesRecords();
  }
  ExpectIndexMatchesRecords();
}

TEST_F(TextIndex, AFailedWriteLeavesTheFilesByteIdentical) {
  for (int i = 0; i < 10; ++i) Insert("title " + std::to_string(i), "some body words", i);
  const auto data = FileBytes("Notes.dat");
  const auto index = FileBytes("Notes.idx");
  const auto expectUnchanged = [&] {
    EXPECT_EQ(FileBytes("Notes.dat"), data);
    EXPECT_EQ(FileBytes("Notes.idx"), index);
  };
  // A key violation, found by the checks or late by the B-tree.
  for (const bool skipKeyChecks : {false, true}) {
    // Count 3 belongs to one of the ten notes, so ByCount must refuse this row, and the new words
    // must not stay in the text index.
    std::vector<uint8_t> duplicate = Row("new words", "more", 3);
    EXPECT_EQ(RaisedCode([&] {
                FCursor->AppendRecord(duplicate.data(), true, {.SkipKeyChecks = skipKeyChecks});
              }),
              NORVIK_KEYVIOL);
    expectUnchanged();
  }
  // A write that fails after the words reached the index pages.
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    // With 0, not even the first write gets through. The insert, the update and the delete below
    // must each raise and undo what they had changed in memory.
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { Insert("fresh", "words", 50); }), 0);
    std::vector<uint8_t> record;
    ASSERT_TRUE(Seek(4, record));
    ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), true), 0);
    PutText(*FCursor, record, kBody, "changed words");
    EXPECT_NE(RaisedCode([&] { FCursor->ModifyRecord(record.data(), true, true); }), 0);
    // The failed update leaves its edit open; it has to be given up before the cursor moves to the
    // next note.
    FCursor->CancelRecord();
    ASSERT_TRUE(Seek(5, record));
    EXPECT_NE(RaisedCode([&] { FCursor->DeleteRecord(record.data(), true); }), 0);
  }
  expectUnchanged();
  // The bytes on disk alone would not show index pages left changed in the cursor's buffers; this
  // check reads through the cursor.
  ExpectIndexMatchesRecords();
}

TEST_F(TextIndex, ARecordRemovedByANewUniqueIndexTakesItsWords) {
  FCursor->CloseCursor(false);
  FCursor = NewCursor("Notes", true);
  FCursor->OpenCursor();
  Insert("first", "shared words", 1);
  const int32_t removed = Insert("second", "other", 2);
  // ByTitle finds the two records with the same title; the second goes.
  std::vector<uint8_t> record;
  // Titles may repeat while no unique index covers them, so the duplicate has to be made before
  // ByTitle is added.
  ASSERT_TRUE(Seek(2, record));
  ASSERT_EQ(FCursor->GetCurrentRecord(record.data(), true), 0);
  PutText(*FCursor, record, kTitle, "first");
  FCursor->ModifyRecord(record.data(), true, true);
  TIndexDefinition byTitle;
  byTitle.IndexName = "ByTitle";
  byTitle.KeyUnique = true;
  byTitle.KeyFields[0] = kTitle;
  FCursor->AddSecondaryIndex(byTitle, true, false, false);
  EXPECT_FALSE(HasKey(kBody, "other", removed));
  ExpectIndexMatchesRecords();
}

class PersianTextIndex : public testing::TCursorTest {};

TEST_F(PersianTextIndex, WordsOfAPersianTableAreKeyedAndSearchedInItsLocale) {
  TTableStructure structure = Structure({Field("Body", TYPE_ZSTRING, 100)});
  // 0x0429 is the Windows locale ID for Persian. It is part of the structure, so the table is
  // created with it and its cursor compares words under it.
  structure.NewLocaleID = 0x0429;
  structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = 1;
  Create("Books", structure);
  TDataCursor* cursor = NewCursor("Books", false);
  cursor->OpenCursor();
  // Windows-1256: "ketab" (book), "ketabkhaneh" (library), "danesh" (knowledge).
  const std::string book = "\x98\xCA\xC7\xC8";
  const std::string library = "\x98\xCA\xC7\xC8\xCE\xC7\xE4\xE5";
  const std::string knowledge = "\xCF\xC7\xE4\xD4";
  // Four words, three of them distinct, since the first one comes twice. The library word begins
  // with the four bytes of the book word, which the prefix search below relies on.
  const std::string value = book + " " + library + ", Data " + book;
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->InitRecord(record.data());
  PutText(*cursor, record, 1, value);
  cursor->AppendRecord(record.data(), true);
  const int32_t id = TDataCursor::GetRecordID(cursor->GetCurrentRecordBuffer());
  {
    TCursorReadScope operation(*cursor, false);
    TIndexSlotScope slot(*cursor, TEXT_INDEX_POS);
    TKeyBuffer key{};
    for (const std::string& word : {book, library, std::string("DATA")}) {
      cursor->BuildTextKey(1, word, id, key.data());
      // The word starts at byte 3 of the key. Persian letters must come through the upper-casing
      // unchanged; DATA is given in capitals because that is its form in the key.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()) + 3, word.size()), word);
      EXPECT_TRUE(cursor->SearchIndexKeys(key.data()));
    }
  }
  EXPECT_EQ(cursor->GetIndexSpaceStats(TEXT_INDEX_POS).KeyCount, 3);
  EXPECT_TRUE(cursor->TextSearch(1, "Body", book + " data", value));
  EXPECT_FALSE(cursor->TextSearch(1, "Body", knowledge, value));
  // The prefix takes the book word twice and the library word once, 3 in all; without the "*" only
  // the 2 exact matches count.
  EXPECT_EQ(cursor->TextOccurs(1, "Body", book + "*", value), 3);
  EXPECT_EQ(cursor->TextOccurs(1, "Body", book, value), 2);
}

// Memos: a name under a unique index and a text-indexed memo.
class MemoTextIndex : public testing::TCursorTest {
 protected:
  static constexpr uint16_t kName = 1;
  static constexpr uint16_t kNotes = 2;

  void SetUp() override {
    TCursorTest::SetUp();
    TTableStructure structure = Structure(
        {Field("Name", TYPE_ZSTRING, 20), Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)}, 1024);
    AddIndex(structure, "ByName", {kName}, true);
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = kNotes;
    Create("Memos", structure);
    FCursor = NewCursor("Memos", false);
    FCursor->OpenCursor();
  }

  // The open buffer is tied to this record image, so the same image must be posted, and the caller
  // frees the BLOB afterwards. Truncating first keeps the tail of a longer old value from
  // surviving behind a shorter new one.
  void WriteNotes(std::vector<uint8_t>& record, const std::string& notes) {
    int32_t size = 0;
    FCursor->OpenBlob(kNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
    FCursor->TruncateBlob(kNotes, record.data(), 0, false);
    FCursor->PutBlob(kNotes, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()),
                     false);
  }

  // Inserts a memo; its record ID.
  int32_t Insert(const std::string& name, const std::string& notes) {
    std::vector<uint8_t> record(FCursor->FRecordSize);
    FCursor->InitRecord(record.data());
    PutText(*FCursor, record, kName, name);
    WriteNotes(record, notes);
    FCursor->AppendRecord(record.data(), true);
    // Freed only after the append, because the words of a new memo are read from the open buffer
    // while the record is being written.
    FCursor->FreeBlob(kNotes, record.data(), false, false);
    return TDataCursor::GetRecordID(FCursor->GetCurrentRecordBuffer());
  }

  // Copies the memo of that name and, with Lock, starts an edit of it.
  std::vector<uint8_t> Edit(const std::string& name, bool lock = true) {
    // The image first serves as the search key, with only the name set, and is then overwritten by
    // the record found. Deletes and copies ask for no lock.
    FCursor->SetIndexName("ByName");
    std::vector<uint8_t> record(FCursor->FRecordSize);
    FCursor->InitRecord(record.data());
    PutText(*FCursor, record, kName, name);
    EXPECT_TRUE(FCursor->Find(false, record.data(), 0, false, 0, nullptr));
    EXPECT_EQ(FCursor->GetCurrentRecord(record.data(), false), 0);
    if (lock) {
      EXPECT_EQ(FCursor->GetCurrentRecord(record.data(), true), 0);
    }
    return record;
  }

  bool HasKey(const std::string& word, int32_t recordID) {
    TCursorReadScope operation(*FCursor, false);
    TIndexSlotScope slot(*FCursor, TEXT_INDEX_POS);
    TKeyBuffer key{};
    FCursor->BuildTextKey(kNotes, word, recordID, key.data());
    return FCursor->SearchIndexKeys(key.data());
  }

  int32_t KeyCount() { return FCursor->GetIndexSpaceStats(TEXT_INDEX_POS).KeyCount; }

  // Every live record's words lead to it.
  void ExpectRecordsVerify() {
    // Covers one direction only: a null memo verifies as true, and stray keys go unnoticed here,
    // so the tests compare KeyCount as well.
    TCursorReadScope operation(*FCursor, false);
    TIndexSlotScope slot(*FCursor, TEXT_INDEX_POS);
    for (int32_t number = 1; number <= FCursor->GetPhysicalRecordsUsed(); ++number) {
      THeldRecord record;
      ASSERT_TRUE(FCursor->GetRecord(number, false, 0, record, true));
      if (record->GetStatus() == RECORD_DELETED) continue;
      EXPECT_TRUE(FCursor->VerifyTextIndexes(record->GetBuffer(), number)) << number;
    }
  }

  TDataCursor* FCursor = nullptr;
};

TEST_F(MemoTextIndex, MemoWordsFollowInsertsUpdatesAndDeletes) {
  // A value over several BLOB blocks: its last word counts too.
  const int32_t id = Insert("one", "red blue " + std::string(3000, '.') + " omega");
  const int32_t other = Insert("two", "blue");
  EXPECT_TRUE(HasKey("red", id));
  EXPECT_TRUE(HasKey("omega", id));
  // RED, BLUE and OMEGA for the first record and BLUE for the second; the run of dots gives no
  // word.
  EXPECT_EQ(KeyCount(), 4);

  std::vector<uint8_t> record = Edit("one");
  WriteNotes(record, "blue green");
  FCursor->ModifyRecord(record.data(), true, true);
  FCursor->FreeBlob(kNotes, record.data(), false, false);
  EXPECT_FALSE(HasKey("red", id));
  EXPECT_FALSE(HasKey("omega", id));
  EXPECT_TRUE(HasKey("blue", id));
  EXPECT_TRUE(HasKey("green", id));
  ExpectRecordsVerify();

  // A change elsewhere in the record leaves the memo's words alone.
  record = Edit("one");
  PutText(*FCursor, record, kName, "uno");
  FCursor->ModifyRecord(record.data(), true, true);
  EXPECT_TRUE(HasKey("green", id));
  EXPECT_EQ(KeyCount(), 3);

  // A memo made null without being opened loses its words.
  record = Edit("uno");
  FCursor->PutField(kNotes, record.data(), nullptr);
  // No buffer is open for the memo and the new image marks it null, so the old words are read from
  // the stored chain and their keys removed.
  FCursor->ModifyRecord(record.data(), true, true);
  EXPECT_FALSE(HasKey("green", id));
  EXPECT_EQ(KeyCount(), 1);
  ExpectRecordsVerify();

  // An unchanged memo's words follow a new record ID.
  FCursor->FSuppressRecordIDs = true;
  record = Edit("two");
  TDataCursor::PutRecordID(record.data(), 500);
  // The memo itself is unchanged, but the record ID is part of each key, so BLUE has to move from
  // the old ID to 500.
  FCursor->ModifyRecord(record.data(), true, true);
  FCursor->FSuppressRecordIDs = false;
  EXPECT_FALSE(HasKey("blue", other));
  EXPECT_TRUE(HasKey("blue", 500));

  record = Edit("two", false);
  FCursor->DeleteRecord(record.data(), true);
  EXPECT_FALSE(HasKey("blue", 500));
  EXPECT_EQ(KeyCount(), 0);
  // Each opened memo has been freed, and neither the null memo nor the deletes may leave a buffer
  // behind.
  EXPECT_TRUE(FCursor->FBlobBuffers.empty());
}

TEST_F(MemoTextIndex, ANewRecordTakesTheWordsOfEveryMemoItPosts) {
  const int32_t id = Insert("one", "red blue");
  // A copy of the record whose memo is opened but left as it is: the new record gets the value
  // written into its own chain, and with it the words.
  std::vector<uint8_t> record = Edit("one", false);
  // ByName is unique, so the copy needs a name of its own.
  PutText(*FCursor, record, kName, "copy");
  int32_t size = 0;
  // Opened but not written, the buffer is not dirty. An update would see an unchanged memo there,
  // whereas an insert takes the words of any buffer posted with the record.
  FCursor->OpenBlob(kNotes, record.data(), BLOB_OPENREADWRITE, false, false, size);
  FCursor->AppendRecord(record.data(), true);
  FCursor->FreeBlob(kNotes, record.data(), false, false);
  const int32_t copy = TDataCursor::GetRecordID(FCursor->GetCurrentRecordBuffer());
  EXPECT_NE(copy, id);
  EXPECT_TRUE(HasKey("red", copy));
  EXPECT_TRUE(HasKey("blue", id));
  EXPECT_EQ(KeyCount(), 4);
  ExpectRecordsVerify();
}

TEST_F(MemoTextIndex, RandomWritesKeepTheIndexMatchingTheMemos) {
  const std::vector<std::string> vocabulary = {"alpha", "beta", "gamma", "the", "Alpha",
                                               "omega", "pi",   "rho",   "of",  "sigma"};
  std::mt19937 random(1212);
  const auto text = [&] { return RandomWords(random, vocabulary, 6); };
  // The memo of each live record, by name ("" for null).
  std::map<std::string, std::string> memos;
  int next = 0;
  for (int step = 0; step < 200; ++step) {
    // 0 inserts, 1 rewrites the memo, 2 either makes it null or posts the record unchanged, and 3
    // deletes.
    const unsigned action = random() % 4;
    if (memos.empty() || action == 0) {
      const std::string name = "n" + std::to_string(++next);
      memos[name] = text();
      Insert(name, memos[name]);
      continue;
    }
    auto it = memos.begin();
    std::advance(it, random() % memos.size());
    if (action == 3) {
      std::vector<uint8_t> record = Edit(it->first, false);
      FCursor->DeleteRecord(record.data(), true);
      memos.erase(it);
      continue;
    }
    std::vector<uint8_t> record = Edit(it->first);
    if (action == 1) {
      it->second = text();
      WriteNotes(record, it->second);
      FCursor->ModifyRecord(record.data(), true, true);
      FCursor->FreeBlob(kNotes, record.data(), false, false);
    } else if (random() % 2 == 0) {
      it->second.clear();
      FCursor->PutField(kNotes, record.data(), nullptr);
      FCursor->ModifyRecord(record.data(), true, true);
    } else {
      // Nothing was changed or opened, so the memo keeps its chain and its keys; the model stays
      // as it is too.
      FCursor->ModifyRecord(record.data(), true, true);
    }
  }
  ExpectRecordsVerify();
  // The expected count comes from the model, not from the stored memos, so a memo stored wrongly
  // cannot hide a wrong index.
  int32_t expected = 0;
  const TLocaleStringList& stopWords = FCursor->GetTextStopWords();
  for (const auto& [name, memo] : memos) {
    TLocaleStringList words;
    FCursor->CreateWordsList("Memos", "Notes", memo, words, false, false);
    for (const auto& word : words.Items()) {
      int index;
      if (!stopWords.Find(word.Text, index)) ++expected;
    }
  }
  EXPECT_EQ(KeyCount(), expected);
  EXPECT_TRUE(FCursor->FBlobBuffers.empty());
}

TEST_F(MemoTextIndex, AFailedWriteLeavesTheFilesByteIdentical) {
  const int32_t id = Insert("one", "red blue");
  const auto data = FileBytes("Memos.dat");
  const auto index = FileBytes("Memos.idx");
  const auto blobs = FileBytes("Memos.blb");
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    std::vector<uint8_t> fresh(FCursor->FRecordSize);
    FCursor->InitRecord(fresh.data());
    PutText(*FCursor, fresh, kName, "two");
    WriteNotes(fresh, "yellow");
    EXPECT_NE(RaisedCode([&] { FCursor->AppendRecord(fresh.data(), true); }), 0);
    // The failed append leaves the buffer open, so it still has to be freed.
    FCursor->FreeBlob(kNotes, fresh.data(), false, false);
  }
  // The edit is begun and the memo written before the faults are switched on, so that only the
  // post itself meets them.
  std::vector<uint8_t> record = Edit("one");
  WriteNotes(record, "green");
  {
    TFaultOSSystem faults;
    TScopedOSSystem scoped(faults);
    faults.FailAfter(TOSCall::Write, 0, ENOSPC);
    EXPECT_NE(RaisedCode([&] { FCursor->ModifyRecord(record.data(), true, true); }), 0);
  }
  EXPECT_EQ(FileBytes("Memos.dat"), data);
  EXPECT_EQ(FileBytes("Memos.idx"), index);
  EXPECT_EQ(FileBytes("Memos.blb"), blobs);
  // The old word must still lead to the record, as the new memo has not been posted.
  EXPECT_TRUE(HasKey("red", id));
  // The edit stays open with its written memo, and the next post moves the words.
  FCursor->ModifyRecord(record.data(), true, true);
  FCursor->FreeBlob(kNotes, record.data(), false, false);
  EXPECT_FALSE(HasKey("red", id));
  EXPECT_TRUE(HasKey("green", id));
  EXPECT_EQ(KeyCount(), 1);
  ExpectRecordsVerify();
}

TEST_F(MemoTextIndex, TableWideBuildsReadMemosFromTheirChains) {
  const int32_t id = Insert("one", "alpha beta");
  // An empty memo has no words, so the count at the end comes from the first record alone.
  Insert("two", "");
  FCursor->WriteLockTable();
  {
    TIndexSlotScope slot(*FCursor, TEXT_INDEX_POS);
    THeldRecord stored;
    ASSERT_TRUE(FCursor->GetRecord(1, false, 0, stored, true));
    // The stored image has no open BLOB beside it, so removal, verification and creation must each
    // fetch the memo from its chain.
    FCursor->RemoveTextIndexes(stored->GetBuffer());
    EXPECT_FALSE(HasKey("alpha", id));
    // Verification has to fail while the keys are missing; otherwise its success after the rebuild
    // would prove nothing.
    EXPECT_FALSE(FCursor->VerifyTextIndexes(stored->GetBuffer(), 1));
    FCursor->CreateTextIndexes(stored->GetBuffer(), 1);
    EXPECT_TRUE(FCursor->VerifyTextIndexes(stored->GetBuffer(), 1));
  }
  // As no record write carries these index changes to disk, they are flushed with the header
  // before the lock is given back.
  FCursor->FlushBuffers(true, {.ForceIndexHeader = true});
  FCursor->WriteUnlockTable();
  EXPECT_TRUE(HasKey("alpha", id));
  EXPECT_EQ(KeyCount(), 2);
  ExpectRecordsVerify();
}

}  // namespace
}  // namespace norvik

/*
 * Fills a small table with predictable records, deletes some of them by position, and reads the
 * result back in a form that tests can compare before and after a rebuild. The makers create the
 * table, insert through one cursor and close it again, so a test starts from a closed table.
 * Reading adapts to a table whose fields a rebuild has changed. Index checks walk the pages of
 * each slot and compare key counts with what the caller expects.
 */
#include "engine/cursor/rebuild_testutil.h"

#include <algorithm>
#include <filesystem>

#include "engine/library/native_types.h"
#include "engine/storage/blob_buffer.h"

namespace norvik::testing {

// The field order must match the positions NAME, COUNT and NOTES (1, 2, 3), through which the rest
// of the fixture reaches the fields.
TTableStructure TRebuildTest::ItemsStructure(int32_t pageSize) {
  TTableStructure structure = Structure({Field("Name", TYPE_ZSTRING, 20), Field("Qty", TYPE_INT32),
                                         Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)},
                                        pageSize);
  // The 600-character tails that MakeItems writes are longer than two blocks of this size.
  structure.NewBlobBlockSize = 256;
  AddIndex(structure, "ByName", {NAME});
  structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = NOTES;
  return structure;
}

int32_t TRebuildTest::MakeManyItems(const TTableStructure& structure, int32_t records) {
  Create("Items", structure);
  TDataCursor* cursor = OpenItems();
  for (int32_t n = 1; n <= records; ++n) {
    // Adding to 100000 keeps six digits in each name up to record 899999, so the names sort in
    // insertion order, unlike those of MakeItems.
    Insert(cursor, "name" + std::to_string(100000 + n), n % 7,
           n % 50 == 0 ? "memo " + std::to_string(n) : std::string());
  }
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->SetIndexPos(0);
  int32_t deleted = 0;
  // For n = 15, IDs 5 and 10 are already gone, so the record is looked up at position 13.
  for (int32_t n = 5; n <= records; n += 5, ++deleted) {
    // The primary index is on the record ID: ID n is the n-th record less those deleted.
    EXPECT_TRUE(cursor->SetToRecordNumber(n - deleted));
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only return from a void
    // function and this one returns a count.
    EXPECT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), n);
    cursor->DeleteRecord(record.data(), true);
  }
  delete cursor;
  return deleted;
}

void TRebuildTest::MakeItems(int32_t records, bool holes) {
  Create("Items", ItemsStructure());
  TDataCursor* cursor = OpenItems();
  for (int32_t n = 1; n <= records; ++n) {
    std::string notes;
    // Record n gets n mod 5 + 1 words out of word0 to word10: record 9 gets word9, word10, word0,
    // word1 and word2. Neighbouring records therefore share words, and the text index sees the
    // same word in many records.
    for (int32_t w = 0; w < n % 5 + 1; ++w) notes += "word" + std::to_string((n + w) % 11) + " ";
    // A fifth record has just one word before this run of a single letter, which is 'f' for record
    // 5 and 'k' for record 10.
    if (n % 5 == 0) notes += std::string(600, static_cast<char>('a' + n % 26));
    // Names run against the record IDs, so that the index order differs from the physical.
    Insert(cursor, "name" + std::to_string(1000 - n), n % 7, notes);
  }
  if (holes) {
    std::vector<uint8_t> record(cursor->FRecordSize);
    // For n = 9, IDs 3 and 6 are already gone, so the position is 9 - (3 - 1) = 7.
    for (int32_t n = 3; n <= records; n += 3) {
      cursor->SetIndexPos(0);
      cursor->SetToBegin();
      // The primary index is on the record ID: the n-th record from the start is ID n less
      // the ones deleted before it.
      ASSERT_TRUE(cursor->SetToRecordNumber(n - (n / 3 - 1)));
      ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
      ASSERT_EQ(TDataCursor::GetRecordID(record.data()), n);
      cursor->DeleteRecord(record.data(), true);
    }
  }
  delete cursor;
}

// The caller owns the cursor and deletes it.
TDataCursor* TRebuildTest::OpenItems(const std::string& table) {
  TDataCursor* cursor = NewCursor(table);
  cursor->OpenCursor();
  return cursor;
}

int32_t TRebuildTest::Insert(TDataCursor* cursor, const std::string& name, int32_t count,
                             const std::string& notes) {
  std::vector<uint8_t> record(cursor->FRecordSize);
  cursor->InitRecord(record.data());
  PutText(*cursor, record, NAME, name);
  PutInteger(*cursor, record, COUNT, count);
  // Empty notes leave the BLOB field as InitRecord set it; no BLOB is opened or written.
  if (!notes.empty()) {
    int32_t size = 0;
    cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADWRITE, false, false, size);
    cursor->PutBlob(NOTES, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()),
                    false);
  }
  cursor->AppendRecord(record.data(), true);
  // The ID is read after the append, from the same buffer that was handed to it.
  return TDataCursor::GetRecordID(record.data());
}

// Moves the cursor: it is left on index 0, past the last record.
std::vector<TItemRow> TRebuildTest::Rows(TDataCursor* cursor) {
  std::vector<TItemRow> rows;
  cursor->SetIndexPos(0);
  cursor->SetToBegin();
  std::vector<uint8_t> record(cursor->FRecordSize);
  while (cursor->GetNextRecord(record.data()) == 0) {
    TItemRow row;
    row.ID = TDataCursor::GetRecordID(record.data());
    row.Name = GetText(*cursor, record.data(), NAME);
    // An alter may have turned the count into a float. It is then read as a double and cut to an
    // integer, so rows from before and after the alter still compare equal.
    if (cursor->GetFieldDefinitionByPos(COUNT).DataType == TYPE_FLOAT) {
      double value = 0;
      bool isBlank = false;
      cursor->GetField(COUNT, record.data(), reinterpret_cast<uint8_t*>(&value), isBlank);
      row.Count = static_cast<int32_t>(value);
    } else {
      row.Count = GetInteger(*cursor, record.data(), COUNT);
    }
    const TMD5Digest hash = TDataCursor::GetRecordHash(record.data());
    // The length is passed because the hash is raw bytes and may contain zeros.
    row.Hash.assign(reinterpret_cast<const char*>(hash.v.data()), hash.v.size());
    // The memo may have been dropped or changed to another type; Notes then stays empty.
    if (cursor->FFieldCount >= NOTES &&
        cursor->GetFieldDefinitionByPos(NOTES).DataType == TYPE_BLOB) {
      int32_t size = 0;
      cursor->OpenBlob(NOTES, record.data(), BLOB_OPENREADONLY, false, false, size);
      row.Notes.resize(static_cast<size_t>(size));
      int32_t actual = 0;
      if (size > 0) cursor->GetBlob(NOTES, record.data(), 0, row.Notes.data(), size, actual, false);
      // Each record's BLOB is freed before the loop reuses the record buffer for the next one.
      cursor->FreeBlob(NOTES, record.data(), false, false);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<TItemRow> TRebuildTest::TableRows(const std::string& table) {
  TDataCursor* cursor = OpenItems(table);
  std::vector<TItemRow> rows = Rows(cursor);
  delete cursor;
  return rows;
}

int32_t TRebuildTest::TextKeyCount(TDataCursor* cursor) {
  return cursor->GetIndexSpaceStats(TEXT_INDEX_POS).KeyCount;
}

void TRebuildTest::ExpectIndexesSound(TDataCursor* cursor, int32_t records, int32_t textKeys) {
  TCursorReadScope operation(*cursor, false);
  EXPECT_EQ(cursor->GetTotalRecordCount(), records);
  const uint8_t active = cursor->FIndexPos;
  // Slot 0 is the primary index, which GetIndexCount does not count, hence the inclusive end.
  for (int32_t slot = 0; slot <= cursor->GetIndexCount(); ++slot) {
    cursor->InternalSetIndexPos(static_cast<uint8_t>(slot));
    const int32_t root = cursor->GetRootPageNumber();
    // An index without keys has no root page, so there is nothing to walk.
    if (records == 0) {
      EXPECT_EQ(root, 0) << "slot " << slot;
      continue;
    }
    EXPECT_TRUE(cursor->VerifyNextIndexPage(root, nullptr, records)) << "slot " << slot;
  }
  // The EXPECT checks above do not leave the function, so the caller's active index is put back
  // even when one fails.
  cursor->InternalSetIndexPos(active);
  EXPECT_EQ(TextKeyCount(cursor), textKeys);
}

std::vector<std::string> TRebuildTest::Files() const {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(FDirectory)) {
    files.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets two listings be compared directly.
  std::sort(files.begin(), files.end());
  // A table's journal stays beside its data file between flushes: part of the table's files.
  std::erase_if(files, [&](const std::string& name) {
    return name.ends_with(".jrn") &&
           std::binary_search(files.begin(), files.end(), name.substr(0, name.size() - 4));
  });
  return files;
}

}  // namespace norvik::testing

/*
 * Exercises table maintenance through a cursor: creating, deleting, renaming and emptying tables,
 * and keeping the full-text parameters across these steps. The fixture supplies one small table
 * shape, a way to open it and a way to add records with their primary index keys. The refusal
 * checks run the call through RaisedCode and compare the error code, and several then confirm that
 * the .dat, .idx and .blb files or the cursor's state were left alone. Deleting and renaming are
 * refused on an open cursor, while emptying needs one that is open and exclusive, so the tests
 * open and close the same cursor between calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::RaisedCode;
using testing::Structure;

class TableMaintenance : public testing::TCursorTest {
 protected:
  static TTableStructure Items(int32_t pageSize = 4096) {
    TTableStructure structure = Structure(
        {Field("Name", TYPE_ZSTRING, 30), Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)}, pageSize);
    AddIndex(structure, "ByName", {1});
    // Key fields count from 1, so 2 is the memo field Notes, while ByName above is built on field
    // 1, Name.
    structure.IndexDefinitions[TEXT_INDEX_POS].KeyFields[0] = 2;
    return structure;
  }

  TDataCursor* Open(const std::string& name, bool exclusive = true) {
    TDataCursor* cursor = NewCursor(name, exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // Adds a record and its key in the primary index.
  static void AddRecord(TDataCursor& cursor) {
    THeldRecord record;
    // The record is held until the end of the function, because the key below is built from its
    // buffer and stored with its physical number. Status and ID are therefore filled in before the
    // key is taken.
    cursor.GetNextFreeRecord(record);
    record->SetStatus(RECORD_VALID);
    const int32_t id = cursor.GetNextRecordID();
    record->SetID(id);
    cursor.IncTotalRecordCount();
    // GetKeyValues writes a key of the cursor's active index, so the buffer takes its size from
    // FKeySize.
    std::vector<uint8_t> key(cursor.FKeySize);
    cursor.GetKeyValues(record->GetBuffer(), key.data());
    cursor.AddIndexKey(key.data(), record->GetNumber());
  }
};

TEST_F(TableMaintenance, CreatingOverAnExistingTableNeedsOverwrite) {
  Create("Items", Items());
  // The whole data file is kept so that the refused creation can be shown to have changed no byte
  // of it.
  const std::vector<uint8_t> before = FileBytes("Items.dat");
  ASSERT_FALSE(before.empty());

  TDataCursor* cursor = NewCursor("Items");
  TTableStructure other = Structure({Field("Only", TYPE_INT32)});
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->CreateTable(other, false, false); }, &names),
            NORVIK_TABLEEXISTS);
  EXPECT_EQ(names.TableName, "Items");
  EXPECT_FALSE(cursor->FIsOpen);
  // A refused creation must not leave a table object registered with the database either.
  EXPECT_EQ(FDatabase->GetDataTableCount(), 0u);
  EXPECT_EQ(FileBytes("Items.dat"), before);
  EXPECT_TRUE(FileExists("Items.blb"));

  // CreateTable may write to the structure it is given, as the rounded page size in a later test
  // shows, so the second attempt starts from a fresh one.
  other = Structure({Field("Only", TYPE_INT32)});
  cursor->CreateTable(other, true, true);
  EXPECT_EQ(cursor->FFieldCount, 1);
  EXPECT_EQ(cursor->FFieldDefinitions[0].FieldName, "Only");
  EXPECT_EQ(cursor->FDataTable->GetIndexCount(), 0);
}

TEST_F(TableMaintenance, CreatingChecksTheCursorAndCommitsAnOpenTransaction) {
  TDataCursor* cursor = NewCursor("Items", false);
  TTableStructure structure = Items();
  EXPECT_EQ(RaisedCode([&] { cursor->CreateTable(structure, false, false); }),
            NORVIK_NEEDEXCLACCESS);
  // One obstacle is lifted before the next is set up, so each error code has a single cause: first
  // shared access, then read-only.
  cursor->FExclusive = true;
  cursor->FReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { cursor->CreateTable(structure, false, false); }), NORVIK_OSEACCES);
  cursor->FReadOnly = false;
  EXPECT_FALSE(FileExists("Items.dat"));

  // Creation ends the open transaction by itself. The caller finds no transaction active
  // afterwards, although it never committed one.
  FDatabase->StartTransaction(false, {});
  ASSERT_TRUE(FDatabase->GetInTransaction());
  cursor->CreateTable(structure, false, false);
  EXPECT_FALSE(FDatabase->GetInTransaction());
  EXPECT_TRUE(FileExists("Items.dat"));
  EXPECT_TRUE(FileExists("Items.idx"));
  EXPECT_TRUE(FileExists("Items.blb"));
  EXPECT_FALSE(cursor->FIsOpen);
}

TEST_F(TableMaintenance, CreatingRoundsSizesAndCanLeaveTheCursorOpen) {
  // Sizes go up to the next multiple of 8: 4001 becomes 501 * 8 = 4008 and a blob block of 500
  // becomes 63 * 8 = 504. The page size is also written back into the caller's structure. A last
  // auto-increment ID of -1 is stored as 0.
  TDataCursor* cursor = NewCursor("Items");
  TTableStructure structure = Items(4001);
  structure.NewBlobBlockSize = 500;
  structure.NewLastAutoIncID = -1;
  cursor->CreateTable(structure, false, true);
  EXPECT_EQ(structure.NewIndexPageSize, 4008);
  ASSERT_TRUE(cursor->FIsOpen);
  EXPECT_EQ(cursor->FDataTable->GetUseCount(), 1);
  EXPECT_EQ(cursor->GetIndexPageSize(), 4008);
  EXPECT_EQ(cursor->GetBlobBlockSize(), 504);
  EXPECT_EQ(cursor->GetLastAutoIncID(), 0);
  EXPECT_EQ(cursor->FIndexPos, 0);
  EXPECT_NE(cursor->FCurrentRecord, nullptr);
  cursor->CloseCursor(false);

  TDataCursor* second = NewCursor("Other");
  // 4000 is already 500 * 8, so it must stay as it is, and an ID that is not negative is kept.
  TTableStructure exact = Items(4000);
  exact.NewLastAutoIncID = 77;
  second->CreateTable(exact, false, false);
  EXPECT_EQ(second->GetIndexPageSize(), 4000);
  EXPECT_EQ(second->GetLastAutoIncID(), 77);
}

TEST_F(TableMaintenance, FullTextParametersOfANewTableAreKept) {
  TTableStructure structure = Items(1024);
  TLocaleStringList stopWords;
  // More than one page of words: the parameters continue on a chain of pages.
  for (int i = 0; i < 60; ++i) stopWords.Add("stopword" + std::to_string(1000 + i) + "xxxxxx");
  structure.NewTextIndexStopWords = stopWords;
  structure.NewTextIndexSpaceChars.set(' ');
  structure.NewTextIndexSpaceChars.set('#');
  Create("Items", structure);

  TDataCursor* cursor = Open("Items");
  const TLocaleStringList& words = cursor->GetTextStopWords();
  ASSERT_EQ(words.Count(), 60);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(words.Strings(i), stopWords.Strings(i));
  TCharSet space;
  space.set(' ');
  space.set('#');
  EXPECT_EQ(cursor->GetTextSpaceChars(), space);
  EXPECT_EQ(cursor->GetTextIncludeChars(), TDataEngine::GetDefaultTextIndexIncludeChars());
  THeldPage root;
  ASSERT_TRUE(cursor->GetDataRootPage(root));
  // A right neighbour on the root page proves that the list really spilled over; without it the
  // comparison above would not cover the chain.
  EXPECT_NE(root->GetRightNumber(), 0);
  root.Release();

  // Defaults when nothing was given.
  Create("Plain", Items());
  TDataCursor* plain = Open("Plain");
  TLocaleStringList defaults;
  TCharSet defaultSpace;
  TCharSet defaultInclude;
  TDataEngine::GetDefaultTextIndexParams(defaults, defaultSpace, defaultInclude);
  EXPECT_EQ(plain->GetTextStopWords().Count(), defaults.Count());
  EXPECT_EQ(plain->GetTextSpaceChars(), defaultSpace);
}

TEST_F(TableMaintenance, AParameterChainThatLoopsIsDamage) {
  TTableStructure structure = Items(1024);
  TLocaleStringList stopWords;
  // The words have 25 or 26 characters, about 1550 bytes in all, so the root is sure to have a
  // next page to damage.
  for (int i = 0; i < 60; ++i) stopWords.Add("word" + std::to_string(i) + std::string(20, 'x'));
  structure.NewTextIndexStopWords = stopWords;
  Create("Items", structure);
  TDataCursor* cursor = Open("Items");
  THeldPage root;
  ASSERT_TRUE(cursor->GetDataRootPage(root));
  THeldPage next;
  ASSERT_TRUE(cursor->GetDataPage(root->GetRightNumber(), next));
  // The chain leads back to its start, and the count claims more words than it holds.
  next->SetRightNumber(root->GetNumber());
  next.Release();
  // The word count sits at the start of the root page's data. With the true count of 60, reading
  // could finish before it came round to the root again.
  PutInt32(root->GetData(), 100000);
  root.Release();
  EXPECT_EQ(RaisedCode([&] { cursor->GetTextIndexParams(); }), NORVIK_INDEXCORRUPT);
  ASSERT_TRUE(cursor->GetDataRootPage(root));
  // A negative count is the second kind of damage and must raise the same error as the loop.
  PutInt32(root->GetData(), -1);
  root.Release();
  EXPECT_EQ(RaisedCode([&] { cursor->ReadTextIndexParams(); }), NORVIK_INDEXCORRUPT);
}

TEST_F(TableMaintenance, DeletingTakesAClosedCursorAndTheTablesPassword) {
  Create("Items", Items());
  TDataCursor* cursor = Open("Items");
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteTable(); }), NORVIK_TABLEOPEN);
  cursor->CloseCursor(false);
  cursor->DeleteTable();
  EXPECT_FALSE(FileExists("Items.dat"));
  EXPECT_FALSE(FileExists("Items.idx"));
  EXPECT_FALSE(FileExists("Items.blb"));
  EXPECT_EQ(cursor->FTableName, "Items");
  // The cursor keeps its table name after the deletion, so a second attempt looks for the same
  // table and reports a missing file.
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteTable(); }), NORVIK_OSENOENT);

  // A file of another kind is not a table.
  std::ofstream(FDirectory / "Foreign.dat") << std::string(600, 'x');
  TDataCursor* foreign = NewCursor("Foreign");
  EXPECT_EQ(RaisedCode([&] { foreign->DeleteTable(); }), NORVIK_BADSIGNATURE);
  EXPECT_TRUE(FileExists("Foreign.dat"));
}

TEST_F(TableMaintenance, AnEncryptedTableNeedsItsPasswordToBeDeleted) {
  TTableStructure structure = Items();
  structure.NewEncrypted = true;
  structure.NewPassword = "secret";
  Create("Secret", structure);

  TDataCursor* cursor = NewForeignCursor("Secret");
  // No password callback is set yet, so the missing password is reported as lacking rights and the
  // file survives.
  EXPECT_EQ(RaisedCode([&] { cursor->DeleteTable(); }), NORVIK_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(FileExists("Secret.dat"));
  TDataSession& session = cursor->GetDataSession();
  int asked = 0;
  // The callback adds the password to the session and returns true to have the table tried again.
  // The password stays with the session, which is why GetDataHeader and DeleteTable together ask
  // only once.
  session.SetPasswordCallback(nullptr, [&](TClientObject*) {
    ++asked;
    session.AddPassword("secret");
    return true;
  });
  TDataHeader header;
  std::string password;
  cursor->GetDataHeader(header, password);
  EXPECT_EQ(password, "secret");
  EXPECT_TRUE(header.Encrypted);
  cursor->DeleteTable();
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(FileExists("Secret.dat"));
}

TEST_F(TableMaintenance, RenamingMovesTheFilesButNotTheCursor) {
  Create("Items", Items());
  TDataCursor* cursor = Open("Items");
  EXPECT_EQ(RaisedCode([&] { cursor->RenameTable("Goods"); }), NORVIK_TABLEOPEN);
  cursor->CloseCursor(false);
  cursor->RenameTable("Goods");
  EXPECT_EQ(cursor->FTableName, "Items");
  EXPECT_FALSE(FileExists("Items.dat"));
  EXPECT_TRUE(FileExists("Goods.dat"));
  EXPECT_TRUE(FileExists("Goods.idx"));
  EXPECT_TRUE(FileExists("Goods.blb"));
  // The cursor still names Items, whose files have moved, so opening it fails until a cursor is
  // given the new name.
  EXPECT_EQ(RaisedCode([&] { cursor->OpenCursor(); }), NORVIK_OSENOENT);
  TDataCursor* goods = Open("Goods");
  EXPECT_EQ(goods->FFieldCount, 2);
}

TEST_F(TableMaintenance, EmptyingKeepsTheStructureAndTheFullTextParameters) {
  TTableStructure structure = Items(1024);
  TLocaleStringList stopWords;
  stopWords.Add("the");
  stopWords.Add("zebra");
  structure.NewTextIndexStopWords = stopWords;
  Create("Items", structure);

  TDataCursor* shared = Open("Items", false);
  EXPECT_EQ(RaisedCode([&] { shared->EmptyTable(); }), NORVIK_NEEDEXCLACCESS);
  // The shared cursor has to go before the table is opened exclusively below.
  delete shared;
  TDataCursor* closed = NewCursor("Items");
  // Exclusive mode alone is not enough: a cursor that is not open gets the same error as a shared
  // one.
  EXPECT_EQ(RaisedCode([&] { closed->EmptyTable(); }), NORVIK_NEEDEXCLACCESS);

  TDataCursor* cursor = Open("Items");
  for (int i = 0; i < 300; ++i) AddRecord(*cursor);
  // The full-text parameters take one page themselves, so a count above 1 shows that index keys
  // have pages to be freed.
  EXPECT_GT(cursor->GetPhysicalPagesUsed(), 1);
  cursor->FReadOnly = true;
  EXPECT_EQ(RaisedCode([&] { cursor->EmptyTable(); }), NORVIK_OSEACCES);
  cursor->FReadOnly = false;
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
  EXPECT_EQ(cursor->GetPhysicalRecordsUsed(), 0);
  // Root page 0 stands for an index without keys.
  EXPECT_EQ(cursor->GetRootPageNumber(), 0);
  // Only the full-text parameters' page, written again with the emptying.
  EXPECT_EQ(cursor->GetPhysicalPagesUsed(), 1);
  // A record added after the emptying shows that the table can still be written, and reopening
  // then checks what was stored instead of what the cursor remembered.
  AddRecord(*cursor);
  cursor->CloseCursor(false);

  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetTotalRecordCount(), 1);
  EXPECT_EQ(cursor->FFieldCount, 2);
  EXPECT_EQ(cursor->FDataTable->GetIndexCount(), 1);
  ASSERT_EQ(cursor->GetTextStopWords().Count(), 2);
  EXPECT_EQ(cursor->GetTextStopWords().Strings(1), "zebra");
  EXPECT_TRUE(cursor->VerifyNextIndexPage(cursor->GetRootPageNumber(), nullptr, 1));
}

TEST_F(TableMaintenance, TablesOfTheInMemoryDatabase) {
  TDataDirectory* memory = FSession->OpenDataDirectory("Memory", "", false, false, false);
  // This cursor is made directly on the in-memory database and not through the fixture's
  // NewCursor, so the test deletes it itself.
  auto* cursor = new TDataCursor(memory);
  cursor->SetTableName("Scratch");
  cursor->FExclusive = true;
  TTableStructure structure = Items();
  cursor->CreateTable(structure, false, false);
  // Existence is asked of the database here, since these tables have no files in the test's
  // directory to look for.
  EXPECT_TRUE(memory->DataTableExists("Scratch", false, false));
  cursor->RenameTable("Kept");
  EXPECT_TRUE(memory->DataTableExists("Kept", false, false));
  // Renaming leaves the cursor on the old name, so it is pointed at Kept before the deletion.
  cursor->SetTableName("Kept");
  cursor->DeleteTable();
  EXPECT_FALSE(memory->DataTableExists("Kept", false, false));
  delete cursor;
}

}  // namespace
}  // namespace norvik

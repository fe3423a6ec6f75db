/*
 * Exercises the structure checks of a table cursor: what they refuse, what they fill in, which
 * names their errors carry, and how old and new definitions compare. The limit cases each change
 * one thing in a small baseline structure and compare the raised code, with 0 for acceptance.
 * Completed offsets, key sizes and page sizes are compared with numbers worked out by hand. The
 * last two tests create and open a table, because comparing indexes and renumbering fields read
 * the physical definitions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cursor/cursor_testutil.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/native_types.h"

namespace norvik {
namespace {

using testing::AddIndex;
using testing::Field;
using testing::RaisedCode;
using testing::Structure;

// The checks need a cursor only to be called on and to supply the names in errors, so SetUp makes
// one and does not open it. Tests that need a real table create it themselves.
class StructureChecks : public testing::TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    FCursor = NewCursor("Things");
  }

  // A name, a count and a memo.
  static TTableStructure Baseline() {
    // The tests rely on the numbers 1, 2 and 3 in this order: an index on 2 is on the integer, 3
    // is a BLOB that an ordinary key refuses, and 7, 9 and 12 name no field.
    return Structure({Field("Name", TYPE_ZSTRING, 20), Field("Count", TYPE_INT32),
                      Field("Notes", TYPE_BLOB, 0, SUBTYPE_MEMO)});
  }

  // Returns 0 when nothing is raised. The structure comes by reference because the checks complete
  // it in place and some tests read the result. Expression fields are not allowed here, which one
  // of the limit cases depends on.
  TErrorCode Verify(TTableStructure& structure, TErrorArgs* names = nullptr) {
    return RaisedCode([&] { FCursor->VerifyStructureInformation(structure, false); }, names);
  }

  TDataCursor* FCursor = nullptr;
};

// One change to a fresh baseline and the code it must raise, 0 for none; What labels the case when
// it fails.
struct TLimitCase {
  const char* What;
  std::function<void(TTableStructure&)> Change;
  TErrorCode Code;
};

// A string field that makes a key of exactly KeyBytes bytes (has-value byte and terminator
// included).
TFieldDefinition KeyString(const std::string& name, int keyBytes) {
  // The two bytes taken off are those the key adds again, so 337 asks for a string of 335
  // characters. The longest string, 512, gives 514, which is why wider keys are built from several
  // parts.
  return Field(name, TYPE_ZSTRING, static_cast<uint16_t>(keyBytes - 2));
}

TEST_F(StructureChecks, LimitsAndNameRules) {
  const auto field = [](int n) {
    // The reference return type is needed: without it the lambda would return a copy and the
    // change would be lost. Here n counts from 0, whereas key fields use numbers from 1.
    return [n](TTableStructure& s) -> TFieldDefinition& { return s.FieldDefinitions[n]; };
  };
  const auto name = [&](std::string value) {
    return [=](TTableStructure& s) { field(0)(s).FieldName = value; };
  };
  const auto withFields = [](int count) {
    return [count](TTableStructure& s) {
      // Integers keep the record short: 1024 of them take 5 bytes each, 5120 in all, so only the
      // number of fields is tested.
      s.FieldDefinitions.clear();
      for (int i = 1; i <= count; ++i) {
        TFieldDefinition f = Field("F" + std::to_string(i), TYPE_INT32);
        f.FieldNum = static_cast<uint16_t>(i);
        s.FieldDefinitions.push_back(f);
      }
    };
  };
  const auto indexes = [](int count) {
    return [count](TTableStructure& s) {
      for (int i = 1; i <= count; ++i) AddIndex(s, "Index" + std::to_string(i), {2});
    };
  };
  const auto keyOn = [](std::vector<uint16_t> keyFields, bool unique = false) {
    return [=](TTableStructure& s) { AddIndex(s, "ByKey", keyFields, unique); };
  };
  const auto pageKey = [](int32_t pageSize, std::vector<int> keyParts) {
    return [=](TTableStructure& s) {
      // The parts add up to the key size under test: 514 + 514 + 333 = 1361. Pages of 1024 and
      // 4096 bytes set the limit by their size, but a third of 16384 is over 5000 bytes, so there
      // the fixed maximum of 4106 applies.
      s.NewIndexPageSize = pageSize;
      std::vector<uint16_t> keyFields;
      for (int part : keyParts) {
        TFieldDefinition f = KeyString("K" + std::to_string(keyFields.size()), part);
        f.FieldNum = static_cast<uint16_t>(s.FieldDefinitions.size() + 1);
        s.FieldDefinitions.push_back(f);
        keyFields.push_back(f.FieldNum);
      }
      // The index is not unique, but its suffix is added after the limit check and does not count
      // towards it.
      AddIndex(s, "Big", keyFields);
    };
  };
  const auto textKey = [](std::vector<uint16_t> keyFields) {
    return [=](TTableStructure& s) {
      for (size_t i = 0; i < keyFields.size(); ++i) {
        // The text index has a slot of its own, so its key fields are written there directly.
        // Zeros are written too, which is how {1, 0, 3} makes a gap.
        s.IndexDefinitions[TEXT_INDEX_POS].KeyFields[i] = keyFields[i];
      }
    };
  };
  // Limits are tested from both sides, with the last value accepted and a nearby one refused, such
  // as 16384 and 16392 for the page size.
  const std::vector<TLimitCase> cases = {
      {"plain", [](TTableStructure&) {}, 0},
      // Passwords of encrypted tables.
      {"empty password", [](TTableStructure& s) { s.NewEncrypted = true; }, NORVIK_INVALIDPASSWORD},
      {"blank password",
       [](TTableStructure& s) {
         s.NewEncrypted = true;
         s.NewPassword = "   ";
       },
       NORVIK_INVALIDPASSWORD},
      {"128-character password",
       [](TTableStructure& s) {
         s.NewEncrypted = true;
         s.NewPassword = std::string(128, 'p');
       },
       0},
      {"129-character password",
       [](TTableStructure& s) {
         s.NewEncrypted = true;
         s.NewPassword = std::string(129, 'p');
       },
       NORVIK_INVALIDPASSWORD},
      {"unknown locale", [](TTableStructure& s) { s.NewLocaleID = 0x7777; },
       NORVIK_CANNOTLOADLDDRV},
      // Counts and sizes.
      {"no fields", withFields(0), NORVIK_FLDLIMIT},
      {"1024 fields", withFields(1024), 0},
      {"1025 fields", withFields(1025), NORVIK_FLDLIMIT},
      {"page 1016", [](TTableStructure& s) { s.NewIndexPageSize = 1016; }, NORVIK_INDEXLIMIT},
      {"page 1024", [](TTableStructure& s) { s.NewIndexPageSize = 1024; }, 0},
      {"page 16384", [](TTableStructure& s) { s.NewIndexPageSize = 16384; }, 0},
      {"page 16392", [](TTableStructure& s) { s.NewIndexPageSize = 16392; }, NORVIK_INDEXLIMIT},
      {"30 secondary indexes", indexes(30), 0},
      {"31 secondary indexes", indexes(31), NORVIK_INDEXLIMIT},
      {"block 56", [](TTableStructure& s) { s.NewBlobBlockSize = 56; }, NORVIK_BLOBLIMIT},
      {"block 64", [](TTableStructure& s) { s.NewBlobBlockSize = 64; }, 0},
      {"block 65536", [](TTableStructure& s) { s.NewBlobBlockSize = 65536; }, 0},
      {"block 65544", [](TTableStructure& s) { s.NewBlobBlockSize = 65544; }, NORVIK_BLOBLIMIT},
      // Field names.
      {"empty name", name(""), NORVIK_INVALIDFIELDNAME},
      {"blank name", name("   "), NORVIK_INVALIDFIELDNAME},
      {"recordid", name("recordid"), NORVIK_INVALIDFIELDNAME},
      {"RECORDHASH", name("RECORDHASH"), NORVIK_INVALIDFIELDNAME},
      {"leading digit", name("1st"), NORVIK_INVALIDFIELDNAME},
      {"leading underscore", name("_first"), 0},
      {"Persian letter", name("\xE4\xC7\xE3"), 0},
      {"duplicate ignoring case", name("COUNT"), NORVIK_INVALIDFIELDNAME},
      {"duplicate once trimmed", name(" Count "), NORVIK_INVALIDFIELDNAME},
      {"duplicate number", [](TTableStructure& s) { s.FieldDefinitions[1].FieldNum = 1; },
       NORVIK_INVALIDFLDTYPE},
      // Types, lengths and values.
      {"type 0", [&](TTableStructure& s) { field(1)(s).DataType = TYPE_UNKNOWN; },
       NORVIK_INVALIDFLDTYPE},
      {"string of 0", [&](TTableStructure& s) { field(0)(s).Length = 0; }, NORVIK_INVALIDFLDTYPE},
      {"string of 512", [&](TTableStructure& s) { field(0)(s).Length = 512; }, 0},
      {"string of 513", [&](TTableStructure& s) { field(0)(s).Length = 513; },
       NORVIK_INVALIDFLDTYPE},
      {"wide string of 256",
       [&](TTableStructure& s) {
         field(0)(s).SubType = SUBTYPE_UNICODE;
         // A Unicode string may be half as long as a plain one: 256 is its limit, against 512.
         field(0)(s).Length = 256;
       },
       0},
      {"wide string of 257",
       [&](TTableStructure& s) {
         field(0)(s).SubType = SUBTYPE_UNICODE;
         field(0)(s).Length = 257;
       },
       NORVIK_INVALIDFLDTYPE},
      {"bytes of 513",
       [&](TTableStructure& s) {
         field(0)(s).DataType = TYPE_BYTES;
         field(0)(s).Length = 513;
       },
       NORVIK_INVALIDFLDTYPE},
      {"variable bytes of 0",
       [&](TTableStructure& s) {
         field(0)(s).DataType = TYPE_VARBYTES;
         field(0)(s).Length = 0;
       },
       NORVIK_INVALIDFLDTYPE},
      {"integer default text", [&](TTableStructure& s) { field(1)(s).Default = "many"; },
       NORVIK_INVALIDVCHKSTRUCT},
      {"integer maximum", [&](TTableStructure& s) { field(1)(s).Maximum = "100"; }, 0},
      {"memo compression 5", [&](TTableStructure& s) { field(2)(s).Compression = 5; }, 0},
      {"memo compression 10", [&](TTableStructure& s) { field(2)(s).Compression = 10; },
       NORVIK_INVALIDFLDTYPE},
      {"string compression 5", [&](TTableStructure& s) { field(0)(s).Compression = 5; },
       NORVIK_INVALIDFLDTYPE},
      {"expression field", [&](TTableStructure& s) { field(1)(s).ExpressionField = true; },
       NORVIK_INVALIDFLDTYPE},
      // Indexes.
      {"unnamed index", [](TTableStructure& s) { AddIndex(s, "", {2}); }, NORVIK_INVALIDINDEXNAME},
      {"index name with a digit first", [](TTableStructure& s) { AddIndex(s, "2nd", {2}); },
       NORVIK_INVALIDINDEXNAME},
      {"duplicate index names",
       [](TTableStructure& s) {
         AddIndex(s, "ByCount", {2});
         // The leading blank and the difference in case do not count, so this name equals
         // "ByCount".
         AddIndex(s, " bycount", {1});
       },
       NORVIK_INDEXEXISTS},
      {"gap in key fields",
       [](TTableStructure& s) {
         AddIndex(s, "Gap", {1});
         // Writing the third position by hand leaves the second at 0, which gives the key 1, 0, 2.
         s.IndexDefinitions[1].KeyFields[2] = 2;
       },
       NORVIK_INVALIDIDXDESC},
      {"missing key field", keyOn({9}), NORVIK_INVALIDIDXDESC},
      {"BLOB key field", keyOn({3}), NORVIK_SEARCHCOLREQD},
      {"record ID key field", keyOn({RECORDID_FIELD_NUM}), 0},
      {"primary key on a BLOB", [](TTableStructure& s) { s.IndexDefinitions[0].KeyFields[0] = 3; },
       NORVIK_SEARCHCOLREQD},
      {"key of 337 at page 1024", pageKey(1024, {337}), 0},
      {"key of 338 at page 1024", pageKey(1024, {338}), NORVIK_INVALIDKEY},
      {"key of 1361 at page 4096", pageKey(4096, {514, 514, 333}), 0},
      {"key of 1362 at page 4096", pageKey(4096, {514, 514, 334}), NORVIK_INVALIDKEY},
      {"key of 4106 at page 16384", pageKey(16384, {514, 514, 514, 514, 514, 514, 514, 508}), 0},
      {"key of 4107 at page 16384", pageKey(16384, {514, 514, 514, 514, 514, 514, 514, 509}),
       NORVIK_INVALIDKEY},
      {"memo in the text index", textKey({3}), 0},
      {"string in the text index", textKey({1}), 0},
      {"integer in the text index", textKey({2}), NORVIK_SEARCHCOLREQD},
      {"missing field in the text index", textKey({7}), NORVIK_INVALIDIDXDESC},
      {"gap in the text index", textKey({1, 0, 3}), NORVIK_INVALIDIDXDESC},
  };
  // Each case starts from its own baseline, since the checks change the structure they are given.
  // EXPECT lets the later cases run after a failure.
  for (const TLimitCase& c : cases) {
    TTableStructure structure = Baseline();
    c.Change(structure);
    EXPECT_EQ(Verify(structure), c.Code) << c.What;
  }
}

TEST_F(StructureChecks, CompletesFieldsAndIndexes) {
  // The first field has blanks around its name and a length that an integer does not use, and the
  // last has a 70-character name, so that the check has something to correct.
  TTableStructure structure =
      Structure({Field(" Count ", TYPE_INT32, 7), Field("Name", TYPE_ZSTRING, 10),
                 Field("Price", TYPE_BCD), Field(std::string(70, 'L'), TYPE_DATE)});
  structure.FieldDefinitions[0].Decimals = 3;
  structure.FieldDefinitions[2].Decimals = 2;
  AddIndex(structure, "ByCount", {1});
  AddIndex(structure, "ByName", {2, 3}, true);
  ASSERT_EQ(Verify(structure), 0);

  const std::vector<TFieldDefinition>& fields = structure.FieldDefinitions;
  EXPECT_EQ(fields[0].FieldName, "Count");
  EXPECT_EQ(fields[0].Length, 0);
  EXPECT_EQ(fields[0].Decimals, 0);
  EXPECT_EQ(fields[2].DataDecimals, 2);
  EXPECT_EQ(fields[3].FieldName, std::string(60, 'L'));
  // An integer (4 bytes and its has-value byte) followed by a 10-character string.
  EXPECT_EQ(fields[0].Offset, 25);
  EXPECT_EQ(fields[1].Offset, 30);
  // The string takes 10 characters, a terminator and its has-value byte, so the third field starts
  // at 42.
  EXPECT_EQ(fields[2].Offset, 30 + 11 + 1);

  const TIndexDefinition& primary = structure.IndexDefinitions[0];
  // No primary key was given, so the automatic one on the record ID takes its place. Its 5 bytes
  // are 4 of ID and the has-value byte; being unique, it gets no suffix.
  EXPECT_EQ(primary.KeyFields[0], RECORDID_FIELD_NUM);
  EXPECT_EQ(primary.KeySize, 5);
  EXPECT_EQ(primary.KeyFieldCount, 1);
  EXPECT_TRUE(primary.KeyUnique);
  // A non-unique index on one integer: 4 + 1 bytes and the record-ID suffix.
  EXPECT_EQ(structure.IndexDefinitions[1].KeySize, 9);
  // A 10-character string (11 + 1) and a BCD value (indexed in 8 bytes, + 1).
  EXPECT_EQ(structure.IndexDefinitions[2].KeySize, 12 + 9);
  EXPECT_EQ(structure.IndexDefinitions[2].KeyFieldCount, 2);

  const TIndexDefinition& text = structure.IndexDefinitions[TEXT_INDEX_POS];
  EXPECT_EQ(text.IndexName, "Sys Text");
  EXPECT_EQ(text.KeySize, TEXT_KEY_SIZE);
  EXPECT_EQ(text.KeyCompressionType, icFull);
  EXPECT_TRUE(text.NoKeyStatistics);
}

TEST_F(StructureChecks, ErrorsNameTheTableFieldAndIndex) {
  TTableStructure structure = Baseline();
  // Reserved names match in any case, and the error repeats the name as it was given.
  structure.FieldDefinitions[1].FieldName = "recordID";
  TErrorArgs names;
  EXPECT_EQ(Verify(structure, &names), NORVIK_INVALIDFIELDNAME);
  EXPECT_EQ(names.TableName, "Things");
  EXPECT_EQ(names.FieldName, "recordID");
  EXPECT_EQ(names.DatabaseName, FDatabase->GetProperDataDirectoryName());

  structure = Baseline();
  structure.NewIndexPageSize = 1024;
  // A 400-character string makes a key of 402 bytes, above the 337 that a 1024-byte page allows.
  // The primary index keeps no name of its own, so the error must show the fixed one.
  structure.FieldDefinitions[0].Length = 400;
  structure.IndexDefinitions[0].KeyFields[0] = 1;
  EXPECT_EQ(Verify(structure, &names), NORVIK_INVALIDKEY);
  EXPECT_EQ(names.IndexName, "Primary");

  structure = Baseline();
  AddIndex(structure, "ByNotes", {3});
  EXPECT_EQ(Verify(structure, &names), NORVIK_SEARCHCOLREQD);
  EXPECT_EQ(names.IndexName, "ByNotes");
  EXPECT_EQ(names.FieldName, "Notes");

  structure = Baseline();
  // No field has the number 12, so there is no name to report and the number stands in its place.
  AddIndex(structure, "ByWhat", {12});
  EXPECT_EQ(Verify(structure, &names), NORVIK_INVALIDIDXDESC);
  EXPECT_EQ(names.FieldName, "12");
}

TEST_F(StructureChecks, LargestKeysKeepTheirRecordIDSuffix) {
  // The limit applies before the suffix: a non-unique key of the largest size is 4 bytes
  // longer, and the cursor's key buffers hold it.
  TTableStructure structure = Structure({KeyString("Wide", 337)}, 1024);
  AddIndex(structure, "ByWide", {1});
  ASSERT_EQ(Verify(structure), 0);
  EXPECT_EQ(structure.IndexDefinitions[1].KeySize, 341);
  static_assert(MAX_KEY_BUFFER_SIZE == MAX_KEYLEN + KEY_SUFFIX_SIZE);
}

TEST_F(StructureChecks, PageSizeForTheLargestKey) {
  const auto pageSizeFor = [](int keyBytes, bool unique) {
    // The structure is not verified first, so GetMaxPageSize has to compute the field sizes itself
    // and meets a primary index that is still empty.
    TTableStructure structure = Structure({KeyString("Key", keyBytes), Field("N", TYPE_INT32)});
    AddIndex(structure, "ByKey", {1}, unique);
    return TDataCursor::GetMaxPageSize(structure.FieldDefinitions, structure.NumberOfIndexes,
                                       structure.IndexDefinitions);
  };
  EXPECT_EQ(pageSizeFor(256, true), 4096);
  // The suffix counts here: 252 + 4 = 256 still fits the smallest page, while 253 + 4 = 257 does
  // not.
  EXPECT_EQ(pageSizeFor(252, false), 4096);
  EXPECT_EQ(pageSizeFor(253, false), 8192);
  EXPECT_EQ(pageSizeFor(300, true), 8192);
  EXPECT_EQ(pageSizeFor(512, true), 8192);
  EXPECT_EQ(pageSizeFor(513, true), 16384);
  // Without indexes of its own the structure has the 5-byte automatic primary key.
  TTableStructure plain = Structure({Field("N", TYPE_INT32)});
  EXPECT_EQ(TDataCursor::GetMaxPageSize(plain.FieldDefinitions, 0, plain.IndexDefinitions), 4096);
}

TEST_F(StructureChecks, FieldChangesThatMatter) {
  TFieldDefinition old = Field("Count", TYPE_INT32);
  old.FieldNum = 2;
  // Nothing completes this definition, so its size is set by hand. The default need not suit an
  // integer, as it is only compared.
  old.DataSize = 4;
  old.Default = "abc";
  struct TChange {
    const char* What;
    std::function<void(TFieldDefinition&)> Change;
    bool Changed;
  };
  const std::vector<TChange> changes = {
      {"renamed", [](TFieldDefinition& f) { f.FieldName = "Total"; }, false},
      {"described", [](TFieldDefinition& f) { f.Description = "how many"; }, false},
      {"default in other case", [](TFieldDefinition& f) { f.Default = "ABC"; }, false},
      {"default", [](TFieldDefinition& f) { f.Default = "abd"; }, true},
      {"number", [](TFieldDefinition& f) { f.FieldNum = 3; }, true},
      {"size", [](TFieldDefinition& f) { f.DataSize = 8; }, true},
      {"required", [](TFieldDefinition& f) { f.Required = true; }, true},
      {"made autoincrement", [](TFieldDefinition& f) { f.SubType = SUBTYPE_AUTOINC; }, true},
  };
  for (const TChange& c : changes) {
    TFieldDefinition changed = old;
    c.Change(changed);
    EXPECT_EQ(TDataCursor::FieldDefinitionHasChanged(old, changed), c.Changed) << c.What;
  }
}

TEST_F(StructureChecks, IndexChangesThatMatterUnderANewFieldList) {
  TTableStructure structure = Baseline();
  AddIndex(structure, "ByNameCount", {1, 2});
  // The old side of the comparison is read from the physical table, so the table has to exist and
  // be open.
  Create("Stock", structure);
  TDataCursor* cursor = NewCursor("Stock");
  cursor->OpenCursor();
  const TIndexDefinition old = cursor->GetIndexDefinition(1);
  std::vector<TFieldDefinition> fields = cursor->FFieldDefinitions;
  EXPECT_FALSE(cursor->IndexDefinitionHasChanged(old, old, fields));

  // A renamed key field does not change the keys; a longer one does.
  fields[0].FieldName = "Title";
  EXPECT_FALSE(cursor->IndexDefinitionHasChanged(old, old, fields));
  // The name field takes 21 bytes, 20 characters and a terminator; 31 stands for a string of 30.
  // The index definition is the same on both sides, so only the comparison of fields can find
  // this.
  fields[0].DataSize = 31;
  EXPECT_TRUE(cursor->IndexDefinitionHasChanged(old, old, fields));
  fields = cursor->FFieldDefinitions;

  TIndexDefinition changed = old;
  // Sizes, counts and flags of the index stay equal, so this shows only in the walk over the key
  // fields.
  changed.KeyDescendingFields[1] = true;
  EXPECT_TRUE(cursor->IndexDefinitionHasChanged(old, changed, fields));
  changed = old;
  changed.KeyCaseInsensitive = true;
  EXPECT_TRUE(cursor->IndexDefinitionHasChanged(old, changed, fields));
  changed = old;
  changed.IndexName = "Other";
  EXPECT_FALSE(cursor->IndexDefinitionHasChanged(old, changed, fields));
  // A key field that the new list no longer has.
  fields.erase(fields.begin() + 1);
  // The first key field still matches, so the loop reaches the second, finds no field 2 and
  // reports it by number.
  TErrorArgs names;
  EXPECT_EQ(RaisedCode([&] { cursor->IndexDefinitionHasChanged(old, old, fields); }, &names),
            NORVIK_OUTOFRANGE);
  EXPECT_EQ(names.FieldName, "2");
}

TEST_F(StructureChecks, FieldNumbersBecomePositionsAfterARebuild) {
  TTableStructure structure = Baseline();
  AddIndex(structure, "ByCount", {2});
  Create("Stock", structure);
  TDataCursor* cursor = NewCursor("Stock");
  cursor->OpenCursor();
  // As an alter leaves them: fields numbered by their old places, keys naming those numbers.
  for (int position = 1; position <= 3; ++position) {
    TFieldDefinition field = *cursor->GetPhysicalFieldDefinitionByPos(position);
    // The fields become 11, 12 and 13. Old numbers and positions do not overlap, so a number left
    // untranslated would show.
    field.FieldNum = static_cast<uint16_t>(position + 10);
    cursor->UpdatePhysicalFieldDefinitionByPos(position, field);
  }
  TIndexDefinition index = cursor->GetIndexDefinition(1);
  index.KeyFields[0] = 12;
  cursor->UpdateIndexDefinition(1, index);
  cursor->ResetFieldNumbers();
  for (int position = 1; position <= 3; ++position) {
    EXPECT_EQ(cursor->GetPhysicalFieldDefinitionByPos(position)->FieldNum, position);
  }
  // The second field carried 12, so the key becomes 2. Had the fields been renumbered before the
  // indexes, 12 would match nothing and stay.
  EXPECT_EQ(cursor->GetIndexDefinition(1).KeyFields[0], 2);
  // The record ID is not a position and must come through unchanged.
  EXPECT_EQ(cursor->GetIndexDefinition(0).KeyFields[0], RECORDID_FIELD_NUM);
}

}  // namespace
}  // namespace norvik

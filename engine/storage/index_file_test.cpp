/*
 * Checks the index file's stored bytes and its handling of definitions on real files in a test
 * directory. The fixture writes a two-key leaf into index slot 1. One test compares the resulting
 * file with bytes laid out by hand, two overwrite chosen bytes of such a file and expect given
 * error codes, and the last adds, deletes and renames definitions on an open file. They share one
 * layout: a 512-byte header, 32 definition slots of 768 bytes, then pages numbered from 1.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/library/native_types.h"
#include "engine/storage/index_key.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/storage_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::EncryptUnit;
using testing::FileBytes;
using testing::Hex;
using testing::MakeField;
using testing::RaisedCode;
using testing::TGoldenBytes;
using testing::TTestTable;

// Offset of page 1: the 512-byte header plus 32 definition slots of 768 bytes, 512 + 24576 =
// 25088.
constexpr size_t kPages = 25088;

std::vector<TFieldDefinition> SampleFields() {
  return {MakeField(1, "Name", TYPE_ZSTRING, 0, 10), MakeField(2, "Count", TYPE_INT32),
          MakeField(3, "Notes", TYPE_BLOB, SUBTYPE_MEMO)};
}

// KeySize fits the "Name" field: a has-value byte, 10 characters and a terminator make 12, and the
// record ID suffix of a non-unique index makes 16. It is not recomputed for another field number,
// so such a definition suits checks of definitions, not the building of keys.
TIndexDefinition Secondary(const std::string& name, uint16_t field = 1, bool unique = false) {
  TIndexDefinition d;
  d.IndexName = name;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = field;
  d.KeySize = 12 + (unique ? 0 : 4);
  d.KeyUnique = unique;
  d.KeyCaseInsensitive = true;
  d.KeyCompressionType = icFull;
  return d;
}

class IndexFileTest : public testing::TTestDirectory {
 protected:
  void Patch(const std::string& file, size_t at, const std::vector<uint8_t>& bytes) {
    // Opening for both input and output keeps the rest of the file; output alone would truncate
    // it.
    std::fstream f(Name(file), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  // A leaf of index slot 1 holding the keys of "Ada" (record 1, ID 1) and "Grace" (record 2,
  // ID 2), built from records.
  void WriteLeaf(TTestTable& t) {
    TBuffer* buffer = nullptr;
    // In a fresh index file this is page 1, which the golden bytes and the later reads rely on. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(t.Index.GetBuffer(nullptr, 1, t.Index.GetNextFreePageNumber(), false, 0, buffer));
    auto* page = static_cast<TPage*>(buffer);
    page->SetPageType(BOTH_NODE);
    const TIndexDefinition& index = t.Index.GetIndexDefinition(1);
    const TFieldDefinition* fields[] = {t.Data.GetFieldDefinitionByNumber(1)};
    const char* names[] = {"Ada", "Grace"};
    for (int i = 0; i < 2; ++i) {
      std::vector<uint8_t> record(t.Data.GetRecordLength(), 0);
      SetRecordID(record.data(), i + 1);
      // Field 1 starts at record offset 25 with its has-value byte, so the text starts at 26. The
      // zeros around it supply the terminator.
      record[25] = 1;
      std::memcpy(&record[26], names[i], std::strlen(names[i]));
      std::vector<uint8_t> key(index.KeySize);
      // The index ignores case, so "Ada" becomes 01 41 44 41, eight zero bytes and the record ID
      // 80 00 00 01.
      BuildIndexKey(index, fields, record.data(), 0, key.data(), {});
      int32_t k = page->GetNumberOfKeys();
      page->InsertKey(key.data(), k);
      page->SetRecordNumber(k, i + 1);
      page->CalculateCompressedSize(k, true, false);
    }
    // Without the root, slot 1 would not lead to the leaf after a reopen. The page number is read
    // while the buffer is still held.
    t.Index.SetRootPageNumber(1, page->GetNumber());
    t.Index.PutBuffer(page);
    t.Flush();
  }
};

// The packed keys of WriteLeaf's page in each compression, by hand, and the CompressedSize
// of the page: "ADA" with record ID 1 in record 1, "GRACE" with record ID 2 in record 2.
struct TPackedLeaf {
  TIndexCompression Compression;
  uint16_t CompressedSize;
  const char* Packed;
};
// An unpacked key is 12 field bytes and 4 record ID bytes, followed by a 4-byte record number.
// "GRACE" shares only its has-value byte with "ADA", so the duplicate form takes 1 + 15 + 4 = 20.
// The trailing count covers zeros cut from the field bytes, not from the record ID: "ADA" drops 8
// and takes 1 + 4 + 4 + 4 = 13. With both counts "GRACE" keeps 12 - 1 - 6 = 5 field bytes and
// takes 2 + 5 + 4 + 4 = 15.
const TPackedLeaf kPackedLeaves[] = {
    {icNone, 0,
     "0141444100000000000000008000000101000000"
     "0147524143450000000000008000000202000000"},
    {icDuplicateByte, 21 + 20,
     "00"
     "01414441000000000000000080000001"
     "01000000"
     "01"
     "475241434500000000000080000002"
     "02000000"},
    {icTrailingByte, 13 + 15,
     "08"
     "01414441"
     "80000001"
     "01000000"
     "06"
     "014752414345"
     "80000002"
     "02000000"},
    {icFull, 14 + 15,
     "0008"
     "01414441"
     "80000001"
     "01000000"
     "0106"
     "4752414345"
     "80000002"
     "02000000"},
};

// The header, definitions and first page of the index file after WriteLeaf, by hand.
std::vector<uint8_t> GoldenIndexFile(const TPackedLeaf& leaf) {
  TGoldenBytes g(kPages + 1024);
  // Offset 29 holds 2 because one page is in use, and offset 33 counts the single secondary index.
  g.I32(0, 2).U8(8, 6).Digest(9, MD5String("DLDOOU_BRK")).I32(29, 2).U8(33, 1);
  g.I32(34 + 4 * 1, 1).U8(290, 1);
  // Slot 0: the automatic primary index.
  const size_t slot0 = 512, slot1 = 512 + 768, slot31 = 512 + 31 * 768;
  // The key size 5 is a has-value byte plus a 4-byte record ID. The key field 0xFFFF is -1 in 16
  // bits, the record ID pseudo-field.
  g.U16(slot0 + 61, 5).U8(slot0 + 128, 1).U8(slot0 + 130, 1).U16(slot0 + 259, 0xFFFF);
  // Slot 1: ByName over field 1, non-unique, case-insensitive.
  g.Str(slot1, "ByName").U16(slot1 + 61, 16).U8(slot1 + 127, 1).U8(slot1 + 129, leaf.Compression);
  // Key field numbers start at +259 with two bytes each, so 128 of them end at +515.
  g.U8(slot1 + 130, 1).U16(slot1 + 259, 1);
  // Slot 31: the empty text index.
  g.Str(slot31, "Sys Text").U16(slot31 + 61, 68).U8(slot31 + 129, 3).U8(slot31 + 515, 1);
  // Page 1: a root leaf of two keys, "ADA" and "GRACE" with their record IDs.
  g.U8(kPages, 3).U16(kPages + 1, 2).U16(kPages + 11, leaf.CompressedSize);
  // The packed keys follow a 13-byte page header, whose last two bytes are the compressed size.
  g.Raw(kPages + 13, Hex(leaf.Packed));
  return g.Bytes();
}

// Each compression runs with both passwords. The layout is stated once in plain form, and the
// golden bytes are encrypted afterwards when there is a password.
TEST_F(IndexFileTest, WrittenFileMatchesTheFormatTablesPlainAndEncrypted) {
  for (const TPackedLeaf& leaf : kPackedLeaves) {
    for (const std::string password : {"", "secret"}) {
      SCOPED_TRACE(::testing::Message() << int(leaf.Compression) << " " << password);
      const std::string name =
          (password.empty() ? "Plain" : "Secret") + std::to_string(int(leaf.Compression));
      TIndexDefinition byName = Secondary("ByName");
      byName.KeyCompressionType = leaf.Compression;
      TTestTable t(Path(), name);
      t.Create(SampleFields(), 1024, 512, password, {AutoPrimaryIndex(), byName});
      WriteLeaf(t);
      // The table is closed first because the comparison reads the file from disk.
      t.Close();

      std::vector<uint8_t> golden = GoldenIndexFile(leaf);
      const std::vector<uint8_t> file = FileBytes(Name(name + ".idx"));
      // This must stop the test on a mismatch, since the iterator ranges below assume equal sizes.
      ASSERT_EQ(file.size(), golden.size());
      if (!password.empty()) {
        // Header, definitions (32 * 768 = 24576 bytes) and page are encrypted as separate units,
        // so the golden bytes must be split at the same places.
        EncryptUnit(golden, 0, 512, password);
        EncryptUnit(golden, 512, 24576, password);
        EncryptUnit(golden, kPages, 1024, password);
      }
      // The three parts are compared separately so that a failure shows which one differs.
      EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512),
                std::vector<uint8_t>(golden.begin(), golden.begin() + 512));
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + kPages),
                std::vector<uint8_t>(golden.begin() + 512, golden.begin() + kPages));
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + kPages, file.end()),
                std::vector<uint8_t>(golden.begin() + kPages, golden.end()));

      TTestTable back(Path(), name);
      // The second table object needs the first one's passwords to open an encrypted file.
      back.SessionPasswords = t.SessionPasswords;
      back.Open();
      // Only secondary indexes are counted, not the primary in slot 0 or the text index in slot
      // 31.
      EXPECT_EQ(back.Index.GetIndexCount(), 1);
      EXPECT_TRUE(back.Index.GetAutoPrimaryIndex());
      EXPECT_EQ(back.Index.GetIndexDefinition(1).IndexName, "ByName");
      EXPECT_EQ(back.Index.GetRootPageNumber(1), 1);
      TBuffer* buffer = nullptr;
      ASSERT_TRUE(back.Index.GetBuffer(nullptr, 1, 1, false, 0, buffer));
      auto* page = static_cast<TPage*>(buffer);
      ASSERT_EQ(page->GetNumberOfKeys(), 2);
      // Key positions count from 1 here. Under each compression the key must come back as its full
      // 16 bytes, with the cut zeros and shared first byte restored.
      EXPECT_EQ(testing::ToHex(page->GetKey(2), 16),
                "014752414345"
                "000000000000"
                "80000002");
      EXPECT_EQ(page->GetRecordNumber(2), 2);
      back.Index.PutBuffer(page);
    }
  }
}

// Damage shows at two moments: a bad header or definition is refused when the file is opened, a
// bad page only when it is fetched.
TEST_F(IndexFileTest, DamagedFilesAndPagesAreRefused) {
  {
    TTestTable t(Path(), "T");
    t.Create(SampleFields(), 1024, 512, "", {AutoPrimaryIndex(), Secondary("ByName")});
    WriteLeaf(t);
  }
  const std::vector<uint8_t> original = FileBytes(Name("T.idx"));
  const struct {
    const char* What;
    // Several values sit just past a limit: 31 secondary indexes where 30 fit, 129 key fields
    // where 128 fit, and name length 61 where the key size already starts at +61, leaving 60
    // characters after the length byte.
    size_t At;
    std::vector<uint8_t> Value;
    TErrorCode Code;
  } kOpenCases[] = {
      {"older version", 8, {3}, NORVIK_OLDVERSION},
      {"foreign signature", 9, std::vector<uint8_t>(16, 0), NORVIK_BADSIGNATURE},
      {"31 secondary indexes", 33, {31}, NORVIK_HEADERCORRUPT},
      {"index name too long", 512 + 768, {61}, NORVIK_HEADERCORRUPT},
      {"unknown compression", 512 + 768 + 129, {4}, NORVIK_HEADERCORRUPT},
      {"too many key fields", 512 + 768 + 130, {129}, NORVIK_HEADERCORRUPT},
      {"text index name too long", 512 + 31 * 768, {61}, NORVIK_HEADERCORRUPT},
  };
  for (const auto& c : kOpenCases) {
    // The original bytes go back first, so each case carries only its own damage.
    Patch("T.idx", 0, original);
    Patch("T.idx", c.At, c.Value);
    TTestTable t(Path(), "T");
    // The data file is opened separately, so the code caught below comes from the index file
    // alone.
    t.Data.OpenFile();
    std::string table;
    EXPECT_EQ(RaisedCode([&] { t.Index.OpenFile(); }, &table), c.Code) << c.What;
    EXPECT_EQ(table, "T") << c.What;
  }
  // Slots past IndexCount are not significant.
  Patch("T.idx", 0, original);
  // IndexCount is 1, so slot 5 is unused and a name length of 200 there must not stop the open.
  Patch("T.idx", 512 + 5 * 768, {200});
  {
    TTestTable t(Path(), "T");
    EXPECT_NO_THROW(t.Open());
  }
  // A page whose packed keys cannot belong to the index.
  const struct {
    // The first fully compressed key takes 14 bytes, so the first case hits the second key's
    // duplicate count, and 17 exceeds the 16-byte key. FF 00 is a count of 255 keys.
    const char* What;
    size_t At;
    std::vector<uint8_t> Value;
  } kPageCases[] = {
      {"duplicate count above the key size", kPages + 13 + 14, {17}},
      {"more keys than the page holds", kPages + 1, {0xFF, 0x00}},
      {"unknown page type", kPages, {9}},
  };
  for (const auto& c : kPageCases) {
    // Only the page is restored; the harmless damage in slot 5 stays in the file during these
    // cases.
    Patch("T.idx", kPages, std::vector<uint8_t>(original.begin() + kPages, original.end()));
    Patch("T.idx", c.At, c.Value);
    TTestTable t(Path(), "T");
    t.Open();
    TBuffer* buffer = nullptr;
    EXPECT_EQ(RaisedCode([&] { t.Index.GetBuffer(nullptr, 1, 1, false, 0, buffer); }),
              NORVIK_INDEXCORRUPT)
        << c.What;
    // The damaged page is not kept in the cache: it is read, and refused, again.
    EXPECT_EQ(RaisedCode([&] { t.Index.GetBuffer(nullptr, 1, 1, false, 0, buffer); }),
              NORVIK_INDEXCORRUPT)
        << c.What;
    EXPECT_EQ(t.Index.GetBufferCount(), 0) << c.What;
  }
}

// NextEndingPage must be the pages in the file plus one; the checks compare without arithmetic
// on it, so that any stored value is refused without an overflow. INT32_MIN with a free page 1
// is what the header fuzz target found.
TEST_F(IndexFileTest, EndingPageNumbersTheFileDoesNotHave) {
  {
    // WriteLeaf adds one page, so the right NextEndingPage is 2 and each value in the loop is
    // wrong.
    TTestTable t(Path(), "T");
    t.Create(SampleFields(), 1024, 512, "", {AutoPrimaryIndex(), Secondary("ByName")});
    WriteLeaf(t);
  }
  const std::vector<uint8_t> original = FileBytes(Name("T.idx"));
  for (const int32_t ending : {INT32_MIN, -1, 0, 1, 3, INT32_MAX}) {
    SCOPED_TRACE(ending);
    Patch("T.idx", 0, original);
    Patch("T.idx", 25, {1, 0, 0, 0});
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &ending, 4);
    Patch("T.idx", 29, bytes);
    TTestTable t(Path(), "T");
    // Opening accepts the bad number; CheckHeader is the call that refuses it.
    t.Open();
    EXPECT_EQ(RaisedCode([&] { t.Index.CheckHeader(); }), NORVIK_HEADERCORRUPT);
    // The count is one less than the stored value but not below zero: INT32_MIN gives 0 and 3
    // gives 2.
    EXPECT_EQ(t.Index.GetIOBlocksUsed(), ending > 0 ? ending - 1 : 0);
    EXPECT_EQ(t.Index.CheckPageNumber(1), ending > 1);
    EXPECT_FALSE(t.Index.CheckPageNumber(-1));
    testing::TTestCacheCursor log;
    EXPECT_FALSE(t.Index.RepairHeader(&log, false));
    ASSERT_FALSE(log.Log.empty());
    EXPECT_EQ(log.Log[0], "Physical index page count not correct, error fixed");
    // The repaired count matches the one page in the file, whatever number was stored.
    EXPECT_EQ(t.Index.GetIOBlocksUsed(), 1);
    EXPECT_NO_THROW(t.Index.CheckHeader());
  }
}

// Each part starts from the slots the previous one left, so reordering the parts changes the
// expected values.
TEST_F(IndexFileTest, AddingAndRemovingDefinitions) {
  TTestTable t(Path(), "T");
  t.Create(SampleFields(), 1024, 512, "", {AutoPrimaryIndex()});
  TIndexFile& x = t.Index;
  std::string index;
  // Turns a raised engine error into its code, or NORVIK_NONE when nothing is raised. The index
  // name stays from the last failure, so check it right after the call it belongs to.
  const auto code = [&](const std::function<void()>& call) {
    try {
      call();
    } catch (const ENORVIKEngineError& e) {
      index = e.ErrorIndexName();
      return e.ErrorCode();
    }
    return NORVIK_NONE;
  };

  // The primary index replaces the automatic one once.
  TIndexDefinition primary = Secondary("Ignored", 2, true);
  // Passed as false to show that a primary index is made unique anyway, just as its name is
  // dropped.
  primary.KeyUnique = false;
  x.AddPrimaryIndex(primary);
  EXPECT_TRUE(x.GetIndexDefinition(0).IndexName.empty());
  EXPECT_TRUE(x.GetIndexDefinition(0).KeyUnique);
  EXPECT_FALSE(x.GetAutoPrimaryIndex());
  EXPECT_EQ(code([&] { x.AddPrimaryIndex(primary); }), NORVIK_PRIMARYKEYREDEFINE);
  EXPECT_EQ(index, "Primary");

  EXPECT_EQ(code([&] { x.AddSecondaryIndex(Secondary("")); }), NORVIK_INDEXNAMEREQUIRED);
  EXPECT_EQ(code([&] { x.AddSecondaryIndex(Secondary("1st")); }), NORVIK_INVALIDINDEXNAME);
  EXPECT_EQ(index, "1st");
  // Field 3 is the memo blob, which is refused as a key field.
  EXPECT_EQ(code([&] { x.AddSecondaryIndex(Secondary("ByNotes", 3)); }), NORVIK_SEARCHCOLREQD);
  TIndexDefinition wide = Secondary("Wide");
  wide.KeyFieldCount = 129;
  EXPECT_EQ(code([&] { x.AddSecondaryIndex(wide); }), NORVIK_INDEXLIMIT);
  x.AddSecondaryIndex(Secondary("NAME"));
  // Names are matched without regard to case or surrounding blanks.
  EXPECT_EQ(code([&] { x.AddSecondaryIndex(Secondary(" name ")); }), NORVIK_INDEXEXISTS);
  // "NAME" holds slot 1, so each name here has the number of its slot, up to 30.
  for (int i = 2; i <= 30; ++i) x.AddSecondaryIndex(Secondary("I" + std::to_string(i)));
  EXPECT_EQ(x.GetIndexCount(), 30);
  EXPECT_EQ(code([&] { x.AddSecondaryIndex(Secondary("I31")); }), NORVIK_INDEXLIMIT);
  EXPECT_TRUE(x.IndexExists("i17"));
  EXPECT_TRUE(x.IndexExists("name"));
  EXPECT_FALSE(x.IndexExists("Sys Text"));

  // Deleting slot 3 of 30 moves the later slots and their roots down.
  for (int s = 1; s <= 30; ++s) {
    // The values record the slot they came from: after the delete, root 104 in slot 3 came from
    // slot 4, and data root 230 in slot 29 from slot 30.
    x.SetRootPageNumber(s, 100 + s);
    x.SetDataRootPageNumber(s, 200 + s);
  }
  // Slot 31 belongs to the text index and must not move with the secondary slots.
  x.SetRootPageNumber(31, 7);
  x.DeleteIndex(3, true);
  EXPECT_EQ(x.GetIndexCount(), 29);
  EXPECT_EQ(x.GetIndexDefinition(3).IndexName, "I4");
  EXPECT_EQ(x.GetRootPageNumber(3), 104);
  EXPECT_EQ(x.GetDataRootPageNumber(29), 230);
  EXPECT_EQ(x.GetRootPageNumber(30), 0);
  EXPECT_TRUE(x.GetIndexDefinition(30).IndexName.empty());
  EXPECT_EQ(x.GetRootPageNumber(31), 7);
  EXPECT_EQ(x.GetIndexDefinition(31).IndexName, "Sys Text");

  // Deleting the primary index leaves the automatic one.
  x.SetRootPageNumber(0, 9);
  x.DeleteIndex(0, true);
  EXPECT_TRUE(x.GetAutoPrimaryIndex());
  EXPECT_EQ(x.GetIndexDefinition(0).KeySize, 5);
  EXPECT_EQ(x.GetRootPageNumber(0), 0);

  // UpdateIndexDefinition takes only the name and the key fields.
  TIndexDefinition renamed = Secondary("Renamed", 2);
  renamed.KeySize = 99;
  x.UpdateIndexDefinition(1, renamed);
  EXPECT_EQ(x.GetIndexDefinition(1).IndexName, "Renamed");
  EXPECT_EQ(x.GetIndexDefinition(1).KeyFields[0], 2);
  // The 99 is ignored; the size is still the 12 + 4 given when the index was added.
  EXPECT_EQ(x.GetIndexDefinition(1).KeySize, 16);

  // Emptying keeps the definitions and drops every page.
  x.WriteIndexes(true);
  x.ClearHeader();
  EXPECT_EQ(std::filesystem::file_size(Name("T.idx")), kPages);
  EXPECT_EQ(x.GetRootPageNumber(31), 0);
  EXPECT_EQ(x.GetNextFreePageNumber(), 1);
  // Page number 0 is accepted even in a file with no pages, where page 1 is not.
  EXPECT_TRUE(x.CheckPageNumber(0));
  EXPECT_FALSE(x.CheckPageNumber(1));
  EXPECT_FALSE(x.CheckPageNumber(-1));
  EXPECT_EQ(x.GetIndexCount(), 29);
}

}  // namespace
}  // namespace norvik

/*
 * Checks the data file's stored bytes against images built by hand, and its behaviour on damaged
 * files, changes by other writers, server replies and full tables. Most tests start from one
 * fixture: SampleFields gives a 56-byte record, WriteRecords stores two such records through the
 * cache, and SampleDefinitionBytes and RecordBytes hold the expected bytes. The offsets in those
 * helpers depend on each other, so a change to the sample fields has to be carried through all of
 * them and through the patch offsets of the damage cases.
 */
#include "engine/storage/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <tuple>

#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::Encrypted;
using testing::FileBytes;
using testing::MakeField;
using testing::RaisedCode;
using testing::TGoldenBytes;
using testing::TTestCacheCursor;
using testing::TTestTable;

std::vector<TFieldDefinition> SampleFields() {
  return {MakeField(1, "Name", TYPE_ZSTRING, 0, 10), MakeField(2, "Count", TYPE_INT32),
          MakeField(3, "Notes", TYPE_BLOB, SUBTYPE_MEMO)};
}

// The three definitions of SampleFields as stored: Name at 25 (11 bytes), Count at 37 (4),
// Notes at 42 (8); the record is 25 + 12 + 5 + 9 = 51 -> 56 bytes.
std::vector<uint8_t> SampleDefinitionBytes() {
  // A definition fills 768 bytes, and field k's values sit at (k - 1) * 768 plus the same inner
  // offsets. The record offset is at inner offset 172, so Count's 37 is stored at 768 + 172 = 940.
  TGoldenBytes g(3 * 768);
  g.U16(0, 1).Str(2, "Name").U8(164, 1).U16(166, 10).U16(169, 11).U16(172, 25).U16(589, 1);
  g.U16(768, 2).Str(770, "Count").U8(768 + 164, 6).U16(768 + 169, 4).U16(768 + 172, 37);
  g.U16(768 + 589, 2);
  // Notes is the only sample field made with a subtype, so only its definition sets the byte at
  // inner offset 165.
  g.U16(1536, 3).Str(1538, "Notes").U8(1536 + 164, 3).U8(1536 + 165, 22).U16(1536 + 169, 8);
  g.U16(1536 + 172, 42).U16(1536 + 589, 3);
  return g.Bytes();
}

class DataFileTest : public testing::TTestDirectory {
 protected:
  std::vector<uint8_t> Bytes(const std::string& file) { return FileBytes(Name(file)); }
  void Patch(const std::string& file, size_t at, const std::vector<uint8_t>& bytes) {
    // Opening for both reading and writing keeps the existing contents; binary output alone would
    // cut the file to nothing before the patch.
    std::fstream f(Name(file), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }
  // Writes two records through the cache: "Ada", 7 and "Grace", -1 with IDs 1 and 2.
  void WriteRecords(TTestTable& t) {
    const char* names[] = {"Ada", "Grace"};
    const int32_t counts[] = {7, -1};
    for (int i = 0; i < 2; ++i) {
      TBuffer* buffer = nullptr;
      // A failed ASSERT leaves only this helper; the calling test goes on and fails later on the
      // missing records.
      ASSERT_TRUE(t.Data.GetBuffer(nullptr, 0, t.Data.GetNextFreeRecordNumber(), false, 0, buffer));
      auto* record = static_cast<TRecord*>(buffer);
      record->SetStatus(RECORD_VALID);
      record->SetID(t.Data.GetNextRecordID());
      uint8_t* bytes = record->GetBuffer();
      // A field starts with a flag byte, 1 when it holds a value, and its data follows one byte
      // later: Name's text at 26, Count's number at 38. Notes, at 42, is not filled in.
      bytes[25] = 1;
      std::memcpy(bytes + 26, names[i], std::strlen(names[i]));
      bytes[37] = 1;
      // Offset 38 is not a multiple of 4, so the number is copied as bytes instead of being stored
      // through an int32_t pointer.
      std::memcpy(bytes + 38, &counts[i], 4);
      t.Data.IncRecordCount();
      t.Data.PutBuffer(record);
    }
    t.Flush();
  }
  // Record i (1 or 2) of WriteRecords as stored, by hand.
  static std::vector<uint8_t> RecordBytes(int i) {
    TGoldenBytes g(56);
    // The record ID lies at offset 5 of the record header, and the first field's flag follows the
    // header at 25.
    g.I32(5, i).U8(25, 1);
    const std::string name = i == 1 ? "Ada" : "Grace";
    for (size_t c = 0; c < name.size(); ++c) g.U8(26 + c, name[c]);
    g.U8(37, 1).I32(38, i == 1 ? 7 : -1);
    return g.Bytes();
  }
};

TEST_F(DataFileTest, CreatedFileMatchesTheFormatTablesPlainAndEncrypted) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const std::string name = password.empty() ? "Plain" : "Secret";
    TTestTable t(Path(), name);
    t.Create(SampleFields(), 4096, 512, password);
    WriteRecords(t);
    // Ends the exclusive hold of a newly created table, so that the second TTestTable below can
    // open the same file.
    t.Close();

    const std::vector<uint8_t> file = Bytes(name + ".dat");
    // Header, definitions and records follow each other without gaps: 512 + 2304 + 112 = 2928
    // bytes.
    ASSERT_EQ(file.size(), 512u + 3 * 768 + 2 * 56);
    TGoldenBytes header(512);
    TMD5Digest digest;
    if (!password.empty()) {
      // The header holds the password's digest in encrypted form, so the expected value has to
      // come from TDataPassword and not from a plain MD5 of the password.
      TDataPassword p(nullptr);
      p.Initialize(password);
      digest = p.EncryptedDigest();
    }
    // Written at creation and once more by the flush of the records.
    header.I32(0, 2).U8(8, 6).Digest(9, MD5String("DLDOOU_BRK"));
    // The ending record is one past the last used slot, hence 3 for two records, while the last ID
    // and the record count are both 2. Then come the record length 56, three fields and one BLOB
    // field.
    header.I32(29, 3).I32(33, 2).I32(41, 2).U16(45, 56).U16(47, 3).U16(49, 1);
    header.I32(51, 512).I32(59, 4096).Str(71, "Test table").U8(172, password.empty() ? 0 : 1);
    // The change flag at 197 is expected as 1 because the header is stored with the flag as it
    // stood during the write.
    header.Digest(173, digest).U16(193, 1).U16(195, 2).U8(197, 1);
    // LastUpdated is the time of the write.
    header.Raw(63, std::vector<uint8_t>(file.begin() + 63, file.begin() + 71));
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 512), header.Bytes());
    double lastUpdated;
    std::memcpy(&lastUpdated, &file[63], 8);
    // Adding the stored offset back gives the scale of CurrentDateTime, in days, so the tolerance
    // of 1.0 is a whole day.
    EXPECT_NEAR(lastUpdated + 693594.0, CurrentDateTime(), 1.0);

    std::vector<uint8_t> definitions = SampleDefinitionBytes();
    // The definitions are encrypted as one run of 2304 bytes, but each record on its own, so a
    // single record can be read without its neighbours.
    if (!password.empty()) definitions = Encrypted(definitions, password);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + 512 + 3 * 768), definitions);
    for (int i = 1; i <= 2; ++i) {
      std::vector<uint8_t> record = RecordBytes(i);
      if (!password.empty()) record = Encrypted(record, password);
      // Record 2 starts at 512 + 2304 + 56 = 2872.
      const size_t at = 512 + 3 * 768 + (i - 1) * 56;
      EXPECT_EQ(std::vector<uint8_t>(file.begin() + at, file.begin() + at + 56), record) << i;
    }

    // Read back.
    TTestTable back(Path(), name);
    // Hands over the passwords that the creating session knew; without one, opening an encrypted
    // table raises NORVIK_NOTSUFFTABLERIGHTS, as the damage cases show.
    back.SessionPasswords = t.SessionPasswords;
    back.Open();
    EXPECT_EQ(back.Data.GetRecordCount(), 2);
    EXPECT_EQ(back.Data.GetRecordLength(), 56);
    EXPECT_EQ(back.Data.GetFieldDefinitionByPos(3)->FieldName, "Notes");
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(back.Data.GetBuffer(nullptr, 0, 2, false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    EXPECT_EQ(record->GetID(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(record->GetBuffer() + 26), "Grace");
    back.Data.PutBuffer(record);
  }
}

TEST_F(DataFileTest, DamagedOrForeignFilesAreRefusedAtOpen) {
  {
    // The inner scope destroys the table before its bytes are taken as the undamaged original.
    TTestTable t(Path(), "T");
    t.Create(SampleFields(), 4096, 512);
    WriteRecords(t);
  }
  const std::vector<uint8_t> original = Bytes("T.dat");
  const size_t defs = 512;
  // Each case changes a few bytes of a good file, low byte first. Several sit just past a limit:
  // {0x01, 0x04} is 1025 fields, {0x01, 0x40, 0, 0} a page of 16385 bytes, and a record length of
  // 24 is one short of the record header. A length of 48 cannot hold the 51 bytes the fields need.
  // Moving Notes to 0x30 = 48 makes its 9 bytes end at 57, beyond the 56-byte record.
  const struct {
    const char* What;
    size_t At;
    std::vector<uint8_t> Value;
    TErrorCode Code;
  } kCases[] = {
      {"older version", 8, {5}, NORVIK_OLDVERSION},
      {"unknown version", 8, {9}, NORVIK_BADSIGNATURE},
      {"foreign signature", 9, std::vector<uint8_t>(16, 0), NORVIK_BADSIGNATURE},
      {"too many fields", 47, {0x01, 0x04}, NORVIK_HEADERCORRUPT},
      {"record length 0", 45, {0, 0}, NORVIK_HEADERCORRUPT},
      {"record length below the record header", 45, {24, 0}, NORVIK_HEADERCORRUPT},
      {"record length too short for the fields", 45, {48, 0}, NORVIK_HEADERCORRUPT},
      {"page size 0", 59, {0, 0, 0, 0}, NORVIK_HEADERCORRUPT},
      {"page size too large", 59, {0x01, 0x40, 0, 0}, NORVIK_HEADERCORRUPT},
      {"block size 0", 51, {0, 0, 0, 0}, NORVIK_HEADERCORRUPT},
      {"description too long", 71, {101}, NORVIK_HEADERCORRUPT},
      {"field name too long", defs + 2, {61}, NORVIK_HEADERCORRUPT},
      {"field origin too long", defs + 768 + 591, {101}, NORVIK_HEADERCORRUPT},
      {"field beyond the record", defs + 1536 + 172, {0x30, 0}, NORVIK_HEADERCORRUPT},
      {"encrypted without a password", 172, {1}, NORVIK_NOTSUFFTABLERIGHTS},
  };
  for (const auto& c : kCases) {
    // Puts the whole good file back first, so that each case meets its own damage and not that of
    // earlier cases as well.
    Patch("T.dat", 0, original);
    Patch("T.dat", c.At, c.Value);
    TTestTable t(Path(), "T");
    std::string table;
    EXPECT_EQ(RaisedCode([&] { t.Data.OpenFile(); }, &table), c.Code) << c.What;
    // The error has to name the table too, not just carry the right code.
    EXPECT_EQ(table, "T") << c.What;
  }
  // With the original bytes back the file opens again, so the refusals came from the patches and
  // left nothing behind that blocks a later open.
  Patch("T.dat", 0, original);
  TTestTable t(Path(), "T");
  t.Data.OpenFile();
  EXPECT_EQ(t.Data.GetRecordCount(), 2);
}

TEST_F(DataFileTest, FieldLookupsAndCounters) {
  TTestTable t(Path(), "T");
  t.Create(SampleFields(), 1024, 64);
  TDataFile& d = t.Data;
  // Lookups by name ignore case. The system fields have negative numbers, and 0 means that no
  // field has the name.
  EXPECT_EQ(d.GetFieldNumber("recordid"), -1);
  EXPECT_EQ(d.GetFieldNumber("RECORDHASH"), -2);
  EXPECT_EQ(d.GetFieldNumber("count"), 2);
  EXPECT_EQ(d.GetFieldNumber("Nothing"), 0);
  EXPECT_EQ(d.GetFieldDefinitionByName("Nothing"), nullptr);
  EXPECT_EQ(d.GetFieldDefinitionByName("recordID")->Offset, 5);
  // The 16-byte hash at 9 ends at 25, exactly where the first user field begins.
  EXPECT_EQ(d.GetFieldDefinitionByPos(-2)->Offset, 9);
  EXPECT_EQ(d.GetFieldDefinitionByPos(4), nullptr);
  TFieldDefinition* notes = d.GetFieldDefinitionByNumber(3);
  ASSERT_NE(notes, nullptr);
  // Spoils the position on purpose: the lookup by name has to fill in 3 again, as the check after
  // it shows.
  notes->FieldPos = 0;
  EXPECT_EQ(d.GetFieldDefinitionByName("NOTES"), notes);
  EXPECT_EQ(notes->FieldPos, 3);
  // 65535 is -1 seen as an unsigned 16-bit number, so it finds the same definition as position -1.
  EXPECT_EQ(d.GetFieldDefinitionByNumber(65535), d.GetFieldDefinitionByPos(-1));
  EXPECT_EQ(d.GetFieldDefinitionByNumber(9), nullptr);

  // Only some attributes of a definition can be changed in place.
  TFieldDefinition changed = *notes;
  changed.FieldName = "Remarks";
  changed.Required = true;
  // Stored records are laid out by DataSize, so the update has to ignore the 99 and leave 8 in
  // place.
  changed.DataSize = 99;
  d.UpdateFieldDefinitionByPos(3, changed);
  EXPECT_EQ(notes->FieldName, "Remarks");
  EXPECT_TRUE(notes->Required);
  EXPECT_EQ(notes->DataSize, 8);
  EXPECT_TRUE(d.GetFieldsAreDirty());

  // Counters wrap to 1 and mark the header; unchanged values do not.
  d.WriteHeader(true);
  // No record has been added, so the last ID is 0 already and setting it again changes nothing.
  d.SetLastRecordID(0);
  EXPECT_FALSE(d.GetHeaderIsDirty());
  d.SetLastRecordID(2147483647);
  EXPECT_EQ(d.GetNextRecordID(), 1);
  d.SetLastBlobSignature(2147483647);
  EXPECT_EQ(d.GetNextBlobSignature(), 1);
  EXPECT_TRUE(d.GetHeaderIsDirty());
  // A damaged record count never overflows, and a deletion takes no count below 0.
  for (const auto& [stored, up, down] :
       {std::tuple{2147483647, 2147483647, 2147483646}, std::tuple{-2147483647 - 1, -2147483647, -2147483647 - 1},
        std::tuple{0, 1, 0}}) {
    // Each tuple holds the stored count, then the count after one increment and after one
    // decrement. The largest int32 stays put going up and the smallest stays put going down; 0
    // goes up to 1 but stays 0 on a deletion.
    d.SetRecordCount(stored);
    d.IncRecordCount();
    EXPECT_EQ(d.GetRecordCount(), up) << stored;
    d.SetRecordCount(stored);
    d.DecRecordCount();
    EXPECT_EQ(d.GetRecordCount(), down) << stored;
  }
  EXPECT_EQ(d.GetNextFreeRecordNumber(), 1);
  d.SetNextFreeRecordNumber(5);
  EXPECT_EQ(d.GetNextFreeRecordNumber(), 5);

  // Adding fields: a 129th BLOB field and more than 1024 fields are refused.
  std::vector<TFieldDefinition> blobs;
  for (int i = 1; i <= 129; ++i) blobs.push_back(MakeField(i, "B", TYPE_BLOB));
  // 129 fields are far below the field limit of 1024, so only the BLOB limit can be the reason
  // here.
  EXPECT_EQ(RaisedCode([&] { d.AddFields(129, blobs.data()); }), NORVIK_BLOBLIMIT);
  // The list alone is one over the limit, so the result does not depend on counting the table's
  // three existing fields. Small integers keep the record length well within bounds, leaving the
  // field count as the only cause.
  std::vector<TFieldDefinition> many(1025, MakeField(1, "I", TYPE_INT16));
  EXPECT_EQ(RaisedCode([&] { d.AddFields(1025, many.data()); }), NORVIK_FLDLIMIT);
}

TEST_F(DataFileTest, EmptyingTheTableAndChangesOfOtherWriters) {
  TTestTable t(Path(), "T");
  t.Create(SampleFields(), 4096, 512);
  WriteRecords(t);
  t.Close();  // a created file stays exclusive until it is closed
  t.Open();
  TTestTable other(Path(), "T");
  other.Open();
  EXPECT_FALSE(other.Data.CheckForChanges());

  t.Data.ClearHeader();
  // Only the header and the three definitions remain: 512 + 2304 = 2816 bytes.
  EXPECT_EQ(std::filesystem::file_size(Name("T.dat")), 512u + 3 * 768);
  EXPECT_EQ(t.Data.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(t.Data.GetRecordCount(), 0);
  EXPECT_EQ(t.Data.GetLastRecordID(), 0);
  t.Data.WriteHeader(false);
  // The stamp stood at 2 after the records were flushed, so emptying the table starts it over and
  // this write makes it 1. Other writers therefore have to look for a different stamp, not a
  // larger one.
  EXPECT_EQ(t.Data.GetLastUpdateStamp(), 1);
  EXPECT_TRUE(other.Data.CheckForChanges());
  EXPECT_EQ(other.Data.GetRecordCount(), 0);
  // The first call took over the new header, so the same change is not reported twice.
  EXPECT_FALSE(other.Data.CheckForChanges());

  // A header whose layout changed under the definitions in memory is damage.
  std::fstream f(Name("T.dat"), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(45);
  // Turns the record length from 56 into 64 but leaves the update stamp alone. The change is
  // noticed because offset 45 lies within the first 71 bytes, the part that header writes change.
  f.put(64);
  // Closing pushes the byte out of the stream's buffer, so that it is in the file when the other
  // table looks.
  f.close();
  EXPECT_EQ(RaisedCode([&] { other.Data.CheckForChanges(); }), NORVIK_HEADERCORRUPT);
}

TEST_F(DataFileTest, RecordHeadersThroughTheCache) {
  TTestTable t(Path(), "T");
  t.Create(SampleFields(), 4096, 512);
  WriteRecords(t);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(t.Data.GetBuffer(nullptr, 0, 1, false, 0, buffer));
  auto* record = static_cast<TRecord*>(buffer);
  record->SetOriginalNumber(1);
  EXPECT_FALSE(record->GetIsDirty()) << "the original number is not a change";
  EXPECT_EQ(record->GetNextFreeNumber(), 0) << "a live record has no successor";
  record->SetStatus(RECORD_DELETED);
  record->SetNextFreeNumber(2);
  // The answer depends on the status: 0 while the record was live, even with an original number
  // set, and the stored successor once it is deleted.
  EXPECT_EQ(record->GetNextFreeNumber(), 2);
  record->SetHash(MD5String("x"));
  EXPECT_EQ(record->GetHash(), MD5String("x"));
  EXPECT_TRUE(record->GetIsDirty());
  t.Data.PutBuffer(record);
}

TEST_F(DataFileTest, RemoteTablesTakeTheServersValues) {
  {
    TTestTable t(Path(), "T");
    t.Create(SampleFields(), 4096, 512, "", {AutoPrimaryIndex()});
    WriteRecords(t);
  }
  const std::vector<uint8_t> data = Bytes("T.dat"), index = Bytes("T.idx"), blob = Bytes("T.blb");
  TTestTable remote(Path(), "R");
  // The table named R is never opened here; its header and definitions come from the bytes of T,
  // standing in for a server's reply.
  remote.Data.LoadStaticTableInfo(data.data(), data.data() + 512, 3 * 768);
  EXPECT_EQ(remote.Data.GetRecordCount(), 2);
  EXPECT_EQ(remote.Data.GetFieldDefinitionByPos(2)->FieldName, "Count");
  // Four different values, so that two arguments swapped inside the loader would show up in the
  // checks. 45000.5 has an exact binary form, which makes the plain equality check valid.
  remote.Data.LoadVariableTableInfo(9, 4, 45000.5, 7);
  EXPECT_EQ(remote.Data.GetIOBlocksUsed(), 9);
  EXPECT_EQ(remote.Data.GetLastAutoIncID(), 4);
  EXPECT_EQ(remote.Data.GetLastUpdated(), 45000.5);
  EXPECT_EQ(remote.Data.GetRecordCount(), 7);
  // Slots 0 and 31.
  std::vector<uint8_t> definitions(2 * 768);
  std::copy_n(index.begin() + 512, 768, definitions.begin());
  // In the index file slot k lies at 512 + k * 768, so slot 31 is at 24320. The reply packs the
  // two used slots side by side, and the loader has to put the second one back at number 31.
  std::copy_n(index.begin() + 512 + 31 * 768, 768, definitions.begin() + 768);
  remote.Index.LoadStaticTableInfo(index.data(), definitions.data(), 2 * 768);
  EXPECT_TRUE(remote.Index.GetAutoPrimaryIndex());
  EXPECT_EQ(remote.Index.GetIndexDefinition(31).IndexName, "Sys Text");
  remote.Blob.LoadStaticTableInfo(blob.data());
  EXPECT_EQ(remote.Blob.GetNextFreeBlockNumber(), 1);

  // A reply that does not match its header is damage.
  EXPECT_EQ(RaisedCode([&] { remote.Data.LoadStaticTableInfo(data.data(), data.data(), 768); }),
            NORVIK_HEADERCORRUPT);
  // 768 bytes hold a single definition, while this index header goes with two.
  EXPECT_EQ(
      RaisedCode([&] { remote.Index.LoadStaticTableInfo(index.data(), definitions.data(), 768); }),
      NORVIK_HEADERCORRUPT);
  // So are counts and ending numbers that no file can have.
  for (const int32_t records : {-1, INT32_MAX}) {
    // Despite the loop variable's name, the value goes in first place, which GetIOBlocksUsed
    // reports above; the record count stays at a valid 7.
    EXPECT_EQ(RaisedCode([&] { remote.Data.LoadVariableTableInfo(records, 4, 45000.5, 7); }),
              NORVIK_HEADERCORRUPT)
        << records;
  }
  std::vector<uint8_t> badIndex = index, badBlob = blob;
  for (const int32_t ending : {INT32_MIN, 0}) {
    // The ending number sits at offset 29 in the index and BLOB headers as well. It is one past
    // the last used number, so even an empty file has 1, and 0 is already damage.
    std::memcpy(&badIndex[29], &ending, 4);
    std::memcpy(&badBlob[29], &ending, 4);
    EXPECT_EQ(RaisedCode([&] {
                remote.Index.LoadStaticTableInfo(badIndex.data(), definitions.data(), 2 * 768);
              }),
              NORVIK_HEADERCORRUPT)
        << ending;
    EXPECT_EQ(RaisedCode([&] { remote.Blob.LoadStaticTableInfo(badBlob.data()); }),
              NORVIK_HEADERCORRUPT)
        << ending;
  }
  // The loop left an ending number of 0 behind, which would be refused by itself and hide the
  // check for the free block.
  badBlob = blob;
  badBlob[25] = 1;  // a free block in a file without blocks
  EXPECT_EQ(RaisedCode([&] { remote.Blob.LoadStaticTableInfo(badBlob.data()); }),
            NORVIK_HEADERCORRUPT);
}

TEST_F(DataFileTest, FullTables) {
  TTestTable t(Path(), "T");
  t.Create(SampleFields(), 4096, 512);
  WriteRecords(t);
  TDataEngine& engine = DataEngine();
  const int32_t saved = engine.FMaximumNumRecords;
  // Lowering the limit to the two records already stored makes slot 3 the first one refused,
  // without having to fill a table of the real size.
  engine.FMaximumNumRecords = 2;
  TBuffer* buffer = nullptr;
  EXPECT_EQ(RaisedCode([&] { t.Data.GetBuffer(nullptr, 0, 3, false, 0, buffer); }),
            NORVIK_TABLEFULL);
  // The engine object is shared, so a limit left at 2 would reach the tests that run afterwards.
  // RaisedCode returns the error as a code and EXPECT does not leave the test, so this line is
  // reached even when the check fails.
  engine.FMaximumNumRecords = saved;
}

}  // namespace
}  // namespace norvik

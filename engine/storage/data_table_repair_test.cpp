// Header repair through the table object, as the table repair runs it: damaged headers made on
// disk at the offsets of the format tables, the table opened without header checks, the log
// lines of a verify and of a repair, the values the repair leaves, and whether the repaired
// table then passes the header checks of a normal open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/library/native_types.h"
#include "engine/storage/data_table.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/storage_files_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::MakeField;
using testing::RaisedCode;
using testing::TTableCursor;
using testing::TTestDatabase;
using testing::TTestSession;
using TLog = std::vector<std::string>;

// The table every case damages: A, B (integers), D (a memo) and C (a string of 2) at offsets
// 25, 30, 35 and 44, records of 48 bytes; two records and one BLOB block; the automatic primary
// index, "ByA" on A (key size 9) and "ByC" on C (key size 8), the text index on C.
constexpr int64_t kField = 512;     // field definition P at kField + 768 * (P - 1)
// Counted from 0, where field definitions count from 1, and it applies to T.idx: slot 0 is the
// primary index, 1 and 2 are ByA and ByC, and 31 is the text index, which starts at 512 + 31 * 768
// = 24320.
constexpr int64_t kSlot = 512;      // index definition S at kSlot + 768 * S
// The records follow the four field definitions, so this holds for a table of four fields. Record
// N starts at kRecords + 48 * (N - 1), so record 2 is at 3632.
constexpr int64_t kRecords = 3584;  // 512 + 4 * 768
// Offsets inside one definition, to be added to a kField or kSlot start. The kField names go with
// T.dat and the kIndex names with T.idx, which is why 0 can appear twice.
enum : int64_t {
  // One length byte and 60 characters fill 2 to 62, so a longer stated length reads on into the
  // description at 63.
  kFieldName = 2,
  kFieldDescription = 63,
  kFieldType = 164,
  kFieldLength = 166,
  kFieldDecimals = 168,
  kFieldOffset = 172,
  kFieldMinimum = 176,
  kFieldMaximum = 277,
  kFieldDefault = 378,
  kFieldNum = 0,
  // Length byte and 60 characters fill 0 to 60. The key size follows at once at 61, and the case
  // with a name that is too long relies on that.
  kIndexName = 0,
  kIndexKeySize = 61,
  kIndexFieldCount = 130,
  // A list of two-byte field numbers: the first key field is at 259, the second at 261, the third
  // at 263.
  kIndexFields = 259,
};

// Overwrites bytes of a closed table's file behind the engine's back. Each call returns the
// object, so several harms chain in one expression; they are applied from left to right, and where
// two overlap the later one wins.
class Damage {
 public:
  explicit Damage(std::string name) : FName(std::move(name)) {}
  Damage& Bytes(int64_t at, const std::vector<uint8_t>& bytes) {
    // Opening for both input and output keeps the rest of the file, where output alone would
    // truncate it. The mode doesn't create a file, so the table must exist already. The stream
    // closes on return, so the bytes are handed over before the next write or open.
    std::fstream f(FName, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return *this;
  }
  Damage& U8(int64_t at, uint8_t v) { return Bytes(at, {v}); }
  Damage& U16(int64_t at, uint16_t v) {
    // Low byte first, whatever the host's order: 600 (0x0258) is written as 58 02.
    return Bytes(at, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  }
  Damage& I32(int64_t at, int32_t v) {
    // Made unsigned before it is shifted, so negative values split cleanly: -1 becomes four bytes
    // of FF.
    const auto u = static_cast<uint32_t>(v);
    return Bytes(at, {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                      static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)});
  }
  // A string[n] field: length byte and characters.
  Damage& Str(int64_t at, const std::string& text) {
    // The braces make a vector with this one element, not one of that many elements. The length
    // goes into a single byte, so a text can have up to 255 characters. Bytes behind the text stay
    // as they were, and a later U8 at the same offset can claim another length.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return Bytes(at, bytes);
  }
  Damage& Grow(int64_t bytes) {
    // Lengthens the file with zero bytes and leaves the counters in its header alone, so file and
    // header disagree afterwards.
    std::filesystem::resize_file(FName, std::filesystem::file_size(FName) + bytes);
    return *this;
  }

 private:
  std::string FName;
};

// One damage and what has to follow from it. The loop at the end of the test makes a fresh table
// for each entry, harms it, tries a normal open, verifies, repairs, looks at the values and opens
// it normally again.
struct TRepairCase {
  const char* What;
  // Runs while the table is closed. The path is the directory with its separator, so a file name
  // can be appended directly.
  std::function<void(const std::string& path)> Harm;
  // The exact lines, in order, of a run that changes nothing. One fault may give several lines
  // here, as each check sees the values still damaged.
  TLog Verify;
  // The lines of the repairing run on the same table object. They can differ from Verify by more
  // than their endings: a value mended early can spare a later line or bring up a new one.
  TLog Repair;
  // The values that the repair leaves in memory.
  std::function<void(TDataTable&)> Repaired;
  // After the repair is written, a normal open's header checks pass.
  bool PassesChecks;
  // Before the repair, they fail (not every fault the repair finds is one they look for).
  bool Refused = true;
};

// Makes the sound table that the tests then damage. The offsets, sizes and slot numbers used in
// the cases follow from MakeTable, so a change to its fields, indexes or records shifts the
// expected numbers too.
class HeaderRepair : public testing::TTestDirectory {
 protected:
  // Leaves table T closed on disk, with no engine object open on it, so that Damage can write to
  // its files.
  void MakeTable() {
    TTestDatabase database(Path(), FSession);
    TNewTable t = testing::IntegerTable(2);
    // Fields are numbered by position, not by letter: the memo D is field 3 and C is field 4. The
    // memo stands before C so that a wrong size in front of it shows in the offsets of two fields.
    t.FieldDefinitions = testing::LayOut(
        {MakeField(1, "A", TYPE_INT32), MakeField(2, "B", TYPE_INT32),
         MakeField(3, "D", TYPE_BLOB, SUBTYPE_MEMO), MakeField(4, "C", TYPE_ZSTRING, 0, 2)});
    const TIndexDefinition byA = testing::IntegerIndex("ByA", 1);
    TIndexDefinition byC = byA;
    // A copy of ByA, so everything that depends on the key field has to be set again: the name,
    // the field number and the key size.
    byC.IndexName = "ByC";
    byC.KeyFields[0] = 4;
    // C takes 4 bytes in a record (44 to 48) where an integer takes 5 (25 to 30), so the key is
    // one byte shorter than ByA's 9.
    byC.KeySize = 8;
    // The automatic primary index has slot 0, so the order of these two calls gives ByA slot 1 and
    // ByC slot 2. The cases address them by these numbers.
    t.IndexDefinitions.push_back(byA);
    t.IndexDefinitions.push_back(byC);
    // The text index has a definition of its own outside the list and ends up in slot 31 of the
    // index file.
    t.TextIndexDefinition.KeyFieldCount = 1;
    t.TextIndexDefinition.KeyFields[0] = 4;
    auto table = database.Create("T", t);
    testing::WriteRecord(*table, 1, 1);
    testing::WriteRecord(*table, 2, 2);
    // Gives the BLOB file one block to damage. The case of a free block that a record holds writes
    // the reference to it into record 1 itself.
    testing::WriteBlock(*table, 1, 0xAB);
    table->CloseTable(true, false);
  }

  // A member, so that it outlives the databases and tables that the tests open with it as locals.
  TTestSession FSession;
  testing::TShortEngineLockWaits FShortWaits;
};

// The baseline for the damage cases: with no damage the verify must log nothing. Otherwise a line
// expected there could stem from the table itself and not from the harm.
TEST_F(HeaderRepair, TheBaseTableIsSound) {
  MakeTable();
  TTestDatabase database(Path(), FSession);
  // Opened exclusively and with the header checks on; the cases below pass false as the last
  // argument to get past those checks.
  auto table = database.Open("T", true, true);
  TTableCursor log(*table);
  // Filled by RepairHeaders, one verdict for each of the three files, and read after the call.
  bool data, index, blob;
  // The second argument chooses the mode: true only reports, false also mends.
  table->RepairHeaders(&log, true, data, index, blob);
  EXPECT_TRUE(data && index && blob);
  EXPECT_EQ(log.Log, TLog{});
  EXPECT_EQ(table->GetRecordSize(), 48);
  // 3584 bytes of header and field definitions, then two records of 48 bytes.
  EXPECT_EQ(std::filesystem::file_size(Name("T.dat")), 3584u + 96u);
  // A 512-byte header and one block of 512 bytes.
  EXPECT_EQ(std::filesystem::file_size(Name("T.blb")), 1024u);
}

// Pins the log text of both modes, the mended values and the result of a normal open before and
// after, for one damage at a time.
TEST_F(HeaderRepair, DamagedHeadersLogLinesAndRepairedValues) {
  // What a name with length byte 70 reads as: its own 60 characters, then 10 bytes of the
  // description. The first of those is the description's length byte, 67, which is the character
  // 'C'; the other nine are its 'B's.
  const std::string longName = std::string(60, 'N') + "C" + std::string(9, 'B');
  // The 60 characters of the name and the 9 bytes behind them, starting with ByA's key size 9
  // (bytes 09 00). The list form is needed because a literal passed as a C string would end at the
  // first zero.
  const std::string longIndex =
      std::string(60, 'X') + std::string{'\x09', '\0', '\0', '\0', '\0', '\0', '\0', '\0', '\0'};
  const TRepairCase kCases[] = {
      // --- Data file ---
      {"blank field name",
       [](const std::string& p) { Damage(p + "T.dat").U8(kField + 768 + kFieldName, 0); },
       {"Invalid field name (blank) for field # 2 in table header"},
       {"Invalid field name (blank) for field # 2 in table header, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetFieldDefinitionByPos(2)->FieldName, "Repaired_Fld2"); },
       true},
      {"first character",
       [](const std::string& p) { Damage(p + "T.dat").Str(kField + 768 + kFieldName, "2B"); },
       {"Invalid field name (first character) for field 2B in table header"},
       {"Invalid field name (first character) for field 2B in table header, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetFieldDefinitionByPos(2)->FieldName, "_2B"); },
       true},
      {"name longer than its field (it runs into the description: 67 'B's)",
       [](const std::string& p) {
         // The order matters: Str writes the true length 60 for the name, and the final U8 raises
         // it to 70. The description keeps its own length byte, which then shows up inside the
         // overlong name.
         Damage(p + "T.dat")
             .Str(kField + 768 + kFieldDescription, std::string(67, 'B'))
             .Str(kField + 768 + kFieldName, std::string(60, 'N'))
             .U8(kField + 768 + kFieldName, 70);
       },
       {"Invalid field name (too long) for field " + longName + " in table header"},
       {"Invalid field name (too long) for field " + longName + " in table header, error fixed"},
       [](TDataTable& t) {
         // Cut to the 60 characters that the field can hold; what was read from the description is
         // dropped.
         EXPECT_EQ(t.GetFieldDefinitionByPos(2)->FieldName, std::string(60, 'N'));
       },
       true},
      {"duplicate field names",
       [](const std::string& p) { Damage(p + "T.dat").Str(kField + 768 + kFieldName, "A"); },
       {"Invalid field name (duplicate) for field A in table header",
        "Invalid field name (duplicate) for field A in table header"},
       {"Invalid field name (duplicate) for field A in table header, error fixed"},
       [](TDataTable& t) {
         // The verify reports both fields, as each has the other's name. The repair renames the
         // first one, with its number in the new name, and by the time it reaches field 2 the
         // clash is gone, hence a single line.
         EXPECT_EQ(t.GetFieldDefinitionByPos(1)->FieldName, "_1A");
         EXPECT_EQ(t.GetFieldDefinitionByPos(2)->FieldName, "A");
       },
       true},
      {"unknown type: the fields behind it move up",
       [](const std::string& p) { Damage(p + "T.dat").U8(kField + 768 + kFieldType, 0); },
       {"Invalid field data type (Unknown) for field B in table header",
        "Invalid field offset for field D in table header",
        "Invalid field offset for field C in table header"},
       {"Invalid field data type (Unknown) for field B in table header, error cannot be fixed",
        "Invalid field offset for field D in table header, error fixed",
        "Invalid field offset for field C in table header, error fixed"},
       [](TDataTable& t) {
         // With an unknown type B counts as one byte: it stays at 30, D starts at 31, and D's 9
         // bytes put C at 40.
         EXPECT_EQ(t.GetFieldDefinitionByPos(3)->Offset, 31);
         EXPECT_EQ(t.GetFieldDefinitionByPos(4)->Offset, 40);
         EXPECT_EQ(t.GetRecordSize(), 48);  // 40 + 1 + 3, whole cipher blocks
       },
       false},
      {"integer length, limits and decimals",
       [](const std::string& p) {
         // The first definition, so no multiple of 768 is added. The expected lines come in the
         // order of the checks, not of these writes: length, default, minimum, maximum, decimals.
         Damage(p + "T.dat")
             .U16(kField + kFieldLength, 3)
             .U8(kField + kFieldDecimals, 2)
             .Str(kField + kFieldDefault, "x")
             .Str(kField + kFieldMinimum, "y")
             .Str(kField + kFieldMaximum, "z");
       },
       {"Invalid field length for field A in table header",
        "Invalid default value for field A in table header",
        "Invalid minimum value for field A in table header",
        "Invalid maximum value for field A in table header",
        "Invalid field decimals for field A in table header"},
       {"Invalid field length for field A in table header, error fixed",
        "Invalid default value for field A in table header, error fixed",
        "Invalid minimum value for field A in table header, error fixed",
        "Invalid maximum value for field A in table header, error fixed",
        "Invalid field decimals for field A in table header, error fixed"},
       [](TDataTable& t) {
         const TFieldDefinition& a = *t.GetFieldDefinitionByPos(1);
         EXPECT_EQ(a.Length, 0);
         EXPECT_EQ(a.Decimals, 0);
         // Joined, the three strings are empty only if each one is.
         EXPECT_EQ(a.Default + a.Minimum + a.Maximum, "");
       },
       true},
      {"string longer than allowed: the records no longer fit and go",
       [](const std::string& p) { Damage(p + "T.dat").U16(kField + 3 * 768 + kFieldLength, 600); },
       {"Invalid field length for field C in table header (600)",
        "Invalid physical record length in table header"},
       {"Invalid field length for field C in table header (600), error fixed",
        "Invalid physical record length in table header, error fixed",
        "Physical records not aligned on even record size boundaries, error fixed",
        "Physical record count not correct, error fixed",
        // The index on C no longer fits a page.
        "Invalid key size of 514 for index ByC, error fixed and index removed",
        // Both records went with the file's tail.
        "Invalid total record count of 2, error fixed"},
       [](TDataTable& t) {
         // 600 is brought down to the limit of 512, not back to the original 2, which the header
         // no longer tells.
         EXPECT_EQ(t.GetFieldDefinitionByPos(4)->Length, 512);
         // C starts at 44 and needs 1 + 513 bytes, which ends at 558 and is rounded up to 560.
         EXPECT_EQ(t.GetRecordSize(), 560);
         // The file holds 96 bytes of records, less than one record of 560, so the whole tail is
         // cut off. The verify doesn't mention this, as it still measures by the stored length of
         // 48.
         EXPECT_EQ(t.GetPhysicalRecordsUsed(), 0);
         // ByA is left. The count takes in neither the primary nor the text index.
         EXPECT_EQ(t.GetIndexCount(), 1);
       },
       true},
      {"string of length 0",
       [](const std::string& p) { Damage(p + "T.dat").U16(kField + 3 * 768 + kFieldLength, 0); },
       {"Invalid field length for field C in table header (0)"},
       {"Invalid field length for field C in table header (0), error cannot be fixed",
        // The repaired field is one byte long, and the index on it follows.
        "Invalid key size of 8 for index ByC, error fixed"},
       [](TDataTable& t) {
         // The length stays 0, since nothing tells what it was. The record still rounds up to 48
         // (44 + 1 + 1 = 46), so no line about the record length follows.
         EXPECT_EQ(t.GetFieldDefinitionByPos(4)->Length, 0);
         // C shrinks from 4 bytes to 2, and the key with it from 8 to 6.
         EXPECT_EQ(t.GetIndexDefinition(2).KeySize, 6);
       },
       true,
       false},
      {"offset and number",
       [](const std::string& p) {
         Damage(p + "T.dat").U16(kField + 768 + kFieldOffset, 31).U16(kField + 768 + kFieldNum, 9);
       },
       {"Invalid field offset for field B in table header",
        "Invalid field number for field B in table header"},
       {"Invalid field offset for field B in table header, error fixed",
        "Invalid field number for field B in table header, error fixed"},
       [](TDataTable& t) {
         // Worked out from the field before it: A starts at 25 and takes 5 bytes.
         EXPECT_EQ(t.GetFieldDefinitionByPos(2)->Offset, 30);
         EXPECT_EQ(t.GetFieldDefinitionByPos(2)->FieldNum, 2);
       },
       true},
      {"field outside the record",
       [](const std::string& p) { Damage(p + "T.dat").U16(kField + 768 + kFieldOffset, 60); },
       {"Invalid field offset for field B in table header"},
       {"Invalid field offset for field B in table header, error fixed"},
       [](TDataTable& t) {
         EXPECT_EQ(t.GetFieldDefinitionByPos(2)->Offset, 30);
         // The repair corrects the definition and leaves the record bytes in place, so the old
         // values can be read again.
         EXPECT_EQ(testing::ReadRecord(t, 2), 2);
       },
       true},
      {"record length: verify measures the file by the stored length, repair by the right one",
       [](const std::string& p) { Damage(p + "T.dat").U16(45, 56); },
       {"Invalid physical record length in table header",
        "Physical records not aligned on even record size boundaries",
        "Physical record count not correct"},
       {"Invalid physical record length in table header, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetRecordSize(), 48); },
       true},
      {"partial trailing record",
       [](const std::string& p) { Damage(p + "T.dat").Grow(10); },
       {"Physical records not aligned on even record size boundaries"},
       {"Physical records not aligned on even record size boundaries, error fixed"},
       [&](TDataTable&) { EXPECT_EQ(std::filesystem::file_size(Name("T.dat")), 3584u + 96u); },
       true},
      {"record counters",
       [](const std::string& p) { Damage(p + "T.dat").I32(29, 5).I32(25, -1); },
       {"Physical record count not correct", "Invalid next free record pointer"},
       {"Physical record count not correct, error fixed",
        "Invalid next free record pointer, error fixed"},
       [](TDataTable& t) {
         // The number that the next record added at the end would get: two records are in the
         // file, so 3.
         EXPECT_EQ(t.GetDataHeader().NextEndingRecord, 3);
         // Zero stands for an empty free list.
         EXPECT_EQ(t.GetDataHeader().NextFreeRecord, 0);
       },
       true},
      // --- Records against the data header (records of 48 bytes from kRecords; a record's
      // ID at 5) ---
      {"last record ID and record count behind the records",
       [](const std::string& p) { Damage(p + "T.dat").I32(33, 1).I32(41, 0); },
       {"Invalid next available record ID of 1", "Invalid total record count of 0"},
       {"Invalid next available record ID of 1, error fixed",
        "Invalid total record count of 0, error fixed"},
       [](TDataTable& t) {
         // Both values are found from the records themselves, whose IDs are 1 and 2. A normal open
         // accepts the damaged header, hence the false at the end of this case.
         EXPECT_EQ(t.GetLastRecordID(), 2);
         EXPECT_EQ(t.GetRecordCount(), 2);
       },
       true,
       false},
      {"two records with one ID",
       [](const std::string& p) { Damage(p + "T.dat").I32(kRecords + 48 + 5, 1); },
       {"Record ID 1 for physical record # 2 is invalid"},
       // A new ID would have to reach the indexes too.
       {"Record ID 1 for physical record # 2 is invalid, error cannot be fixed"},
       [](TDataTable& t) { EXPECT_EQ(testing::ReadRecord(t, 2), 2); },
       true,
       false},
      {"record ID 0",
       [](const std::string& p) { Damage(p + "T.dat").I32(kRecords + 5, 0); },
       {"Record ID 0 for physical record # 1 is invalid"},
       {"Record ID 0 for physical record # 1 is invalid, error cannot be fixed"},
       [](TDataTable&) {},
       true,
       false},
      // --- The BLOB file's free list (block N at 512 + 512 * (N - 1), its next number at 4;
      // record 1's memo at kRecords + 35: has-value byte, first block, signature) ---
      {"free BLOB list at a block a record holds",
       [](const std::string& p) {
         // Sets up a contradiction: record 1's memo claims block 1 as its first, while the BLOB
         // header offers the same block as free. The repair sides with the record and empties the
         // list, as handing the block out again would overwrite the memo.
         Damage(p + "T.dat").U8(kRecords + 35, 1).I32(kRecords + 36, 1);
         Damage(p + "T.blb").I32(25, 1);
       },
       {"Invalid free BLOB block chain link to block # 1"},
       {"Invalid free BLOB block chain link to block # 1, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetBlobHeader().NextFreeBlock, 0); },
       true,
       false},
      {"free BLOB block naming itself",
       [](const std::string& p) { Damage(p + "T.blb").I32(25, 1).I32(512 + 4, 1); },
       {"Invalid free BLOB block chain link to block # 1"},
       {"Invalid free BLOB block chain link to block # 1, error fixed"},
       [](TDataTable& t) {
         // Block 1 really is free, so the list keeps it as its head. What is cut is the block's
         // link to itself, which would make a walk along the list endless.
         EXPECT_EQ(t.GetBlobHeader().NextFreeBlock, 1);
         TBlock* block = nullptr;
         // An assertion that stops the check here, as the next line uses the block.
         ASSERT_TRUE(t.GetBlock(nullptr, 1, false, 0, block));
         EXPECT_EQ(block->GetNextNumber(), 0);
         // Hands back the block obtained from GetBlock.
         t.PutBlock(block);
       },
       true,
       false},
      {"BLOB field count",
       [](const std::string& p) { Damage(p + "T.dat").U16(49, 2); },
       {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetBlobFieldCount(), 1); },
       true,
       false},
      // Found by the encrypted table fuzz target (one damage: 4 zero bytes at 48): while no
      // BLOB field is counted the block size goes unchecked, and the repair that counts the
      // memo again must not divide by it.
      {"BLOB field count and block size zero",
       [](const std::string& p) { Damage(p + "T.dat").U16(49, 0).I32(51, 0); },
       {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed",
        "Invalid BLOB block size in table header, error cannot be fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetBlobFieldCount(), 1); },
       false,
       false},
      // --- Index file ---
      {"free page pointer",
       [](const std::string& p) { Damage(p + "T.idx").I32(25, 5); },
       {"Invalid free index page pointer"},
       {"Invalid free index page pointer, error fixed"},
       // The list is cut: its pages stay unused rather than be handed out unchecked.
       [](TDataTable& t) { EXPECT_EQ(t.GetIndexHeader().NextFreePage, 0); },
       true},
      {"index name",
       [](const std::string& p) { Damage(p + "T.idx").Str(kSlot + 768 + kIndexName, "1ByA"); },
       {"Invalid index name for index 1ByA"},
       {"Invalid index name for index 1ByA, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetIndexDefinition(1).IndexName, "_1ByA"); },
       true},
      {"index name longer than its field (it runs into the key size)",
       [](const std::string& p) {
         // As with the field name, the length byte is raised last: 69 is 60 characters plus the 9
         // bytes from the key size on.
         Damage(p + "T.idx")
             .Str(kSlot + 768 + kIndexName, std::string(60, 'X'))
             .U8(kSlot + 768 + kIndexName, 69);
       },
       {"Invalid index name (too long) for index " + longIndex},
       {"Invalid index name (too long) for index " + longIndex + ", error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetIndexDefinition(1).IndexName, std::string(60, 'X')); },
       true},
      {"duplicate index names",
       [](const std::string& p) { Damage(p + "T.idx").Str(kSlot + 2 * 768 + kIndexName, "ByA"); },
       {"Duplicate index name for index ByA", "Duplicate index name for index ByA"},
       {"Duplicate index name for index ByA, error fixed"},
       [](TDataTable& t) {
         // The first of the two is renamed, which settles the clash for the second. Unlike a
         // field's new name, this one has no number in it.
         EXPECT_EQ(t.GetIndexDefinition(1).IndexName, "_ByA");
         EXPECT_EQ(t.GetIndexDefinition(2).IndexName, "ByA");
       },
       true},
      {"named primary index: reported, but the header stays valid",
       [](const std::string& p) { Damage(p + "T.idx").Str(kSlot + kIndexName, "P"); },
       {"Invalid primary index definition"},
       {"Invalid primary index definition, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetIndexDefinition(0).IndexName, ""); },
       true},
      {"primary index without a key: the automatic one again",
       [](const std::string& p) { Damage(p + "T.idx").U16(kSlot + kIndexFields, 0); },
       {"Invalid primary index definition", "Invalid key size of 0 for index ",
        "Invalid key field count of 1 for index "},
       {"Invalid primary index definition, error fixed"},
       [](TDataTable& t) { EXPECT_TRUE(t.GetAutoPrimaryIndex()); },
       true},
      {"key fields 1, 0, 2",
       [](const std::string& p) {
         // Sets the third key field to 2 and leaves the second at 0, so the list has a gap in the
         // middle.
         Damage(p + "T.idx")
             .U8(kSlot + 768 + kIndexFieldCount, 3)
             .U16(kSlot + 768 + kIndexFields + 4, 2);
       },
       {"Invalid field number 0 in index ByA", "Invalid key size of 9 for index ByA"},
       {"Invalid field number 0 in index ByA, error fixed and field removed from index",
        "Invalid key size of 9 for index ByA, error fixed",
        "Invalid key field count of 3 for index ByA, error fixed"},
       [](TDataTable& t) {
         const TIndexDefinition& d = t.GetIndexDefinition(1);
         // The gap is closed: field 2 moves up from third to second place and the count drops from
         // 3 to 2.
         EXPECT_EQ(d.KeyFieldCount, 2);
         EXPECT_EQ(d.KeyFields[0], 1);
         EXPECT_EQ(d.KeyFields[1], 2);
         // Each integer adds 5 bytes to the key: 9 with one, 14 with two. That is why the stored 9
         // is reported as wrong.
         EXPECT_EQ(d.KeySize, 14);
       },
       true},
      {"key field that no field has: the index goes",
       [](const std::string& p) { Damage(p + "T.idx").U16(kSlot + 768 + kIndexFields, 9); },
       {"Invalid field number 9 in index ByA", "Invalid key size of 0 for index ByA"},
       {"Invalid field number 9 in index ByA, error fixed and field removed from index",
        "Invalid key size of 0 for index ByA, error fixed and index removed",
        "Invalid key field count of 1 for index ByA, error fixed"},
       [](TDataTable& t) {
         // Field 9 was the sole key field, so nothing is left to index by and the whole definition
         // is removed.
         EXPECT_EQ(t.GetIndexCount(), 1);
         // The definitions behind a removed one move up, so ByC is now in slot 1.
         EXPECT_EQ(t.GetIndexDefinition(1).IndexName, "ByC");
       },
       true},
      {"key field that is a BLOB: the index goes, as the header check refuses it",
       [](const std::string& p) { Damage(p + "T.idx").U16(kSlot + 768 + kIndexFields, 3); },
       {"Invalid field type MEMO in index ByA", "Invalid key size of 0 for index ByA"},
       {"Invalid field type MEMO in index ByA, error fixed and field removed from index",
        "Invalid key size of 0 for index ByA, error fixed and index removed",
        "Invalid key field count of 1 for index ByA, error fixed"},
       [](TDataTable& t) {
         EXPECT_EQ(t.GetIndexCount(), 1);
         // Here too ByC takes over slot 1, although field 3 does exist: its type can't be part of
         // a key.
         EXPECT_EQ(t.GetIndexDefinition(1).IndexName, "ByC");
       },
       true},
      {"more than 128 key fields",
       [](const std::string& p) { Damage(p + "T.idx").U8(kSlot + 768 + kIndexFieldCount, 200); },
       {"Invalid key field count of 200 for index ByA"},
       {"Invalid key field count of 200 for index ByA, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetIndexDefinition(1).KeyFieldCount, 1); },
       true},
      {"root pages outside the file",
       [](const std::string& p) { Damage(p + "T.idx").I32(34 + 4, 7).I32(162 + 4, 8); },
       {"Invalid root page pointer for index ByA", "Invalid data root page pointer for index ByA"},
       {"Invalid root page pointer for index ByA, error fixed",
        "Invalid data root page pointer for index ByA, error fixed"},
       [](TDataTable& t) { EXPECT_EQ(t.GetRootPageNumber(1), 7); },
       false},
      {"text index on an integer",
       [](const std::string& p) {
         // Slot 31 is the text index. Its name and key size are wrong, and its key field is now A,
         // an integer, instead of the string C.
         Damage(p + "T.idx")
             .Str(kSlot + 31 * 768 + kIndexName, "Words")
             .U16(kSlot + 31 * 768 + kIndexKeySize, 60)
             .U16(kSlot + 31 * 768 + kIndexFields, 1);
       },
       {"Invalid index definition for index Words", "Invalid field type INTEGER in index Words"},
       {"Invalid index definition for index Words, error fixed",
        "Invalid field type INTEGER in index Words, error fixed and field removed from index",
        "Invalid key field count of 1 for index Words, error fixed"},
       [](TDataTable& t) {
         const TIndexDefinition& d = t.GetIndexDefinition(31);
         // The text index is reset to its fixed name and key size rather than removed as a
         // secondary index would be.
         EXPECT_EQ(d.IndexName, "Sys Text");
         EXPECT_EQ(d.KeySize, 68);
         // With A taken off the list, no field is left in the text index.
         EXPECT_EQ(d.KeyFieldCount, 0);
       },
       true},
      // --- BLOB file ---
      {"partial trailing block",
       [](const std::string& p) { Damage(p + "T.blb").Grow(256); },
       {"BLOB blocks not aligned on even block size boundaries"},
       {"BLOB blocks not aligned on even block size boundaries, error fixed"},
       [&](TDataTable&) { EXPECT_EQ(std::filesystem::file_size(Name("T.blb")), 1024u); },
       true,
       false},
      {"BLOB counters",
       [](const std::string& p) { Damage(p + "T.blb").I32(29, 5).I32(25, 9); },
       {"Physical BLOB block count not correct", "Invalid free BLOB block pointer in header"},
       {"Physical BLOB block count not correct, error fixed",
        "Invalid free BLOB block pointer in header, error fixed"},
       [](TDataTable& t) {
         // One block in the file, so the next one at the end would be number 2.
         EXPECT_EQ(t.GetBlobHeader().NextEndingBlock, 2);
         // Block 9 lies outside the file, so the list is emptied.
         EXPECT_EQ(t.GetBlobHeader().NextFreeBlock, 0);
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // Starts each case from an empty directory, so that no damage or repair of the case before
    // carries over.
    std::filesystem::remove_all(FDirectory);
    std::filesystem::create_directories(FDirectory);
    MakeTable();
    // Comes after MakeTable has closed the table and before anything opens it again.
    c.Harm(Path());
    TTestDatabase database(Path(), FSession);
    // RaisedCode gives 0 when nothing is raised, so this also checks that damage marked as not
    // refused really gets through a normal open.
    EXPECT_EQ(RaisedCode([&] { database.Open("T"); }), c.Refused ? NORVIK_HEADERCORRUPT : 0);

    // Exclusive and without header checks, which is how a table that a normal open refuses can be
    // reached at all.
    auto table = database.Open("T", true, false);
    // Two cursors, so that the lines of the two runs stay apart.
    TTableCursor verify(*table), repair(*table);
    bool data, index, blob;
    // The verify has to come first: it changes nothing, so the repair after it meets the same
    // damage.
    table->RepairHeaders(&verify, true, data, index, blob);
    // Kept now, because the repair below writes to the same three flags.
    const bool verifiedValid = data && index && blob;
    table->RepairHeaders(&repair, false, data, index, blob);
    EXPECT_EQ(verify.Log, c.Verify);
    EXPECT_EQ(repair.Log, c.Repair);
    // Every fault but a misnamed primary index makes the header invalid.
    EXPECT_EQ(verifiedValid, c.Verify == TLog{"Invalid primary index definition"});
    // Looks at the table object that was just repaired, before it is closed and read anew.
    c.Repaired(*table);
    table->CloseTable(true, false);
    // Lets go of the exclusively opened table before the normal open below.
    table.reset();

    // Opens from the files, which shows that the repair reached the disk and not just the object
    // in memory.
    const TErrorCode after = RaisedCode([&] { database.Open("T"); });
    // Where the repair can't mend everything, as with an unknown field type, the table must still
    // be refused.
    EXPECT_EQ(after, c.PassesChecks ? 0 : NORVIK_HEADERCORRUPT);
  }
}

// A table opened without header checks may have a layout that points outside its records or pages.
// Such a file is flagged as damaged and calls that depend on the layout raise an error, until a
// repair clears the flag on the same object.
TEST_F(HeaderRepair, ALayoutThatDoesNotFitIsNotUsedUntilRepaired) {
  MakeTable();
  // Offset 60 lies behind the end of a 48-byte record, so reading B by it would leave the record's
  // buffer.
  Damage(Name("T.dat")).U16(kField + 768 + kFieldOffset, 60);
  TTestDatabase database(Path(), FSession);
  // With the checks on, the open itself refuses the table; the next line gets it open without
  // them.
  EXPECT_EQ(RaisedCode([&] { database.Open("T", true, true); }), NORVIK_HEADERCORRUPT);
  auto table = database.Open("T", true, false);
  EXPECT_TRUE(table->GetDataFile().GetLayoutDamaged());
  TRecord* record = nullptr;
  // Both reading a record and creating one have to be refused, since each would use the bad
  // offsets.
  EXPECT_EQ(RaisedCode([&] { table->GetRecord(nullptr, 1, false, 0, record); }),
            NORVIK_HEADERCORRUPT);
  EXPECT_EQ(RaisedCode([&] { table->CreateRecord(); }), NORVIK_HEADERCORRUPT);
  TTableCursor log(*table);
  bool data, index, blob;
  table->RepairHeaders(&log, true, data, index, blob);  // a verify mends nothing
  EXPECT_TRUE(table->GetDataFile().GetLayoutDamaged());
  table->RepairHeaders(&log, false, data, index, blob);
  // Cleared by the repairing run, with no need to close and open the table again, as the read
  // below shows.
  EXPECT_FALSE(table->GetDataFile().GetLayoutDamaged());
  EXPECT_EQ(testing::ReadRecord(*table, 1), 1);

  // The same for index definitions that pages can't be laid out by.
  table->CloseTable(true, false);
  // The table must be gone before its index file is changed from outside.
  table.reset();
  // 200 key fields are more than the 128 a definition may have. The data file has been mended by
  // now, so what follows depends on the index file alone.
  Damage(Name("T.idx")).U8(kSlot + 768 + kIndexFieldCount, 200);
  table = database.Open("T", true, false);
  TTableCursor log2(*table);
  EXPECT_TRUE(table->GetIndexFile().GetLayoutDamaged());
  EXPECT_EQ(RaisedCode([&] { table->CreatePage(1); }), NORVIK_HEADERCORRUPT);
  table->RepairHeaders(&log2, false, data, index, blob);
  EXPECT_FALSE(table->GetIndexFile().GetLayoutDamaged());
  // The same call that was refused above now gives a page for index 1.
  EXPECT_NE(table->CreatePage(1), nullptr);
}

}  // namespace
}  // namespace norvik

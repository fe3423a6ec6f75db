// Table streams: round trips of every field type, the byte format against hand-built streams,
// and damaged or hostile streams, which must raise and leave the table as it was.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/table_stream.h"
#include "engine/cursor/transfer_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"

namespace norvik {
namespace {

using namespace norvik::testing;

// A stream built byte by byte.
class TStreamBytes {
 public:
  // Writes the 24 bytes that open a stream: the 16-byte signature digest, then the version in 8
  // bytes. Passing another version changes more than those 8 bytes, since FVersion also picks the
  // layout that Field and Prefix write. An appender returns the builder, so a whole stream reads
  // as one chain in byte order.
  explicit TStreamBytes(int64_t version = STREAM_VERSION_NUM,
                        const TMD5Digest& signature = MD5String(DLDOOU_BRKNATURE))
      : FVersion(version) {
    Raw(signature.v.data(), 16);
    uint8_t v[8];
    PutUInt64(v, static_cast<uint64_t>(version));
    Raw(v, 8);
  }
  TStreamBytes& U8(uint8_t value) { return Raw(&value, 1); }
  TStreamBytes& U16(uint16_t value) {
    uint8_t v[2];
    PutUInt16(v, value);
    return Raw(v, 2);
  }
  TStreamBytes& I32(int32_t value) {
    uint8_t v[4];
    PutInt32(v, value);
    return Raw(v, 4);
  }
  TStreamBytes& Text(const std::string& text) { return Raw(text.data(), text.size()); }
  // One field description: type, size, a zero byte, the name's length in one byte, the name. The
  // size takes two bytes from STREAM_WIDE_SIZE_VERSION on and one byte before it, where the cast
  // keeps just the low eight bits (301 would become 45), so streams of old versions must describe
  // sizes below 256. A current description of "Count" takes 1 + 2 + 1 + 1 + 5 = 10 bytes.
  TStreamBytes& Field(uint8_t type, uint16_t size, const std::string& name) {
    U8(type);
    if (FVersion >= STREAM_WIDE_SIZE_VERSION) {
      U16(size);
    } else {
      U8(static_cast<uint8_t>(size));
    }
    return U8(0).U8(static_cast<uint8_t>(name.size())).Text(name);
  }
  // What stands before a record's values in the numbered and change modes: number, ID, hash,
  // status. With the hash it takes 25 bytes, without it 9. The hash is filler and matches no
  // record, so a test that cares about hashes must not take it for a computed one.
  TStreamBytes& Prefix(int32_t number, int32_t id, uint8_t status) {
    I32(number).I32(id);
    // The temporary string lives until the end of this statement, and Raw has copied the bytes by
    // then.
    if (FVersion >= STREAM_HASH_VERSION) Raw(std::string(16, '\x5A').data(), 16);
    return U8(status);
  }
  // The other appenders end here. The bytes are copied, so callers may pass locals and
  // temporaries.
  TStreamBytes& Raw(const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    FBytes.insert(FBytes.end(), p, p + count);
    return *this;
  }
  // Public so that a test can take the finished bytes or patch them in place. The appenders return
  // a reference to the builder, so a chain on a temporary must copy FBytes within the same
  // statement, as the tests here do.
  std::vector<uint8_t> FBytes;

 private:
  // Fixed at construction, because a stream whose descriptions and prefixes followed different
  // versions could not be read back.
  int64_t FVersion;
};

// Fixture with two tables of the same structure, Src and Dst, each open on its own cursor. Tests
// save from one and load into the other, then compare dumps; the equal structures are what make
// the dumps comparable.
class Streams : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Src", EveryTypeStructure());
    Create("Dst", EveryTypeStructure());
    FSource = Open("Src");
    FDest = Open("Dst");
  }
  TDataCursor* Open(const std::string& name) {
    TDataCursor* cursor = NewCursor(name);
    cursor->OpenCursor();
    return cursor;
  }
  // Saves the cursor's table in the given mode and returns the bytes. The size starts at -1, which
  // no buffer can have, so a save that left it unset would fail the comparison.
  std::vector<uint8_t> Save(TDataCursor* cursor, uint8_t mode) {
    TByteBuffer stream;
    int32_t size = -1;
    cursor->SaveToStream(stream, size, true, mode);
    EXPECT_EQ(size, static_cast<int32_t>(stream.size()));
    return stream;
  }
  void Load(TDataCursor* cursor, const std::vector<uint8_t>& stream, uint8_t mode) {
    cursor->LoadFromStream(stream.data(), static_cast<int32_t>(stream.size()), false, true,
                           mode);
  }
  // Four rows with distinct search words. The third memo is 70006 bytes long, more than a 16-bit
  // length can hold, and its word "gamma" comes last, so a search finds it only when the whole
  // memo has arrived. The fourth row has bytes above 0x7F in both its name and its memo.
  void FillSource() {
    AppendEveryTypeRow(*FSource, "plain", 3, "alpha beta");
    AppendEveryTypeRow(*FSource, "nulls", 0, "");
    AppendEveryTypeRow(*FSource, "big memo", 7, std::string(70000, 'm') + " gamma");
    AppendEveryTypeRow(*FSource, "persian \xD3\xE1\xC7\xE3", 11, "\xCF\xC7\xE4\xD4 delta");
  }
  // The records of the full-text search.
  int32_t TextMatches(TDataCursor* cursor, const std::string& word) {
    // Counts through a filter: while it is active, GetRecordCount gives just the matching records.
    // The filter is dropped before returning, or it would go on narrowing what later calls on the
    // same cursor see.
    TFilter* filter = cursor->AddFilter(nullptr, "TEXTSEARCH('" + word + "' IN Notes)", nullptr,
                                        nullptr, {.FreeTokens = true});
    cursor->ActivateFilter(filter);
    const int32_t count = cursor->GetRecordCount();
    cursor->DropFilter(filter);
    return count;
  }

  TDataCursor* FSource = nullptr;
  TDataCursor* FDest = nullptr;
};

TEST_F(Streams, EveryTypeRoundTripsInEachAppendingMode) {
  FillSource();
  const std::vector<std::string> expected = Dump(*FSource);
  // Without this check two empty dumps would compare equal and the test would prove nothing.
  ASSERT_EQ(expected.size(), 4u);
  for (uint8_t mode : {STREAM_MODE_RECORDS, STREAM_MODE_NUMBERED}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Both modes add to what the table holds, so the rows of the first pass would otherwise still
    // be there in the second and the dump would have eight.
    FDest->EmptyTable();
    std::vector<uint16_t> progress;
    FDest->SetProgressCallback(nullptr,
                               [&](TClientObject*, uint16_t percent) { progress.push_back(percent); });
    Load(FDest, Save(FSource, mode), mode);
    // The callback holds a reference to the vector of this pass, while the cursor outlives it, so
    // it must be taken off before the pass ends.
    FDest->SetProgressCallback(nullptr, {});
    EXPECT_EQ(Dump(*FDest), expected);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    // The searches show that the loaded memos are searchable and not merely stored: each word
    // occurs in one source row, so each count is 1.
    EXPECT_EQ(TextMatches(FDest, "gamma"), 1);
    EXPECT_EQ(TextMatches(FDest, "delta"), 1);
    EXPECT_EQ(TextMatches(FDest, "beta"), 1);
  }
}

TEST_F(Streams, NumberedModeKeepsIdsAndHashes) {
  FillSource();
  Load(FDest, Save(FSource, STREAM_MODE_NUMBERED), STREAM_MODE_NUMBERED);
  std::vector<uint8_t> a(FSource->FRecordSize), b(FDest->FRecordSize);
  FSource->SetToBegin();
  FDest->SetToBegin();
  // The cursors advance in step, so the order of the records is checked along with their IDs and
  // hashes.
  while (FSource->GetNextRecord(a.data()) == 0) {
    ASSERT_EQ(FDest->GetNextRecord(b.data()), 0);
    EXPECT_EQ(TDataCursor::GetRecordID(a.data()), TDataCursor::GetRecordID(b.data()));
    EXPECT_EQ(TDataCursor::GetRecordHash(a.data()), TDataCursor::GetRecordHash(b.data()));
  }
  // The load must not leave this flag set on the cursor, where it would affect later writes.
  EXPECT_FALSE(FDest->FSuppressRecordIDs);
}

TEST_F(Streams, AnEmptyTableSavesTheHeaderAndDescriptionsOnly) {
  Create("Two", Structure({testing::Field("A", TYPE_INT32), testing::Field("Bee", TYPE_ZSTRING, 300)}));
  TDataCursor* two = Open("Two");
  // The signature comes from the engine because that is the one a save writes. The string field of
  // length 300 is described with size 301, a value that needs the two-byte size. In all the stream
  // is 24 + 2 + 6 + 8 = 40 bytes.
  const std::vector<uint8_t> expected = TStreamBytes(STREAM_VERSION_NUM, DataEngine().FSignatureDigest)
                                            .U16(2)
                                            .Field(TYPE_INT32, 4, "A")
                                            .Field(TYPE_ZSTRING, 301, "Bee")
                                            .FBytes;
  EXPECT_EQ(Save(two, STREAM_MODE_RECORDS), expected);
  std::vector<uint16_t> progress;
  two->SetProgressCallback(nullptr, [&](TClientObject*, uint16_t p) { progress.push_back(p); });
  Load(two, expected, STREAM_MODE_RECORDS);
  EXPECT_EQ(two->GetRecordCount(), 0);
  // A load without any record still reports its end, and does so once.
  EXPECT_EQ(progress, std::vector<uint16_t>{100});
  // An empty buffer only reports the end.
  two->LoadFromStream(nullptr, 0, false, true, STREAM_MODE_CHANGES);
  EXPECT_EQ(progress, (std::vector<uint16_t>{100, 100}));
}

TEST_F(Streams, HandBuiltStreamsOfOlderVersionsAndOtherTypesLoad) {
  // Version 4.01: one-byte sizes, no hashes. The INTEGER values go into the FLOAT field, the
  // name converts from a shorter string field, and a described field that is null stays null.
  TStreamBytes old(40100);
  // "NAME" finds the field that other streams here describe as "Name": the match ignores case.
  old.U16(3).Field(TYPE_INT32, 4, "ratio").Field(TYPE_ZSTRING, 5, "NAME").Field(TYPE_INT32, 4, "Count");
  // Each value follows a byte that is 1 when a value is present and 0 for null. Of the two closing
  // zeros the first ends "abcd" within its 5 bytes; the second is the null byte of Count, which
  // therefore has no value after it.
  old.U8(1).I32(12).U8(1).Text("abcd").U8(0).U8(0);
  // The explicit length of 5 keeps the zeros; a plain literal would stop after "xy" and shift the
  // bytes that follow.
  old.U8(1).I32(-3).U8(1).Text(std::string("xy\0\0\0", 5)).U8(1).I32(9);
  Load(FDest, old.FBytes, STREAM_MODE_RECORDS);
  std::vector<uint8_t> record(FDest->FRecordSize);
  FDest->SetToBegin();
  ASSERT_EQ(FDest->GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(*FDest, record.data(), kName), "abcd");
  uint8_t value[8];
  // Starts as true, so the check below passes only if GetField has cleared it.
  bool blank = true;
  FDest->GetField(kRatio, record.data(), value, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(GetFloat64(value), 12.0);
  FDest->GetField(kCount, record.data(), value, blank);
  EXPECT_TRUE(blank);
  ASSERT_EQ(FDest->GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(*FDest, record.data(), kName), "xy");
  EXPECT_EQ(GetInteger(*FDest, record.data(), kCount), 9);

  // Version 4.17 in mode 1: no hashes in the prefix, so the hash is computed; ID kept.
  FDest->EmptyTable();
  TStreamBytes numbered(41700);
  numbered.U16(1).Field(TYPE_ZSTRING, 21, "Name").Prefix(5, 77, 0).U8(1).Text(std::string(21, '\0'));
  // The value is the last 21 bytes, so this sets its first byte and the name becomes "q" followed
  // by zeros.
  numbered.FBytes[numbered.FBytes.size() - 21] = 'q';
  Load(FDest, numbered.FBytes, STREAM_MODE_NUMBERED);
  FDest->SetToBegin();
  ASSERT_EQ(FDest->GetNextRecord(record.data()), 0);
  EXPECT_EQ(TDataCursor::GetRecordID(record.data()), 77);
  TMD5Digest computed;
  FDest->CalcRecordHash(record.data(), computed);
  EXPECT_EQ(TDataCursor::GetRecordHash(record.data()), computed);
}

TEST_F(Streams, EitherSignatureLoadsAndAnyOtherIsRefused) {
  AppendEveryTypeRow(*FSource, "one", 1, "");
  const std::vector<uint8_t> standard = Save(FSource, STREAM_MODE_RECORDS);
  // The same row is now saved under each signature. The first load below shows that the standard
  // one is still accepted while another is set, the second that the set one is accepted as well.
  DataEngine().SetSignature("Another signature");
  const std::vector<uint8_t> other = Save(FSource, STREAM_MODE_RECORDS);
  Load(FDest, standard, STREAM_MODE_RECORDS);
  FDest->EmptyTable();
  Load(FDest, other, STREAM_MODE_RECORDS);
  // The engine keeps a signature until the next call, so the standard one has to be put back, both
  // for the refusal below and for whatever runs afterwards.
  DataEngine().SetSignature(std::string(DLDOOU_BRKNATURE));
  EXPECT_EQ(Dump(*FDest).size(), 1u);
  FDest->EmptyTable();
  const TRaised raised = Raised([&] { Load(FDest, other, STREAM_MODE_RECORDS); });
  EXPECT_EQ(raised.Code, NORVIK_LOADSTREAMERROR);
  EXPECT_EQ(raised.Message, STREAM_BAD_SIGNATURE);
  EXPECT_TRUE(Dump(*FDest).empty());
}

TEST_F(Streams, EveryCutOfAStreamLoadsWholeRecordsOrChangesNothing) {
  AppendEveryTypeRow(*FSource, "first", 2, "some words");
  AppendEveryTypeRow(*FSource, "second", 0, "");
  for (uint8_t mode : {STREAM_MODE_RECORDS, STREAM_MODE_NUMBERED}) {
    const std::vector<uint8_t> stream = Save(FSource, mode);
    // Cuts at which the stream ends exactly after a record.
    FDest->EmptyTable();
    Load(FDest, stream, mode);
    ASSERT_EQ(Dump(*FDest).size(), 2u);
    // Starts at 1, because an empty buffer is no error but a load that merely reports its end.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
      FDest->EmptyTable();
      const std::vector<uint8_t> part(stream.begin(), stream.begin() + cut);
      const TRaised raised = Raised([&] { Load(FDest, part, mode); });
      if (raised.Code == 0) {
        // Only the end of the descriptions or of the first record is a whole stream.
        EXPECT_LE(Dump(*FDest).size(), 1u) << cut;
        continue;
      }
      ASSERT_EQ(raised.Code, NORVIK_LOADSTREAMERROR) << cut;
      // This covers cuts inside the second record too: the first one was complete by then and must
      // still be gone.
      ASSERT_TRUE(Dump(*FDest).empty()) << cut;
    }
  }
}

TEST_F(Streams, HostileStreamsRaiseAndLeaveTheTableAsItWas) {
  // A row to lose: in an empty table a load that wiped the contents would go unnoticed.
  AppendEveryTypeRow(*FDest, "kept", 4, "kept words");
  const std::vector<std::string> before = Dump(*FDest);
  // The lambda returns a builder by value, copied from the temporary, so each case extends its
  // own.
  const auto header = [](uint16_t count) { return TStreamBytes().U16(count); };
  const auto cut = [](std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    TErrorCode Code;
    std::string Message;
  };
  // The cases follow the stream from front to back: signature, version, count, descriptions,
  // values. In "second record without its null byte" the first record is whole (Count is 1, Small
  // is null), and the second ends after the null byte of Count. In "bad value after a good record"
  // the first record is a single null byte, which must be undone when the second fails.
  const std::vector<TCase> cases = {
      {"short signature", std::vector<uint8_t>(15, 0), NORVIK_LOADSTREAMERROR, STREAM_BAD_SIGNATURE},
      {"wrong signature", std::vector<uint8_t>(40, 7), NORVIK_LOADSTREAMERROR, STREAM_BAD_SIGNATURE},
      {"no version", cut(header(0).FBytes, 20), NORVIK_LOADSTREAMERROR, STREAM_BAD_VERSION},
      {"negative version", TStreamBytes(-1).U16(0).FBytes, NORVIK_LOADSTREAMERROR, STREAM_BAD_VERSION},
      {"no count", TStreamBytes().U8(1).FBytes, NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELD_COUNT},
      {"count above the limit", header(1025).FBytes, NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELD_COUNT},
      {"records without fields", header(0).U8(1).FBytes, NORVIK_LOADSTREAMERROR,
       STREAM_BAD_FIELD_COUNT},
      {"count beyond the descriptions", header(2).Field(TYPE_INT32, 4, "Count").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELDS},
      {"name beyond the end", header(1).U8(TYPE_INT32).U16(4).U8(0).U8(200).Text("Count").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELDS},
      {"type without a form", header(1).Field(99, 4, "Count").FBytes, NORVIK_LOADSTREAMERROR,
       STREAM_BAD_FIELDS},
      {"fixed size wrong", header(1).Field(TYPE_INT32, 4000, "Count").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELDS},
      {"string of no bytes", header(1).Field(TYPE_ZSTRING, 0, "Name").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELDS},
      {"empty name", header(1).Field(TYPE_INT32, 4, "").FBytes, NORVIK_LOADSTREAMERROR,
       STREAM_BAD_FIELDS},
      {"field twice", header(2).Field(TYPE_INT32, 4, "Count").Field(TYPE_INT32, 4, "COUNT").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_FIELDS},
      {"field the table lacks", header(1).Field(TYPE_INT32, 4, "Nope").U8(1).I32(1).FBytes,
       NORVIK_OUTOFRANGE, ""},
      {"value cut short", header(1).Field(TYPE_INT32, 4, "Count").U8(1).U16(1).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_VALUE},
      {"second record without its null byte",
       header(2).Field(TYPE_INT32, 4, "Count").Field(TYPE_INT32, 4, "Small").U8(1).I32(1).U8(0).U8(0).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_NULL_BYTE},
      {"BLOB length cut", header(1).Field(TYPE_BLOB, 8, "Notes").U8(1).U16(3).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_BLOB_SIZE},
      {"BLOB length negative", header(1).Field(TYPE_BLOB, 8, "Notes").U8(1).I32(-5).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_BLOB_SIZE},
      {"BLOB longer than the stream", header(1).Field(TYPE_BLOB, 8, "Notes").U8(1).I32(0x7FFFFFFF).Text("ab").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_BLOB_VALUE},
      {"BLOB into an integer", header(1).Field(TYPE_BLOB, 8, "Count").U8(1).I32(1).Text("x").FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_VALUE},
      {"integer into a BLOB", header(1).Field(TYPE_INT32, 4, "Notes").U8(1).I32(1).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_VALUE},
      {"text that is no date", header(1).Field(TYPE_ZSTRING, 6, "Born").U8(1).Text(std::string("hello\0", 6)).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_VALUE},
      {"bad value after a good record",
       header(1).Field(TYPE_ZSTRING, 6, "Born").U8(0).U8(1).Text(std::string("hello\0", 6)).FBytes,
       NORVIK_LOADSTREAMERROR, STREAM_BAD_VALUE},
  };
  for (uint8_t mode : {STREAM_MODE_RECORDS, STREAM_MODE_NUMBERED, STREAM_MODE_CHANGES}) {
    for (const TCase& c : cases) {
      // 26 bytes are the signature, the version and the count (16 + 8 + 2), so the cases that end
      // by the count run in all three modes. The longer ones, "wrong signature" with its 40 bytes
      // among them, run in the first mode alone.
      if (mode != STREAM_MODE_RECORDS && c.Bytes.size() > 26) continue;  // record layout differs
      SCOPED_TRACE(std::string(c.Name) + " mode " + std::to_string(mode));
      const TRaised raised = Raised([&] { Load(FDest, c.Bytes, mode); });
      EXPECT_EQ(raised.Code, c.Code);
      // An empty message in a case means that only the code is compared.
      if (!c.Message.empty()) {
        EXPECT_EQ(raised.Message, c.Message);
      }
      EXPECT_EQ(Dump(*FDest), before);
    }
  }
  // Prefixes of the numbered and change modes.
  const std::vector<uint8_t> cutPrefix =
      header(1).Field(TYPE_INT32, 4, "Count").I32(1).I32(2).U8(0).FBytes;
  // After its description the stream has just 9 bytes, too few to reach a value, and both modes
  // must report that with the null byte message.
  for (uint8_t mode : {STREAM_MODE_NUMBERED, STREAM_MODE_CHANGES}) {
    const TRaised raised = Raised([&] { Load(FDest, cutPrefix, mode); });
    EXPECT_EQ(raised.Code, NORVIK_LOADSTREAMERROR);
    EXPECT_EQ(raised.Message, STREAM_BAD_NULL_BYTE);
    EXPECT_EQ(Dump(*FDest), before);
  }
  EXPECT_EQ(Raised([&] { Load(FDest, header(0).FBytes, 3); }).Code, NORVIK_LOADSTREAMERROR);
}

TEST_F(Streams, ChangesToRecordsThatAreNotThereAreRefusedEvenOnAnExclusiveCursor) {
  AppendEveryTypeRow(*FDest, "first", 1, "");
  AppendEveryTypeRow(*FDest, "second", 2, "");
  std::vector<uint8_t> record(FDest->FRecordSize);
  FDest->SetToBegin();
  ASSERT_EQ(FDest->GetNextRecord(record.data()), 0);
  // Read while the cursor still stands on the record; after the delete this is the number of a
  // free slot.
  const int32_t freed = FDest->GetPhysicalRecordNumber();
  FDest->DeleteRecord(record.data(), true);
  const std::vector<std::string> before = Dump(*FDest);
  ASSERT_TRUE(FDest->FExclusive);
  // Three ways for a number to name no record: a slot freed by a delete, one past the two slots in
  // use, and a negative one.
  for (const int32_t number : {freed, 99, -4}) {
    for (const uint8_t status : {uint8_t{3}, STREAM_STATUS_DELETED}) {
      SCOPED_TRACE(std::to_string(number) + " status " + std::to_string(status));
      TStreamBytes stream;
      stream.U16(1).Field(TYPE_ZSTRING, 21, "Name").Prefix(number, 1, status).U8(1);
      // "third" and 16 zeros fill the 21 bytes of the field, so the stream is well formed and the
      // record number is the only ground for refusal.
      stream.Text(std::string("third") + std::string(16, '\0'));
      EXPECT_EQ(RaisedCode([&] { Load(FDest, stream.FBytes, STREAM_MODE_CHANGES); }),
                NORVIK_KEYORRECDELETED);
      EXPECT_EQ(Dump(*FDest), before);
    }
  }
}

TEST_F(Streams, OnlyACachedUpdateCopySavesChanges) {
  AppendEveryTypeRow(*FSource, "first", 1, "");
  AppendEveryTypeRow(*FSource, "second", 2, "");
  std::vector<uint8_t> record(FSource->FRecordSize);
  FSource->SetToBegin();
  ASSERT_EQ(FSource->GetNextRecord(record.data()), 0);
  FSource->DeleteRecord(record.data(), true);  // a free slot, not a change
  // FDest is empty and has the same structure, so equal streams mean that the source contributed
  // no record, neither the one deleted nor the one left.
  EXPECT_EQ(Save(FSource, STREAM_MODE_CHANGES), Save(FDest, STREAM_MODE_CHANGES));
}

TEST_F(Streams, AStringFromTheStreamEndsWithinItsField) {
  TStreamBytes stream;
  // All 21 bytes are letters, with no terminator among them. The load keeps 20 and leaves the last
  // byte for the zero; otherwise reading the text would run on past the field.
  stream.U16(1).Field(TYPE_ZSTRING, 21, "Name").U8(1).Text(std::string(21, 'z'));
  Load(FDest, stream.FBytes, STREAM_MODE_RECORDS);
  std::vector<uint8_t> record(FDest->FRecordSize);
  FDest->SetToBegin();
  ASSERT_EQ(FDest->GetNextRecord(record.data()), 0);
  EXPECT_EQ(GetText(*FDest, record.data(), kName), std::string(20, 'z'));
}

}  // namespace
}  // namespace norvik

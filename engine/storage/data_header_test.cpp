/*
 * Holds the data header to a fixed 512-byte layout by comparing encoder output with a golden image
 * written field by field, then decoding that image and encoding it again. The sample header feeds
 * both this check and the range checks, which alter it case by case to find where a layout stops
 * being valid. The last test covers the version check, which weighs a version number against a
 * signature. It changes the signature of the shared engine object while it runs, so the old one
 * has to be put back.
 */
#include "engine/storage/data_header.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_version.h"
#include "engine/storage/table_files_testutil.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

using testing::TGoldenBytes;

// The values must stay inside the layout limits, because the first case in kGood passes this
// header unchanged. Numeric fields mostly differ from each other, so two swapped offsets show up
// as different bytes. CommitMark keeps its default, which the tests expect to encode as zeros.
TDataHeader SampleHeader() {
  TDataHeader h;
  h.UpdateStamp = -2;
  h.VersionNum = 6;
  h.FileSignature = MD5String("DLDOOU_BRK");
  h.NextFreeRecord = 17;
  h.NextEndingRecord = 101;
  h.LastRecordID = 250;
  h.LastAutoIncID = 99;
  h.RecordCount = 83;
  h.RecordLength = 40;
  h.FieldCount = 2;
  h.BlobFieldCount = 1;
  h.BlobBlockSize = 512;
  h.LastBlobSignature = 77;
  h.IndexPageSize = 4096;
  // The stored value is 45000.25 - 693594 = -648593.75, which a double holds exactly, so the test
  // can compare the decoded sum with == and no tolerance.
  h.LastUpdated = 45000.25 - LAST_UPDATED_DELTA;
  h.Description = "Questions";
  h.Encrypted = true;
  h.Digest = MD5String("digest");
  h.LocaleID = 1065;
  h.UserMajorVersion = 3;
  h.UserMinorVersion = 0xBEEF;
  h.IsDirty = true;
  return h;
}

TEST(DataHeader, EncodesTheFormatTable) {
  // Fields are packed without alignment: the digest at 9 takes 16 bytes and the next integer
  // starts at 25. The description has 101 bytes, from 71 to 171, which are one length byte and
  // room for 100 characters.
  const TGoldenBytes golden = TGoldenBytes(512)
                                  .I32(0, -2)
                                  .U8(8, 6)
                                  .Digest(9, MD5String("DLDOOU_BRK"))
                                  .I32(25, 17)
                                  .I32(29, 101)
                                  .I32(33, 250)
                                  .I32(37, 99)
                                  .I32(41, 83)
                                  .U16(45, 40)
                                  .U16(47, 2)
                                  .U16(49, 1)
                                  .I32(51, 512)
                                  .I32(55, 77)
                                  .I32(59, 4096)
                                  .F64(63, 45000.25 - 693594.0)
                                  .Str(71, "Questions")
                                  .U8(172, 1)
                                  .Digest(173, MD5String("digest"))
                                  .I32(189, 1065)
                                  .U16(193, 3)
                                  .U16(195, 0xBEEF)
                                  .U8(197, 1);
  // The 0xCC fill exposes any byte that the encoder leaves unwritten, including the gaps between
  // fields and the tail after offset 197.
  std::vector<uint8_t> bytes(512, 0xCC);
  EncodeDataHeader(SampleHeader(), bytes.data());
  EXPECT_EQ(bytes, golden.Bytes());

  TDataHeader back;
  ASSERT_TRUE(DecodeDataHeader(golden.Bytes().data(), back));
  std::vector<uint8_t> again(512);
  EncodeDataHeader(back, again.data());
  EXPECT_EQ(again, golden.Bytes());
  EXPECT_EQ(back.Description, "Questions");
  EXPECT_EQ(back.LastUpdated + LAST_UPDATED_DELTA, 45000.25);

  std::vector<uint8_t> damaged = golden.Bytes();
  // Byte 71 is the length of the description; 101 is one more than its room, so decoding must
  // refuse the header.
  damaged[71] = 101;
  EXPECT_FALSE(DecodeDataHeader(damaged.data(), back));

  // A commit mark fills bytes 4..7, zeros without one; nothing else moves.
  TDataHeader marked = SampleHeader();
  marked.CommitMark = 0x8899AABBu;
  EncodeDataHeader(marked, bytes.data());
  TGoldenBytes markedGolden = golden;
  markedGolden.I32(4, static_cast<int32_t>(0x8899AABBu));
  EXPECT_EQ(bytes, markedGolden.Bytes());
  ASSERT_TRUE(DecodeDataHeader(bytes.data(), back));
  EXPECT_EQ(back.CommitMark, 0x8899AABBu);
  // back still holds the mark from the previous decode, so this shows that decoding zeros
  // overwrites it.
  ASSERT_TRUE(DecodeDataHeader(golden.Bytes().data(), back));
  EXPECT_EQ(back.CommitMark, 0u);
}

TEST(DataHeader, LayoutValuesOutOfRangeAreDamage) {
  // Together the two lists fix the edges: record length 24 fails and 25 passes, page sizes run
  // from 1024 to 16384 and block sizes from 64 to 65536. The block size cases fail only because
  // the sample has one BLOB field.
  const std::function<void(TDataHeader&)> kBad[] = {
      [](TDataHeader& h) { h.RecordLength = 0; },
      [](TDataHeader& h) { h.RecordLength = 24; },
      [](TDataHeader& h) { h.RecordLength = 65535; },
      [](TDataHeader& h) { h.FieldCount = 1025; },
      [](TDataHeader& h) { h.BlobFieldCount = 129; },
      [](TDataHeader& h) { h.IndexPageSize = 0; },
      [](TDataHeader& h) { h.IndexPageSize = 1023; },
      [](TDataHeader& h) { h.IndexPageSize = 16385; },
      [](TDataHeader& h) { h.BlobBlockSize = 0; },
      [](TDataHeader& h) { h.BlobBlockSize = 63; },
      [](TDataHeader& h) { h.BlobBlockSize = 65537; },
  };
  const std::function<void(TDataHeader&)> kGood[] = {
      [](TDataHeader&) {},
      [](TDataHeader& h) { h.RecordLength = 25; },
      [](TDataHeader& h) { h.RecordLength = 65528; },
      [](TDataHeader& h) { h.FieldCount = 1024; },
      [](TDataHeader& h) { h.IndexPageSize = 1024; },
      [](TDataHeader& h) { h.IndexPageSize = 16384; },
      [](TDataHeader& h) { h.BlobBlockSize = 64; },
      [](TDataHeader& h) { h.BlobBlockSize = 65536; },
      // A table without BLOB fields never uses its block size.
      [](TDataHeader& h) { h.BlobFieldCount = 0, h.BlobBlockSize = 0; },
  };
  for (size_t i = 0; i < std::size(kBad); ++i) {
    TDataHeader h = SampleHeader();
    kBad[i](h);
    EXPECT_FALSE(DataHeaderLayoutValid(h)) << i;
  }
  for (size_t i = 0; i < std::size(kGood); ++i) {
    TDataHeader h = SampleHeader();
    kGood[i](h);
    EXPECT_TRUE(DataHeaderLayoutValid(h)) << i;
  }
}

// Turns the outcome into a code that can be compared: NORVIK_NONE when nothing is thrown,
// otherwise the code of the exception, whose table name must be the one passed in.
TErrorCode VersionCheckCode(uint8_t version, const TMD5Digest& signature) {
  try {
    CheckTableFileVersion(version, signature, {.TableName = "T"});
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorTableName(), "T");
    return e.ErrorCode();
  }
  return NORVIK_NONE;
}

TEST(TableFileVersion, VersionAndSignature) {
  TDataEngine& engine = DataEngine();
  const std::string saved = engine.FSignature;
  engine.SetSignature("Our own signature");
  const TMD5Digest ours = engine.FSignatureDigest;
  const TMD5Digest original = MD5String("DLDOOU_BRK");
  const TMD5Digest foreign = MD5String("Somebody else");
  EXPECT_EQ(VersionCheckCode(6, ours), NORVIK_NONE);
  EXPECT_EQ(VersionCheckCode(6, original), NORVIK_NONE);
  EXPECT_EQ(VersionCheckCode(6, foreign), NORVIK_BADSIGNATURE);
  EXPECT_EQ(VersionCheckCode(5, ours), NORVIK_OLDVERSION);
  // An old version is reported even when the signature is foreign too, while versions above 6 give
  // the signature error even with the engine's own signature.
  EXPECT_EQ(VersionCheckCode(0, foreign), NORVIK_OLDVERSION);
  EXPECT_EQ(VersionCheckCode(7, ours), NORVIK_BADSIGNATURE);
  EXPECT_EQ(VersionCheckCode(9, ours), NORVIK_BADSIGNATURE);
  // The checks above use EXPECT, so a failed one still reaches this line and later tests see the
  // former signature.
  engine.SetSignature(saved);
}

}  // namespace
}  // namespace norvik

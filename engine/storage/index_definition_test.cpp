/*
 * Checks the stored forms of index definitions, index file headers, BLOB file headers and BLOB
 * block headers against byte images built by offset. Each format test fills a struct, encodes it,
 * compares the bytes with the image and decodes them again. The images spell out their offsets as
 * numbers instead of using the encoder's constants, so a shifted offset in the encoder shows up
 * even when encoding and decoding still agree with each other.
 */
#include "engine/storage/index_definition.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/blob_format.h"
#include "engine/storage/index_header.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::TGoldenBytes;

// A definition with most fields away from their defaults, so that a field left out of the encoding
// changes the bytes. KeyUnique stays false, and only the second key field is descending.
TIndexDefinition ByNameAndDate() {
  TIndexDefinition d;
  d.IndexName = "ByName";
  d.KeySize = 30;
  d.KeyForeign = true;
  d.KeyForeignRule = 2;
  d.KeyForeignTable = "Owner";
  d.KeyDescending = true;
  d.KeyCaseInsensitive = true;
  d.KeyUnique = false;
  d.KeyCompressionType = icFull;
  d.KeyFieldCount = 3;
  d.KeyDescendingFields[1] = true;
  d.KeyFields[0] = 2;
  d.KeyFields[1] = 5;
  d.KeyFields[2] = RECORDHASH_FIELD_NUM;
  d.NoKeyStatistics = true;
  d.IndexChanged = true;
  return d;
}

TEST(IndexDefinition, EncodesTheFormatTable) {
  // Flags of key field i sit at 131 + i and its number at 259 + 2 * i, so the third number, 65534
  // for the record hash, lands at 263 as FFFE.
  const TGoldenBytes golden = TGoldenBytes(768)
                                  .Str(0, "ByName")
                                  .U16(61, 30)
                                  .U8(63, 1)
                                  .U8(64, 2)
                                  .Str(65, "Owner")
                                  .U8(126, 1)
                                  .U8(127, 1)
                                  .U8(128, 0)
                                  .U8(129, 3)
                                  .U8(130, 3)
                                  .U8(131 + 1, 1)
                                  .U16(259, 2)
                                  .U16(261, 5)
                                  .U16(263, 0xFFFE)
                                  .U8(515, 1)
                                  .U8(516, 1);
  // Filled with a nonzero pattern so that a byte the encoder fails to write, such as one after a
  // short name, differs from the image.
  std::vector<uint8_t> bytes(768, 0x55);
  EncodeIndexDefinition(ByNameAndDate(), bytes.data());
  EXPECT_EQ(bytes, golden.Bytes());

  // Decoding starts from the image, and encoding the result must give the image back, which covers
  // every stored field without comparing them one by one.
  TIndexDefinition back;
  ASSERT_TRUE(DecodeIndexDefinition(golden.Bytes().data(), back));
  std::vector<uint8_t> again(768);
  EncodeIndexDefinition(back, again.data());
  EXPECT_EQ(again, golden.Bytes());
  EXPECT_EQ(back.KeyCompressionType, icFull);
  EXPECT_EQ(back.KeyFields[2], RECORDHASH_FIELD_NUM);
}

TEST(IndexDefinition, UnusableDefinitionsAreDamage) {
  std::vector<uint8_t> bytes(768);
  EncodeIndexDefinition(ByNameAndDate(), bytes.data());
  // Each pair puts a value at its limit and then one past it. The key size is little-endian: 0E 10
  // is 0x100E, or 4110, which is still accepted.
  const struct {
    size_t At;
    std::vector<uint8_t> Value;
    bool Valid;
  } kCases[] = {
      {0, {60}, true},          {0, {61}, false},           // name length
      {65, {61}, false},                                    // foreign table length
      {129, {3}, true},         {129, {4}, false},          // compression type
      {130, {128}, true},       {130, {129}, false},        // key field count
      {61, {0x0E, 0x10}, true}, {61, {0x0F, 0x10}, false},  // key size 4110 / 4111
  };
  for (const auto& c : kCases) {
    // Every case starts from the valid bytes, so only the changed field can cause the refusal.
    std::vector<uint8_t> changed = bytes;
    std::copy(c.Value.begin(), c.Value.end(), changed.begin() + c.At);
    TIndexDefinition d;
    EXPECT_EQ(DecodeIndexDefinition(changed.data(), d), c.Valid) << c.At;
  }
}

TEST(IndexDefinition, AutomaticPrimaryIndex) {
  const TIndexDefinition d = AutoPrimaryIndex();
  EXPECT_TRUE(d.IndexName.empty());
  EXPECT_TRUE(d.KeyUnique);
  EXPECT_FALSE(d.KeyDescending);
  EXPECT_FALSE(d.KeyCaseInsensitive);
  EXPECT_EQ(d.KeyFieldCount, 1);
  EXPECT_EQ(d.KeyFields[0], RECORDID_FIELD_NUM);
  EXPECT_EQ(d.KeySize, 5);
  EXPECT_EQ(d.KeyCompressionType, icNone);
  EXPECT_FALSE(d.NoKeyStatistics);
  EXPECT_TRUE(IsAutoPrimaryIndex(d));
  // The sample's first key field is an ordinary field number, 2, which is what tells it apart.
  EXPECT_FALSE(IsAutoPrimaryIndex(ByNameAndDate()));
}

// Root pages are four bytes per slot from 34, so slot 31 is at 158; the data root pages follow
// from 162, and their slot 31 at 286 ends just before the dirty flag at 290.
TEST(IndexHeader, EncodesTheFormatTable) {
  TIndexHeader h;
  h.UpdateStamp = 7;
  h.VersionNum = 6;
  h.FileSignature = MD5String("sig");
  h.NextFreePage = 12;
  h.NextEndingPage = 40;
  h.IndexCount = 2;
  // The first, a middle and the last slot are set, to catch a wrong start, stride or length of the
  // arrays.
  h.RootPages[0] = 1;
  h.RootPages[2] = 9;
  h.RootPages[31] = 33;
  h.DataRootPages[31] = 34;
  h.IsDirty = true;
  const TGoldenBytes golden = TGoldenBytes(512)
                                  .I32(0, 7)
                                  .U8(8, 6)
                                  .Digest(9, MD5String("sig"))
                                  .I32(25, 12)
                                  .I32(29, 40)
                                  .U8(33, 2)
                                  .I32(34, 1)
                                  .I32(34 + 8, 9)
                                  .I32(34 + 124, 33)
                                  .I32(162 + 124, 34)
                                  .U8(290, 1);
  std::vector<uint8_t> bytes(512, 0x77);
  EncodeIndexHeader(h, bytes.data());
  EXPECT_EQ(bytes, golden.Bytes());
  const TIndexHeader back = DecodeIndexHeader(bytes.data());
  EXPECT_EQ(back.RootPages, h.RootPages);
  EXPECT_EQ(back.DataRootPages, h.DataRootPages);
  EXPECT_EQ(back.NextEndingPage, 40);
  EXPECT_EQ(back.IndexCount, 2);
}

TEST(BlobFormat, HeaderAndBlockHeader) {
  TBlobHeader h;
  // The largest int32 value, so all four bytes of the stamp are exercised.
  h.UpdateStamp = 0x7FFFFFFF;
  h.VersionNum = 6;
  h.FileSignature = MD5String("sig");
  h.NextFreeBlock = 3;
  h.NextEndingBlock = 10;
  h.IsDirty = true;
  const TGoldenBytes golden = TGoldenBytes(512)
                                  .I32(0, 0x7FFFFFFF)
                                  .U8(8, 6)
                                  .Digest(9, MD5String("sig"))
                                  .I32(25, 3)
                                  .I32(29, 10)
                                  .U8(33, 1);
  std::vector<uint8_t> bytes(512, 0x11);
  EncodeBlobHeader(h, bytes.data());
  EXPECT_EQ(bytes, golden.Bytes());
  EXPECT_EQ(DecodeBlobHeader(bytes.data()).NextEndingBlock, 10);

  const TBlockHeader block{
      .PrevNumber = 4, .NextNumber = 6, .Length = 494, .Signature = 21, .TotalLength = 1000};
  // Fields are packed without padding: 4 + 4 + 2 + 4 + 4 bytes make 18, and the signature
  // therefore starts at the unaligned offset 10.
  const TGoldenBytes blockGolden =
      TGoldenBytes(18).I32(0, 4).I32(4, 6).U16(8, 494).I32(10, 21).I32(14, 1000);
  std::vector<uint8_t> blockBytes(18);
  EncodeBlockHeader(block, blockBytes.data());
  EXPECT_EQ(blockBytes, blockGolden.Bytes());
  const TBlockHeader back = DecodeBlockHeader(blockBytes.data());
  EXPECT_EQ(back.PrevNumber, 4);
  EXPECT_EQ(back.NextNumber, 6);
  EXPECT_EQ(back.Length, 494);
  EXPECT_EQ(back.Signature, 21);
  EXPECT_EQ(back.TotalLength, 1000);
}

}  // namespace
}  // namespace norvik

/*
 * Pins down the stored page format by comparing packed pages with bytes written out by hand, then
 * unpacking those bytes and checking the keys. Fill builds a page through the key methods, Stored
 * packs it and HandPage lays out the expected bytes, while Unpack feeds short hand-made data to
 * the reader. Besides the round trips, the tests fix the key capacity of each page type and the
 * exact limits at which damaged or overfull pages are refused.
 */
#include "engine/storage/index_page_format.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/storage/index_page_keys.h"
#include "engine/storage/page_keys_testutil.h"
#include "engine/storage/storage_testutil.h"
#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::Hex;
using testing::TGoldenBytes;
using testing::TTestPage;

constexpr int32_t kBuffer = 1011;  // a 1024-byte page

// Appends keys in order, keeping the compression counts as the B-tree code does.
void Fill(TTestPage& page, const std::vector<std::vector<uint8_t>>& keys, int32_t firstNumber) {
  for (size_t i = 0; i < keys.size(); ++i) {
    // InsertKey takes the number of keys in front of the new one and moves k on to the new key's
    // position, counted from 1, which the calls below then use.
    int32_t k = page.GetNumberOfKeys();
    page.InsertKey(keys[i].data(), k);
    page.SetRecordNumber(k, firstNumber + static_cast<int32_t>(i) * 10);
    // Packing reads the duplicate and trailing counts from the slots, so they have to be brought
    // up to date after each insert.
    page.CalculateCompressedSize(k, true, false);
  }
}

// The whole stored page: header and packed data.
std::vector<uint8_t> Stored(const TTestPage& page) {
  // Any byte that packing fails to write stays 0xAA and shows up in the comparison, including
  // those in the zeroed tail.
  std::vector<uint8_t> bytes(PAGE_HEADER_SIZE + kBuffer, 0xAA);
  EncodePageHeader(page.GetPageHeader(), bytes.data());
  // ASSERT_TRUE would not compile here, as it returns without a value from a function that has a
  // result.
  EXPECT_TRUE(page.PackKeys(bytes.data() + PAGE_HEADER_SIZE));
  return bytes;
}

// A stored page written by hand: header fields, then the packed keys.
std::vector<uint8_t> HandPage(uint8_t type, uint16_t keys, int32_t left, int32_t right,
                              uint16_t compressed, const std::string& packedHex) {
  TGoldenBytes g(PAGE_HEADER_SIZE + kBuffer);
  // The offsets are plain numbers, independent of the constants in the code under test, so moving
  // a header field there makes the comparisons fail.
  g.U8(0, type).U16(1, keys).I32(3, left).I32(7, right).U16(11, compressed);
  g.Raw(13, Hex(packedHex));
  return g.Bytes();
}

// The keys end in 4, 3 and 2 zero bytes; the second shares 3 leading bytes with the first, and the
// third shares 5 with the second. These are the counts seen in the packed cases below.
const std::vector<std::vector<uint8_t>> kUniqueKeys = {
    Hex("0141424300000000"), Hex("0141424445000000"), Hex("0141424445460000")};
// The same keys with a 4-byte record-ID suffix. Zeros are counted in front of the suffix, so the
// duplicate and trailing counts stay the same as for the unique keys.
const std::vector<std::vector<uint8_t>> kNonUniqueKeys = {Hex("014142430000000080000001"),
                                                          Hex("014142444500000080000002"),
                                                          Hex("014142444546000080000003")};

struct TLeafCase {
  const char* Name;
  bool Unique;
  TIndexCompression Compression;
  // The sum of the three packed keys, or 0 without compression.
  uint16_t CompressedSize;
  const char* Packed;  // records 10, 20, 30 = 0A, 14, 1E
};

// Each size is written as one term per key: counts, stored key bytes, suffix if any, and the
// 4-byte number. For "unique full" these are 2 + 4 + 4 = 10, 2 + 2 + 4 = 8 and 2 + 1 + 4 = 7; a
// non-unique index adds 4 to each term.
const TLeafCase kLeafCases[] = {
    {"unique none", true, icNone, 0,
     "0141424300000000"
     "0A000000"
     "0141424445000000"
     "14000000"
     "0141424445460000"
     "1E000000"},
    {"unique dup", true, icDuplicateByte, 13 + 10 + 8,
     "00"
     "0141424300000000"
     "0A000000"
     "03"
     "4445000000"
     "14000000"
     "05"
     "460000"
     "1E000000"},
    {"unique trail", true, icTrailingByte, 9 + 10 + 11,
     "04"
     "01414243"
     "0A000000"
     "03"
     "0141424445"
     "14000000"
     "02"
     "014142444546"
     "1E000000"},
    {"unique full", true, icFull, 10 + 8 + 7,
     "0004"
     "01414243"
     "0A000000"
     "0303"
     "4445"
     "14000000"
     "0502"
     "46"
     "1E000000"},
    {"non-unique none", false, icNone, 0,
     "014142430000000080000001"
     "0A000000"
     "014142444500000080000002"
     "14000000"
     "014142444546000080000003"
     "1E000000"},
    {"non-unique dup", false, icDuplicateByte, 17 + 14 + 12,
     "00"
     "014142430000000080000001"
     "0A000000"
     "03"
     "444500000080000002"
     "14000000"
     "05"
     "46000080000003"
     "1E000000"},
    {"non-unique trail", false, icTrailingByte, 13 + 14 + 15,
     "04"
     "01414243"
     "80000001"
     "0A000000"
     "03"
     "0141424445"
     "80000002"
     "14000000"
     "02"
     "014142444546"
     "80000003"
     "1E000000"},
    {"non-unique full", false, icFull, 14 + 12 + 11,
     "0004"
     "01414243"
     "80000001"
     "0A000000"
     "0303"
     "4445"
     "80000002"
     "14000000"
     "0502"
     "46"
     "80000003"
     "1E000000"},
};

TEST(IndexPageFormat, LeafPagesInEachCompression) {
  for (const TLeafCase& c : kLeafCases) {
    SCOPED_TRACE(c.Name);
    const auto& keys = c.Unique ? kUniqueKeys : kNonUniqueKeys;
    const TPageKeyParams params{static_cast<uint16_t>(keys[0].size()), c.Unique, c.Compression,
                                false};
    TTestPage page;
    page.InitializeKeys(params, kBuffer);
    page.SetPageType(BOTH_NODE);
    page.SetLeftNumber(3);
    // A negative number shows that the neighbour fields keep their sign in four bytes.
    page.SetRightNumber(-1);
    Fill(page, keys, 10);
    EXPECT_EQ(page.GetCompressedSize(), c.CompressedSize);
    const std::vector<uint8_t> golden = HandPage(BOTH_NODE, 3, 3, -1, c.CompressedSize, c.Packed);
    EXPECT_EQ(Stored(page), golden);

    TTestPage back;
    // The key parameters are not part of a stored page, so the reading page must be given the same
    // ones before it can unpack.
    back.InitializeKeys(params, kBuffer);
    ASSERT_TRUE(back.UnpackKeys(DecodePageHeader(golden.data()), golden.data() + 13));
    // The loop below reads three keys, so a wrong count has to end the test here.
    ASSERT_EQ(back.GetNumberOfKeys(), 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(std::vector<uint8_t>(back.GetKey(k), back.GetKey(k) + params.KeySize), keys[k - 1]);
      EXPECT_EQ(back.GetRecordNumber(k), 10 * k);
      // Only counts that this compression stores can be compared; unpacking sets the others to 0.
      if (c.Compression == icDuplicateByte || c.Compression == icFull) {
        EXPECT_EQ(back.GetDuplicateByteCount(k), page.GetDuplicateByteCount(k));
      }
      if (c.Compression == icTrailingByte || c.Compression == icFull) {
        EXPECT_EQ(back.GetTrailingByteCount(k), page.GetTrailingByteCount(k));
      }
    }
    // Packing once more also covers what the loop does not look at, such as the neighbours and the
    // compressed size in the header.
    EXPECT_EQ(Stored(back), golden);
  }
}

TEST(IndexPageFormat, NonUniqueKeysDifferingOnlyInTheSuffix) {
  // KeySize - dup is below 5: the trail is 0 and the remaining bytes are stored whole.
  const TPageKeyParams params{12, false, icFull, false};
  TTestPage page;
  page.InitializeKeys(params, kBuffer);
  page.SetPageType(EXTERNAL_NODE);
  Fill(page, {Hex("014142430000000080000001"), Hex("014142430000000080000102")}, 7);
  // The first 8 bytes and the first two of the suffix, 80 00, are equal; the third suffix byte
  // differs, 00 against 01.
  EXPECT_EQ(page.GetDuplicateByteCount(2), 10);
  EXPECT_EQ(page.GetTrailingByteCount(2), 0);
  // The second key takes 2 count bytes, 2 key bytes and 4 number bytes, hence the 8. Its record
  // number is 7 + 10 = 17, stored as 11 hex.
  EXPECT_EQ(Stored(page), HandPage(EXTERNAL_NODE, 2, 0, 0, 14 + 8,
                                   "0004"
                                   "01414243"
                                   "80000001"
                                   "07000000"
                                   "0A00"
                                   "0102"
                                   "11000000"));
}

TEST(IndexPageFormat, SharedPrefixAndTrailingZerosOfFullCompression) {
  // Keys sharing a 10-byte prefix and ending in 3 zero bytes: each key after the first packs
  // as 2 count bytes, KeySize - 13 key bytes and 4 number bytes.
  const uint16_t keySize = 20;
  std::vector<std::vector<uint8_t>> keys;
  // Counting from 1 matters: a key filled with 0 would end in 10 zero bytes instead of 3.
  for (uint8_t i = 1; i <= 4; ++i) {
    std::vector<uint8_t> key(keySize, 0);
    for (int b = 0; b < 10; ++b) key[b] = 0x30 + b;
    for (int b = 10; b < 17; ++b) key[b] = i;
    keys.push_back(key);
  }
  TTestPage page;
  page.InitializeKeys({keySize, true, icFull, false}, kBuffer);
  page.SetPageType(EXTERNAL_NODE);
  Fill(page, keys, 1);
  for (int k = 2; k <= 4; ++k) {
    EXPECT_EQ(page.GetDuplicateByteCount(k), 10);
    EXPECT_EQ(page.GetTrailingByteCount(k), 3);
  }
  // The first key shares nothing and takes 2 + 17 + 4 = 23 bytes, and the other three take 2 + 7 +
  // 4 = 13 each, 62 in all.
  EXPECT_EQ(page.GetCompressedSize(), (keySize - 3 + 6) + 3 * (keySize - 7));
}

TEST(IndexPageFormat, NonLeafAndDataPages) {
  const std::vector<uint8_t> key1 = Hex("0180000001"), key2 = Hex("0180000009");
  for (bool statistics : {true, false}) {
    SCOPED_TRACE(statistics);
    // icFull is set although the page is not a leaf, to show that the compression of the index
    // does not affect such pages.
    const TPageKeyParams params{5, true, icFull, !statistics};
    TTestPage page;
    page.InitializeKeys(params, kBuffer);
    page.SetPageType(ROOT_NODE);
    int32_t k = 0;
    page.InsertKey(key1.data(), k);
    page.SetRecordNumber(k, 4);
    page.SetLowerKeyCount(k, 150);
    page.InsertKey(key2.data(), k);
    page.SetRecordNumber(k, 5);
    page.SetLowerKeyCount(k, 77);
    page.CalculateCompressedSize(k, true, false);  // non-leaf pages are never compressed
    EXPECT_EQ(page.GetCompressedSize(), 0);
    // An entry is 5 + 4 + 4 = 13 bytes with statistics and 9 without. The lower-key counts 150 and
    // 77 appear as 96 and 4D hex.
    const std::vector<uint8_t> golden = statistics ? HandPage(ROOT_NODE, 2, 0, 0, 0,
                                                              "0180000001"
                                                              "04000000"
                                                              "96000000"
                                                              "0180000009"
                                                              "05000000"
                                                              "4D000000")
                                                   : HandPage(ROOT_NODE, 2, 0, 0, 0,
                                                              "0180000001"
                                                              "04000000"
                                                              "0180000009"
                                                              "05000000");
    EXPECT_EQ(Stored(page), golden);
    // The total is 150 + 77. Without statistics both results are 0, even though SetLowerKeyCount
    // was called with those values.
    EXPECT_EQ(page.GetTotalLowerKeyCount(), statistics ? 227 : 0);
    EXPECT_EQ(page.GetPageKeyCount(2), statistics ? 150 : 0);

    TTestPage back;
    back.InitializeKeys(params, kBuffer);
    ASSERT_TRUE(back.UnpackKeys(DecodePageHeader(golden.data()), golden.data() + 13));
    EXPECT_EQ(back.GetRecordNumber(2), 5);
    // Without statistics the count is missing from the stored entry, and unpacking must set it to
    // 0.
    EXPECT_EQ(back.GetLowerKeyCount(1), statistics ? 150 : 0);
  }

  // A data page is written and read whole, with no keys.
  TTestPage data;
  data.InitializeKeys({68, false, icFull, true}, kBuffer);
  data.SetPageType(DATA_NODE);
  data.SetRightNumber(12);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a shifted or
  // shortened copy would be noticed.
  for (int i = 0; i < kBuffer; ++i) data.GetData()[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> stored = Stored(data);
  EXPECT_EQ(stored[0], DATA_NODE);
  // The page has no keys, yet all 1011 bytes must come through: the zero-filling done for other
  // page types would destroy them.
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 13, stored.end()),
            std::vector<uint8_t>(data.GetData(), data.GetData() + kBuffer));
  TTestPage back;
  back.InitializeKeys({68, false, icFull, true}, kBuffer);
  ASSERT_TRUE(back.UnpackKeys(DecodePageHeader(stored.data()), stored.data() + 13));
  EXPECT_EQ(back.GetRightNumber(), 12);
  EXPECT_EQ(std::vector<uint8_t>(back.GetData(), back.GetData() + kBuffer),
            std::vector<uint8_t>(data.GetData(), data.GetData() + kBuffer));
}

TEST(IndexPageFormat, MaximumKeys) {
  const int32_t buffer = 4096 - 13;
  const TPageKeyParams withStatistics{20, true, icNone, false};
  const TPageKeyParams without{20, true, icNone, true};
  // 4083 / 24 = 170 for entries of key and number. Statistics make a non-leaf entry 28 bytes, and
  // 4083 / 28 = 145.
  EXPECT_EQ(GetMaximumKeys(EXTERNAL_NODE, withStatistics, buffer), 170);
  EXPECT_EQ(GetMaximumKeys(BOTH_NODE, withStatistics, buffer), 170);
  EXPECT_EQ(GetMaximumKeys(DATA_NODE, withStatistics, buffer), 170);
  EXPECT_EQ(GetMaximumKeys(ROOT_NODE, withStatistics, buffer), 145);
  EXPECT_EQ(GetMaximumKeys(INTERNAL_NODE, withStatistics, buffer), 145);
  EXPECT_EQ(GetMaximumKeys(INTERNAL_NODE, without, buffer), 170);
  EXPECT_EQ(GetMaximumKeys(EXTERNAL_NODE, {5, true, icNone, false}, 1011), 112);
}

// Unpacks hand-made page data of a 12-byte non-unique icFull index (or other parameters).
bool Unpack(const TPageKeyParams& params, uint8_t type, uint16_t keys, const std::string& hex,
            int32_t buffer = kBuffer, TTestPage* out = nullptr) {
  std::vector<uint8_t> data = Hex(hex);
  // Short data is padded with zeros, while data longer than the buffer is cut off, which is how
  // the cases with a small buffer lose their last byte.
  data.resize(buffer, 0);
  TTestPage local;
  // A caller that passes out can look at the page after the attempt, even a refused one.
  TTestPage& page = out ? *out : local;
  page.InitializeKeys(params, buffer);
  TPageHeader header;
  header.PageType = type;
  header.NumberOfKeys = keys;
  return page.UnpackKeys(header, data.data());
}

TEST(IndexPageFormat, DamagedPagesAreRefused) {
  const TPageKeyParams full{8, true, icFull, false};
  const TPageKeyParams dup{8, true, icDuplicateByte, false};
  const TPageKeyParams trail{12, false, icTrailingByte, false};
  // The first key's stored dup is read as 0.
  TTestPage page;
  ASSERT_TRUE(Unpack(dup, EXTERNAL_NODE, 1,
                     "07"
                     "0141424300000000"
                     "0A000000",
                     kBuffer, &page));
  EXPECT_EQ(std::vector<uint8_t>(page.GetKey(1), page.GetKey(1) + 8), Hex("0141424300000000"));
  // The stored 7 is dropped and not kept in the slot, so packing this page again would write 0.
  EXPECT_EQ(page.GetDuplicateByteCount(1), 0);
  // Counts larger than the key.
  EXPECT_TRUE(Unpack(dup, EXTERNAL_NODE, 2,
                     "00"
                     "0141424300000000"
                     "0A000000"
                     "08"
                     "14000000"));
  // A count of 8 above means a key equal to the one before it, with only its number stored; 9
  // exceeds the 8-byte key.
  EXPECT_FALSE(Unpack(dup, EXTERNAL_NODE, 2,
                      "00"
                      "0141424300000000"
                      "0A000000"
                      "09"
                      "14000000"));
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 1,
                      "0009"
                      "0A000000"));
  // The first key is valid, being all zeros. In the second, each count fits by itself, but 5 + 5
  // is more than the 8 bytes of the key.
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 2,
                      "0008"
                      "0A000000"
                      "0505"
                      "14000000"));
  // A non-unique trail reaching into the record-ID suffix.
  EXPECT_TRUE(Unpack(trail, EXTERNAL_NODE, 1,
                     "08"
                     "80000001"
                     "0A000000"));
  // A trail of 8 leaves just the 4 suffix bytes of the 12-byte key, while 9 + 4 = 13 no longer
  // fits.
  EXPECT_FALSE(Unpack(trail, EXTERNAL_NODE, 1,
                      "09"
                      "80000001"
                      "0A000000"));
  // Keys running past the end of the page data.
  EXPECT_TRUE(Unpack(full, EXTERNAL_NODE, 1,
                     "0004"
                     "01414243"
                     "0A000000",
                     10));
  // The key needs exactly 10 bytes. With 9, only 7 are left after the counts, for 4 key bytes and
  // a 4-byte number.
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 1,
                      "0004"
                      "01414243"
                      "0A000000",
                      9));
  // Two keys of at least 6 bytes pass the first test of the key count against 12 bytes. The
  // refusal comes later, when the second key's counts have used up the data and nothing is left
  // for the key and its number.
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 2,
                      "0004"
                      "01414243"
                      "0A000000"
                      "0000",
                      12));
  // Key counts that no page of this size can hold.
  EXPECT_TRUE(Unpack({5, true, icNone, false}, EXTERNAL_NODE, 112, ""));
  // 112 entries of 9 bytes take 1008 of the 1011 bytes; one more would need 1017.
  EXPECT_FALSE(Unpack({5, true, icNone, false}, EXTERNAL_NODE, 113, ""));
  // Root entries with statistics take 13 bytes, so 77 fit in 1001 bytes and 78 would need 1014.
  EXPECT_FALSE(Unpack({5, true, icNone, false}, ROOT_NODE, 78, ""));
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 65535, ""));
  // The limit for a data page uses 68 + 4 = 72 bytes per key, which gives 14, although its
  // contents are copied as they are.
  EXPECT_FALSE(Unpack({68, false, icFull, true}, DATA_NODE, 15, ""));
  // Unknown page types.
  EXPECT_FALSE(Unpack(full, 5, 0, ""));
  // The key count is 0 in both cases, so nothing but the page type can cause the refusal.
  EXPECT_FALSE(Unpack(full, 255, 0, ""));
  // A refused page is left empty.
  EXPECT_FALSE(Unpack(full, EXTERNAL_NODE, 1,
                      "0009"
                      "0A000000",
                      kBuffer, &page));
  // The header announced one key, but the count must not survive the failed unpacking.
  EXPECT_EQ(page.GetNumberOfKeys(), 0);
}

TEST(IndexPageFormat, OverflowedPagesAreNotPacked) {
  TTestPage page;
  page.InitializeKeys({100, true, icNone, false}, kBuffer);
  page.SetPageType(EXTERNAL_NODE);
  std::vector<uint8_t> key(100, 1);
  for (int i = 0; i < 9; ++i) {  // 9 x 104 bytes fit 1011
    int32_t k = page.GetNumberOfKeys();
    page.InsertKey(key.data(), k);
  }
  // No compression counts are needed here, since icNone packs each key whole: 9 keys take 936
  // bytes.
  EXPECT_FALSE(page.PageDataOverflowed());
  std::vector<uint8_t> data(kBuffer);
  EXPECT_TRUE(page.PackKeys(data.data()));
  int32_t k = 9;
  page.InsertKey(key.data(), k);
  // The tenth key brings the total to 1040 bytes. The slots in memory still accept it, and it is
  // packing that must refuse to write past the 1011 bytes.
  EXPECT_TRUE(page.PageDataOverflowed());
  EXPECT_FALSE(page.PackKeys(data.data()));
}

}  // namespace
}  // namespace norvik

/*
 * Tests the BLOB file and its chains against real files in a test directory. A typical test writes
 * values through one table object, closes it, compares or patches the bytes on disk, and opens the
 * file again through a second object, so that what it reads comes from the file and not from the
 * first object's cache. The patches use the fixed offsets of the header and block fields, and
 * damage is expected to raise a particular error code. Signature 21 is the helpers' default, so a
 * value written and read with the defaults matches.
 */
#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>

#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/blob_chain.h"
#include "engine/storage/engine_instance.h"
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
using testing::TTestCacheCursor;
using testing::TTestTable;

// Byte i is seed + 7i modulo 256, so Value(3) is 1, 8, 15. The pattern repeats only after 256
// bytes, so blocks of 46 or 494 data bytes that are swapped or shifted show up as a difference.
std::vector<uint8_t> Value(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

class BlobFileTest : public testing::TTestDirectory {
 protected:
  // A table with one memo field (compression as given) and blocks of blockSize bytes.
  std::unique_ptr<TTestTable> MakeTable(const std::string& name, int32_t blockSize,
                                        uint8_t compression = 0, const std::string& password = "") {
    auto t = std::make_unique<TTestTable>(Path(), name);
    TFieldDefinition memo = MakeField(1, "Memo", TYPE_BLOB, SUBTYPE_MEMO);
    memo.Compression = compression;
    t->Create({memo}, 1024, blockSize, password);
    return t;
  }
  // A buffer for the memo field of table t.
  std::unique_ptr<TBlobBuffer> Buffer(TTestTable& t, int32_t firstBlock, int32_t signature) {
    auto b = std::make_unique<TBlobBuffer>(&FCursor);
    b->FFieldDefinition = t.Data.GetFieldDefinitionByPos(1);
    b->FBlockNumber = firstBlock;
    b->FSignature = signature;
    return b;
  }
  // Writes a value and returns its first block, which Read needs later. A firstBlock of 0 starts a
  // new chain; another number rewrites the chain that begins there. The flush follows the write so
  // that the file can be examined afterwards.
  int32_t Write(TTestTable& t, const std::vector<uint8_t>& value, int32_t firstBlock = 0,
                int32_t signature = 21) {
    auto bOwner = Buffer(t, firstBlock, signature);
    TBlobBuffer& b = *bOwner;
    b.FBuffer = value;
    EXPECT_TRUE(WriteBlobChain(t.Blob, &FCursor, b));
    EXPECT_FALSE(b.FIsDirty);
    EXPECT_EQ(b.FBuffer, value) << "the value in memory stays plain";
    t.Flush();
    return b.FBlockNumber;
  }
  // The signature must be the one the value was written with, or the read ends with
  // SignatureChanged and the expectation fails.
  std::vector<uint8_t> Read(TTestTable& t, int32_t firstBlock, int32_t signature = 21) {
    auto bOwner = Buffer(t, firstBlock, signature);
    TBlobBuffer& b = *bOwner;
    EXPECT_EQ(ReadBlobChain(t.Blob, &FCursor, b), TBlobReadResult::Read);
    return b.FBuffer;
  }
  void Patch(const std::string& file, size_t at, const std::vector<uint8_t>& bytes) {
    // Opening for both input and output keeps the existing contents, so only the given bytes
    // change. Tests close the table before patching and open a new one afterwards, so that no
    // cached block hides the change.
    std::fstream f(Name(file), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  }

  TTestCacheCursor FCursor;
};

TEST_F(BlobFileTest, ChainsMatchTheFormatTablesPlainAndEncrypted) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const std::string name = password.empty() ? "Plain" : "Secret";
    auto t = MakeTable(name, 64, 0, password);
    const std::vector<uint8_t> value = Value(100);
    EXPECT_EQ(Write(*t, value), 1);
    t->Close();

    // 46 data bytes per block: 46 + 46 + 8.
    TGoldenBytes g(512 + 3 * 64);
    // Offset 8 holds the version and offset 29 the NextEndingBlock, which is 4 for a file of three
    // blocks.
    g.I32(0, 2).U8(8, 6).Digest(9, MD5String("DLDOOU_BRK")).I32(29, 4).U8(33, 1);
    const struct {
      int32_t Prev, Next;
      uint16_t Length;
      int32_t Signature, Total;
    } kBlocks[] = {{0, 2, 46, 21, 100}, {1, 3, 46, 0, 0}, {2, 0, 8, 0, 0}};
    // Within a block the fields lie at 0 (previous), 4 (next), 8 (length), 10 (signature) and 14
    // (total length), with the data from 18. The third block takes bytes 92 to 99 of the value.
    for (int i = 0; i < 3; ++i) {
      const size_t at = 512 + i * 64;
      g.I32(at, kBlocks[i].Prev).I32(at + 4, kBlocks[i].Next).U16(at + 8, kBlocks[i].Length);
      g.I32(at + 10, kBlocks[i].Signature).I32(at + 14, kBlocks[i].Total);
      g.Raw(at + 18, std::vector<uint8_t>(value.begin() + i * 46,
                                          value.begin() + i * 46 + kBlocks[i].Length));
    }
    std::vector<uint8_t> golden = g.Bytes();
    if (!password.empty()) {
      // The header is one encrypted unit and each block another, so the expected bytes are
      // encrypted piece by piece with the same bounds.
      EncryptUnit(golden, 0, 512, password);
      for (int i = 0; i < 3; ++i) EncryptUnit(golden, 512 + i * 64, 64, password);
    }
    EXPECT_EQ(FileBytes(Name(name + ".blb")), golden);

    // A new table object has to decode the file itself; it needs the session's passwords to open
    // the encrypted one.
    TTestTable back(Path(), name);
    back.SessionPasswords = t->SessionPasswords;
    back.Open();
    EXPECT_EQ(Read(back, 1), value);
  }
}

TEST_F(BlobFileTest, ValuesAtAndPastABlockBoundary) {
  auto t = MakeTable("T", 512);
  // 512 bytes less the 18 of the block header.
  EXPECT_EQ(t->Blob.GetBufferSize(), 494);
  const int32_t one = Write(*t, Value(494, 3));
  EXPECT_EQ(t->Blob.GetIOBlocksUsed(), 1);
  // One byte too many for a single block: it takes blocks 2 and 3, and block 3 holds just that
  // byte.
  const int32_t two = Write(*t, Value(495, 5));
  EXPECT_EQ(t->Blob.GetIOBlocksUsed(), 3);
  EXPECT_EQ(Read(*t, one), Value(494, 3));
  EXPECT_EQ(Read(*t, two), Value(495, 5));
  TBuffer* buffer = nullptr;
  // Each block obtained with GetBuffer is held until PutBuffer gives it back.
  ASSERT_TRUE(t->Blob.GetBuffer(nullptr, 0, 3, false, 0, buffer));
  EXPECT_EQ(static_cast<TBlock*>(buffer)->GetLength(), 1);
  EXPECT_EQ(static_cast<TBlock*>(buffer)->GetPrevNumber(), 2);
  t->Blob.PutBuffer(buffer);

  // A value of exactly n block buffers uses n blocks; a rewrite reuses the chain and leaves
  // the blocks of a longer old value linked behind the last one written.
  const int32_t three = Write(*t, Value(3 * 494));
  EXPECT_EQ(t->Blob.GetIOBlocksUsed(), 6);
  // 600 bytes fill block 4 and put 106 bytes in block 5; block 6 stays linked though the value no
  // longer reaches it.
  EXPECT_EQ(Write(*t, Value(600, 9), three), three);
  EXPECT_EQ(t->Blob.GetIOBlocksUsed(), 6);
  EXPECT_EQ(Read(*t, three), Value(600, 9));
  // 1977 bytes need five blocks. Blocks 4, 5 and 6 are reused and only 7 and 8 are new, which
  // gives 8 blocks in use; had the link to block 6 been lost, there would be 9.
  EXPECT_EQ(Write(*t, Value(4 * 494 + 1, 4), three), three);
  EXPECT_EQ(t->Blob.GetIOBlocksUsed(), 8);
  EXPECT_EQ(Read(*t, three), Value(4 * 494 + 1, 4));

  // An emptied value keeps its chain; its first block reads as empty.
  auto emptyOwner = Buffer(*t, one, 30);
  TBlobBuffer& empty = *emptyOwner;
  // The new buffer holds no bytes, so the write takes the path that sets the total length to 0 and
  // stores signature 30, the one the next read must give.
  EXPECT_TRUE(WriteBlobChain(t->Blob, &FCursor, empty));
  EXPECT_EQ(empty.FBlockNumber, one);
  EXPECT_TRUE(Read(*t, one, 30).empty());
  EXPECT_TRUE(Read(*t, 0).empty());

  // Another value's signature in the first block.
  auto staleOwner = Buffer(*t, two, 99);
  TBlobBuffer& stale = *staleOwner;
  EXPECT_EQ(ReadBlobChain(t->Blob, &FCursor, stale), TBlobReadResult::SignatureChanged);

  EXPECT_EQ(GetBlockCount(0, 0, 494), 1);
  EXPECT_EQ(GetBlockCount(1000, 1000, 494), 1);
  // (1000 + 493) / 494 rounds down to 3, for pieces of 494, 494 and 12 bytes.
  EXPECT_EQ(GetBlockCount(1000, 0, 494), 3);
  EXPECT_EQ(GetBlockCount(988, 494, 494), 1);
}

TEST_F(BlobFileTest, CompressedValues) {
  auto t = MakeTable("T", 128, 6);
  std::vector<uint8_t> text(5000);
  // The phrase is 18 characters long and repeats through all 5000 bytes, so the stored form is far
  // shorter than the text.
  for (size_t i = 0; i < text.size(); ++i) text[i] = "compressible text "[i % 18];
  const int32_t first = Write(*t, text);
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(t->Blob.GetBuffer(nullptr, 0, first, false, 0, buffer));
  // The total length in the first block counts stored bytes, not the 5000 of the plain value.
  const int32_t stored = static_cast<TBlock*>(buffer)->GetTotalLength();
  t->Blob.PutBuffer(buffer);
  EXPECT_EQ(static_cast<size_t>(stored),
            DataEngine().Compress(text.data(), static_cast<int32_t>(text.size()), 6).size());
  EXPECT_LT(stored, 200);
  EXPECT_EQ(Read(*t, first), text);

  // Stored bytes that do not inflate.
  auto bOwner = Buffer(*t, 0, 0);
  // The buffer only supplies the field definition with its compression level; neither the file nor
  // a chain is involved.
  TBlobBuffer& b = *bOwner;
  b.FBuffer = Value(40);
  EXPECT_EQ(RaisedCode([&] { b.Decompress(); }), NORVIK_UNCOMPRESS);
}

TEST_F(BlobFileTest, DamagedChainsAreRefused) {
  auto t = MakeTable("T", 64);
  const int32_t first = Write(*t, Value(100));  // blocks 1, 2, 3
  t->Close();
  const std::vector<uint8_t> original = FileBytes(Name("T.blb"));
  // Offset of block n in the file: block 1 starts at 512 and block 2 at 576.
  const auto block = [](int n) { return 512 + (n - 1) * 64; };
  // Each case patches one field: +4 is the next link, +8 the block's length and +14 the total
  // length. Three blocks can hold 138 bytes, so a total of 65535 is refused before any data is
  // copied. A cut link leaves 92 of 100 bytes and a short second block 56, which counts as an
  // early end and not as corruption.
  const struct {
    const char* What;
    size_t At;
    std::vector<uint8_t> Value;
    TErrorCode Code;
  } kCases[] = {
      {"total length beyond the file", block(1) + 14, {0xFF, 0xFF, 0, 0}, NORVIK_MEMOCORRUPT},
      {"negative total length", block(1) + 14, {0, 0, 0, 0x80}, NORVIK_MEMOCORRUPT},
      {"link beyond the file", block(2) + 4, {9, 0, 0, 0}, NORVIK_MEMOCORRUPT},
      {"negative link", block(2) + 4, {0xFF, 0xFF, 0xFF, 0xFF}, NORVIK_MEMOCORRUPT},
      {"chain that ends early", block(2) + 4, {0, 0, 0, 0}, NORVIK_ENDOFBLOB},
      {"short block", block(2) + 8, {10, 0}, NORVIK_ENDOFBLOB},
      {"block pointing at itself", block(2) + 4, {2, 0, 0, 0}, NORVIK_MEMOCORRUPT},
      {"length larger than the block", block(2) + 8, {47, 0}, NORVIK_MEMOCORRUPT},
  };
  for (const auto& c : kCases) {
    // The whole image is put back first, so that each case sees its own damage alone.
    Patch("T.blb", 0, original);
    Patch("T.blb", c.At, c.Value);
    TTestTable back(Path(), "T");
    back.Open();
    auto bOwner = Buffer(back, first, 21);
    TBlobBuffer& b = *bOwner;
    std::string table;
    // The error must also name the table, so that a report can be traced to its file.
    EXPECT_EQ(RaisedCode([&] { ReadBlobChain(back.Blob, &FCursor, b); }, &table), c.Code) << c.What;
    EXPECT_EQ(table, "T") << c.What;
  }

  // Writing over a chain that loops back, or from a free list that points outside the file.
  Patch("T.blb", 0, original);
  // Block 2 now links back to block 1. Writing 140 bytes needs four blocks, so the walk must
  // follow that link, and the write stops there because block 1 is already part of this value.
  Patch("T.blb", block(2) + 4, {1, 0, 0, 0});
  {
    TTestTable back(Path(), "T");
    back.Open();
    auto bOwner = Buffer(back, first, 21);
    TBlobBuffer& b = *bOwner;
    b.FBuffer = Value(140);
    EXPECT_EQ(RaisedCode([&] { WriteBlobChain(back.Blob, &FCursor, b); }), NORVIK_MEMOCORRUPT);
  }
  Patch("T.blb", 0, original);
  // Offset 25 is the head of the free list. The file has only blocks 1 to 3, and a buffer with
  // first block 0 must take a free block, so the write meets the bad head at once.
  Patch("T.blb", 25, {7, 0, 0, 0});
  {
    TTestTable back(Path(), "T");
    back.Open();
    auto bOwner = Buffer(back, 0, 22);
    TBlobBuffer& b = *bOwner;
    b.FBuffer = Value(10);
    EXPECT_EQ(RaisedCode([&] { WriteBlobChain(back.Blob, &FCursor, b); }), NORVIK_MEMOCORRUPT);
  }
  // A free block that names itself as the next one.
  Patch("T.blb", 0, original);
  // Block 3 is both the head of the list and its own successor, so taking it could never move the
  // head on.
  Patch("T.blb", 25, {3, 0, 0, 0});
  Patch("T.blb", block(3) + 4, {3, 0, 0, 0});
  {
    TTestTable back(Path(), "T");
    back.Open();
    TBlock* free = nullptr;
    EXPECT_EQ(RaisedCode([&] { back.Blob.GetNextFreeBlock(&FCursor, free); }), NORVIK_MEMOCORRUPT);
  }
}

TEST_F(BlobFileTest, FreeBlocksAndBlockData) {
  auto t = MakeTable("T", 512);
  Write(*t, Value(1200));  // blocks 1 to 3
  // Block 2 heads the free list, with block 3 behind it.
  t->Blob.SetNextFreeBlockNumber(2);
  TBlock* block = nullptr;
  ASSERT_TRUE(t->Blob.GetNextFreeBlock(&FCursor, block));
  EXPECT_EQ(block->GetNumber(), 2);
  EXPECT_EQ(block->GetLength(), 0);
  // The link to block 3 was moved into the header before the block was cleared, as the new head
  // below shows.
  EXPECT_EQ(block->GetNextNumber(), 0);
  EXPECT_TRUE(block->GetIsDirty());
  EXPECT_EQ(t->Blob.GetNextFreeBlockNumber(), 3);

  // Block data within the block buffer of 494 bytes.
  const std::vector<uint8_t> full = Value(494);
  EXPECT_EQ(block->PutBlockData(0, 494, full.data()), 494);
  EXPECT_EQ(block->GetLength(), 494);
  std::vector<uint8_t> out(494);
  EXPECT_EQ(block->GetBlockData(0, 494, out.data()), 494);
  EXPECT_EQ(out, full);
  // The limit applies to position plus length: 0 + 495 and 10 + 485 both pass the end of the 494
  // bytes.
  EXPECT_EQ(RaisedCode([&] { block->PutBlockData(0, 495, full.data()); }), NORVIK_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { block->PutBlockData(10, 485, full.data()); }), NORVIK_INVALIDBLOBLEN);
  EXPECT_EQ(RaisedCode([&] { block->GetBlockData(0, 495, out.data()); }), NORVIK_INVALIDBLOBLEN);
  // The position must lie below 494, so 494 is refused even though the block is full.
  EXPECT_EQ(RaisedCode([&] { block->TruncateBlockData(494); }), NORVIK_INVALIDBLOBLEN);
  block->TruncateBlockData(0);
  EXPECT_EQ(block->GetLength(), 0);
  // Truncating also zeroes the bytes that are cut off, so nothing of the old value remains in the
  // buffer.
  EXPECT_EQ(std::count(block->GetBuffer(), block->GetBuffer() + 494, 0), 494);
  // Asking for more than the block holds is no error as long as it fits the buffer; the count
  // returned tells how much there was.
  EXPECT_EQ(block->GetBlockData(0, 100, out.data()), 0);
  t->Blob.PutBuffer(block);

  // The BLOB buffer's saved copy follows the value exactly.
  TBlobBuffer b(&FCursor);
  b.SetSize(10);
  EXPECT_TRUE(b.FIsDirty);
  b.SetSize(4);
  b.SaveBuffer();
  EXPECT_EQ(b.GetOldSize(), 4);
  // The use count is 0 already and must not go below it.
  b.DecUseCount();
  EXPECT_EQ(b.FUseCount, 0);
}

TEST_F(BlobFileTest, HeaderRepairOfAPartialBlock) {
  auto t = MakeTable("T", 64);
  Write(*t, Value(100));
  t->Close();
  // Cuts the file in the middle of block 3: two whole blocks and 32 bytes remain, while the header
  // still counts three blocks.
  std::filesystem::resize_file(Name("T.blb"), 512 + 2 * 64 + 32);
  TTestTable back(Path(), "T");
  back.Open();
  TTestCacheCursor log;
  // A verify run reports both faults but changes nothing, as the unchanged file size confirms.
  EXPECT_FALSE(back.Blob.RepairHeader(&log, true));
  EXPECT_EQ(log.Log,
            (std::vector<std::string>{"BLOB blocks not aligned on even block size boundaries",
                                      "Physical BLOB block count not correct"}));
  EXPECT_EQ(std::filesystem::file_size(Name("T.blb")), 512u + 2 * 64 + 32);
  log.Log.clear();
  // Adds a third fault in the header in memory, so that one repair has to handle all three.
  back.Blob.SetNextFreeBlockNumber(-4);
  EXPECT_EQ(RaisedCode([&] { back.Blob.CheckHeader(); }), NORVIK_HEADERCORRUPT);
  // The result says whether the header was valid when the repair began, so it is false even when
  // each fault was fixed.
  EXPECT_FALSE(back.Blob.RepairHeader(&log, false));
  EXPECT_EQ(log.Log, (std::vector<std::string>{
                         "BLOB blocks not aligned on even block size boundaries, error fixed",
                         "Physical BLOB block count not correct, error fixed",
                         "Invalid free BLOB block pointer in header, error fixed"}));
  EXPECT_EQ(std::filesystem::file_size(Name("T.blb")), 512u + 2 * 64);
  EXPECT_EQ(back.Blob.GetIOBlocksUsed(), 2);
  // The free list is now empty, so the next block would be number 3, just after the two that
  // remain.
  EXPECT_EQ(back.Blob.GetNextFreeBlockNumber(), 3);
  EXPECT_NO_THROW(back.Blob.CheckHeader());
}

// NextEndingBlock must be the blocks in the file plus one. The checks compare without
// arithmetic on it, so that INT32_MIN (what the BLOB chain fuzz target found) is refused
// without an overflow, and a repair restores it.
TEST_F(BlobFileTest, EndingBlockNumbersTheFileDoesNotHave) {
  auto t = MakeTable("T", 64);
  const int32_t first = Write(*t, Value(100));  // blocks 1, 2, 3
  t->Close();
  const std::vector<uint8_t> original = FileBytes(Name("T.blb"));
  // The right number for three blocks is 4, so the list holds its neighbours 3 and 5 and the
  // extremes, but not 4 itself.
  for (const int32_t ending : {INT32_MIN, -1, 0, 1, 3, 5, INT32_MAX}) {
    SCOPED_TRACE(ending);
    Patch("T.blb", 0, original);
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &ending, 4);
    Patch("T.blb", 29, bytes);
    TTestTable back(Path(), "T");
    back.Open();
    EXPECT_EQ(RaisedCode([&] { back.Blob.CheckHeader(); }), NORVIK_HEADERCORRUPT);
    EXPECT_EQ(back.Blob.GetIOBlocksUsed(), ending > 0 ? ending - 1 : 0);
    EXPECT_EQ(back.Blob.CheckBlockNumber(1), ending > 1);
    EXPECT_FALSE(back.Blob.CheckBlockNumber(-1));
    // With an ending number of 1 or less the file counts as empty, so even the value's first block
    // is refused as a link.
    if (ending <= 1) {
      auto b = Buffer(back, first, 21);
      EXPECT_EQ(RaisedCode([&] { ReadBlobChain(back.Blob, &FCursor, *b); }), NORVIK_MEMOCORRUPT);
    }
    TTestCacheCursor log;
    EXPECT_FALSE(back.Blob.RepairHeader(&log, false));
    // One message only: the free pointer is 0, which is valid whatever the ending number is.
    EXPECT_EQ(log.Log,
              std::vector<std::string>{"Physical BLOB block count not correct, error fixed"});
    EXPECT_NO_THROW(back.Blob.CheckHeader());
    // The repair touches the header alone, so the chain in blocks 1 to 3 reads back whole.
    EXPECT_EQ(Read(back, first), Value(100));
  }
}

// The inputs of the BLOB chain fuzz target that found the overflow, on its read and on its
// write path: a block size byte, a compression byte, the first block and the signature of the
// field, a value length byte (times 3), then the start of the BLOB file.
TEST_F(BlobFileTest, FuzzInputsWithANegativeEndingBlock) {
  const std::vector<std::vector<uint8_t>> kInputs = {
      Hex("ffff7efcf60000006a69707300000000"
          "00800000007900000073000000000080"
          "000000ff0073000000000080"),
      Hex("060000000000000065ffffffff000600"
          "0000006b656973000073690160000000"
          "0000ff000000ff0000000080"),
  };
  for (const std::vector<uint8_t>& input : kInputs) {
    // 11 bytes of parameters and 33 of the file, which reach exactly to the end of the ending
    // block number at offset 29. Its last four bytes give INT32_MIN in both inputs.
    ASSERT_EQ(input.size(), 44u);
    // The first input gives blocks of 512 bytes and compression level 5, the second blocks of 256
    // bytes and no compression.
    auto t = MakeTable("F", 64 << (input[0] % 4), input[1] % 10);
    t->Close();
    std::vector<uint8_t> image(input.begin() + 11, input.end());
    image.resize(512, 0);
    // The version and the signature digest are made valid, so that the open gets past those checks
    // and the damaged numbers behind them are what is tested.
    image[8] = 6;
    const TMD5Digest digest = MD5String("DLDOOU_BRK");
    std::memcpy(&image[9], digest.v.data(), 16);
    Patch("F.blb", 0, image);
    TTestTable back(Path(), "F");
    back.Open();
    EXPECT_EQ(RaisedCode([&] { back.Blob.CheckHeader(); }), NORVIK_HEADERCORRUPT);
    EXPECT_EQ(back.Blob.GetIOBlocksUsed(), 0);
    auto b = Buffer(back, GetInt32(&input[2]), GetInt32(&input[6]));
    const TErrorCode read = RaisedCode([&] { ReadBlobChain(back.Blob, &FCursor, *b); });
    // The first input names a block, which a file without blocks cannot have, so its read is
    // refused. The second has block 0, and its read gives an empty value without touching the
    // file.
    EXPECT_TRUE(read == NORVIK_MEMOCORRUPT || (read == 0 && b->FBlockNumber == 0)) << read;
    // The lengths are 336 and 765 bytes; an empty value would only mark the chain as empty and not
    // write data. The second input has no first block, so its write is refused at the head of the
    // free list.
    b->FBuffer = Value(input[10] * 3u);
    EXPECT_EQ(RaisedCode([&] { WriteBlobChain(back.Blob, &FCursor, *b); }), NORVIK_MEMOCORRUPT);
  }
}

// A first block may claim every byte the file's blocks could hold: the read takes memory only
// for the blocks it actually reads, and a chain that loops is refused however long the claim.
TEST_F(BlobFileTest, LengthsTheChainDoesNotHoldTakeNoMemory) {
  auto t = MakeTable("T", 64);
  const int32_t first = Write(*t, Value(100));  // blocks 1, 2, 3
  t->Close();
  // 24,000 more (free) blocks: a claim of them all is more than the memory taken ahead.
  const int32_t used = 3 + 24000;
  std::vector<uint8_t> original = FileBytes(Name("T.blb"));
  original.resize(512 + size_t{used} * 64, 0);
  // The ending number is raised along with the file size, so that CheckHeader passes and only the
  // chain itself is at fault.
  PutInt32(&original[29], used + 1);
  const auto block = [](int n) { return 512 + (n - 1) * 64; };
  // 24,003 blocks of 46 bytes make 1,104,138 bytes. That is exactly what the file could hold, so
  // the length check lets it through, and it is more than the 1,048,576 bytes reserved ahead.
  PutInt32(&original[block(1) + 14], used * 46);
  // The loop through 2 and 3 is caught when block 3 links to block 2, the block kept for
  // comparison since the first step. The loop to block 1 runs a second time first: block 1 becomes
  // the kept block on its return and is recognised the next time.
  const struct {
    const char* What;
    int32_t NextOfBlock3;
    TErrorCode Code;
  } kCases[] = {
      {"chain that ends early", 0, NORVIK_ENDOFBLOB},
      {"chain looping through blocks 2 and 3", 2, NORVIK_MEMOCORRUPT},
      {"chain looping back to its first block", 1, NORVIK_MEMOCORRUPT},
  };
  for (const auto& c : kCases) {
    Patch("T.blb", 0, original);
    Patch("T.blb", block(3) + 4, {static_cast<uint8_t>(c.NextOfBlock3), 0, 0, 0});
    // Block 3 held only 8 bytes. It is marked full, because a short block would end the read
    // before its link was followed.
    Patch("T.blb", block(3) + 8, {46, 0});
    TTestTable back(Path(), "T");
    back.Open();
    EXPECT_NO_THROW(back.Blob.CheckHeader()) << c.What;
    auto b = Buffer(back, first, 21);
    EXPECT_EQ(RaisedCode([&] { ReadBlobChain(back.Blob, &FCursor, *b); }), c.Code) << c.What;
    // A buffer sized from the claimed length would exceed this limit; the few blocks really read
    // stay far inside the memory reserved.
    EXPECT_LE(b->FBuffer.capacity(), size_t{1} << 20) << c.What;
  }
}

}  // namespace
}  // namespace norvik

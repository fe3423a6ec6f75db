/*
 * Checks the copy stream through TEngineFile against streams assembled by hand from the documented
 * layout, so that the writer and the reader can't agree on a wrong format unnoticed. The fixture
 * puts source files into a test directory, opens them as FSource or FTarget and compares the
 * resulting bytes. The cases cover exact chunk boundaries, plain copies, round trips with
 * progress, and malformed input, where copying and skipping must fail with the same code.
 */
#include "engine/storage/compressed_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using testing::RaisedCode;

// The shifted term changes every 512 bytes, so misplaced blocks show up; the second 65,536 bytes
// differ from the first in the top bit of each byte.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  return bytes;
}

// Goes through unsigned so that negative lengths are written as their bit pattern: -5 becomes FB
// FF FF FF.
void PutInt32(std::vector<uint8_t>& bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
}

// The stream built by hand from the layout: digest, level, then length-prefixed chunks.
std::vector<uint8_t> HandMadeStream(const std::vector<uint8_t>& source, uint8_t level) {
  // Spelled out instead of using COMPRESSION_SIGNATURE, so a change to the constant fails the
  // tests.
  const TMD5Digest digest = MD5String("NORVIK_COMP");
  std::vector<uint8_t> bytes(digest.v.begin(), digest.v.end());
  bytes.push_back(level);
  for (size_t at = 0; at < source.size(); at += 65536) {
    const int32_t piece = static_cast<int32_t>(std::min<size_t>(65536, source.size() - at));
    // The engine's own Compress makes the chunk bytes, so the comparison tests the framing and not
    // zlib's output.
    const std::vector<uint8_t> chunk = DataEngine().Compress(source.data() + at, piece, level);
    PutInt32(bytes, static_cast<int32_t>(chunk.size()));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  return bytes;
}

class CompressedCopies : public testing::TTestDirectory {
 protected:
  // The files are closed before the base class tears down the directory that holds them.
  void TearDown() override {
    FSource.CloseFile();
    FTarget.CloseFile();
    TTestDirectory::TearDown();
  }

  std::vector<uint8_t> Contents(const std::string& file) {
    std::ifstream in(Name(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  void Put(const std::string& file, const std::vector<uint8_t>& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes the file before
    // a test opens it.
    std::ofstream(Name(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // Closes whatever the object had open first, so one object can serve several files in a test.
  void Open(TEngineFile& file, const std::string& name) {
    file.CloseFile();
    file.FFileName = Name(name);
    file.OpenFile();
  }

  TEngineFile FSource, FTarget;
};

// 65,536 bytes is the boundary where the writer's second read returns nothing; an extra empty
// chunk would make the contents differ.
TEST_F(CompressedCopies, AFileOfOneFullChunkIsOneChunkAndNothingElse) {
  const std::vector<uint8_t> source = Pattern(65536);
  Put("src.dat", source);
  Open(FSource, "src.dat");
  FSource.CopyToFile(Name("copy.dbk"), 6, 10, {});
  const std::vector<uint8_t> expected = HandMadeStream(source, 6);
  EXPECT_EQ(Contents("copy.dbk"), expected);

  // A reader that expects 65,536 bytes stops right after the chunk, even with more behind it.
  std::vector<uint8_t> stream = expected;
  stream.insert(stream.end(), {1, 2, 3, 4, 5});
  Put("stream.bin", stream);
  Open(FSource, "stream.bin");
  FTarget.FFileName = Name("restored.dat");
  FTarget.CreateFile();
  FTarget.CopyFrom(FSource, 10, {}, 65536);
  // The position is 17 + 4 + the chunk's length, with the five extra bytes still unread.
  EXPECT_EQ(FSource.GetPos(), static_cast<int64_t>(expected.size()));
  FTarget.CloseFile();
  EXPECT_EQ(Contents("restored.dat"), source);
}

TEST_F(CompressedCopies, LevelZeroIsThePlainContents) {
  const std::vector<uint8_t> source = Pattern(100000);
  Put("src.dat", source);
  Open(FSource, "src.dat");
  FSource.CopyToFile(Name("plain.dbk"), 0, 10, {});
  EXPECT_EQ(Contents("plain.dbk"), source);

  // Skipping an uncompressed table of 100,000 bytes moves exactly past it.
  std::vector<uint8_t> stream = source;
  stream.insert(stream.end(), {9, 9});
  Put("stream.bin", stream);
  Open(FSource, "stream.bin");
  // The reader first takes 16 bytes to look for the digest and must give them back, or it would
  // stop at 100,016 instead of running out of bytes to count correctly.
  FSource.SkipFrom(FSource, 100000);
  EXPECT_EQ(FSource.GetPos(), 100000);
}

TEST_F(CompressedCopies, WholeFileCopiesRoundTripAndReplaceLongerTargets) {
  for (uint8_t level : {0, 6}) {
    SCOPED_TRACE(static_cast<int>(level));
    const std::vector<uint8_t> source = Pattern(150000);
    Put("src.dat", source);
    Open(FSource, "src.dat");
    std::vector<int32_t> reports;
    FSource.CopyToFile(Name("copy.dbk"), level, 20,
                       [&](const std::string&, int32_t percent) { reports.push_back(percent); });
    // Pieces end at 65,536, 131,072 and 150,000 bytes. Both levels give the same reports because
    // the writer counts source bytes, not compressed ones.
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 43, 87, 100}));
    FSource.CloseFile();

    Put("target.dat", Pattern(300000));  // longer than what is restored into it
    Open(FTarget, "target.dat");
    reports.clear();
    FTarget.CopyFromFile(Name("copy.dbk"), 50,
                         [&](const std::string&, int32_t percent) { reports.push_back(percent); });
    FTarget.CloseFile();
    EXPECT_EQ(Contents("target.dat"), source);
    // Only the ends are compared, since the steps between depend on the compressed chunk sizes at
    // level 6.
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
  }
}

TEST_F(CompressedCopies, HostileChunksFailInsteadOfOverrunning) {
  const std::vector<uint8_t> good = HandMadeStream(Pattern(70000), 6);
  // The offset where the second chunk's length field begins. Three length bytes are enough, as a
  // chunk is far below 16 MB.
  const size_t secondLength = 17 + 4 + (good[17] | (good[18] << 8) | (good[19] << 16));
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Stream;
    int64_t TotalBytes;
    TErrorCode Code;
  };
  std::vector<TCase> cases;
  {
    std::vector<uint8_t> huge(good.begin(), good.begin() + 17);
    // Positive, so only the upper limit can reject it; the next case tests the lower one.
    PutInt32(huge, 0x7FFFFFF0);
    cases.push_back({"oversized length", huge, 70000, NORVIK_UNCOMPRESS});
    std::vector<uint8_t> negative(good.begin(), good.begin() + 17);
    PutInt32(negative, -5);
    cases.push_back({"negative length", negative, 70000, NORVIK_UNCOMPRESS});
  }
  // A first chunk of 65,536 bytes where only 1,000 are expected exceeds its cap.
  cases.push_back({"chunk beyond what is expected", good, 1000, NORVIK_UNCOMPRESS});
  // 40 bytes leave the header, the length field and 19 bytes of the chunk.
  cases.push_back({"stream cut inside a chunk",
                   std::vector<uint8_t>(good.begin(), good.begin() + 40), 70000, NORVIK_READERR});
  // Cut exactly between chunks: 65,536 bytes decode properly, then the next length field is
  // missing while 4,464 bytes are still expected.
  cases.push_back({"stream ends before the bytes it should hold",
                   std::vector<uint8_t>(good.begin(), good.begin() + secondLength), 70000,
                   NORVIK_READERR});
  // Too short to hold a digest, so it is read as plain data and ends after 10 bytes.
  cases.push_back({"plain data shorter than expected", Pattern(10), 70000, NORVIK_READERR});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Put("stream.bin", c.Stream);
    Open(FSource, "stream.bin");
    FTarget.CloseFile();
    FTarget.FFileName = Name("out.dat");
    // Removes the previous case's output, so that each case creates its target afresh.
    if (std::filesystem::exists(Name("out.dat"))) std::filesystem::remove(Name("out.dat"));
    FTarget.CreateFile();
    FSource.Seek(0, 0);
    EXPECT_EQ(RaisedCode([&] { FTarget.CopyFrom(FSource, 10, {}, c.TotalBytes); }), c.Code);
    // The failed copy left the source somewhere inside the stream; without the rewind, the skip
    // would start decoding there.
    FSource.Seek(0, 0);
    EXPECT_EQ(RaisedCode([&] { FSource.SkipFrom(FSource, c.TotalBytes); }), c.Code);
  }
}

}  // namespace
}  // namespace norvik

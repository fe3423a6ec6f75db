/*
 * Checks the journal's stored form in memory; no table or journal file is opened. HandHeader and
 * HandEntry build the expected bytes field by field, checksums included, without calling the
 * encoder, so a mistake made alike in encoder and decoder still shows. One test holds the encoder
 * to those bytes and reads them back; the others give DecodeJournal headers and entries with
 * something wrong in them and check how much it accepts. HandEntry appends to the bytes it is
 * given, so the order of calls is the order in the journal.
 */
#include "engine/storage/table_journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "engine/storage/table_files_testutil.h"

namespace norvik {
namespace {

using testing::TGoldenBytes;

// Passing an earlier result as crc continues that checksum, so two separate ranges can be summed
// as if they were one.
uint32_t Crc(const std::vector<uint8_t>& bytes, size_t from, size_t count, uint32_t crc = 0) {
  return static_cast<uint32_t>(::crc32(crc, bytes.data() + from, static_cast<uInt>(count)));
}

// A header of ID 0x01020304 and sizes 1024, 600 and no BLOB file, built by hand.
std::vector<uint8_t> HandHeader() {
  TGoldenBytes golden(JOURNAL_HEADER_SIZE);
  // The four bytes of the ID all differ, so a wrong byte order shows. The sizes are 64-bit fields
  // set through their low halves; -1 needs both halves, at 32 and 36.
  golden.Raw(0, {'N', 'V', 'J', 'R', 'N', 'L', '0', '1'})
      .I32(8, 0x01020304)
      .I32(12, 3)
      .I32(16, 1024)
      .I32(24, 600)
      .I32(32, -1)
      .I32(36, -1);
  std::vector<uint8_t> bytes = golden.Bytes();
  // The sum covers bytes 0..39 and is stored right after them, lowest byte first, so it has to be
  // taken once every field is in place.
  const uint32_t crc = Crc(bytes, 0, 40);
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return bytes;
}

// An entry of append number Append built by hand after the bytes already there.
void HandEntry(std::vector<uint8_t>& bytes, uint32_t id, uint8_t file, int32_t offset,
               const std::vector<uint8_t>& contents, uint32_t append = 0) {
  // Taken before anything is added: the checksum's range and its place are both counted from the
  // start of this entry.
  const size_t at = bytes.size();
  TGoldenBytes golden(JOURNAL_ENTRY_HEADER_SIZE);
  golden.I32(0, static_cast<int32_t>(id))
      .U8(4, file)
      .U8(5, static_cast<uint8_t>(append))
      .U8(6, static_cast<uint8_t>(append >> 8))
      .U8(7, static_cast<uint8_t>(append >> 16))
      .I32(8, offset)
      .I32(16, static_cast<int32_t>(contents.size()));
  bytes.insert(bytes.end(), golden.Bytes().begin(), golden.Bytes().end());
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  // The inner call sums bytes 0..19 and the outer one goes on with the contents, skipping the
  // checksum's own four bytes. With no contents the inner sum stands as it is, which gives the end
  // entry its checksum.
  const uint32_t crc =
      Crc(bytes, at + JOURNAL_ENTRY_HEADER_SIZE, contents.size(), Crc(bytes, at, 20));
  for (int i = 0; i < 4; ++i) bytes[at + 20 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

TEST(TableJournal, StoresTheFormatTables) {
  std::vector<uint8_t> bytes(JOURNAL_HEADER_SIZE);
  EncodeJournalHeader(0x01020304, {1024, 600, -1}, bytes.data());
  EXPECT_EQ(bytes, HandHeader());

  std::vector<uint8_t> expected = HandHeader();
  // Append 0x0A0B0C has three different bytes, stored as 0C 0B 0A at 5..7, so a swapped or dropped
  // byte of the 24-bit field shows.
  HandEntry(expected, 0x01020304, 1, 512, {1, 2, 3}, 0x0A0B0C);
  HandEntry(expected, 0x01020304, JOURNAL_END_ENTRY, 0, {}, 0x0A0B0C);
  const uint8_t contents[] = {1, 2, 3};
  AppendJournalEntry(0x01020304, 0x0A0B0C, 1, 512, contents, 3, bytes);
  AppendJournalEntry(0x01020304, 0x0A0B0C, JOURNAL_END_ENTRY, 0, nullptr, 0, bytes);
  EXPECT_EQ(bytes, expected);

  const TJournalImage image = DecodeJournal(bytes.data(), bytes.size());
  ASSERT_TRUE(image.Valid);
  EXPECT_EQ(image.JournalID, 0x01020304u);
  EXPECT_EQ(image.Sizes, (std::array<int64_t, 3>{1024, 600, -1}));
  // The end entry only stops the reading and is not handed out, so two stored entries give one.
  ASSERT_EQ(image.Entries.size(), 1u);
  EXPECT_EQ(image.Entries[0].File, 1);
  EXPECT_EQ(image.Entries[0].Offset, 512);
  EXPECT_EQ(image.Entries[0].Contents, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(image.Damaged);
}

// Entries of appends numbered by hand, one of them broken: what stands after the break tells the
// torn last append (read up to the break) from damage inside an append that a later one shows
// was whole: an append two later, or the start entry of a later append.
TEST(TableJournal, ABreakFollowedByAnAppendTwoLaterOrALaterStartIsDamageNotATear) {
  const std::vector<uint8_t> five{5, 5, 5, 5, 5};
  struct TEntry {
    uint32_t Append;
    bool Broken;
    bool Start = false;  // its append's start entry
  };
  struct TCase {
    const char* Name;
    std::vector<TEntry> Entries;  // the end entry follows, in the last entry's append
    bool Damaged;
    // How many entries the image holds: start entries are not counted, and with Damaged the valid
    // ones after the break are.
    size_t Read;
  };
  // The number after the break is weighed against the last valid entry before it, or 0 when there
  // is none. With the very first entry broken, append 2 is two above 0: damage. With 1, broken 2,
  // 2 the step is one and no start entry follows: a tear. Where the same append's start comes
  // again after the break, the entry before the break is itself a start numbered 2, and 2 is not
  // above 2; so a start entry's number counts although the entry is left out.
  const TCase cases[] = {
      {"the last append torn", {{1, false}, {1, false}, {2, true}, {2, false}}, false, 2},
      {"the next-to-last append's last entry (as a tear)",
       {{1, false}, {1, true}, {2, false}},
       false,
       1},
      {"inside the first append",
       {{1, false}, {1, true}, {1, false}, {2, false}, {3, false}},
       true,
       4},
      {"the first entry, a second append after it", {{1, true}, {2, false}}, true, 1},
      {"the first entry of the last append", {{1, false}, {2, true}, {2, false}}, false, 1},
      {"the next-to-last append's last entry, the last append begun by its start",
       {{1, false}, {1, true}, {2, false, true}, {2, false}},
       true,
       2},
      {"the last append's start torn",
       {{1, false}, {1, false}, {2, true, true}, {2, false}},
       false,
       2},
      {"inside the last append, after its start",
       {{1, false}, {2, false, true}, {2, false}, {2, true}, {2, false}},
       false,
       2},
      {"a start of the same append after the break",
       {{1, false}, {2, false, true}, {2, true}, {2, false, true}, {2, false}},
       false,
       1},
      {"a whole append between the break and the last",
       {{4, false}, {5, true}, {6, false}, {7, false}},
       true,
       3},
      {"an older writer's journal", {{0, false}, {0, true}, {0, false}, {0, false}}, false, 1},
      {"the number kept at its largest",
       {{JOURNAL_MAX_APPEND, false}, {JOURNAL_MAX_APPEND, true}, {JOURNAL_MAX_APPEND, false}},
       false,
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = HandHeader();
    for (size_t i = 0; i < c.Entries.size(); ++i) {
      if (c.Entries[i].Start) {
        HandEntry(bytes, 0x01020304, 0, 9, {0x42}, c.Entries[i].Append);
      } else {
        HandEntry(bytes, 0x01020304, 0, static_cast<int32_t>(100 + i), five, c.Entries[i].Append);
      }
      // Flips a bit in the last content byte: the checksum fails while the length stays right.
      if (c.Entries[i].Broken) bytes.back() ^= 1;
    }
    // The foreign entry added after this carries append 9, at least two above the numbers in most
    // tear cases, so those would read as damage if the reader did not compare IDs.
    HandEntry(bytes, 0x01020304, JOURNAL_END_ENTRY, 0, {}, c.Entries.back().Append);
    // What an earlier flush left after the end: another journal's entry of a later append.
    HandEntry(bytes, 0x01020305, 0, 0, five, 9);
    const TJournalImage image = DecodeJournal(bytes.data(), bytes.size());
    ASSERT_TRUE(image.Valid);
    EXPECT_EQ(image.Damaged, c.Damaged);
    ASSERT_EQ(image.Entries.size(), c.Read);
    // Read in order, the broken entry and the start entries left out.
    for (size_t i = 0; i < image.Entries.size(); ++i) {
      // Start entries lie at offset 9 and the others at 100 + i, so the offsets show both that no
      // start entry came through and that the order was kept.
      EXPECT_GE(image.Entries[i].Offset, 100);
      if (i > 0) {
        EXPECT_LT(image.Entries[i - 1].Offset, image.Entries[i].Offset);
      }
    }
  }
}

TEST(TableJournal, ReadsEntriesUpToTheFirstThatIsNotWholeAndValid) {
  const std::vector<uint8_t> five{5, 5, 5, 5, 5};
  // Two good entries, then the case's damage, then an entry that must not be read.
  struct TCase {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Damage;
    // 2 when reading stops at the damage, 4 when the added entry and the one after it are read
    // too.
    size_t Entries;
  };
  // An entry may end exactly at the old size but not beyond it: in the index file 595 + 5 = 600 is
  // read and 596 + 5 = 601 is not, and in the data file 1019 + 5 = 1024 is read. File 2 is refused
  // because the header gives it size -1. The cut entry's length reaches one byte into the next
  // entry, taking its first ID byte, 4, where a 5 was summed, so the checksum fails.
  const TCase cases[] = {
      {"the end entry", [](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 255, 0, {}); }, 2},
      {"another journal's entry",
       [&](std::vector<uint8_t>& b) { HandEntry(b, 0x01020305, 0, 600, five); }, 2},
      {"a bad checksum",
       [&](std::vector<uint8_t>& b) {
         HandEntry(b, 0x01020304, 0, 600, five);
         b.back() ^= 1;
       },
       2},
      {"no such file", [&](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 2, 0, five); }, 2},
      {"past the old size",
       [&](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 1, 596, five); }, 2},
      {"a negative offset", [&](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 0, -5, five); },
       2},
      {"no contents", [](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 0, 9, {}); }, 2},
      {"a cut entry",
       [&](std::vector<uint8_t>& b) {
         HandEntry(b, 0x01020304, 0, 600, five);
         b.pop_back();
       },
       2},
      {"nothing wrong", [&](std::vector<uint8_t>& b) { HandEntry(b, 0x01020304, 0, 1019, five); },
       4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = HandHeader();
    HandEntry(bytes, 0x01020304, 0, 0, five);
    HandEntry(bytes, 0x01020304, 1, 595, five);
    c.Damage(bytes);
    // Valid and of the same ID, but its append is 0 like the others', so it does not turn the
    // break into damage and stays unread.
    HandEntry(bytes, 0x01020304, 0, 100, five);
    const TJournalImage image = DecodeJournal(bytes.data(), bytes.size());
    ASSERT_TRUE(image.Valid);
    EXPECT_EQ(image.Entries.size(), c.Entries);
  }
}

TEST(TableJournal, AHeaderThatIsNotWholeAndValidHoldsNothing) {
  // Each case replaces one byte without summing again. A new value must differ from the byte
  // already there, or the header stays valid. 0x80 at 23, the top byte of the data size, makes
  // that size negative.
  const struct {
    const char* Name;
    size_t At;
    uint8_t Value;
  } cases[] = {{"magic", 0, 'X'},
               {"ID", 8, 0x05},
               {"file count", 12, 2},
               {"data size", 23, 0x80},
               {"checksum", 41, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes = HandHeader();
    bytes[c.At] = c.Value;
    EXPECT_FALSE(DecodeJournal(bytes.data(), bytes.size()).Valid);
  }
  const std::vector<uint8_t> bytes = HandHeader();
  // One byte short of the 48 a header takes.
  EXPECT_FALSE(DecodeJournal(bytes.data(), bytes.size() - 1).Valid);
  // An ID of 0 is never a journal's, whatever its checksum says.
  std::vector<uint8_t> zero(JOURNAL_HEADER_SIZE);
  // The encoder stores a matching checksum here, so it is the ID that has the header refused.
  EncodeJournalHeader(0, {1024, 600, -1}, zero.data());
  EXPECT_FALSE(DecodeJournal(zero.data(), zero.size()).Valid);
  // A data file shorter than its header never had one.
  EncodeJournalHeader(7, {100, 600, -1}, zero.data());
  EXPECT_FALSE(DecodeJournal(zero.data(), zero.size()).Valid);
}

}  // namespace
}  // namespace norvik

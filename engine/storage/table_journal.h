// TTableJournal: the rollback journal of one table, which makes every flush that ends a write
// or a commit all or nothing, across a killed process and (with forced flushes) a power loss.
//
// The journal is one file beside the table's data file, named as the data file with ".jrn"
// added. While a flush runs, every byte range of the data, index or BLOB file that it is about
// to overwrite is first copied into the journal, and the files' sizes from before the flush are
// kept in the journal's header; ranges past the old end of a file are not copied (the old size
// takes them back). The flush goes:
//
//   1. the journal: its header, the old data header and the old contents of every block the
//      flush will overwrite (synced with forced flushes);
//   2. the data header as it was with its commit mark set to the journal's ID (synced);
//   3. the blocks, definitions and headers of the index and BLOB files, then those of the data
//      file (ranges not foreseen in step 1 are copied into the journal just before they are
//      written; with forced flushes, synced), every file synced with forced flushes;
//   4. the new data header, whose commit mark is 0: the commit point.
//
// The journal is left in place after the commit; a later flush writes over it. A data header
// whose commit mark is not 0 tells whoever reads it that a flush stopped half-way: a process
// that finds it takes the journal's writer byte (held by a live writer for the whole flush; the
// system releases it when the writer dies) and rolls the journal back: every copied range
// written back, the data header's range last, each file cut back to its old size, everything
// synced. Change detection reads the data header at every lock, so no reader ever works on a
// half-applied flush. A flush that fails with an error in this process is rolled back at once.
//
// The journal file:
//
//   offset  width  field       meaning
//   ------  -----  ----------  ------------------------------------------------------------
//        0  8      Magic       "NVJRNL01"
//        8  uint32 JournalID   the commit mark of the flush it belongs to; never 0
//       12  uint32 FileCount   3
//       16  int64  DataSize    the data file's size before the flush
//       24  int64  IndexSize   the index file's size before the flush
//       32  int64  BlobSize    the BLOB file's size before the flush; -1 = no BLOB file
//       40  uint32 Checksum    CRC-32 of bytes 0..39
//       44  4      Reserved    zeros
//       48  ...    entries, one after another, up to the end entry
//
// An entry:
//
//   offset  width  field       meaning
//   ------  -----  ----------  ------------------------------------------------------------
//        0  uint32 JournalID   as in the header
//        4  uint8  File        0 data, 1 index, 2 BLOB; 255 = the end entry (Length 0)
//        5  uint24 Append      the number of the append that wrote the entry: 1 for the first
//                              (the header's), one more for each later one, staying at
//                              0xFFFFFF once there; 0 in journals of older writers
//        8  int64  Offset      where the bytes lie in that file
//       16  uint32 Length      bytes of old contents that follow (at most 16 MiB)
//       20  uint32 Checksum    CRC-32 of bytes 0..19 and of the contents
//       24  Length Contents    the file's bytes at Offset before the flush
//
// Every append writes its entries together with a new end entry, which the next append writes
// over; a reader stops at the end entry or at the first entry that is not whole and valid (an
// entry of another ID, a bad checksum, values out of range), the break. A break is the torn tail
// of the last append, whose blocks were never written (an append reaches the journal before the
// blocks it covers, synced first when the flush is ordered), unless it lies inside an earlier
// append: then the journal no longer holds what the blocks need back (the journal was damaged
// after it was written, or a power loss without ordered flushes kept a later append and lost
// part of an earlier one). The reader tells the two apart with what an append begins only after
// the one before it is on disk shows, looking after the break for valid entries of this ID (at
// every byte: the broken entry's length cannot be trusted):
//   - an entry whose Append is at least two above that of the last entry before the break: the
//     append holding the break was whole;
//   - the start entry of an append numbered above that of the last entry before the break: the
//     break lies before that append's first entry, so inside the append before it, which was
//     whole. Every append after the first begins with a start entry: a data file entry of
//     Offset 9 and Length 1 (the first byte of the data header's file signature, which no flush
//     changes, as it was). A flush never makes another entry there, since the data header is
//     copied whole by the first append, and a reader that does not know start entries rolls it
//     back like any other.
// Either shows the damage (TJournalImage's Damaged). A torn first entry of the last append leaves
// its start entry broken, so a break with later entries of that append alone is a tear. Journals
// without start entries are read as before: damage in the last entries of the next-to-last
// append looks like a tear of the last one; journals of older writers (every Append 0) always
// read a break as a tear.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_file.h"

namespace norvik {

class TBufferedFile;

inline constexpr int32_t JOURNAL_HEADER_SIZE = 48;
inline constexpr int32_t JOURNAL_ENTRY_HEADER_SIZE = 24;
inline constexpr uint8_t JOURNAL_END_ENTRY = 255;
inline constexpr int32_t JOURNAL_FILE_COUNT = 3;
// The largest entry contents a reader accepts.
inline constexpr uint32_t JOURNAL_MAX_ENTRY = 16u << 20;
// The largest append number an entry holds: later appends keep it.
inline constexpr uint32_t JOURNAL_MAX_APPEND = 0xFFFFFF;
// The start entry of every append after the first: one byte of the data file at this offset.
inline constexpr int64_t JOURNAL_START_OFFSET = 9;
// Where the writer byte lies in the journal file, far beyond any contents.
inline constexpr int64_t JOURNAL_WRITER_BYTE = int64_t{1} << 40;

// One entry as read back.
struct TJournalEntry {
  uint8_t File = 0;
  int64_t Offset = 0;
  std::vector<uint8_t> Contents;
};

// A journal's contents as read back: Valid is false when the header is not whole and valid.
// Damaged: the entries break inside an append that a later one shows was whole; Entries then
// also holds the valid entries found after the break (what a repair can still put back).
struct TJournalImage {
  bool Valid = false;
  bool Damaged = false;
  uint32_t JournalID = 0;
  std::array<int64_t, JOURNAL_FILE_COUNT> Sizes{-1, -1, -1};
  std::vector<TJournalEntry> Entries;
};

// The stored forms (exposed for tests).
void EncodeJournalHeader(uint32_t journalID, const std::array<int64_t, JOURNAL_FILE_COUNT>& sizes,
                         uint8_t* dest);
// Appends one entry of append number Append (File JOURNAL_END_ENTRY with no contents is the end
// entry).
void AppendJournalEntry(uint32_t journalID, uint32_t append, uint8_t file, int64_t offset,
                        const uint8_t* contents, uint32_t length, std::vector<uint8_t>& dest);
// Reads a whole journal's bytes: the header and every valid entry before the end, and whether
// a break among them lies inside an earlier append.
TJournalImage DecodeJournal(const uint8_t* bytes, size_t size);

// The bytes of journal entries being put together: grown without clearing (every byte is
// written before it is used) and kept from one flush to the next.
class TJournalBuffer {
 public:
  // Count more bytes at the end, not cleared; the start of them. Earlier pointers into the
  // buffer may move.
  uint8_t* Extend(size_t count);
  // Room for Capacity bytes in all, the bytes held kept.
  void Reserve(size_t capacity);
  uint8_t* Data() { return FBytes.get(); }
  size_t Size() const { return FSize; }
  void Clear() { FSize = 0; }
  // Empty, and its memory given back when it holds more than Capacity bytes.
  void Trim(size_t capacity);

 private:
  std::unique_ptr<uint8_t[]> FBytes;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

class TTableJournal {
 public:
  TTableJournal() = default;
  ~TTableJournal();
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  // The journal's file name for a table's data file name.
  static std::string JournalName(const std::string& dataFileName);

  // Makes the files journal their writes until Disarm: the data, index and BLOB file (null
  // for one the table has not). Nothing is written until the first write of a file. An armed
  // journal stays as it is (a transaction's early writes and its commit are one flush).
  //
  // ForceFlush syncs the journal before the mark, the mark before the blocks and every later
  // part of the journal before the blocks it covers. Early (a transaction's early writes, which
  // its commit may force later) keeps that order without syncing the blocks themselves: a
  // power loss then finds every early block that reached the device covered by a journal and
  // a mark that did. Arming a begun journal again with ForceFlush first syncs the journal and
  // every file, so that the forced commit stands on everything written before it.
  void Arm(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files, bool forceFlush,
           bool early = false);
  // Whether the flush at hand will write the header of the index (Slot 1) or BLOB file (2);
  // the data header is always written. The journal's first write copies the foreseen headers
  // with the blocks; a header not foreseen is copied if and when it is written. Arm foresees
  // every header.
  void ForeseeHeader(int32_t slot, bool written);
  // Whether a write of this flush has begun the journal (the commit mark is on disk).
  bool Begun() const { return FBegun; }
  bool Armed() const { return FArmed; }
  // Called by a file before it writes Count bytes at Offset (Count < 0: cuts the file there).
  void BeforeWrite(const TBufferedFile& file, int64_t offset, int64_t count);
  // After the commit point: a journal that grew past a few blocks is cut back to nothing,
  // so that one large commit does not keep its size on disk.
  void Finish();
  // Ends the flush: the files stop journaling and the writer byte goes.
  void Disarm();
  // Rolls this flush back at once (its writes failed): every copied range back, sizes back,
  // the old data header last. Errors are swallowed; the mark then stays for a later recovery.
  // True when the files are as they were.
  bool Abort();

  // A flush that stopped half-way, seen through a commit mark Mark in the data header: rolls
  // it back unless a live writer holds the writer byte. Busy is set (and nothing done) when
  // one does. Files that may not be written (Writable false) raise the data file's corruption
  // error instead. A mark whose journal is missing, or is not whole and valid, or names
  // another flush, leaves nothing to roll back with, and one whose journal is damaged inside an
  // earlier append cannot roll back all the flush wrote: the table is damaged, and the data
  // file's corruption error is raised, unless the files are open for a repair (Repairing), which
  // puts back what the journal still holds (nothing without one), clears the mark and checks
  // everything after. Raises the files' errors.
  void Recover(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files, uint32_t mark,
               bool writable, bool repairing, bool& busy);
  // Ends any flush and closes the journal file.
  void Close();
  // Forgets the files' sizes kept from the last flush (a file was rewritten behind its cache).
  void ForgetSizes() { FSizesKnown = false; }
  // The files' sizes as an open asked them (TBufferedFile::SizeAsked) under the table's read
  // lock, which no flush of another process shares: kept for the first flush as a flush's own
  // are (see KeepSizes), with the data header they went with. Nothing is kept unless every file
  // has its size and the data file's head is in view without a commit mark.
  void KnowSizes(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files);
  // Deletes the journal file when it exists (the table is deleted or renamed).
  static void DeleteJournal(const std::string& dataFileName, bool inMemory);

 private:
  void OpenJournal(const std::string& dataFileName);
  // The journal, then the files, synced: what a transaction's early writes put out.
  void SyncEarlyWrites();
  void Begin();
  // Reads the old contents of the parts of [Offset, Offset + Count) that lie below the file's
  // old size and are not copied yet straight into new entries of FImage.
  void Collect(int32_t slot, int64_t offset, int64_t count);
  // Writes FImage at FImageAt, the next part of the journal, and empties it: a flush too
  // large for one image is written in parts, which count only once the data header's mark
  // names the journal, after its last part.
  void WriteImagePart();
  // Writes FImage (entries, then the end entry) as the journal's last part; synced when forced.
  void Append();
  // Puts a journal image back into the files, the data header last with its mark cleared;
  // with Sync each file reaches the device before the data header is written.
  static void RollBack(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files,
                       const TJournalImage& image, bool sync);
  // The data header's mark cleared, nothing else put back (synced).
  static void ClearMark(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files);
  TJournalImage ReadJournal();
  // The files' sizes before the flush at hand: those left by this journal's last flush while
  // they still hold (see FKnownSizes), asked of the system otherwise.
  void TakeOldSizes();
  // After the commit point: the sizes the flush left, kept for the next one while the data
  // file's head is in view (TEngineFile::MappedHead; without it the next flush asks the system).
  void KeepSizes();
  int32_t SlotOf(const TBufferedFile& file) const;
  uint32_t NewJournalID();

  TEngineFile FFile;
  std::array<TBufferedFile*, JOURNAL_FILE_COUNT> FFiles{};
  std::array<int64_t, JOURNAL_FILE_COUNT> FOldSizes{-1, -1, -1};
  std::array<bool, JOURNAL_FILE_COUNT> FForeseenHeaders{true, true, true};
  // The files' sizes as this flush leaves them (each write and cut announced moves them).
  std::array<int64_t, JOURNAL_FILE_COUNT> FNewSizes{-1, -1, -1};
  // The sizes left by the last flush of this journal, with what shows that nothing changed them
  // since: the data header's stamp and commit mark as that flush stored them (any other
  // writer's flush moves the stamp, and a rollback of another's flush puts back the header it
  // began from together with the sizes that went with it) and each file object's write serial
  // (this object's own writes and cuts outside a flush).
  bool FSizesKnown = false;
  std::array<int64_t, JOURNAL_FILE_COUNT> FKnownSizes{-1, -1, -1};
  std::array<TBufferedFile*, JOURNAL_FILE_COUNT> FKnownFiles{};
  std::array<uint64_t, JOURNAL_FILE_COUNT> FKnownSerials{};
  std::array<uint8_t, 8> FKnownMark{};
  // The ranges copied so far, per file: start -> end.
  std::array<std::map<int64_t, int64_t>, JOURNAL_FILE_COUNT> FCopied;
  // The entries of the write at hand, and the ranges a flush is known to write.
  TJournalBuffer FImage;
  std::vector<std::pair<int64_t, int64_t>> FRanges;
  int64_t FEnd = 0;
  // Where the first byte of FImage goes in the journal file.
  int64_t FImageAt = 0;
  uint32_t FJournalID = 0;
  // The number of the append being put together (its entries carry it).
  uint32_t FAppend = 1;
  uint32_t FIDCounter = 0;
  // The data header's byte at JOURNAL_START_OFFSET before the flush, for start entries.
  uint8_t FStartByte = 0;
  bool FForce = false;
  // The journal and the mark reach the device before the blocks they cover.
  bool FOrdered = false;
  bool FArmed = false;
  bool FBegun = false;
  bool FWriterByte = false;
};

}  // namespace norvik

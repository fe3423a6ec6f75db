#include "engine/storage/table_journal.h"

#include <algorithm>
#include <cstring>

#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"
#include "engine/library/os_system.h"
#include "engine/library/path_helpers.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/buffered_file.h"
#include "engine/storage/crc32_checksum.h"
#include "engine/storage/data_header.h"
#include "engine/storage/table_limits.h"

namespace norvik {
namespace {

constexpr uint8_t kMagic[8] = {'N', 'V', 'J', 'R', 'N', 'L', '0', '1'};
// The longest entry a writer makes; longer ranges become several entries.
constexpr int64_t kMaxWrittenEntry = 1 << 20;
// The largest journal left on disk after its commit.
constexpr int64_t kMaxKeptJournal = 1 << 20;
// The most memory of entries held at once, and kept from one flush to the next: a larger
// journal is written in parts of at most this size. Room for the longest entry with the
// journal's header, the data header's entry and the end entry.
constexpr size_t kMaxKeptImage = size_t{kMaxWrittenEntry} + 4096;
// The most write ranges whose memory is kept from one flush to the next.
constexpr size_t kMaxKeptRanges = 4096;

uint32_t Checksum(const uint8_t* bytes, size_t size, uint32_t crc = 0) {
  return Crc32(crc, bytes, size);
}

}  // namespace

// --- Stored forms ------------------------------------------------------------------------------

void EncodeJournalHeader(uint32_t journalID, const std::array<int64_t, JOURNAL_FILE_COUNT>& sizes,
                         uint8_t* dest) {
  std::memset(dest, 0, JOURNAL_HEADER_SIZE);
  std::memcpy(dest, kMagic, sizeof kMagic);
  PutUInt32(dest + 8, journalID);
  PutUInt32(dest + 12, JOURNAL_FILE_COUNT);
  for (int32_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    PutUInt64(dest + 16 + 8 * i, static_cast<uint64_t>(sizes[static_cast<size_t>(i)]));
  }
  PutUInt32(dest + 40, Checksum(dest, 40));
}

namespace {

// Fills in the header of an entry whose Length bytes of contents are in place after it.
void SealJournalEntry(uint32_t journalID, uint32_t append, uint8_t file, int64_t offset,
                      uint32_t length, uint8_t* entry) {
  PutUInt32(entry, journalID);
  entry[4] = file;
  entry[5] = static_cast<uint8_t>(append);
  entry[6] = static_cast<uint8_t>(append >> 8);
  entry[7] = static_cast<uint8_t>(append >> 16);
  PutUInt64(entry + 8, static_cast<uint64_t>(offset));
  PutUInt32(entry + 16, length);
  PutUInt32(entry + 20, Checksum(entry + JOURNAL_ENTRY_HEADER_SIZE, length, Checksum(entry, 20)));
}

void AppendEndEntry(uint32_t journalID, uint32_t append, TJournalBuffer& dest) {
  SealJournalEntry(journalID, append, JOURNAL_END_ENTRY, 0, 0,
                   dest.Extend(JOURNAL_ENTRY_HEADER_SIZE));
}

uint32_t AppendOf(const uint8_t* entry) {
  return uint32_t{entry[5]} | uint32_t{entry[6]} << 8 | uint32_t{entry[7]} << 16;
}

// Whether a whole and valid entry is an append's start entry.
bool IsStartEntry(const uint8_t* entry) {
  return entry[4] == 0 && static_cast<int64_t>(GetUInt64(entry + 8)) == JOURNAL_START_OFFSET &&
         GetUInt32(entry + 16) == 1;
}

enum class TEntryKind { Entry, End, Broken };

// What lies at At of a journal of Image's header: a whole and valid entry, the end entry, or
// neither.
TEntryKind ReadEntryAt(const TJournalImage& image, const uint8_t* bytes, size_t size, size_t at) {
  if (size - at < JOURNAL_ENTRY_HEADER_SIZE) return TEntryKind::Broken;
  const uint8_t* entry = bytes + at;
  if (GetUInt32(entry) != image.JournalID) return TEntryKind::Broken;
  const uint8_t file = entry[4];
  const int64_t offset = static_cast<int64_t>(GetUInt64(entry + 8));
  const uint32_t length = GetUInt32(entry + 16);
  if (file == JOURNAL_END_ENTRY && offset == 0 && length == 0) {
    return GetUInt32(entry + 20) == Checksum(entry, 20) ? TEntryKind::End : TEntryKind::Broken;
  }
  if (file >= JOURNAL_FILE_COUNT || offset < 0 || length == 0 || length > JOURNAL_MAX_ENTRY ||
      size - at - JOURNAL_ENTRY_HEADER_SIZE < length || image.Sizes[file] < 0 ||
      offset > image.Sizes[file] - int64_t{length} ||
      GetUInt32(entry + 20) !=
          Checksum(entry + JOURNAL_ENTRY_HEADER_SIZE, length, Checksum(entry, 20))) {
    return TEntryKind::Broken;
  }
  return TEntryKind::Entry;
}

void AddEntry(const uint8_t* entry, std::vector<TJournalEntry>& entries) {
  TJournalEntry& read = entries.emplace_back();
  read.File = entry[4];
  read.Offset = static_cast<int64_t>(GetUInt64(entry + 8));
  read.Contents.assign(entry + JOURNAL_ENTRY_HEADER_SIZE,
                       entry + JOURNAL_ENTRY_HEADER_SIZE + GetUInt32(entry + 16));
}

}  // namespace

void AppendJournalEntry(uint32_t journalID, uint32_t append, uint8_t file, int64_t offset,
                        const uint8_t* contents, uint32_t length, std::vector<uint8_t>& dest) {
  const size_t at = dest.size();
  dest.resize(at + JOURNAL_ENTRY_HEADER_SIZE + length);
  uint8_t* entry = dest.data() + at;
  if (length > 0) std::memcpy(entry + JOURNAL_ENTRY_HEADER_SIZE, contents, length);
  SealJournalEntry(journalID, append, file, offset, length, entry);
}

void TJournalBuffer::Trim(size_t capacity) {
  FSize = 0;
  if (FCapacity <= capacity) return;
  FBytes.reset();
  FCapacity = 0;
}

void TJournalBuffer::Reserve(size_t capacity) {
  if (capacity <= FCapacity) return;
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  if (FSize > 0) std::memcpy(bytes.get(), FBytes.get(), FSize);
  FBytes = std::move(bytes);
  FCapacity = capacity;
}

uint8_t* TJournalBuffer::Extend(size_t count) {
  if (FSize + count > FCapacity) Reserve(std::max(FSize + count, FCapacity * 2));
  uint8_t* start = FBytes.get() + FSize;
  FSize += count;
  return start;
}

TJournalImage DecodeJournal(const uint8_t* bytes, size_t size) {
  TJournalImage image;
  if (size < JOURNAL_HEADER_SIZE || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
      GetUInt32(bytes + 40) != Checksum(bytes, 40) || GetUInt32(bytes + 12) != JOURNAL_FILE_COUNT ||
      GetUInt32(bytes + 8) == 0) {
    return image;
  }
  image.JournalID = GetUInt32(bytes + 8);
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    image.Sizes[i] = static_cast<int64_t>(GetUInt64(bytes + 16 + 8 * i));
    if (image.Sizes[i] < -1) return image;
  }
  // The data and index files always exist.
  if (image.Sizes[0] < TABLE_HEADER_SIZE || image.Sizes[1] < 0) return image;
  image.Valid = true;
  size_t at = JOURNAL_HEADER_SIZE;
  // The append of the last entry read; before any, the break lies in the first append (whose
  // first entry follows the header), and a second append shows that the first was whole.
  uint32_t append = 0;
  for (;;) {
    const TEntryKind kind = ReadEntryAt(image, bytes, size, at);
    if (kind == TEntryKind::End) return image;
    if (kind == TEntryKind::Broken) break;
    if (!IsStartEntry(bytes + at)) AddEntry(bytes + at, image.Entries);
    append = AppendOf(bytes + at);
    at += JOURNAL_ENTRY_HEADER_SIZE + GetUInt32(bytes + at + 16);
  }
  // A break: the entries of this journal that still stand after it tell a torn last append
  // from damage inside an earlier one (see the format above).
  std::vector<TJournalEntry> after;
  for (size_t p = at + 1; p + JOURNAL_ENTRY_HEADER_SIZE <= size; ++p) {
    if (GetUInt32(bytes + p) != image.JournalID) continue;
    const TEntryKind kind = ReadEntryAt(image, bytes, size, p);
    if (kind == TEntryKind::Broken) continue;
    const uint32_t found = AppendOf(bytes + p);
    if (found >= append + 2) image.Damaged = true;
    if (kind == TEntryKind::End) break;
    if (IsStartEntry(bytes + p)) {
      if (found > append) image.Damaged = true;
    } else {
      AddEntry(bytes + p, after);
    }
    p += JOURNAL_ENTRY_HEADER_SIZE + GetUInt32(bytes + p + 16) - 1;
  }
  if (image.Damaged) {
    image.Entries.insert(image.Entries.end(), std::make_move_iterator(after.begin()),
                         std::make_move_iterator(after.end()));
  }
  return image;
}

// --- The journal of one table --------------------------------------------------------------------

TTableJournal::~TTableJournal() {
  Disarm();
}

std::string TTableJournal::JournalName(const std::string& dataFileName) {
  return dataFileName + ".jrn";
}

void TTableJournal::Close() {
  Disarm();
  FSizesKnown = false;
  FFile.CloseFile();
}

void TTableJournal::DeleteJournal(const std::string& dataFileName, bool inMemory) {
  TEngineFile journal;
  journal.FFileName = JournalName(dataFileName);
  journal.FInMemory = inMemory;
  if (journal.Exists()) journal.DeleteFile();
}

void TTableJournal::OpenJournal(const std::string& dataFileName) {
  const std::string name = JournalName(dataFileName);
  if (FFile.GetIsOpen() && FFile.FFileName == name) return;
  FFile.CloseFile();
  FFile.FFileName = name;
  if (FFile.OpenFileIfExists()) return;
  // Made new so that a journal another process has just made is never cut short.
  FFile.FMustBeNew = true;
  try {
    FFile.CreateFile();
    FFile.CloseFile();
    // The journal's name must survive a power loss as its contents do.
    if (!FFile.FInMemory) OSSyncDirectory(std::string(ExtractFilePath(name)));
  } catch (...) {
    FFile.FMustBeNew = false;
    FFile.CloseFile();
    if (!FFile.Exists()) throw;
  }
  FFile.FMustBeNew = false;
  FFile.OpenFile();
}

uint32_t TTableJournal::NewJournalID() {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  OSSystem().RealTime(seconds, nanoseconds);
  uint64_t x = static_cast<uint64_t>(seconds) * 1000000007u ^ static_cast<uint64_t>(nanoseconds) ^
               (uint64_t{++FIDCounter} << 32) ^ reinterpret_cast<uintptr_t>(this);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdu;
  x ^= x >> 33;
  const uint32_t id = static_cast<uint32_t>(x);
  return id == 0 ? 1 : id;
}

int32_t TTableJournal::SlotOf(const TBufferedFile& file) const {
  for (int32_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    if (FFiles[static_cast<size_t>(i)] == &file) return i;
  }
  return -1;
}

void TTableJournal::Arm(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files,
                        bool forceFlush, bool early) {
  if (FArmed) {
    if (forceFlush && !FForce && FBegun) SyncEarlyWrites();
    FForce = FForce || forceFlush;
    FOrdered = FOrdered || early || forceFlush;
    return;
  }
  FFiles = files;
  FForce = forceFlush;
  FOrdered = forceFlush || early;
  FForeseenHeaders.fill(true);
  for (auto& copied : FCopied) copied.clear();
  for (TBufferedFile* file : FFiles) {
    if (file) file->SetJournal(this);
  }
  FArmed = true;
}

void TTableJournal::SyncEarlyWrites() {
  // The journal and the marked header reached the device before any early block was written;
  // the blocks follow now, before anything of the forced flush.
  FFile.Flush();
  for (TBufferedFile* file : FFiles) {
    if (file) file->Flush();
  }
}

void TTableJournal::ForeseeHeader(int32_t slot, bool written) {
  if (slot > 0 && slot < JOURNAL_FILE_COUNT) FForeseenHeaders[static_cast<size_t>(slot)] = written;
}

void TTableJournal::Disarm() {
  for (TBufferedFile* file : FFiles) {
    if (file) file->SetJournal(nullptr);
  }
  if (FWriterByte) {
    FWriterByte = false;
    FFile.LockRegion(false, 1, JOURNAL_WRITER_BYTE);
  }
  FArmed = false;
  FBegun = false;
  // A large commit's entries are not kept in memory for the small writes that follow.
  FImage.Trim(kMaxKeptImage);
}

void TTableJournal::Finish() {
  if (!FBegun) return;
  KeepSizes();
  if (FEnd <= kMaxKeptJournal) return;
  try {
    FFile.Seek(0, 0);
    FFile.Write(nullptr, 0);
    FEnd = 0;
  } catch (...) {
    // Only room on disk is lost: the journal is stale once its commit mark is gone.
  }
}

void TTableJournal::BeforeWrite(const TBufferedFile& file, int64_t offset, int64_t count) {
  const int32_t slot = SlotOf(file);
  if (!FArmed || slot < 0) return;
  if (!FBegun) Begin();
  int64_t& size = FNewSizes[static_cast<size_t>(slot)];
  size = count < 0 ? offset : std::max(size, offset + count);
  FImage.Clear();
  FImageAt = FEnd;
  // Every later append begins with its start entry, dropped again when nothing is to be copied.
  uint8_t* start = FImage.Extend(JOURNAL_ENTRY_HEADER_SIZE + 1);
  start[JOURNAL_ENTRY_HEADER_SIZE] = FStartByte;
  SealJournalEntry(FJournalID, FAppend, 0, JOURNAL_START_OFFSET, 1, start);
  Collect(slot, offset, count);
  if (FImageAt != FEnd || FImage.Size() > JOURNAL_ENTRY_HEADER_SIZE + 1) Append();
  // The early writes of a long transaction keep no more than the entries of a small flush.
  FImage.Trim(kMaxKeptImage);
}

void TTableJournal::Begin() {
  TBufferedFile& dataFile = *FFiles[0];
  OpenJournal(dataFile.FFileName);
  if (!FFile.LockRegion(true, 1, JOURNAL_WRITER_BYTE)) {
    RaiseError(NORVIK_LOCKED, {.TableName = dataFile.GetTableName()});
  }
  FWriterByte = true;
  FJournalID = NewJournalID();
  FAppend = 1;
  TakeOldSizes();
  if (FOldSizes[0] < TABLE_HEADER_SIZE) dataFile.CorruptError();
  FImage.Clear();
  FImageAt = 0;
  EncodeJournalHeader(FJournalID, FOldSizes, FImage.Extend(JOURNAL_HEADER_SIZE));
  // The old data header comes first: the marked header is made from it.
  Collect(0, 0, TABLE_HEADER_SIZE);
  uint8_t marked[TABLE_HEADER_SIZE];
  std::memcpy(marked, FImage.Data() + JOURNAL_HEADER_SIZE + JOURNAL_ENTRY_HEADER_SIZE,
              TABLE_HEADER_SIZE);
  PutUInt32(marked + DATA_HEADER_COMMIT_MARK, FJournalID);
  FStartByte = marked[JOURNAL_START_OFFSET];
  // Everything the flush is known to write, in one go.
  for (int32_t slot = 0; slot < JOURNAL_FILE_COUNT; ++slot) {
    TBufferedFile* file = FFiles[static_cast<size_t>(slot)];
    if (!file) continue;
    std::vector<std::pair<int64_t, int64_t>>& ranges = FRanges;
    ranges.clear();
    if (FForeseenHeaders[static_cast<size_t>(slot)]) ranges.emplace_back(0, TABLE_HEADER_SIZE);
    file->CollectWriteRanges(ranges);
    // Appends come in order already.
    if (!std::is_sorted(ranges.begin(), ranges.end())) std::sort(ranges.begin(), ranges.end());
    // Room for every range's entry at once (up to the size of a part), so that a large
    // flush's entries are not copied again each time the buffer would have doubled.
    size_t room = 0;
    for (const auto& [offset, length] : ranges) {
      room += JOURNAL_ENTRY_HEADER_SIZE + static_cast<size_t>(std::max<int64_t>(length, 0));
    }
    FImage.Reserve(std::min(FImage.Size() + room + JOURNAL_ENTRY_HEADER_SIZE, kMaxKeptImage));
    for (size_t i = 0; i < ranges.size();) {
      const int64_t start = ranges[i].first;
      int64_t end = start + ranges[i].second;
      for (++i; i < ranges.size() && ranges[i].first <= end && end - start < kMaxWrittenEntry;
           ++i) {
        end = std::max(end, ranges[i].first + ranges[i].second);
      }
      Collect(slot, start, end - start);
    }
  }
  // A transaction's first early write lists every block it holds: that list is not kept.
  if (FRanges.capacity() > kMaxKeptRanges) std::vector<std::pair<int64_t, int64_t>>().swap(FRanges);
  Append();
  FBegun = true;
  dataFile.WriteUnjournaled(0, marked, TABLE_HEADER_SIZE);
  if (FOrdered) dataFile.Flush();
}

void TTableJournal::TakeOldSizes() {
  bool known = FSizesKnown && FKnownFiles == FFiles;
  if (known) {
    const uint8_t* head = FFiles[0]->MappedHead(TABLE_HEADER_SIZE);
    known = head && std::memcmp(head, FKnownMark.data(), FKnownMark.size()) == 0;
  }
  for (size_t i = 0; known && i < JOURNAL_FILE_COUNT; ++i) {
    known = !FFiles[i] || FFiles[i]->FWriteSerial == FKnownSerials[i];
  }
  // Until this flush has passed its commit point, the sizes are the system's to tell.
  FSizesKnown = false;
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    if (!FFiles[i]) {
      FOldSizes[i] = -1;
    } else {
      FOldSizes[i] = known ? FKnownSizes[i] : FFiles[i]->GetSize();
    }
  }
  FNewSizes = FOldSizes;
}

void TTableJournal::KnowSizes(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files) {
  if (FArmed || !files[0]) return;
  std::array<int64_t, JOURNAL_FILE_COUNT> sizes{-1, -1, -1};
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    if (!files[i]) continue;
    sizes[i] = files[i]->SizeAsked();
    if (sizes[i] < 0) return;
  }
  const uint8_t* head = files[0]->MappedHead(TABLE_HEADER_SIZE);
  if (!head || GetUInt32(head + DATA_HEADER_COMMIT_MARK) != 0) return;
  std::memcpy(FKnownMark.data(), head, FKnownMark.size());
  FKnownSizes = sizes;
  FKnownFiles = files;
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    FKnownSerials[i] = files[i] ? files[i]->FWriteSerial : 0;
  }
  FSizesKnown = true;
}

void TTableJournal::KeepSizes() {
  const uint8_t* head = FFiles[0] ? FFiles[0]->MappedHead(TABLE_HEADER_SIZE) : nullptr;
  if (!head || GetUInt32(head + DATA_HEADER_COMMIT_MARK) != 0) return;
  std::memcpy(FKnownMark.data(), head, FKnownMark.size());
  FKnownSizes = FNewSizes;
  FKnownFiles = FFiles;
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    FKnownSerials[i] = FFiles[i] ? FFiles[i]->FWriteSerial : 0;
  }
  FSizesKnown = true;
}

void TTableJournal::Collect(int32_t slot, int64_t offset, int64_t count) {
  TBufferedFile& file = *FFiles[static_cast<size_t>(slot)];
  const int64_t oldSize = FOldSizes[static_cast<size_t>(slot)];
  const int64_t end = count < 0 ? oldSize : std::min(offset + count, oldSize);
  std::map<int64_t, int64_t>& copied = FCopied[static_cast<size_t>(slot)];
  for (int64_t position = offset; position < end;) {
    // Skip what an earlier range copied.
    auto next = copied.upper_bound(position);
    if (next != copied.begin()) {
      const auto previous = std::prev(next);
      if (previous->second > position) {
        position = previous->second;
        continue;
      }
    }
    const int64_t gapEnd =
        std::min({end, next == copied.end() ? end : next->first, position + kMaxWrittenEntry});
    const auto length = static_cast<uint32_t>(gapEnd - position);
    // This entry and the end entry still fit in the image, or its entries so far go first.
    if (FImage.Size() > 0 &&
        FImage.Size() + 2 * JOURNAL_ENTRY_HEADER_SIZE + size_t{length} > kMaxKeptImage) {
      WriteImagePart();
    }
    uint8_t* entry = FImage.Extend(JOURNAL_ENTRY_HEADER_SIZE + size_t{length});
    uint8_t* contents = entry + JOURNAL_ENTRY_HEADER_SIZE;
    // The data header as the file holds it, from the file's head view if its open has one (read
    // otherwise); blocks and other headers that the file's object last read or wrote are known
    // to it.
    const uint8_t* head =
        slot == 0 && gapEnd <= TABLE_HEADER_SIZE ? file.MappedHead(TABLE_HEADER_SIZE) : nullptr;
    if (head) {
      std::memcpy(contents, head + position, length);
    } else if (slot == 0 && position < TABLE_HEADER_SIZE) {
      file.ReadAt(position, contents, static_cast<int32_t>(length));
    } else if (!file.CopyKnownBytes(position, contents, length)) {
      file.ReadAt(position, contents, static_cast<int32_t>(length));
    }
    SealJournalEntry(FJournalID, FAppend, static_cast<uint8_t>(slot), position, length, entry);
    copied[position] = gapEnd;
    position = gapEnd;
  }
}

void TTableJournal::WriteImagePart() {
  FFile.Seek(0, FImageAt);
  FFile.Write(FImage.Data(), static_cast<int32_t>(FImage.Size()));
  FImageAt += static_cast<int64_t>(FImage.Size());
  FImage.Clear();
}

void TTableJournal::Append() {
  AppendEndEntry(FJournalID, FAppend, FImage);
  WriteImagePart();
  FAppend = std::min(FAppend + 1, JOURNAL_MAX_APPEND);
  // The next entries go over the end entry.
  FEnd = FImageAt - JOURNAL_ENTRY_HEADER_SIZE;
  if (FOrdered) FFile.Flush();
}

// --- Rolling back
// ---------------------------------------------------------------------------------

void TTableJournal::RollBack(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files,
                             const TJournalImage& image, bool sync) {
  const TJournalEntry* header = nullptr;
  for (const TJournalEntry& entry : image.Entries) {
    TBufferedFile* file = files[entry.File];
    if (!file) continue;
    if (entry.File == 0 && entry.Offset == 0) {
      header = &entry;
      continue;
    }
    file->WriteUnjournaled(entry.Offset, entry.Contents.data(),
                           static_cast<int32_t>(entry.Contents.size()));
  }
  for (size_t i = 0; i < JOURNAL_FILE_COUNT; ++i) {
    TBufferedFile* file = files[i];
    if (!file || image.Sizes[i] < 0) continue;
    if (file->GetSize() > image.Sizes[i]) file->TruncateUnjournaled(image.Sizes[i]);
    if (sync) file->Flush();
  }
  uint8_t bytes[TABLE_HEADER_SIZE];
  if (header && header->Contents.size() >= TABLE_HEADER_SIZE) {
    std::memcpy(bytes, header->Contents.data(), TABLE_HEADER_SIZE);
  } else {
    files[0]->ReadAt(0, bytes, TABLE_HEADER_SIZE);
  }
  PutUInt32(bytes + DATA_HEADER_COMMIT_MARK, 0);
  files[0]->WriteUnjournaled(0, bytes, TABLE_HEADER_SIZE);
  if (sync) files[0]->Flush();
}

TJournalImage TTableJournal::ReadJournal() {
  const int64_t size = FFile.GetSize();
  if (size < JOURNAL_HEADER_SIZE || size > (int64_t{1} << 31) - 1) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  FFile.Seek(0, 0);
  const int32_t read = FFile.Read(bytes.data(), static_cast<int32_t>(size), true);
  return DecodeJournal(bytes.data(), static_cast<size_t>(std::max(read, 0)));
}

bool TTableJournal::Abort() {
  FSizesKnown = false;
  if (!FBegun) return true;
  try {
    const TJournalImage image = ReadJournal();
    if (!image.Valid || image.Damaged || image.JournalID != FJournalID) return false;
    RollBack(FFiles, image, FOrdered);
    return true;
  } catch (...) {
    // The mark stays: whoever takes the table's lock next rolls the journal back.
    return false;
  }
}

void TTableJournal::ClearMark(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files) {
  TJournalImage none;
  none.Sizes = {-1, -1, -1};
  RollBack(files, none, true);
}

void TTableJournal::Recover(const std::array<TBufferedFile*, JOURNAL_FILE_COUNT>& files,
                            uint32_t mark, bool writable, bool repairing, bool& busy) {
  busy = false;
  FSizesKnown = false;
  TBufferedFile& dataFile = *files[0];
  TEngineFile probe;
  probe.FFileName = JournalName(dataFile.FFileName);
  // A table in memory never journals (its mark can only come with a copied image), and the
  // name of its journal would be a file of the working directory.
  if (dataFile.FInMemory || !probe.Exists()) {
    // Nothing to take the stopped flush back with: its blocks may be anywhere between the old
    // table and the new one. Only a repair, which checks everything next, may go on.
    if (!writable || !repairing) dataFile.CorruptError();
    ClearMark(files);
    return;
  }
  OpenJournal(dataFile.FFileName);
  if (!FFile.LockRegion(true, 1, JOURNAL_WRITER_BYTE)) {
    busy = true;
    return;
  }
  struct TUnlock {
    TEngineFile& File;
    ~TUnlock() { File.LockRegion(false, 1, JOURNAL_WRITER_BYTE); }
  } unlock{FFile};
  // Another process may have rolled it back while this one waited for the byte.
  uint8_t bytes[TABLE_HEADER_SIZE];
  dataFile.ReadAt(0, bytes, TABLE_HEADER_SIZE);
  if (GetUInt32(bytes + DATA_HEADER_COMMIT_MARK) != mark) return;
  if (!writable) dataFile.CorruptError();
  const TJournalImage image = ReadJournal();
  if (!image.Valid || image.JournalID != mark) {
    // The journal is not the one the mark names: the same as none at all.
    if (!repairing) dataFile.CorruptError();
    ClearMark(files);
    return;
  }
  // Blocks of the flush that the journal no longer covers may be anywhere.
  if (image.Damaged && !repairing) dataFile.CorruptError();
  RollBack(files, image, true);
}

}  // namespace norvik

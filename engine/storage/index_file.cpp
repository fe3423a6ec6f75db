/*
 * Keeps the header and index definitions of a table's index file in memory and in step with its
 * stored bytes, and supplies the page buffers of its block cache. Opening takes both from a kept
 * state or reads them from the file, the header first because its index count decides which
 * definition slots are meaningful. Changes are made in memory and marked with two separate dirty
 * marks, one in the header and one for the definitions; WriteChangedHeader and WriteIndexes store
 * them later. Slot 0 is the primary index, the slots after it the secondary ones, and the last
 * slot the text index.
 */
#include "engine/storage/index_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/library/char_classes.h"
#include "engine/library/native_types.h"
#include "engine/storage/cache_cursor.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_file_checks.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/table_file_version.h"

namespace norvik {

namespace {

constexpr int32_t kDefinitionsSize = INDEX_SLOT_COUNT * INDEX_DEFINITION_SIZE;

// The slots that the file keeps: 0 to IndexCount and the text index.
bool SignificantSlot(int32_t slot, uint8_t indexCount) {
  // With IndexCount 2 these are slots 0, 1, 2 and 31.
  return slot <= indexCount || slot == TEXT_INDEX_POS;
}

}  // namespace

TIndexFile::TIndexFile(TTableFileOwner* dataTable) : TTableFile(dataTable, true) {}

TIndexFile::~TIndexFile() {
  // Closed here, while the header and definitions still exist; a base destructor could no longer
  // reach this class's CloseFile.
  CloseFile();
}

int32_t TIndexFile::GetIndexPageSize() const {
  return Owner() ? Owner()->GetIndexPageSize() : DEFAULT_PAGE_SIZE;
}

// --- Open, create, close ---------------------------------------------------------------------

namespace {

// An index file's kept state (kept_file_state.h): its header and index definitions.
struct TKeptIndexState final : TKeptFileState {
  // Holds copies, so later changes to the file object's header or definitions do not reach the
  // kept state.
  TKeptIndexState(const TIndexHeader& header,
                  const std::array<TIndexDefinition, INDEX_SLOT_COUNT>& definitions)
      : IndexHeader(header), Definitions(definitions) {}
  TIndexHeader IndexHeader;
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> Definitions;
};

}  // namespace

void TIndexFile::OpenFile() {
  TTableFile::OpenFile();
  FHeader = TIndexHeader{};
  FLayoutDamaged = false;
  const int32_t pageSize = GetIndexPageSize();
  // Checked before any page buffer is set up, since the page size comes from the owner.
  if (pageSize < MIN_PAGE_SIZE || pageSize > MAX_PAGE_SIZE) {
    FIndexDefinitions.fill(TIndexDefinition{});
    HeaderCorrupt();
  }
  // A repair has to see what is really stored, so it does not use a kept state.
  if (!FOpenForRepair) {
    if (const std::shared_ptr<const TKeptIndexState> kept = KeptState<TKeptIndexState>()) {
      OpenFromKeptState(*kept);
      FHeader = kept->IndexHeader;
      FIndexDefinitions = kept->Definitions;
      FIndexesAreDirty = false;
      InitializeBuffers();
      return;
    }
  }
  FIndexDefinitions.fill(TIndexDefinition{});
  // The header and the index definitions in one read.
  const TOpeningRead opening(*this, TABLE_HEADER_SIZE + kDefinitionsSize);
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  CheckTableFileVersion(bytes, Names());
  FHeader = DecodeIndexHeader(bytes);
  // The stored flag tells how things stood at writing; in memory it means changes not yet written,
  // and there are none.
  FHeader.IsDirty = false;
  // The count selects the slots that ReadIndexes decodes, so it is bounded first.
  if (FHeader.IndexCount > MAX_USER_INDEXES) HeaderCorrupt();
  ReadIndexes();
  InitializeBuffers();
}

void TIndexFile::KeepStaticState() {
  // Only a state that matches the file may be kept: with unwritten changes, or with definitions
  // that only a repair accepts, the next opening would start from wrong data.
  if (!GetIsOpen() || FOpenForRepair || FLayoutDamaged || FIndexesAreDirty || FHeader.IsDirty) {
    return;
  }
  KeepWithHandle(std::make_shared<TKeptIndexState>(FHeader, FIndexDefinitions));
}

void TIndexFile::CloseFile() {
  FreeIndexDefinitions();
  TBufferedFile::CloseFile();
}

void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TIndexHeader{};
  FIndexDefinitions.fill(TIndexDefinition{});
  FLayoutDamaged = false;
  // Pages are numbered from 1, because 0 stands for no page.
  FHeader.NextEndingPage = 1;
  StartNewHeader();
}

// --- Block cache ---------------------------------------------------------------------------------

std::unique_ptr<TBuffer> TIndexFile::CreateBuffer() {
  // A page cannot be laid out by a definition with an impossible field count or key size. Only a
  // repair opening gets this far with one, since strict decoding refuses it.
  if (FLayoutDamaged) HeaderCorrupt();
  return std::make_unique<TPage>(this);
}

void TIndexFile::CorruptError() {
  RaiseError(NORVIK_INDEXCORRUPT, Names());
}

void TIndexFile::IncNextBuffer() {
  // The ending page is the number after the last page, so adding a page moves it by one.
  ++FHeader.NextEndingPage;
  SetHeaderDirty();
}

int32_t TIndexFile::GetWindowReadAhead(TCacheCursor* cursor, int32_t direction, int32_t maximum) {
  // Without a cursor there is no window to predict from, so nothing is read ahead.
  return cursor ? cursor->GetWindowPages(maximum, direction) : 0;
}

int32_t TIndexFile::GetBufferMemory() {
  // Adds just what a TPage takes beyond a plain TBuffer.
  return TBufferedFile::GetBufferMemory() + static_cast<int32_t>(sizeof(TPage) - sizeof(TBuffer));
}

int32_t TIndexFile::CalculateCapacity() {
  const TDataEngine& engine = DataEngine();
  // At least one page, however small the engine's limits are.
  return std::max(1, CapacityFor(engine.FMaxIndexBufferSize, engine.FMaxIndexBufferCount,
                                 GetBufferSize(), static_cast<int32_t>(sizeof(TPage))));
}

// --- Header --------------------------------------------------------------------------------------

void TIndexFile::ReadHeader() {
  // Reads the header again while the file is open. The new header is decoded into a local and its
  // index count checked before it replaces the current one.
  uint8_t bytes[TABLE_HEADER_SIZE];
  ReadHeaderBytes(bytes);
  // The kept definitions go with another header: they are read again under this header.
  const bool reread = TakeKeptChange();
  if (reread) CheckTableFileVersion(bytes, Names());
  TIndexHeader header = DecodeIndexHeader(bytes);
  if (header.IndexCount > MAX_USER_INDEXES) HeaderCorrupt();
  FHeader = header;
  FHeader.IsDirty = false;
  // Comes after the assignment to FHeader, whose index count ReadIndexes uses.
  if (reread) ReadIndexes();
}

void TIndexFile::EncodeHeader(uint8_t* bytes) {
  EncodeIndexHeader(FHeader, bytes);
}

bool TIndexFile::StoredHeaderCurrent() {
  // Compares the stored header with the one in memory, leaving out the update stamp. When the
  // stored bytes are not at hand the answer is false, which makes WriteChangedHeader write.
  uint8_t stored[TABLE_HEADER_SIZE];
  if (const uint8_t* view = MappedHead(TABLE_HEADER_SIZE)) {
    // Copied because decryption works in place and must not touch the mapped view.
    std::memcpy(stored, view, TABLE_HEADER_SIZE);
  } else if (!CopyKnownBytes(0, stored, TABLE_HEADER_SIZE)) {
    return false;
  }
  if (FDataTable) FDataTable->Decrypt(stored, TABLE_HEADER_SIZE);
  uint8_t current[TABLE_HEADER_SIZE];
  EncodeIndexHeader(FHeader, current);
  return SameIndexHeaderButStamp(stored, current);
}

bool TIndexFile::WriteChangedHeader(bool forceHeader) {
  if (!forceHeader && !FHeader.IsDirty) return false;
  // Applies to a forced write too: a header that differs at most in its stamp is not written, and
  // false is returned.
  if (StoredHeaderCurrent()) {
    FHeader.IsDirty = false;
    return false;
  }
  return WriteHeader(true);
}

void TIndexFile::ClearHeader() {
  TTableFile::ClearHeader();
  FHeader.VersionNum = TABLE_FILE_VERSION;
  // With the ending page back at 1 and no root pages, the file counts as having no pages. The
  // definitions are not touched here.
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
}

// --- Definitions ---------------------------------------------------------------------------------

void TIndexFile::ReadIndexes() {
  // Every byte is read before use, so the buffer starts uncleared.
  const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kDefinitionsSize);
  ReadHeadAt(TABLE_HEADER_SIZE, bytes.get(), kDefinitionsSize);
  if (FDataTable) DecryptDefinitions(bytes.get());
  const TDefinitionDecoding decoding =
      FOpenForRepair ? TDefinitionDecoding::Repair : TDefinitionDecoding::Strict;
  // Slots not in use stay at their defaults, and the member is replaced only after the loop has
  // gone through every slot.
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> definitions;
  for (int32_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
    if (!SignificantSlot(slot, FHeader.IndexCount)) continue;
    if (!DecodeIndexDefinition(bytes.get() + slot * INDEX_DEFINITION_SIZE, definitions[slot],
                               decoding)) {
      HeaderCorrupt();
    }
  }
  FIndexDefinitions = std::move(definitions);
  FIndexesAreDirty = false;
  FLayoutDamaged = !LayoutSound();
}

// Only the slots in use are decrypted where the cipher allows: slots 0 to IndexCount and the
// text index's, a few of the 32 (the others are never read).
void TIndexFile::DecryptDefinitions(uint8_t* bytes) {
  static_assert(TEXT_INDEX_POS == INDEX_SLOT_COUNT - 1);
  // With IndexCount 2 this is 3 * 768 = 2304 bytes out of 24576.
  const int32_t leading = (FHeader.IndexCount + 1) * INDEX_DEFINITION_SIZE;
  constexpr int32_t kTextSlot = TEXT_INDEX_POS * INDEX_DEFINITION_SIZE;
  TTableFileOwner* owner = Owner();
  // The call with length 0 asks whether the cipher can decrypt parts. When the leading slots reach
  // up to the text index's slot there is nothing to skip, and the whole area is decrypted at once.
  if (owner && leading < kTextSlot && owner->DecryptPart(bytes, 0, nullptr)) {
    // The blocks are chained, so decrypting from the middle needs the encrypted block just before.
    // It is copied while still in its stored form.
    uint8_t previous[8];  // the stored block before the text index's slot
    std::memcpy(previous, bytes + kTextSlot - 8, 8);
    owner->DecryptPart(bytes, leading, nullptr);
    owner->DecryptPart(bytes + kTextSlot, INDEX_DEFINITION_SIZE, previous);
  } else {
    FDataTable->Decrypt(bytes, kDefinitionsSize);
  }
}

bool TIndexFile::LayoutSound() const {
  for (int32_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
    if (SignificantSlot(slot, FHeader.IndexCount) &&
        !DefinitionLayoutValid(FIndexDefinitions[slot])) {
      return false;
    }
  }
  return true;
}

bool TIndexFile::WriteIndexes(bool forceIndexes) {
  if (!forceIndexes && !FIndexesAreDirty) return false;
  // Starts as zeros, so the slots no longer in use are stored empty. The area is then encrypted as
  // one run, which is why a change to one definition writes all 32 slots.
  std::vector<uint8_t> bytes(kDefinitionsSize, 0);
  for (int32_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
    if (!SignificantSlot(slot, FHeader.IndexCount)) continue;
    EncodeIndexDefinition(FIndexDefinitions[slot], bytes.data() + slot * INDEX_DEFINITION_SIZE);
  }
  if (FDataTable) FDataTable->Encrypt(bytes.data(), kDefinitionsSize);
  WriteAt(TABLE_HEADER_SIZE, bytes.data(), kDefinitionsSize);
  if (FDataTable && FDataTable->GetForceBufferFlush()) Flush();
  FIndexesAreDirty = false;
  return true;
}

void TIndexFile::LoadStaticTableInfo(const uint8_t* header, const uint8_t* definitions,
                                     int32_t definitionsSize) {
  // Takes the header and definitions from memory instead of the file. The definitions come packed,
  // without the unused slots: with IndexCount 2 there are four, 3072 bytes.
  TIndexHeader decoded = DecodeIndexHeader(header);
  if (decoded.IndexCount > MAX_USER_INDEXES || decoded.NextEndingPage < 1 ||
      definitionsSize != (decoded.IndexCount + 2) * INDEX_DEFINITION_SIZE) {
    HeaderCorrupt();
  }
  std::array<TIndexDefinition, INDEX_SLOT_COUNT> slots;
  for (int32_t i = 0; i <= decoded.IndexCount + 1; ++i) {
    // The last packed definition is the text index's; with IndexCount 2, entries 0 to 2 keep their
    // place and entry 3 goes to slot 31.
    const int32_t slot = i <= decoded.IndexCount ? i : TEXT_INDEX_POS;
    if (!DecodeIndexDefinition(definitions + i * INDEX_DEFINITION_SIZE, slots[slot])) {
      HeaderCorrupt();
    }
  }
  FHeader = decoded;
  FHeader.IsDirty = false;
  FIndexDefinitions = slots;
  FIndexesAreDirty = false;
}

void TIndexFile::FreeIndexDefinitions() {
  FIndexDefinitions.fill(TIndexDefinition{});
  FLayoutDamaged = false;
}

void TIndexFile::SetRootPageNumber(int32_t slot, int32_t page) {
  // An unchanged number leaves the header unmarked and so causes no write.
  if (FHeader.RootPages[slot] == page) return;
  FHeader.RootPages[slot] = page;
  SetHeaderDirty();
}

void TIndexFile::SetDataRootPageNumber(int32_t slot, int32_t page) {
  if (FHeader.DataRootPages[slot] == page) return;
  FHeader.DataRootPages[slot] = page;
  SetHeaderDirty();
}

int32_t TIndexFile::GetNextFreePageNumber() const {
  // The head of the free pages if there is one, otherwise the page that would extend the file:
  // free 12 and ending 40 give 12, free 0 gives 40. The page is not taken by asking.
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t page) {
  if (FHeader.NextFreePage == page) return;
  FHeader.NextFreePage = page;
  SetHeaderDirty();
}

void TIndexFile::SetIndexCount(uint8_t count) {
  if (FHeader.IndexCount == count) return;
  FHeader.IndexCount = count;
  SetHeaderDirty();
}

bool TIndexFile::CheckPageNumber(int32_t page) const {
  // Zero passes as "no page"; with an ending page of 40, the real pages are 1 to 39.
  return page == 0 || (page >= 1 && page < FHeader.NextEndingPage);
}

void TIndexFile::CopyDefinition(TIndexDefinition& slot, const TIndexDefinition& d) {
  // The foreign-key fields and the two work flags are not copied: the slot keeps its own.
  slot.IndexName = d.IndexName.substr(0, MAX_INDEXNAME_SIZE);
  slot.KeySize = d.KeySize;
  slot.KeyDescending = d.KeyDescending;
  slot.KeyCaseInsensitive = d.KeyCaseInsensitive;
  slot.KeyUnique = d.KeyUnique;
  slot.KeyCompressionType = d.KeyCompressionType;
  slot.NoKeyStatistics = d.NoKeyStatistics;
  slot.KeyFieldCount = d.KeyFieldCount;
  slot.KeyFields = d.KeyFields;
  slot.KeyDescendingFields = d.KeyDescendingFields;
}

void TIndexFile::SetIndexDefinition(int32_t slot, const TIndexDefinition& definition) {
  CopyDefinition(FIndexDefinitions[slot], definition);
  FIndexDefinitions[slot].IndexChanged = false;
  // Pages built under the former definition do not fit the new one, so the index starts without a
  // root.
  FHeader.RootPages[slot] = 0;
  SetHeaderDirty();
  FIndexesAreDirty = true;
}

void TIndexFile::UpdateIndexDefinition(int32_t slot, const TIndexDefinition& definition) {
  // Changes only the name and the key fields' numbers and directions. The root page, key size and
  // field count stay, so the existing pages remain in use and the new fields must match them in
  // layout.
  TIndexDefinition& d = FIndexDefinitions[slot];
  d.IndexName = definition.IndexName.substr(0, MAX_INDEXNAME_SIZE);
  d.KeyFields = definition.KeyFields;
  d.KeyDescendingFields = definition.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TIndexFile::CheckKeyFields(const TIndexDefinition& definition,
                                std::string_view indexName) const {
  if (!Owner()) return;
  for (int i = 0; i < definition.KeyFieldCount; ++i) {
    const TFieldDefinition* field = Owner()->GetFieldDefinitionByNumber(definition.KeyFields[i]);
    // Numbers without a field definition pass.
    if (field && field->DataType == TYPE_BLOB) {
      RaiseError(NORVIK_SEARCHCOLREQD, Names(indexName, field->FieldName));
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& definition) {
  const TIndexDefinition& current = FIndexDefinitions[0];
  // Only an empty slot or the automatic primary index may be replaced.
  if (current.KeySize != 0 && !IsAutoPrimaryIndex(current)) {
    RaiseError(NORVIK_PRIMARYKEYREDEFINE, Names("Primary"));
  }
  if (definition.KeyFieldCount > MAX_NUM_FLDSINKEY) RaiseError(NORVIK_INDEXLIMIT, Names("Primary"));
  CheckKeyFields(definition, "Primary");
  TIndexDefinition& slot = FIndexDefinitions[0];
  CopyDefinition(slot, definition);
  // Whatever the caller passed, the primary index is unnamed and unique.
  slot.IndexName.clear();
  slot.KeyUnique = true;
  FHeader.RootPages[0] = 0;
  FHeader.DataRootPages[0] = 0;
  SetHeaderDirty();
  FIndexesAreDirty = true;
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& definition) {
  // Names are compared and kept without surrounding blanks.
  const std::string name(TrimBlanks(definition.IndexName));
  // All checks come before the first change, so a refused index leaves the header and definitions
  // as they were.
  if (FHeader.IndexCount >= MAX_USER_INDEXES || definition.KeyFieldCount > MAX_NUM_FLDSINKEY) {
    RaiseError(NORVIK_INDEXLIMIT, Names(name));
  }
  if (name.empty()) RaiseError(NORVIK_INDEXNAMEREQUIRED, Names(name));
  if (!IsAlpha(name[0])) RaiseError(NORVIK_INVALIDINDEXNAME, Names(name));
  for (int32_t slot = 1; slot <= FHeader.IndexCount; ++slot) {
    if (SameFieldName(TrimBlanks(FIndexDefinitions[slot].IndexName), name)) {
      RaiseError(NORVIK_INDEXEXISTS, Names(name));
    }
  }
  CheckKeyFields(definition, name);
  // Secondary indexes fill the slots without gaps: with two present, the new one gets slot 3.
  const int32_t slot = FHeader.IndexCount + 1;
  FHeader.IndexCount = static_cast<uint8_t>(slot);
  CopyDefinition(FIndexDefinitions[slot], definition);
  // Replaces the name CopyDefinition took over, which may still have its surrounding blanks.
  FIndexDefinitions[slot].IndexName = name.substr(0, MAX_INDEXNAME_SIZE);
  FHeader.RootPages[slot] = 0;
  FHeader.DataRootPages[slot] = 0;
  SetHeaderDirty();
  FIndexesAreDirty = true;
}

void TIndexFile::DeleteIndex(int32_t slot, bool adjust) {
  // With adjust, the later indexes move down to close the gap: deleting slot 2 of 4 moves 3 to 2
  // and 4 to 3, so slot numbers held elsewhere go stale. Otherwise the slot keeps its definition
  // and loses only its root page, except that slot 0 falls back to the automatic primary index.
  if (adjust && slot >= 1 && slot <= MAX_USER_INDEXES) {
    // Stops before the last user slot, so the text index's definition is never shifted into the
    // user slots.
    for (int32_t s = slot; s < MAX_USER_INDEXES; ++s) {
      FIndexDefinitions[s] = FIndexDefinitions[s + 1];
      FHeader.RootPages[s] = FHeader.RootPages[s + 1];
      FHeader.DataRootPages[s] = FHeader.DataRootPages[s + 1];
    }
    FIndexDefinitions[MAX_USER_INDEXES] = TIndexDefinition{};
    FHeader.RootPages[MAX_USER_INDEXES] = 0;
    FHeader.DataRootPages[MAX_USER_INDEXES] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (!(slot == 0 && IsAutoPrimaryIndex(FIndexDefinitions[0]))) {
    FHeader.RootPages[slot] = 0;
    if (slot == 0) FIndexDefinitions[0] = AutoPrimaryIndex();
  }
  SetHeaderDirty();
  FIndexesAreDirty = true;
}

bool TIndexFile::IndexExists(std::string_view name) const {
  // Covers the unnamed primary slot and the secondary ones, but not the text index.
  for (int32_t slot = 0; slot <= FHeader.IndexCount; ++slot) {
    if (SameFieldName(FIndexDefinitions[slot].IndexName, name)) return true;
  }
  return false;
}

}  // namespace norvik

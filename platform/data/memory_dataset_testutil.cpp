/*
 * Keeps rows in a vector and serves them through the record buffers of a dataset. A buffer holds
 * the data fields, each as a null flag byte followed by its native bytes, then the calculated
 * fields, then the row's id as bookmark and a flag byte. GetRecord copies a row into a buffer and
 * InternalPost copies it back; changed BLOBs wait in FPendingBlobs, keyed by buffer and field
 * number, until they are posted or dropped. Filters, the master link and searches lay a row in a
 * scratch buffer and read its fields in dsFilter state. The log classes write events down as text.
 */
#include "platform/data/memory_dataset_testutil.h"

#include <cstring>

#include "engine/library/locale_collation.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"

namespace norvik {

namespace {

// A bookmark is the row's 32-bit id, not its position, because positions shift when rows are
// inserted or deleted.
constexpr int kBookmarkSize = 4;

// Room for a value in the record, without its null flag. It has to cover the DataSize() of the
// bound field, since that many bytes are copied to and from the slot; a string of size 10 needs 11
// for the closing zero.
int NativeSize(const TFieldDef& def) {
  switch (def.DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return def.Size() + 1;
    case ftBytes:
    case ftVarBytes:
      return def.Size();
    default:
      return FixedDataSize(def.DataType());
  }
}

bool IsTextField(const TField& field) {
  return dynamic_cast<const TStringField*>(&field) ||
         (dynamic_cast<const TBlobField*>(&field) &&
          static_cast<const TBlobField&>(field).IsMemo());
}

// Whether a field's value equals a key value, as Locate compares them.
bool MatchesKey(const TField& field, const TVariant& key, bool caseInsensitive, bool partial) {
  // A null key finds null fields and nothing else; an empty string is not the same as null here.
  if (key.IsClear()) return field.IsNull();
  if (field.IsNull()) return false;
  if (IsTextField(field)) {
    const std::string text = field.AsString();
    const std::string wanted = key.AsString();
    const auto length = static_cast<int32_t>(wanted.size());
    if (partial && static_cast<int32_t>(text.size()) < length) return false;
    if (caseInsensitive) return OSCompareStrings(0, text, wanted, partial ? length : 0, true) == 0;
    return partial ? text.compare(0, wanted.size(), wanted) == 0 : text == wanted;
  }
  switch (field.DataType()) {
    case ftBoolean:
      return field.AsBoolean() == key.AsBoolean();
    case ftBytes:
    case ftVarBytes:
      return field.AsString() == key.AsString();
    default:
      // Numbers and dates meet as doubles, so the integer key 5 finds a float field holding 5.0.
      return field.AsFloat() == key.AsFloat();
  }
}

}  // namespace

// --- BLOB streams ---------------------------------------------------------------------------

class TMemoryBlobStream final : public TStream {
 public:
  // The stream works on its own copy of the value; the record gets it back when the stream is
  // destroyed. The buffer is fixed here, so a later change of the dataset's state doesn't redirect
  // the write.
  TMemoryBlobStream(TMemoryDataSet& dataSet, TField& field, TBlobStreamMode mode, uint8_t* buffer)
      : FDataSet(dataSet), FField(field), FBuffer(buffer), FWriting(mode != bmRead) {
    if (FWriting) {
      const TDataSetState state = dataSet.State();
      if (state != dsEdit && state != dsInsert) DatabaseError(SNotEditing, &dataSet);
      if (field.ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field.DisplayName()}, &dataSet);
    }
    // Marking the stream as modified at once means that a write stream closed without a single
    // byte still clears the BLOB.
    if (mode == bmWrite) {
      FModified = true;  // a write stream starts from an empty BLOB
    } else if (const TBytes* bytes = dataSet.BlobOf(buffer, field.FieldNo())) {
      FData.WriteBuffer(bytes->data(), static_cast<int64_t>(bytes->size()));
      // Filling the copy left the position at its end; reading has to start at 0.
      FData.SetPosition(0);
    }
  }

  // Hands the changed bytes over as a pending BLOB of the buffer, then reports the field change.
  // The stream must therefore be destroyed before the record is posted, or the post misses the
  // value. An unmodified stream leaves no trace.
  ~TMemoryBlobStream() override {
    if (!FModified) return;
    const TBytes& bytes = FData.Bytes();
    FDataSet.FPendingBlobs[{FBuffer, FField.FieldNo()}] = bytes;
    // An empty BLOB counts as null. Field numbers start at 1 and offsets at 0.
    FBuffer[FDataSet.FOffsets[FField.FieldNo() - 1]] = bytes.empty() ? 0 : 1;
    static_cast<TBlobField&>(FField).SetModified(true);
    try {
      FDataSet.DataEvent(deFieldChange, &FField);
    } catch (...) {
      // A destructor can't pass it on; the value is stored.
    }
  }

  int64_t Read(void* buffer, int64_t count) override { return FData.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    if (!FWriting) return 0;
    FModified = true;
    return FData.Write(buffer, count);
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FData.Seek(offset, origin); }
  void SetSize(int64_t newSize) override {
    if (!FWriting) return;
    FModified = true;
    FData.SetSize(newSize);
  }

 private:
  TMemoryDataSet& FDataSet;
  TField& FField;
  uint8_t* FBuffer;
  bool FWriting;
  bool FModified = false;
  TMemoryStream FData;
};

// --- Opening and buffers ----------------------------------------------------------------

TMemoryDataSet::TMemoryDataSet(TComponent* owner) : TDataSet(owner), FMasterLink(this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterChanged(); };
}

TMemoryDataSet::~TMemoryDataSet() {
  // Closing has to happen in this destructor: once the base destructor runs, the overrides below
  // that release buffers and fields can't be reached any more.
  Destroying();
  Close();
}

// Fields can be made only from filled definitions, and the size of the calculated part is taken
// after binding, so the order matters. A string of size 10 and an integer get offsets 0 and 12:
// the string takes 1 + 11 bytes, the integer 1 + 4, and the record size is 17. Without calculated
// fields the buffer then has 17 + 4 + 1 = 22 bytes.
void TMemoryDataSet::InternalOpen() {
  FOpen = true;
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  FOffsets.clear();
  int offset = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    FOffsets.push_back(offset);
    offset += 1 + NativeSize(*FieldDefs().Items(i));
  }
  FRecordSize = offset;
  FRecInfoOffset = FRecordSize + CalcFieldsSize();
  FBufferSize = FRecInfoOffset + kBookmarkSize + 1;
  SetBookmarkSize(kBookmarkSize);
  FOldImage.assign(static_cast<size_t>(FRecordSize), 0);
  // The cursor starts before the first row, so gmNext delivers row 0 if it is visible.
  FPos = -1;
}

void TMemoryDataSet::InternalClose() {
  FPendingBlobs.clear();
  BindFields(false);
  DestroyFields();
  FOpen = false;
}

uint8_t* TMemoryDataSet::AllocRecordBuffer() {
  // The parentheses zero the memory, so a new buffer reads as null in every field.
  return new uint8_t[static_cast<size_t>(FBufferSize)]();
}

void TMemoryDataSet::FreeRecordBuffer(uint8_t*& buffer) {
  // Pending BLOBs are keyed by address. Without this, a later buffer at the same address would
  // take over the values of the freed one.
  for (auto it = FPendingBlobs.begin(); it != FPendingBlobs.end();) {
    it = it->first.first == buffer ? FPendingBlobs.erase(it) : std::next(it);
  }
  delete[] buffer;
  buffer = nullptr;
}

int32_t TMemoryDataSet::BookmarkOf(const uint8_t* buffer) const {
  return LoadNative<int32_t>(buffer + FRecInfoOffset);
}

void TMemoryDataSet::GetBookmarkData(const uint8_t* buffer, uint8_t* data) const {
  std::memcpy(data, buffer + FRecInfoOffset, kBookmarkSize);
}

void TMemoryDataSet::SetBookmarkData(uint8_t* buffer, const uint8_t* data) {
  std::memcpy(buffer + FRecInfoOffset, data, kBookmarkSize);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(const uint8_t* buffer) const {
  return static_cast<TBookmarkFlag>(buffer[FRecInfoOffset + kBookmarkSize]);
}

void TMemoryDataSet::SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) {
  buffer[FRecInfoOffset + kBookmarkSize] = value;
}

int TMemoryDataSet::IndexOfRow(int32_t id) const {
  for (size_t i = 0; i < FRows.size(); ++i) {
    if (FRows[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// Moves the cursor in the wanted direction past hidden rows and copies the row it stops at.
// Running out of rows parks the cursor at the row count or at -1, so a move the other way meets
// the last or first row again.
TGetResult TMemoryDataSet::GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) {
  int pos = FPos;
  const int count = RowCount();
  switch (getMode) {
    case gmCurrent:
      if (pos < 0) return grBOF;
      if (pos >= count) return grEOF;
      // A row can become hidden while the cursor is on it, for example after a filter changed.
      if (!RowVisible(pos)) {
        if (doCheck) DatabaseError(SRecordNotFound, this);
        return grError;
      }
      break;
    case gmNext:
      do {
        ++pos;
      } while (pos < count && !RowVisible(pos));
      if (pos >= count) {
        FPos = count;
        return grEOF;
      }
      break;
    case gmPrior:
      do {
        --pos;
      } while (pos >= 0 && !RowVisible(pos));
      if (pos < 0) {
        FPos = -1;
        return grBOF;
      }
      break;
  }
  FPos = pos;
  std::memcpy(buffer, FRows[pos].Image.data(), static_cast<size_t>(FRecordSize));
  StoreNative(buffer + FRecInfoOffset, FRows[pos].Id);
  SetBookmarkFlag(buffer, bfCurrent);
  // Comes after the data and the bookmark are in place, because calculating reads them from this
  // buffer.
  GetCalcFields(buffer);
  ++FFetchCount;
  return grOK;
}

void TMemoryDataSet::InternalGotoBookmark(const uint8_t* bookmark) {
  const int index = IndexOfRow(LoadNative<int32_t>(bookmark));
  if (index < 0) DatabaseError(SRecordNotFound, this);
  FPos = index;
}

void TMemoryDataSet::InternalSetToRecord(uint8_t* buffer) {
  InternalGotoBookmark(buffer + FRecInfoOffset);
}

void TMemoryDataSet::InternalInitRecord(uint8_t* buffer) {
  // Zero flags make the data fields null; the calculated part and the bookmark behind them are
  // left alone.
  std::memset(buffer, 0, static_cast<size_t>(FRecordSize));
}

void TMemoryDataSet::ClearCalcFields(uint8_t* buffer) {
  std::memset(buffer + FRecordSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

// --- Field values -------------------------------------------------------------------------

uint8_t* TMemoryDataSet::GetActiveRecBuf() {
  // The state decides which record the fields read and write: the scratch row during a filter
  // test, the image saved by InternalEdit for old values, the active buffer while browsing or
  // editing. In other states there is no record, and fields read as null.
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return FFilterBuffer;
    case dsOldValue:
      return FOldImage.empty() ? nullptr : FOldImage.data();
    default:
      return nullptr;
  }
}

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  const uint8_t* record = GetActiveRecBuf();
  if (!record) return false;
  const uint8_t* slot;
  if (field->FieldNo() > 0) {
    slot = record + FOffsets[field->FieldNo() - 1];
  } else {
    // The old image ends after the data fields, so a calculated field has no slot in it.
    if (State() == dsOldValue) return false;
    slot = record + FRecordSize + field->Offset();
  }
  if (slot[0] == 0) return false;
  // Without a buffer the caller asks just whether there is a value. The slot of a BLOB carries no
  // bytes of it, so nothing is copied for one.
  if (buffer && !field->IsBlob()) std::memcpy(buffer, slot + 1, field->DataSize());
  return true;
}

// Stores a native value, or null for a null buffer. Data fields lie at their offset; calculated
// ones, with a field number of 0 or less, lie behind the record.
void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields &&
      state != dsFilter && state != dsNewValue) {
    DatabaseError(SNotEditing, this);
  }
  uint8_t* record = GetActiveRecBuf();
  uint8_t* slot;
  if (field->FieldNo() > 0) {
    // While calculated fields are worked out the data fields are input and must not change.
    if (state == dsCalcFields) DatabaseError(SNotEditing, this);
    if (field->ReadOnly() && state != dsFilter) {
      DatabaseErrorFmt(SFieldReadOnly, {field->DisplayName()}, this);
    }
    // Runs before the record is touched, so an exception leaves the old value in place.
    field->Validate(buffer);
    slot = record + FOffsets[field->FieldNo() - 1];
    // The empty entry hides the bytes still stored in the row and replaces them when the record is
    // posted.
    if (field->IsBlob() && !buffer) FPendingBlobs[{record, field->FieldNo()}] = {};
  } else {
    slot = record + FRecordSize + field->Offset();
  }
  slot[0] = buffer ? 1 : 0;
  if (!field->IsBlob()) {
    if (buffer) {
      std::memcpy(slot + 1, buffer, field->DataSize());
    } else {
      std::memset(slot + 1, 0, field->DataSize());
    }
  }
  // These states write during calculation or tests rather than for a user's edit, so nobody is
  // told.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, field);
  }
}

// Looks at the pending change first, then at the null flag, then in the row found by the buffer's
// bookmark. The result points into the map that holds the bytes, so callers copy it before
// anything changes there.
const TBytes* TMemoryDataSet::BlobOf(uint8_t* buffer, int fieldNo) {
  auto pending = FPendingBlobs.find({buffer, fieldNo});
  if (pending != FPendingBlobs.end()) return &pending->second;
  if (buffer[FOffsets[fieldNo - 1]] == 0) return nullptr;
  const int index = IndexOfRow(BookmarkOf(buffer));
  if (index < 0) return nullptr;
  auto stored = FRows[index].Blobs.find(fieldNo);
  return stored == FRows[index].Blobs.end() ? nullptr : &stored->second;
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  uint8_t* record = GetActiveRecBuf();
  // Without a record the caller gets an empty stream to read instead of null.
  if (!record) return std::make_unique<TMemoryStream>();
  return std::make_unique<TMemoryBlobStream>(*this, *field, mode, record);
}

int TMemoryDataSet::GetBlobFieldData(int fieldNo, TBytes& buffer) {
  uint8_t* record = GetActiveRecBuf();
  const TBytes* bytes = record ? BlobOf(record, fieldNo) : nullptr;
  buffer = bytes ? *bytes : TBytes{};
  return static_cast<int>(buffer.size());
}

// --- Editing ------------------------------------------------------------------------------

void TMemoryDataSet::InternalEdit() {
  // Keeps the record as it was before the edit, for reading in dsOldValue state.
  std::memcpy(FOldImage.data(), ActiveBuffer(), static_cast<size_t>(FRecordSize));
}

// Edits go to the buffer and to pending BLOBs, and the row hasn't been touched, so dropping this
// buffer's BLOBs is enough here.
void TMemoryDataSet::InternalCancel() {
  uint8_t* record = ActiveBuffer();
  for (auto it = FPendingBlobs.begin(); it != FPendingBlobs.end();) {
    it = it->first.first == record ? FPendingBlobs.erase(it) : std::next(it);
  }
}

void TMemoryDataSet::InternalPost() {
  TDataSet::InternalPost();
  uint8_t* record = ActiveBuffer();
  int index;
  if (State() == dsEdit) {
    index = IndexOfRow(BookmarkOf(record));
    if (index < 0) DatabaseError(SRecordNotFound, this);
  } else {
    TRow row;
    row.Id = FNextId++;
    // A record appended at the end goes last; otherwise it goes in front of the cursor's row. With
    // three rows and the cursor at 1, the new row gets position 1 and the old one moves to 2.
    if (GetBookmarkFlag(record) == bfEOF || FPos >= RowCount()) {
      index = RowCount();
    } else {
      index = std::max(FPos, 0);
    }
    FRows.insert(FRows.begin() + index, std::move(row));
  }
  // Taken after the insertion, which can move the rows in memory.
  TRow& row = FRows[index];
  row.Image.assign(record, record + FRecordSize);
  for (auto it = FPendingBlobs.begin(); it != FPendingBlobs.end();) {
    if (it->first.first != record) {
      ++it;
      continue;
    }
    // BLOBs without a pending entry weren't changed and stay in the row as they are.
    row.Blobs[it->first.second] = std::move(it->second);
    it = FPendingBlobs.erase(it);
  }
  FPos = index;
}

void TMemoryDataSet::InternalDelete() {
  const int index = IndexOfRow(BookmarkOf(ActiveBuffer()));
  if (index < 0) DatabaseError(SRecordNotFound, this);
  FRows.erase(FRows.begin() + index);
  // The position now belongs to the row that followed, or equals the row count if the last row
  // went.
  FPos = index;
}

// Gives the values to the data fields in field order. Other kinds of field use up no value,
// surplus values are ignored, and fields left over keep what Append gave them.
void TMemoryDataSet::AppendValues(const std::vector<TVariant>& values) {
  Append();
  size_t i = 0;
  for (TField* field : Fields()) {
    if (field->FieldKind() != fkData || i >= values.size()) continue;
    field->SetValue(values[i++]);
  }
  Post();
}

TVariant TMemoryDataSet::StoredValue(int row, const std::string& fieldName) {
  TVariant value;
  // Reads the row by position without moving the cursor, even if a filter hides it.
  TestRow(row, [&] {
    value = FieldByName(fieldName)->Value();
    return true;
  });
  return value;
}

// --- Counts and bookmarks -------------------------------------------------------------------

int TMemoryDataSet::GetRecordCount() {
  CheckActive();
  int count = 0;
  for (int i = 0; i < RowCount(); ++i) count += RowVisible(i) ? 1 : 0;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  const uint8_t* record = ActiveBuffer();
  // A record being inserted has no row yet and so no number.
  if (!record || GetBookmarkFlag(record) != bfCurrent) return -1;
  const int index = IndexOfRow(BookmarkOf(record));
  int number = 0;
  // Numbers count visible rows from 1: with the middle one of three rows hidden, the last has
  // number 2.
  for (int i = 0; i <= index; ++i) number += RowVisible(i) ? 1 : 0;
  return number;
}

void TMemoryDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  int number = 0;
  for (int i = 0; i < RowCount(); ++i) {
    // The counter grows just for visible rows, because the second test is skipped for hidden ones.
    // A number outside the range finds no row and leaves the cursor where it is, with no scroll
    // events.
    if (!RowVisible(i) || ++number != value) continue;
    DoBeforeScroll();
    FPos = i;
    Resync({rmCenter});
    DoAfterScroll();
    return;
  }
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != kBookmarkSize) return false;
  const int index = IndexOfRow(LoadNative<int32_t>(bookmark.data()));
  // A bookmark to a row that still exists but is filtered out counts as invalid.
  return index >= 0 && RowVisible(index);
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal. Filled ones compare
  // by the present position of their rows, not by id.
  if (bookmark1.empty() || bookmark2.empty()) {
    return bookmark1.empty() == bookmark2.empty() ? 0 : (bookmark1.empty() ? 1 : -1);
  }
  const int a = IndexOfRow(LoadNative<int32_t>(bookmark1.data()));
  const int b = IndexOfRow(LoadNative<int32_t>(bookmark2.data()));
  return (a > b) - (a < b);
}

// --- Filters, master link, searching ------------------------------------------------------

bool TMemoryDataSet::TestRow(int index, const std::function<bool()>& check) {
  // The scratch buffer has the full layout, with the row's id in the bookmark place, so BlobOf
  // finds the row's stored BLOBs through it as well.
  std::vector<uint8_t> scratch(static_cast<size_t>(FBufferSize), 0);
  std::memcpy(scratch.data(), FRows[index].Image.data(), static_cast<size_t>(FRecordSize));
  StoreNative(scratch.data() + FRecInfoOffset, FRows[index].Id);
  // Tests can nest, for instance when a filter handler calls Lookup on the same dataset, so the
  // outer row is put back both on return and on an exception.
  uint8_t* saved = FFilterBuffer;
  FFilterBuffer = scratch.data();
  try {
    TTempState temp(*this, dsFilter);
    const bool result = check();
    FFilterBuffer = saved;
    return result;
  } catch (...) {
    FFilterBuffer = saved;
    throw;
  }
}

bool TMemoryDataSet::RowVisible(int index) {
  if (!PassesMaster(index)) return false;
  // The master link restricts rows at all times; the filter counts when it is switched on or while
  // FindRecord searches.
  return !(Filtered() || FFindFiltering) || PassesFilter(index);
}

bool TMemoryDataSet::PassesFilter(int index) {
  if (!PassesTextFilter(index)) return false;
  if (!OnFilterRecord()) return true;
  return TestRow(index, [this] {
    bool accept = true;
    OnFilterRecord()(*this, accept);
    return accept;
  });
}

// Understands one comparison of the form Field=Value and lets every row pass when there is no
// equals sign. Name='abc' compares the field Name with abc; spaces around the equals sign would
// become part of the name or value.
bool TMemoryDataSet::PassesTextFilter(int index) {
  const std::string& text = Filter();
  const size_t equals = text.find('=');
  if (text.empty() || equals == std::string::npos) return true;
  const std::string name = text.substr(0, equals);
  std::string wanted = text.substr(equals + 1);
  // The length test keeps a single quote character from being taken for both quotes.
  if (wanted.size() >= 2 && wanted.front() == '\'' && wanted.back() == '\'') {
    wanted = wanted.substr(1, wanted.size() - 2);
  }
  const bool caseInsensitive = FilterOptions().Contains(foCaseInsensitive);
  return TestRow(index,
                 [&] { return MatchesKey(*FieldByName(name), wanted, caseInsensitive, false); });
}

bool TMemoryDataSet::PassesMaster(int index) {
  if (!FMasterLink.Active() || FMasterLink.Fields().empty()) return true;
  std::vector<TField*> details;
  GetFieldList(details, FDetailFields);
  return TestRow(index, [&] {
    // Detail and master fields pair up by position, and those beyond the shorter list are ignored.
    // A null master value selects the rows whose detail field is null.
    for (size_t i = 0; i < details.size() && i < FMasterLink.Fields().size(); ++i) {
      if (!MatchesKey(*details[i], FMasterLink.Fields()[i]->Value(), false, false)) return false;
    }
    return true;
  });
}

void TMemoryDataSet::MasterChanged() {
  // Other rows are visible under the new master values, so the cursor goes to the first of them.
  if (Active()) First();
}

void TMemoryDataSet::SetMasterSource(TDataSource* value) {
  if (value && IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  FMasterLink.SetDataSource(value);
}

void TMemoryDataSet::SetFiltered(bool value) {
  if (!Active()) return TDataSet::SetFiltered(value);
  CheckBrowseMode();
  TDataSet::SetFiltered(value);
  // The current row may now be hidden, so browsing starts over at the first visible one.
  First();
}

void TMemoryDataSet::SetFilterText(const std::string& value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterText(value);
  // With filtering off the new text hides nothing yet, and the cursor can stay.
  if (Active() && Filtered()) First();
}

void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(value));
  if (Active() && Filtered()) First();
}

int TMemoryDataSet::FindRow(const std::string& keyFields, const TVariant& keyValues,
                            TLocateOptions options) {
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  const bool caseInsensitive = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  for (int i = 0; i < RowCount(); ++i) {
    if (!RowVisible(i)) continue;
    const bool match = TestRow(i, [&] {
      for (size_t f = 0; f < fields.size(); ++f) {
        // An array supplies one key for each field. A single value is the key of the first field,
        // and further fields must then be null.
        const TVariant& key = keyValues.IsArray() ? keyValues[static_cast<int>(f)]
                                                  : (f == 0 ? keyValues : TVariant::Null());
        // A partial match applies to the last field alone; the ones before it must be equal in
        // full.
        if (!MatchesKey(*fields[f], key, caseInsensitive, partial && f + 1 == fields.size())) {
          return false;
        }
      }
      return true;
    });
    if (match) return i;
  }
  return -1;
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const TVariant& keyValues,
                            TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  const int index = FindRow(keyFields, keyValues, options);
  // The search moves no cursor, so a miss leaves the current record as it was, although
  // BeforeScroll has already run.
  if (index < 0) return false;
  FPos = index;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

TVariant TMemoryDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                                const std::string& resultFields) {
  const int index = FindRow(keyFields, keyValues, {});
  if (index < 0) return TVariant::Null();
  TVariant result;
  // The result is read from the scratch row, so a lookup neither moves the cursor nor causes
  // scroll events.
  TestRow(index, [&] {
    result = GetFieldValues(resultFields);
    return true;
  });
  return result;
}

bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Filling buffers can leave the cursor on another row than the active one, and the search has to
  // start from the active record.
  UpdateCursorPos();
  if (restart) goForward ? InternalFirst() : InternalLast();
  // Makes RowVisible apply the filter even when filtering is off. It must go back to false on an
  // exception too, or later reads would stay filtered.
  FFindFiltering = true;
  int found = -1;
  try {
    for (int i = FPos + (goForward ? 1 : -1); i >= 0 && i < RowCount(); i += goForward ? 1 : -1) {
      if (RowVisible(i)) {
        found = i;
        break;
      }
    }
  } catch (...) {
    FFindFiltering = false;
    throw;
  }
  FFindFiltering = false;
  if (found < 0) return false;
  FPos = found;
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

// --- Logs ---------------------------------------------------------------------------------

void TEventLog::Watch(TDataSet& dataSet) {
  auto hook = [this](TDataSetNotifyEvent& event, const char* name) {
    event = [this, name](TDataSet&) { Add(name); };
  };
  hook(dataSet.BeforeOpen, "BeforeOpen");
  hook(dataSet.AfterOpen, "AfterOpen");
  hook(dataSet.BeforeClose, "BeforeClose");
  hook(dataSet.AfterClose, "AfterClose");
  hook(dataSet.BeforeInsert, "BeforeInsert");
  hook(dataSet.AfterInsert, "AfterInsert");
  hook(dataSet.BeforeEdit, "BeforeEdit");
  hook(dataSet.AfterEdit, "AfterEdit");
  hook(dataSet.BeforePost, "BeforePost");
  hook(dataSet.AfterPost, "AfterPost");
  hook(dataSet.BeforeCancel, "BeforeCancel");
  hook(dataSet.AfterCancel, "AfterCancel");
  hook(dataSet.BeforeDelete, "BeforeDelete");
  hook(dataSet.AfterDelete, "AfterDelete");
  hook(dataSet.BeforeScroll, "BeforeScroll");
  hook(dataSet.AfterScroll, "AfterScroll");
  hook(dataSet.BeforeRefresh, "BeforeRefresh");
  hook(dataSet.AfterRefresh, "AfterRefresh");
  hook(dataSet.OnNewRecord, "OnNewRecord");
}

void TLoggingLink::ActiveChanged() {
  FLog.Add(std::string("link:ActiveChanged(") + (Active() ? "1" : "0") + ")");
}

void TLoggingLink::DataSetScrolled(int distance) {
  FLog.Add("link:DataSetScrolled(" + std::to_string(distance) + ")");
}

void TLoggingLink::EditingChanged() {
  FLog.Add(std::string("link:EditingChanged(") + (Editing() ? "1" : "0") + ")");
}

void TLoggingLink::RecordChanged(TField* field) {
  // A null field is logged as an empty name.
  FLog.Add("link:RecordChanged(" + (field ? field->FieldName() : std::string()) + ")");
}

void TLoggingLink::UpdateData() {
  // Logged before the write, so an event caused by SetAsString comes after it in the log. With
  // EditedField empty the link just records the call.
  FLog.Add("link:UpdateData");
  if (!EditedField.empty()) DataSet()->FieldByName(EditedField)->SetAsString(Edited);
}

}  // namespace norvik

/*
 * Turns stream calls into the cursor's BLOB calls on the dataset's active record buffer, keeping
 * only a position and a few flags of its own. The constructor settles whether writing is allowed,
 * opens the value if needed and then marks the stream opened, which the other methods test first.
 * Changes set a modified mark, by which the destructor chooses between announcing the change and
 * freeing the value. The stream uses the dataset's cursor and buffer until its end, so both must
 * outlive it.
 */
#include "engine/components/blob_stream.h"

#include <algorithm>
#include <limits>

#include "engine/cursor/data_cursor.h"
#include "engine/storage/blob_buffer.h"
#include "platform/data/blob_field.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr std::string_view SNotEditingTable = "Table is not in edit or insert mode";

bool EditingState(TDataSetState state) {
  return state == dsEdit || state == dsInsert || state == dsSetKey;
}

// Clamps before narrowing, as a plain cast would drop the high bits: 3000000000 becomes
// 2147483647, and -5 becomes 0.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TNORVIKBlobStream::TNORVIKBlobStream(TNORVIKBaseDataSet& dataSet, TField& field,
                                     TBlobStreamMode mode)
    : FField(field), FDataSet(dataSet) {
  TDataCursor* cursor = dataSet.FHandle;
  if (!cursor || field.FieldNo() <= 0 || !dataSet.GetActiveRecBuf(FBuffer) || !FBuffer) return;
  FFieldNo = static_cast<uint16_t>(field.FieldNo());
  FWriting = mode != bmRead;
  if (FWriting) {
    if (field.ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {field.DisplayName()}, &dataSet);
    if (!EditingState(dataSet.State())) {
      if (dataSet.StrictBlobWrites()) DatabaseError(SNotEditingTable, &dataSet);
      FWriting = false;
    }
  }
  const bool physical = dataSet.UsesPhysicalFields();
  const TDataSetState state = dataSet.State();
  // A handle already valid in the buffer, such as one left by an unposted write, is shared: this
  // stream neither opens nor frees it. The filter and old-value states open the value regardless.
  FOwnsValue = state == dsFilter || state == dsOldValue ||
               !cursor->ValidBlobHandle(FFieldNo, FBuffer, physical);
  if (FOwnsValue) {
    int32_t size = 0;
    cursor->OpenBlob(FFieldNo, FBuffer, FWriting ? BLOB_OPENREADWRITE : BLOB_OPENREADONLY, physical,
                     false, size);
  }
  FOpened = true;
  // Tests FWriting as well as the mode, so a bmWrite stream that fell back to reading leaves the
  // value alone. The mark is set at once, which makes emptying count as a change even if no byte
  // follows.
  if (FWriting && mode == bmWrite) {
    cursor->TruncateBlob(FFieldNo, FBuffer, 0, physical);
    FModified = true;
  }
}

TNORVIKBlobStream::~TNORVIKBlobStream() {
  if (!FOpened) return;
  try {
    // A modified value is not freed, since the post still needs it.
    if (FModified) {
      if (auto* blob = dynamic_cast<TBlobField*>(&FField)) blob->SetModified(true);
    } else if (FOwnsValue) {
      FDataSet.FHandle->FreeBlob(FFieldNo, FBuffer, FDataSet.UsesPhysicalFields(), false);
    }
    if (FModified) FDataSet.DataEvent(deFieldChange, &FField);
  } catch (...) {
    // A destructor can't pass it on; a written value stays in the record buffer.
  }
}

int64_t TNORVIKBlobStream::Read(void* buffer, int64_t count) {
  if (!FOpened || count <= 0) return 0;
  int32_t read = 0;
  FDataSet.FHandle->GetBlob(FFieldNo, FBuffer, FPosition, buffer, ClampToInt32(count), read,
                            FDataSet.UsesPhysicalFields());
  // Advances by what the cursor delivered, not by what was asked: 16 bytes asked with 10 left
  // moves the position by 10.
  FPosition += read;
  return read;
}

int64_t TNORVIKBlobStream::Write(const void* buffer, int64_t count) {
  if (!FOpened || !FWriting || count <= 0) return 0;
  const int32_t bytes = ClampToInt32(count);
  FDataSet.FHandle->PutBlob(FFieldNo, FBuffer, FPosition, buffer, bytes,
                            FDataSet.UsesPhysicalFields());
  FPosition += bytes;
  FModified = true;
  return bytes;
}

int64_t TNORVIKBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FOpened) return 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPosition = ClampToInt32(offset);
      break;
    case TSeekOrigin::soCurrent:
      FPosition = ClampToInt32(FPosition + offset);
      break;
    case TSeekOrigin::soEnd:
      // With a size of 1000, offset -10 gives 990 and -2000 gives 0. A position past the end is
      // kept, and a later write there grows the value.
      FPosition = ClampToInt32(GetBlobSize() + offset);
      break;
  }
  return FPosition;
}

void TNORVIKBlobStream::SetSize(int64_t newSize) {
  if (!FOpened || !FWriting) return;
  const int32_t size = ClampToInt32(newSize);
  const int32_t current = GetBlobSize();
  // An unchanged size returns before the modified mark, so no change is announced for it.
  if (size == current) return;
  TDataCursor* cursor = FDataSet.FHandle;
  if (size > current) {
    // Growing is a put of no bytes at the new end: from 1000 to 1500 it passes position 1500 and
    // count 0. FPosition stays where it was.
    cursor->PutBlob(FFieldNo, FBuffer, size, nullptr, 0, FDataSet.UsesPhysicalFields());
  } else {
    cursor->TruncateBlob(FFieldNo, FBuffer, size, FDataSet.UsesPhysicalFields());
  }
  FModified = true;
}

void TNORVIKBlobStream::Truncate() {
  if (!FOpened || !FWriting) return;
  FDataSet.FHandle->TruncateBlob(FFieldNo, FBuffer, FPosition, FDataSet.UsesPhysicalFields());
  FModified = true;
}

int32_t TNORVIKBlobStream::GetBlobSize() {
  if (!FOpened) return 0;
  int32_t size = 0;
  FDataSet.FHandle->GetBlobSize(FFieldNo, FBuffer, size, FDataSet.UsesPhysicalFields());
  return size;
}

}  // namespace norvik

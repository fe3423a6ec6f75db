// TNORVIKDataSet: whole-table jobs on a cursor that the caller chooses (import and export of
// delimited text, loading and saving table streams), the handlers that carry a cursor's
// progress, log lines and data-loss questions to the dataset's events, and cached updates
// with the filter and range state saved around them.
#include <cstring>
#include <memory>

#include "engine/components/norvik_data_set.h"
#include "engine/components/record_data_set.h"
#include "engine/cursor/cache_error.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_stream.h"
#include "engine/library/engine_errors.h"
#include "engine/library/memory_buffer.h"
#include "platform/data/data_errors.h"
#include "platform/data/stream.h"

namespace norvik {

namespace {

// The cursor takes at most this many entries in an import or export field list.
constexpr size_t MAX_TRANSFER_FIELDS = 1024;
constexpr std::string_view STooManyFields = "Too many fields in the field list";

// Clears a progress callback when the job ends, whichever way.
class TProgressScope {
 public:
  explicit TProgressScope(TDataCursor& cursor) : FCursor(cursor) {}
  // The callback holds the dataset's address while the cursor belongs to the caller and may live
  // longer, so it must not stay installed after the job.
  ~TProgressScope() { FCursor.SetProgressCallback(nullptr, nullptr); }
  TProgressScope(const TProgressScope&) = delete;
  TProgressScope& operator=(const TProgressScope&) = delete;

 private:
  TDataCursor& FCursor;
};

}  // namespace

// --- Handlers ----------------------------------------------------------------------------------

void TNORVIKDataSet::RepositionAfterJob(bool resync) {
  // A job can run on the caller's cursor while the dataset is closed; there is then no position to
  // restore.
  if (!Active()) return;
  CursorPosChanged();
  UpdateCursorPos();
  // Asked for by the jobs that change the table, import and load. Export and save only need the
  // cursor back on the current record.
  if (resync) Resync({});
}

// The event is passed as a pointer to member and looked up at each call, so a handler changed
// during the job takes effect. The result says whether one was assigned at installation, and the
// jobs pass it on as the request to send progress.
bool TNORVIKDataSet::InstallProgress(TDataCursor& cursor, TProgressEvent TNORVIKDataSet::*event) {
  cursor.SetProgressCallback(nullptr, [this, event](TClientObject*, uint16_t percentDone) {
    if (this->*event) (this->*event)(*this, percentDone);
  });
  return static_cast<bool>(this->*event);
}

// Works like InstallProgress, with the name of the step added. The event has no parameter to
// answer with, so the cursor gets true for every step.
bool TNORVIKDataSet::InstallSteppedProgress(TDataCursor& cursor,
                                            TDataSetSteppedProgressEvent TNORVIKDataSet::*event) {
  cursor.SetSteppedProgressCallback(
      nullptr, [this, event](TClientObject*, const std::string& step, uint16_t percentDone) {
        if (this->*event) (this->*event)(*this, step, percentDone);
        return true;
      });
  return static_cast<bool>(this->*event);
}

// Each message goes to the event if one is assigned, and the cursor gets true either way.
bool TNORVIKDataSet::InstallLog(TDataCursor& cursor, TDataSetLogEvent TNORVIKDataSet::*event) {
  cursor.SetLogCallback(nullptr, [this, event](TClientObject*, const std::string& message) {
    if (this->*event) (this->*event)(*this, message);
    return true;
  });
  return static_cast<bool>(this->*event);
}

// The last two parameters are references, so the handler's answers go straight back to the cursor.
// Without a handler they keep the values the cursor passed in.
bool TNORVIKDataSet::InstallDataLost(TDataCursor& cursor) {
  cursor.SetDataLostCallback(
      nullptr, [this](TClientObject*, TDataLossCause cause, const std::string& contextInfo,
                      bool& continueOperation, bool& stopAsking) {
        if (OnDataLost) OnDataLost(*this, cause, contextInfo, continueOperation, stopAsking);
      });
  return static_cast<bool>(OnDataLost);
}

// --- Abstract transfers -------------------------------------------------------------------------

void TNORVIKDataSet::ImportTable(const std::string&, char, bool, const std::vector<std::string>*,
                                 const std::string&, const std::string&, char) {
  // Choosing a cursor is left to derived classes; ImportData does the work once there is one.
  throw EAbstractError();
}

void TNORVIKDataSet::ExportTable(const std::string&, char, bool, const std::vector<std::string>*,
                                 const std::string&, const std::string&, char) {
  throw EAbstractError();
}

void TNORVIKDataSet::LoadFromStream(TStream&) {
  throw EAbstractError();
}

void TNORVIKDataSet::SaveToStream(TStream&) {
  throw EAbstractError();
}

// --- Import and export
// ----------------------------------------------------------------------------

void TNORVIKDataSet::ImportData(TDataCursor& cursorToUse, const std::string& fileToImport,
                                char delimiter, bool readHeaders,
                                const std::vector<std::string>* fieldsToImport,
                                const std::string& dateFormat, const std::string& timeFormat,
                                char decSeparator) {
  // Checked before the try block, so a failure here skips the repositioning.
  if (Active()) CheckBrowseMode();
  try {
    std::vector<TFieldDefinition> fields;
    // With headers the field list goes to the cursor empty and fieldsToImport is not looked at.
    if (!readHeaders) {
      if (!fieldsToImport) {
        // Field numbers start at 1, so the loop includes FieldCount itself.
        for (uint16_t number = 1; number <= cursorToUse.FieldCount(); ++number) {
          fields.push_back(*cursorToUse.GetFieldDefinition(number));
        }
      } else {
        // A list of exactly 1024 names still passes.
        if (fieldsToImport->size() > MAX_TRANSFER_FIELDS) DatabaseError(STooManyFields, this);
        // A name the table lacks leaves its slot empty: that column is read and dropped.
        for (const std::string& name : *fieldsToImport) {
          // The slot is added before the name is checked, so positions keep matching the columns:
          // with "ID", "Nope" and "City", the second slot stays empty and City remains third.
          fields.emplace_back();
          if (cursorToUse.FieldExists(name)) {
            fields.back() = cursorToUse.GetFieldDefinitionByName(name);
          }
        }
      }
    }
    // Set up before the callback is installed, so it is removed on every exit, and before either
    // repositioning below.
    TProgressScope scope(cursorToUse);
    const bool sendProgress = InstallProgress(cursorToUse, &TNORVIKDataSet::OnImportProgress);
    cursorToUse.ImportTable(fileToImport, delimiter, fields, dateFormat, timeFormat, decSeparator,
                            readHeaders, sendProgress);
  } catch (...) {
    // Some records may have gone in before the failure, so the view is refreshed here as well
    // before the error goes on.
    RepositionAfterJob(true);
    throw;
  }
  RepositionAfterJob(true);
}

// Mirrors ImportData with two differences: the field list is built whether or not headers are
// written, and the repositioning skips the resync because an export leaves the records as they
// were.
void TNORVIKDataSet::ExportData(TDataCursor& cursorToUse, const std::string& exportToFile,
                                char delimiter, bool writeHeaders,
                                const std::vector<std::string>* fieldsToExport,
                                const std::string& dateFormat, const std::string& timeFormat,
                                char decSeparator) {
  if (Active()) CheckBrowseMode();
  try {
    std::vector<TFieldDefinition> fields;
    if (!fieldsToExport) {
      for (uint16_t number = 1; number <= cursorToUse.FieldCount(); ++number) {
        fields.push_back(*cursorToUse.GetFieldDefinition(number));
      }
    } else {
      if (fieldsToExport->size() > MAX_TRANSFER_FIELDS) DatabaseError(STooManyFields, this);
      // An unknown name fails here, before anything is written.
      for (const std::string& name : *fieldsToExport) {
        fields.push_back(cursorToUse.GetFieldDefinitionByName(name));
      }
    }
    TProgressScope scope(cursorToUse);
    const bool sendProgress = InstallProgress(cursorToUse, &TNORVIKDataSet::OnExportProgress);
    cursorToUse.ExportTable(exportToFile, delimiter, fields, dateFormat, timeFormat, decSeparator,
                            writeHeaders, sendProgress);
  } catch (...) {
    RepositionAfterJob(false);
    throw;
  }
  RepositionAfterJob(false);
}

// --- Streams
// --------------------------------------------------------------------------------------

void TNORVIKDataSet::LoadDataFromStream(TDataCursor& cursorToUse, TStream& sourceStream) {
  if (Active()) CheckBrowseMode();
  try {
    TProgressScope scope(cursorToUse);
    const bool sendProgress =
        InstallProgress(cursorToUse, &TNORVIKDataSet::OnLoadFromStreamProgress);
    const int64_t size = sourceStream.GetSize();
    // The cursor takes a block of at most 2 GB; a larger stream cannot be a table stream.
    if (size < 0 || size > INT32_MAX) {
      TErrorArgs args;
      args.Message = "Stream too large";
      RaiseError(NORVIK_LOADSTREAMERROR, args);
    }
    TByteBuffer block(static_cast<size_t>(size), 0);
    // The whole stream is loaded, wherever its position stood before the call.
    sourceStream.SetPosition(0);
    int64_t done = 0;
    // A single Read may deliver less than was asked for, so reading goes on until the stated size
    // is reached or nothing more comes. The cursor is then given only the bytes that arrived.
    while (done < size) {
      const int64_t read = sourceStream.Read(block.data() + done, size - done);
      if (read <= 0) break;
      done += read;
    }
    cursorToUse.LoadFromStream(block.data(), static_cast<int32_t>(done), false, sendProgress,
                               STREAM_MODE_RECORDS);
  } catch (...) {
    RepositionAfterJob(true);
    throw;
  }
  RepositionAfterJob(true);
}

void TNORVIKDataSet::SaveDataToStream(TDataCursor& cursorToUse, TStream& destStream) {
  if (Active()) CheckBrowseMode();
  try {
    TProgressScope scope(cursorToUse);
    const bool sendProgress = InstallProgress(cursorToUse, &TNORVIKDataSet::OnSaveToStreamProgress);
    TByteBuffer block;
    int32_t size = 0;
    // The table goes into memory first. If that fails, the destination stream has not been
    // touched.
    cursorToUse.SaveToStream(block, size, sendProgress, STREAM_MODE_RECORDS);
    // Emptied first, so no tail of longer old contents is left behind the new data; a block of
    // size 0 leaves the stream empty.
    destStream.SetSize(0);
    destStream.SetPosition(0);
    if (size > 0) destStream.Write(block.data(), size);
  } catch (...) {
    RepositionAfterJob(false);
    throw;
  }
  RepositionAfterJob(false);
}

// --- Cached updates ------------------------------------------------------------------------------

uint8_t TNORVIKDataSet::UpdateActionToByte(TUpdateAction value) {
  switch (value) {
    case uaFail:
      return CACHE_RESPONSE_FAIL;
    case uaAbort:
      return CACHE_RESPONSE_ABORT;
    case uaRetry:
      return CACHE_RESPONSE_RETRY;
    // To the cursor both mean the same: it gets the skip answer, whether the handler passed over
    // the record or reports it as applied.
    case uaSkip:
    case uaApplied:
      return CACHE_RESPONSE_SKIP;
  }
  // Reached only by a value outside the enumeration, which counts as a failure.
  return CACHE_RESPONSE_FAIL;
}

// Puts a cached copy in the place of the table's cursor. FCachedHandle keeps the table's cursor,
// and from here on the dataset's methods work on the copy through FHandle. A second call while
// caching does nothing.
void TNORVIKDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  FCachedHandle = FHandle;
  FFieldLayouts.Clear();
  try {
    FHandle = FCachedHandle->GetCachedUpdatesCursor();
    FCachingUpdates = true;
    // The saved filters belong to the table's cursor, so they are set aside before the dataset
    // starts to work with the copy.
    SaveRangeAndFilterData();
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
  } catch (...) {
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    throw;
  }
}

// Writes the copy's changes to the table. On success caching ends through CancelCachedUpdates; on
// failure the dataset returns to the copy and the exception goes on.
void TNORVIKDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  TDataCursor* cache = FHandle;
  // Needed during the apply because CacheErrorCallback and EndCacheErrors reach the table's cursor
  // through FHandle.
  FHandle = FCachedHandle;
  try {
    // Without a handler no callback is installed and the cursor deals with errors by itself.
    if (OnCachedUpdateError) {
      FHandle->SetCacheErrorCallback(
          nullptr, [this](TClientObject*, int32_t recordNumber, uint16_t recordSize,
                          uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception& e,
                          uint8_t operationType, bool retrying, uint8_t& response) {
            CacheErrorCallback(recordNumber, recordSize, recordBuffer, oldRecordBuffer, e,
                               operationType, retrying, response);
          });
    }
    cache->ApplyCachedUpdatesToCursor(*FHandle, false);
  } catch (...) {
    // The copy now holds exactly the changes the table did not receive: the dataset goes on
    // caching them, to be mended and applied again or cancelled.
    EndCacheErrors();
    // Only after EndCacheErrors, which has to remove the callback from the table's cursor and not
    // from the copy.
    FHandle = cache;
    CursorPosChanged();
    UpdateCursorPos();
    Resync({});
    throw;
  }
  EndCacheErrors();
  // The changes are in the table now, so the copy is given up just as for a cancel.
  CancelCachedUpdates();
}

// Must run while FHandle is the table's cursor, because the callback and the record object both
// belong to it.
void TNORVIKDataSet::EndCacheErrors() {
  FHandle->SetCacheErrorCallback(nullptr, nullptr);
  // A record last answered with a retry still points into the apply's buffers, which are gone.
  if (auto* record = dynamic_cast<TNORVIKRecord*>(FHandle->FCacheCallbackRecordObject.get())) {
    record->Abandon();
  }
}

// Lets the event decide about a record that could not be applied. The handler sees it through a
// TNORVIKRecord laid over the cursor's buffers and may change it before asking for a retry.
void TNORVIKDataSet::CacheErrorCallback(int32_t recordNumber, uint16_t, uint8_t* recordBuffer,
                                        uint8_t* oldRecordBuffer, const std::exception& e,
                                        uint8_t operationType, bool retrying, uint8_t& response) {
  // A handler that sets no action, or having none, makes the update fail.
  TUpdateAction action = uaFail;
  if (OnCachedUpdateError) {
    // FHandle is the table's own cursor here; its record object is made once and reused.
    std::unique_ptr<TClientObject>& holder = FHandle->FCacheCallbackRecordObject;
    auto* record = dynamic_cast<TNORVIKRecord*>(holder.get());
    if (!record) {
      holder = std::make_unique<TNORVIKRecord>();
      record = static_cast<TNORVIKRecord*>(holder.get());
    }
    // On a retry the record is still set up from the previous call and holds the handler's
    // changes, so it must not be initialized again.
    if (!retrying) {
      // A record answered with a retry is left open. If that retry succeeded, there was no further
      // call to close it, so this is done before the next record takes its place.
      if (record->Updating()) record->EndUpdateableTrigger();
      if (FHandle->GetBlobFieldCount() > 0 && oldRecordBuffer) {
        FHandle->CreateBlobCopies(oldRecordBuffer, false);
      }
      record->Initialize(FHandle, recordNumber, recordBuffer, oldRecordBuffer, false);
      record->StartUpdateableTrigger();
    }
    OnCachedUpdateError(*this, *record, e, static_cast<TUpdateType>(operationType), action);
    // Unless the record is written again, the handler's changes end here, while the buffers
    // are still the cursor's.
    if (action != uaRetry) record->EndUpdateableTrigger();
  }
  // The enumeration is translated into the byte that the cursor expects as its answer.
  response = UpdateActionToByte(action);
}

void TNORVIKDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  const TDataSetState state = State();
  // An unfinished edit belongs to the copy and is dropped before the cursors change places.
  if (state == dsEdit || state == dsInsert || state == dsSetKey) Cancel();
  // The order matters: the current filters and range are cleared before EndCachedUpdates switches
  // cursors, and the saved ones return only after FHandle is the table's cursor again, since their
  // handles belong to it.
  ClearRangeAndFilterData();
  EndCachedUpdates();
  RestoreRangeAndFilterData();
  FHandle->Refresh();
  CursorPosChanged();
  UpdateCursorPos();
  Resync({});
}

void TNORVIKDataSet::EndCachedUpdates() {
  if (!FCachingUpdates) return;
  // The copy's cursor goes; another one may come at its address.
  FFieldLayouts.Clear();
  // Only the cursors and the flag change here; saved filters and position are left to
  // CancelCachedUpdates.
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
}

// --- Filter and range state around cached updates
// --------------------------------------------------

void TNORVIKDataSet::SaveRangeAndFilterData() {
  // Everything is copied before the first reset below, since the resets overwrite the same
  // properties.
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilter = FExprFilter;
  FSaveFuncFilter = FFuncFilter;
  FSaveFilterExecutionTime = FFilterExecutionTime;
  // Emptied without dropping the filters, which stay installed in the table's cursor. If the
  // members kept them, a filter change during caching would try to drop them through the copy.
  FExprFilter = nullptr;
  FFuncFilter = nullptr;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  // The framework's own setters: no filter of any cursor is built or removed.
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText({});
  TDataSet::SetFilterOptions({});
  SaveKeyBuffers();
}

void TNORVIKDataSet::ClearRangeAndFilterData() {
  // Switched off first, so that clearing the text and options afterwards only stores values and
  // builds no filter.
  SetFiltered(false);
  InternalSetFiltered(false);
  SetFilterText({});
  SetFilterOptions({});
  ResetCursorRange();
}

void TNORVIKDataSet::RestoreRangeAndFilterData() {
  // The handles return as they were saved. The TDataSet setters below only store the matching
  // properties, so neither filter is built a second time.
  FExprFilter = FSaveExprFilter;
  FFuncFilter = FSaveFuncFilter;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  // Emptied so that each filter is held in one place only, since a second copy would outlive a
  // later drop.
  FSaveExprFilter = nullptr;
  FSaveFuncFilter = nullptr;
  TDataSet::SetFilterText(FSaveFilterText);
  TDataSet::SetFilterOptions(FSaveFilterOptions);
  TDataSet::SetFiltered(FSaveFiltered);
  // The key buffers come back first because the range set next is made from them.
  RestoreKeyBuffers();
  SetCursorRange();
}

}  // namespace norvik

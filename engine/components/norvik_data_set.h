// TNORVIKDataSet: the engine's dataset, every record operation of the framework's dataset
// (platform/data) done on one engine cursor (FHandle). A descendant makes the cursor
// (CreateHandle); the dataset owns it unless it is an SQL result set, which its statement
// owns. Field values are read and written in the engine's own record layout, so a fetch is
// one copy by the cursor.
//
// Record buffer (zero-filled at allocation; the framework keeps a ring of them):
//
//   offset                       width               meaning
//   ---------------------------  ------------------  ---------------------------------------
//   0                            FRecordSize         the engine record, as the cursor reads it
//   FRecordSize                  calc-fields size    calculated and lookup values: per field a
//                                                    has-value byte, then the value
//   FRecInfoOfs                  4                   record number (int32)
//   FRecInfoOfs + 4              1                   bookmark flag (TBookmarkFlag)
//   FRecInfoOfs + 5              3                   unused
//   FBookmarkOfs = FRecInfoOfs+8 cursor's bookmark   the cursor's bookmark of the record
//
// Key buffers (the lookup key, range ends and their saved copies) each hold a modified
// flag, the number of leading key fields that count and one engine record.
//
// Filters: the Filter text becomes an expression filter and OnFilterRecord a callback
// filter of the cursor; both are built when the dataset is filtered (or for the duration of
// a find call) and rebuilt only when their settings change. The filter handles belong to the
// cursor and go with it.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/base_data_set.h"
#include "engine/components/norvik_data_set_events.h"
#include "engine/components/field_layouts.h"
#include "engine/components/update_object.h"
#include "engine/library/error_codes.h"
#include "engine/storage/table_limits.h"

namespace norvik {

class TFilter;
class TStream;

enum TKeyIndex : uint8_t {
  kiLookup,
  kiRangeStart,
  kiRangeEnd,
  kiCurRangeStart,
  kiCurRangeEnd,
  kiSave
};
inline constexpr int KEY_INDEX_COUNT = 6;

enum TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };

// A provider hands one changed record (Delta stands on it) to the dataset; the handler says
// what became of it. Action starts as uaFail; only uaApplied counts as applied.
using TUpdateRecordEvent =
    std::function<void(TDataSet& delta, TUpdateKind updateKind, TUpdateAction& action)>;

struct TDataSetKeyBuffer {
  bool Modified = false;
  int32_t FieldCount = 0;
  std::vector<uint8_t> Data;  // one engine record
  bool operator==(const TDataSetKeyBuffer&) const = default;
};

class TNORVIKDataSet : public TNORVIKBaseDataSet {
 public:
  explicit TNORVIKDataSet(TComponent* owner = nullptr);
  ~TNORVIKDataSet() override;

  TDataCursor* Handle() const { return FHandle; }
  uint16_t KeySize() const { return FKeySize; }

  // --- Counts and numbers -------------------------------------------------------------------
  // With the engine's FilterRecordCounts setting the count through ranges and filters;
  // without it a filtered cursor (or a live SQL result) counts every record.
  int GetRecordCount() override;
  // Always the count through ranges and filters.
  int GetFilterRecordCount();
  int GetRecNo() override;
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  int32_t GetRecordID();
  // 32 uppercase hexadecimal digits.
  std::string GetRecordHash();

  // --- Settings -------------------------------------------------------------------------------
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  // Values below 1 are ignored; a closed dataset applies the value at open.
  void SetRemoteReadSize(int32_t value);
  // The framework's block reading, with as many records fetched per remote read.
  void SetBlockReadSize(int value) override;
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool value) { FCopyOnAppend = value; }
  // Writes the cursor's cached blocks (exclusive, outside a transaction) and asks the system
  // to write its file buffers.
  void FlushBuffers();

  // --- Bookmarks ------------------------------------------------------------------------------
  // Moves the cursor onto the bookmark when it is valid.
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;

  // --- Field values -----------------------------------------------------------------------
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  int GetBlobFieldData(int fieldNo, TBytes& buffer) override;
  void CloseBlob(TField* field) override;
  bool GetCurrentRecord(uint8_t* buffer) override;
  bool GetIsIndexField(TField* field) override;

  void Post() override;
  void Cancel() override;

  // --- Current index ------------------------------------------------------------------------
  int GetIndexFieldCount() const { return FIndexFieldCount; }
  // The field of key field Index ("Field index out of range", "Cannot access index field").
  TField* GetIndexField(int index);
  void SetIndexField(int index, const TVariant& value);

  // --- Filters, find, locate, lookup --------------------------------------------------------
  void SetFilterText(const std::string& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;
  TFilterOptimizeLevel GetFilterOptimizeLevel();
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  bool Locate(const std::string& keyFields, const TVariant& keyValues,
              TLocateOptions options) override;
  TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                  const std::string& resultFields) override;

  // --- Update object and provider interface ------------------------------------------------
  TNORVIKDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  // Detaches the object that served this dataset and attaches Value, taking it from the
  // dataset it served before. A freed update object detaches itself.
  void SetUpdateObject(TNORVIKDataSetUpdateObject* value);
  bool PSIsSQLSupported() override { return true; }
  // Starts over and rereads the cursor.
  void PSReset() override;
  // An engine error keeps its message and code.
  EUpdateError PSGetUpdateException(const std::exception_ptr& error,
                                    const EUpdateError* prev) override;
  // Asks OnUpdateRecord; without a handler the provider applies the record.
  bool PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) override;
  TUpdateRecordEvent OnUpdateRecord;

  // --- Whole-table jobs, import and export, streams, cached updates (norvik_data_set_jobs.cpp) ----
  TProgressEvent OnIndexProgress;
  TProgressEvent OnCopyProgress;
  TProgressEvent OnOptimizeProgress;
  TProgressEvent OnAlterProgress;
  TProgressEvent OnImportProgress;
  TProgressEvent OnExportProgress;
  TProgressEvent OnLoadFromStreamProgress;
  TProgressEvent OnSaveToStreamProgress;
  TDataSetSteppedProgressEvent OnVerifyProgress;
  TDataSetSteppedProgressEvent OnRepairProgress;
  TDataSetSteppedProgressEvent OnUpgradeProgress;
  TDataSetLogEvent OnVerifyLog;
  TDataSetLogEvent OnRepairLog;
  TDataSetLogEvent OnUpgradeLog;
  TDataLostEvent OnDataLost;
  TCachedUpdateErrorEvent OnCachedUpdateError;

  // Filled by tables and queries with their cursor; here they raise EAbstractError.
  virtual void ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                           const std::vector<std::string>* fieldsToImport,
                           const std::string& dateFormat, const std::string& timeFormat,
                           char decSeparator);
  virtual void ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                           const std::vector<std::string>* fieldsToExport,
                           const std::string& dateFormat, const std::string& timeFormat,
                           char decSeparator);
  virtual void LoadFromStream(TStream& sourceStream);
  virtual void SaveToStream(TStream& destStream);

  // Cached updates: the dataset works on an in-memory copy of its visible records until the
  // changes are applied (record by record, failures asked of OnCachedUpdateError) or dropped.
  bool CachingUpdates() const { return FCachingUpdates; }
  void BeginCachedUpdates();
  void ApplyCachedUpdates();
  void CancelCachedUpdates();
  static uint8_t UpdateActionToByte(TUpdateAction value);

 protected:
  // --- Whole-table jobs (norvik_data_set_jobs.cpp) --------------------------------------------------
  void ImportData(TDataCursor& cursorToUse, const std::string& fileToImport, char delimiter,
                  bool readHeaders, const std::vector<std::string>* fieldsToImport,
                  const std::string& dateFormat, const std::string& timeFormat,
                  char decSeparator);
  void ExportData(TDataCursor& cursorToUse, const std::string& exportToFile, char delimiter,
                  bool writeHeaders, const std::vector<std::string>* fieldsToExport,
                  const std::string& dateFormat, const std::string& timeFormat,
                  char decSeparator);
  void LoadDataFromStream(TDataCursor& cursorToUse, TStream& sourceStream);
  void SaveDataToStream(TDataCursor& cursorToUse, TStream& destStream);
  // Points the cursor's progress callback at Event (cleared when Event is unassigned); the
  // answer is whether progress is to be sent.
  bool InstallProgress(TDataCursor& cursor, TProgressEvent TNORVIKDataSet::*event);
  // After a whole-table job, failed or not: an active dataset takes its position from the
  // cursor again, and with Resync its record buffers too.
  void RepositionAfterJob(bool resync);
  bool InstallSteppedProgress(TDataCursor& cursor, TDataSetSteppedProgressEvent TNORVIKDataSet::*event);
  bool InstallLog(TDataCursor& cursor, TDataSetLogEvent TNORVIKDataSet::*event);
  bool InstallDataLost(TDataCursor& cursor);
  // Drops the copy's changes: the dataset is back on its own cursor (Close calls it).
  void EndCachedUpdates();
  virtual void SaveRangeAndFilterData();
  virtual void ClearRangeAndFilterData();
  virtual void RestoreRangeAndFilterData();
  // The dataset's own cursor while updates are cached (null otherwise).
  TDataCursor* CachedHandle() const { return FCachedHandle; }

  // --- The cursor -----------------------------------------------------------------------
  // An open cursor for the dataset (null here: tables and queries make theirs).
  virtual TDataCursor* CreateHandle() { return nullptr; }
  // Closes and frees an owned cursor.
  virtual void DestroyHandle();
  virtual void InternalClearFieldDefs() { FieldDefs().Clear(); }
  // Last step before the first positioning at open (a table selects its index here).
  virtual void PrepareCursor() {}
  virtual void SetFieldDisplayLabels();
  virtual void SetFieldOrigins();

  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void Notification(TComponent* component, TOperation operation) override;
  void DoBeforeClose() override;
  void DoBeforeDelete() override;
  void DoBeforeInsert() override;
  void DoOnNewRecord() override;
  bool GetActiveRecBuf(uint8_t*& recordBuffer) final;
  bool StrictBlobWrites() const override { return true; }

  // --- Record buffers and fetching --------------------------------------------------------
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  void GetBookmarkData(const uint8_t* buffer, uint8_t* data) const override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  int GetRecordSize() override { return FRecordSize; }
  void InitRecord(uint8_t* buffer) override;
  void ClearCalcFields(uint8_t* buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(uint8_t* buffer) override;
  // The record layout; with GetProps the sizes are read from the cursor again.
  void InitBufferPointers(bool getProps);

  // --- Editing ------------------------------------------------------------------------------
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  bool GetCanModify() const override { return FCanModify; }

  // --- Current index and key buffers ---------------------------------------------------------
  void GetIndexInfo();
  // Another index of the cursor; the buffers are rebuilt for its bookmark size (a failure
  // closes the dataset).
  void SwitchToIndex(const std::string& indexName);
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  void SaveKeyBuffers();
  void RestoreKeyBuffers();
  TDataSetKeyBuffer& InitKeyBuffer(TDataSetKeyBuffer& buffer);
  void CheckSetKeyMode();
  TDataSetKeyBuffer& GetKeyBuffer(TKeyIndex keyIndex) { return FKeyBuffers[keyIndex]; }
  // Enters the set-key state on a key buffer (cleared when Clear).
  void SetKeyBuffer(TKeyIndex keyIndex, bool clear);
  // Leaves the set-key state, keeping the edits (Commit) or taking them back.
  void PostKeyBuffer(bool commit);
  int32_t GetKeyFieldCount();
  void SetKeyFieldCount(int32_t value);
  // The values go to the leading key fields of the buffer.
  void SetKeyFields(TKeyIndex keyIndex, const std::vector<TVariant>& values);
  // The range of the master fields' values (both ends).
  void SetLinkRanges(const std::vector<TField*>& masterFields);
  // Applies the range buffers; false when they did not change since the last time.
  bool SetCursorRange();
  // True when a range was removed.
  bool ResetCursorRange();

  // --- Filters ------------------------------------------------------------------------------
  void ActivateFilters();
  void DeactivateFilters();
  // Filters on while Filtered is off (the find calls).
  void InternalSetFiltered(bool value);
  void SetFilterData(const std::string& text, TFilterOptions options);
  bool FindRecord(bool restart, bool goForward) override;

  // The bookkeeping of a record buffer.
  int32_t RecordNumberOf(const uint8_t* buffer) const;
  // A field that stands for an engine field (data, internal-calculated or aggregate).
  static bool HasEngineDefinition(const TField* field);

 private:
  void SetRecordNumberOf(uint8_t* buffer, int32_t value) const;
  // GetFieldData of every state and field (the browse state's plain fields have their own
  // short path).
  [[gnu::noinline]] bool ReadFieldData(TField* field, void* buffer);
  // Raises "Table is not in edit or insert mode" unless a field may be written now.
  void CheckFieldWrite(TField* field) const;
  void SignalExpressionFields();
  // The cursor's answer to a read, without raising (the exception kept in Error).
  TErrorCode ReadRecord(uint8_t* buffer, TGetMode getMode, std::exception_ptr& error);
  // Raises the records-to-read count for the duration of a buffer fill.
  template <typename TFill>
  int WithScreenRead(TFill fill);

  TFilter* CreateExprFilter(const std::string& expr, TFilterOptions options);
  TFilter* CreateFuncFilter();
  void SetFilterHandle(TFilter*& filter, TFilter* value);
  void DropFilters();
  bool RecordFilter(int32_t recSize, const uint8_t* recBuf, int32_t recNo);
  bool LocateRecord(const std::string& keyFields, const TVariant& keyValues,
                    TLocateOptions options);
  // Resynchronises on the cursor's record; false when it has none.
  bool ResyncOnCursor();
  // The apply is over: no callback, and the record object lets go of its buffers.
  void EndCacheErrors();
  // A change of the cache copy failed to apply: OnCachedUpdateError decides.
  void CacheErrorCallback(int32_t recordNumber, uint16_t recordSize, uint8_t* recordBuffer,
                          uint8_t* oldRecordBuffer, const std::exception& e,
                          uint8_t operationType, bool retrying, uint8_t& response);

  std::unique_ptr<TDataCursor> FOwnedHandle;
  // Where the plain fields lie in the records of FHandle, resolved at the first read.
  TFieldLayouts FFieldLayouts;

  bool FInternalFiltered = false;
  TFilter* FExprFilter = nullptr;
  TFilter* FFuncFilter = nullptr;
  uint8_t* FFilterBuffer = nullptr;
  double FFilterExecutionTime = 0;

  std::array<uint16_t, MAX_NUM_FLDSINKEY> FIndexFieldMap{};
  bool FCaseInsIndex = false;
  bool FCanModify = false;
  uint16_t FKeySize = 0;
  std::vector<uint8_t> FOldRecordBuffer;
  std::array<TDataSetKeyBuffer, KEY_INDEX_COUNT> FKeyBuffers;
  std::array<TDataSetKeyBuffer, KEY_INDEX_COUNT> FSaveKeyBuffers;
  TDataSetKeyBuffer* FKeyBuffer = nullptr;
  int32_t FIndexFieldCount = 0;
  uint16_t FRecordSize = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FRecBufSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 1;
  TNORVIKDataSetUpdateObject* FUpdateObject = nullptr;
  // With CopyOnAppend, the bookmark of the record that was active when a new record began.
  std::vector<uint8_t> FCopyBookmark;

  // Cached updates and the filter and range state saved around them.
  bool FCachingUpdates = false;
  TDataCursor* FCachedHandle = nullptr;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  std::string FSaveFilterText;
  TFilterOptions FSaveFilterOptions;
  TFilter* FSaveExprFilter = nullptr;
  TFilter* FSaveFuncFilter = nullptr;
  double FSaveFilterExecutionTime = 0;
};

}  // namespace norvik

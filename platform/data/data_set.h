// TDataSet: the dataset of the data-access classes. It keeps a ring of record buffers, the
// dataset's state, its fields and field definitions, and tells the data links of its data
// sources what happens; a descendant (the engine's datasets, or the in-memory dataset of the
// tests) supplies the records through the protected virtual operations below.
//
// Record buffers: the dataset holds BufferCount buffers (as many as its largest data link
// shows, at least one) plus one spare after them. Of these, the first BufferRecordCount()
// hold records fetched in order, one of them the active record; the descendant's cursor
// stands on the record of CurrentRecordIndex() (-1: unknown, reposition before the next
// fetch). The descendant decides what a buffer holds: AllocRecordBuffer makes one, GetRecord
// fills one with the current, next or prior record, and each buffer carries a bookmark and a
// bookmark flag that SetCurrentRecord uses to put the cursor back on its record.
//
// States: inactive, browse, edit, insert, and the temporary states (set-key, calculated
// fields, filter, old and new values) in which field reads and writes go to another buffer.
// Every public operation follows the order users expect: before-event, action, after-event,
// and a failing action leaves the dataset as it was (an edit or insert stays open when Post
// fails; Cancel rereads the record and so restores the old values).
//
// Descendants must call Close() in their own destructor: closing calls their operations.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/component.h"
#include "platform/data/data_types.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/stream.h"
#include "platform/data/update_error.h"
#include "platform/data/variant.h"

namespace norvik {

class TIndexDef;
class TIndexDefs;

class TDataLink;
class TDataSource;
class TDataSet;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet& dataSet, const std::exception& error, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner = nullptr);
  // Frees the fields still in the list and detaches data sources and lookup fields.
  ~TDataSet() override;

  // --- Opening and closing --------------------------------------------------------------
  bool Active() const { return FState != dsInactive; }
  // While loading only recorded (applied by Loaded).
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool IsEmpty() const { return Active() && FRecordCount == 0 && FBOF && FEOF; }
  bool Modified() const { return FModified; }
  bool CanModify() const { return GetCanModify(); }

  // --- Navigation -----------------------------------------------------------------------
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records (negative: backwards) and returns how far it got.
  int MoveBy(int distance);
  bool GetBOF() const { return FBOF; }
  bool GetEOF() const { return FEOF; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNo(int value) {}
  // Rereads the records: keeps the active record where the descendant's data still has it.
  void Refresh();
  // Refills the buffers around the cursor's record: rmExact raises "Record not found" when
  // the record is gone; rmCenter puts it in the middle of the window.
  void Resync(TResyncMode mode);

  // --- Block reading: a program that reads many records in a row (an export, a total) sets a
  // block size; until it sets 0 again the dataset is in the block-read state, in which its
  // data links (controls, detail datasets) do not follow each move, and then they catch up at
  // once. It needs an open dataset; an edit, an insert, a delete or closing ends it.
  int BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int value);

  // --- Bookmarks ------------------------------------------------------------------------
  bool BookmarkAvailable() const;
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // -1, 0 or 1; a missing bookmark sorts after a present one.
  virtual int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) { return 0; }
  int BookmarkSize() const { return FBookmarkSize; }

  // --- Editing --------------------------------------------------------------------------
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Finishes an edit: posts it when modified, cancels it otherwise.
  void CheckBrowseMode();
  // Asks the data links to write their pending edits into the record.
  void UpdateRecord();

  // --- Fields ---------------------------------------------------------------------------
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int FieldCount() const { return FFields.Count(); }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TField* FindField(std::string_view name) const { return FFields.FindField(name); }
  TField* FieldByName(std::string_view name) const { return FFields.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return FFields.FieldByNumber(fieldNo); }
  // The fields named in a list of names separated by ";" ("Field '%s' not found").
  void GetFieldList(std::vector<TField*>& list, std::string_view fieldNames) const;
  void GetFieldNames(std::vector<std::string>& list) const;
  // Values of one field, or of several (names separated by ";") as a variant array.
  TVariant GetFieldValues(std::string_view fieldNames) const;
  void SetFieldValues(std::string_view fieldNames, const TVariant& value);
  // The fields were made from the field definitions at open (and go at close).
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  // Reads the field definitions (without opening the records when closed).
  virtual void InitFieldDefs();
  // Fills the index definitions of a descendant that has some.
  virtual void UpdateIndexDefs() {}

  // --- Searching ------------------------------------------------------------------------
  // Moves to the first record whose KeyFields equal KeyValues (an array for several fields).
  virtual bool Locate(const std::string& keyFields, const TVariant& keyValues,
                      TLocateOptions options) {
    return false;
  }
  // The value (or array of values) of ResultFields of that record, or Null; does not move.
  virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                          const std::string& resultFields) {
    return TVariant::Null();
  }
  // The first, last, next or prior record that the filter lets through, also when the
  // dataset is not filtered.
  bool FindFirst() { return SetFound(FindRecord(true, true)); }
  bool FindLast() { return SetFound(FindRecord(true, false)); }
  bool FindNext() { return SetFound(FindRecord(false, true)); }
  bool FindPrior() { return SetFound(FindRecord(false, false)); }
  bool Found() const { return FFound; }

  // --- Filters: the descendant decides what the text means and applies the filter; these
  // setters only store the settings.
  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilterText(const std::string& value) { FFilterText = value; }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value) { FFiltered = value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions value) { FFilterOptions = value; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent value) { FOnFilterRecord = std::move(value); }

  // --- Data links -----------------------------------------------------------------------
  // Data-aware controls stop hearing of changes (and details stop following) until the
  // matching EnableControls, which then tells them once what changed.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // Whether DataSource's dataset is this one or is linked to it through master sources.
  bool IsLinkedTo(const TDataSource* dataSource) const;
  // The data source this dataset follows as a detail, if any.
  virtual TDataSource* GetDataSource() const { return nullptr; }

  // --- Provider interface: what a provider that applies a client's changes asks of the
  // dataset it resolves them to. The defaults describe a dataset that does none of it.
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual std::string PSGetQuoteChar() { return {}; }
  // Starts over for the next request (nothing is kept here).
  virtual void PSReset() {}
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool commit) {}
  // The update error for Error, a failure to apply one record; Prev is the update error of the
  // record before it in the same apply, if any.
  virtual EUpdateError PSGetUpdateException(const std::exception_ptr& error,
                                            const EUpdateError* prev);
  // Applies one changed record (Delta stands on it) itself: true when it did, false to leave
  // it to the provider.
  virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) { return false; }
  // The table the changes go to, and a new one (an empty text leaves it).
  virtual std::string PSGetTableName() { return {}; }
  virtual void PSSetCommandText(const std::string& commandText) {}
  // The fields that identify a record, names separated by ";".
  virtual std::string PSGetKeyFields() { return {}; }
  // The index the dataset's records are best read in, a new definition, or none.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder();
  // Copies of the dataset's index definitions that have an option of IndexTypes (all of them
  // when it is empty), or none.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes);

  // --- Field data (the fields' calls) ---------------------------------------------------
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(int fieldNo, void* buffer) { return false; }
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // A field's value in a temporary state (old or new values).
  virtual TVariant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value);
  // A stream over a BLOB field of the active record (null when the dataset has none).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) {
    return nullptr;
  }
  // The whole BLOB of a field into Buffer; returns its size.
  virtual int GetBlobFieldData(int fieldNo, TBytes& buffer);
  virtual void CloseBlob(TField* field) {}
  virtual bool GetCurrentRecord(uint8_t* buffer) { return false; }
  // Whether record numbers are meaningful (RecNo, RecordCount).
  virtual bool IsSequenced() { return true; }
  virtual bool GetIsIndexField(TField* field) { return false; }
  // The class of the default field of a type.
  virtual TFieldClass GetFieldClass(TFieldType type);

  // --- Events ---------------------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // --- What a descendant supplies -------------------------------------------------------
  virtual uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t*& buffer) = 0;
  // Copies BookmarkSize() bytes between a buffer's bookmark and Data.
  virtual void GetBookmarkData(const uint8_t* buffer, uint8_t* data) const = 0;
  virtual void SetBookmarkData(uint8_t* buffer, const uint8_t* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const = 0;
  virtual void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) = 0;
  // Fills Buffer with the current, next or prior record and moves the cursor onto it; at the
  // ends grBOF or grEOF. A failure is grError, or raises when DoCheck.
  virtual TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) = 0;
  virtual int GetRecordSize() = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
  // Puts the cursor on the record of a buffer (its bookmark).
  virtual void InternalSetToRecord(uint8_t* buffer) = 0;
  virtual void InternalInitRecord(uint8_t* buffer) = 0;
  virtual void InternalDelete() = 0;
  // Stores the active record (edit or insert); the base checks the required fields.
  virtual void InternalPost();
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual bool GetCanModify() const { return true; }
  // The find calls' search: true when it found a record and the cursor stands on it.
  virtual bool FindRecord(bool restart, bool goForward) { return false; }

  // --- Steps descendants may extend -----------------------------------------------------
  // Opens the descendant's records (or only reads the field definitions, InfoQuery).
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  // A new record: the descendant's initial values, no calculated values, flag bfInserted.
  virtual void InitRecord(uint8_t* buffer);
  virtual void ClearCalcFields(uint8_t* buffer) {}
  // Computes the calculated and lookup fields of Buffer (in the calculated-fields state).
  virtual void CalculateFields(uint8_t* buffer);
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  // Tells the data links (unless controls are disabled); field changes mark the record
  // modified, recompute calculated fields and run the field's OnChange. The news of moves
  // (deCheckBrowseMode and deDataSetScroll from the navigation calls) reaches it only while a
  // data source is attached or controls are disabled: nothing else listens to it.
  virtual void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);
  void Loaded() override;

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // --- Helpers for descendants ----------------------------------------------------------
  uint8_t* ActiveBuffer() const { return FRecordCount > 0 ? FBuffers[FActiveRecord] : nullptr; }
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  // The spare buffer after the records (free for a search or a fetch).
  uint8_t* TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FRecordCount]; }
  uint8_t* Buffer(int index) const { return FBuffers[index]; }
  int BufferCount() const { return FBufferCount; }
  int BufferRecordCount() const { return FRecordCount; }
  int ActiveRecordIndex() const { return FActiveRecord; }
  int CurrentRecordIndex() const { return FCurrentRecord; }
  void SetBookmarkSize(int value) { FBookmarkSize = value; }

  void SetState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  // A temporary state for reading or writing fields in another buffer (calculated fields,
  // filter, old values...) for the scope's life; the state and the modified flag come back
  // on every exit.
  class TTempState {
   public:
    TTempState(TDataSet& dataSet, TDataSetState state)
        : FDataSet(dataSet), FState(dataSet.FState), FModified(dataSet.FModified) {
      dataSet.FState = state;
    }
    ~TTempState() {
      FDataSet.FState = FState;
      FDataSet.FModified = FModified;
    }
    TTempState(const TTempState&) = delete;
    TTempState& operator=(const TTempState&) = delete;

   private:
    TDataSet& FDataSet;
    TDataSetState FState;
    bool FModified;
  };

  // Computes calculated fields into a freshly fetched buffer (from GetRecord).
  void GetCalcFields(uint8_t* buffer);
  // Default fields from the field definitions; binding gives data fields their numbers and
  // calculated fields their places (CalcFieldsSize); DestroyFields frees default fields.
  void CreateFields();
  void DestroyFields();
  void BindFields(bool binding);

  void ClearBuffers();
  void ActivateBuffers();
  // Keeps Value record buffers and the spare (none for 0), made by AllocRecordBuffer; a
  // descendant whose record size changed clears the buffers, sets 0, then its count again.
  void SetBufListSize(int value);
  // The cursor's position no longer matches any buffer.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  void SetCurrentRecord(int index);

  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify() const;
  void CheckRequiredFields();
  // Every field lets go of what it holds open for the record (after a post or a cancel).
  void FreeFieldBuffers();

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;

  template <typename TEvent>
  void Fire(const TEvent& event) {
    if (event) event(*this);
  }
  // DataEvent for the news of a move, when someone can hear it.
  void MoveEvent(TDataEvent event, int distance = 0) {
    if (!FDataSources.empty() || FDisableCount > 0) DataEvent(event, nullptr, distance);
  }
  bool SetFound(bool value) { return FFound = value; }

  void DoInternalOpen();
  void OpenFailed();
  // Runs an edit, post or delete, asking the error event what to do with a database error.
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
  void BeginInsertAppend();
  void EndInsertAppend();
  void MoveBuffer(int curIndex, int newIndex);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  void CalcLookupValue(TField& field);
  void NotifyLinks(TDataEvent event, TField* field, int distance);
  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void AddField(TField* field) { FFields.Add(field); }
  void RemoveField(TField* field);

  TDataSetState FState = dsInactive;
  bool FStreamedActive = false;
  bool FModified = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FInternalOpenComplete = false;

  // The ring: FBufferCount record buffers and the spare.
  std::vector<uint8_t*> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  uint8_t* FCalcBuffer = nullptr;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  bool FHasCalcFields = false;

  TFields FFields;
  TFieldDefs FFieldDefs;
  std::vector<TDataSource*> FDataSources;

  std::string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;

  int FBlockReadSize = 0;
  int FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  bool FPendingChange = false;  // something happened while controls were disabled
};

}  // namespace norvik

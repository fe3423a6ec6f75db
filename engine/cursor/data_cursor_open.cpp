// Opening and closing a cursor, and the cursor's field list taken from its table.

#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/table_replacement.h"

namespace norvik {

// Fills the layout members from FDataTable, which has to be set already. FFieldCount must be
// stored before GetPhysicalFields runs, as it bounds that method's loop. Unlike OpenCursor, it
// creates neither the scratch and hash records nor a page, and it leaves FIsOpen and the cursor's
// position alone.
void TDataCursor::TakeRemoteTableLayout() {
  FLocaleID = FDataTable->GetLocaleID();
  FCollation = &LocaleCollation(FLocaleID);
  FFieldCount = FDataTable->GetFieldCount();
  FRecordSize = static_cast<uint16_t>(FDataTable->GetRecordSize());
  GetPhysicalFields();
  // The record the cursor last read, and the edit's old image.
  FCurrentRecord = CreateRecord();
  FLastRecord = CreateRecord();
}

void TDataCursor::UnpackResultSetCursorInfo(int32_t firstBlockRows) {
  Remote().UnpackResultSetCursorInfo(firstBlockRows);
}

// Does nothing on a cursor that is already open. With initializeOnly the directory is not asked
// for the table, so the caller must have set FDataTable beforehand; everything after that runs the
// same way for both.
void TDataCursor::OpenCursor(bool noRemoteCall, bool initializeOnly) {
  if (FIsOpen) return;
  FFieldDefinitions.clear();
  FIndexPos = NULL_INDEX_POS;
  if (GetIsRemote()) return Remote().Open(noRemoteCall, initializeOnly);
  if (!initializeOnly) {
    // A replacement of the table by a rebuilt one that a stopped process left is finished.
    if (!FTemporary && !FDataDirectory->DataTableExists(FTableName, true, false)) {
      TTableReplacement::Recover(*FDataDirectory, FTableName);
    }
    FDataTable = FDataDirectory->OpenDataTable(FTableName, FErrorTableName,
                                               {.Exclusive = FExclusive,
                                                .Temporary = FTemporary,
                                                .ResultSet = FResultSet,
                                                .SourceTable = FSourceTable,
                                                .SystemOpen = FSystemOpen,
                                                .HeaderChecks = !(FRepairing || FAlteringStructure),
                                                .Repair = FRepairing});
  }
  // Set before the work that can fail: CloseCursor returns early on a cursor that is not open, and
  // the catch below would then leave the table with this cursor instead of handing it back.
  FIsOpen = true;
  try {
    FMarkedReadOnly = FDataTable->GetMarkedReadOnly();
    // Only ever switches read-only on, so a cursor that was set read-only before the open stays so
    // on a writable table.
    if (FDataTable->FReadOnly || FMarkedReadOnly) FReadOnly = true;
    FLocaleID = FDataTable->GetLocaleID();
    FCollation = &LocaleCollation(FLocaleID);
    FCharMap = &DataEngine().GetLocaleCharMap(FLocaleID);
    FFieldCount = FDataTable->GetFieldCount();
    FRecordSize = static_cast<uint16_t>(FDataTable->GetRecordSize());
    SynchLastUpdateStamps();
    GetPhysicalFields();

    FCurrentRecord = CreateRecord();
    FLastRecord = CreateRecord();
    FScratchRecord = CreateRecord();
    FHashRecord = CreateRecord();
    FCurrentPage = FDataTable->CreatePage(NULL_INDEX_POS);
    FCurrentPageSource = nullptr;
    FFilterKeyDeferred = false;
    FCurKeyCounter = 1;
    FSequenceNumber = 1;
    FBeginSequenceNumber = 1;
    // The bounds span the whole table until a range or filter narrows them: a count of 40 gives 1
    // to 40, a count of 0 gives 1 to 0, an end before its beginning.
    FEndSequenceNumber = GetTotalRecordCount();

    FRangeInEffect = false;
    FBeginBuffer.fill(0);
    FEndBuffer.fill(0);
    FFiltersInEffect = false;
    FFilterRecordCount = 0;
    FFilterKeyPos = 0;
    FBOF = FEOF = false;

    // The rebuild writes, so a read-only cursor goes on without it. The bounds are taken again
    // afterwards because the record count above was read before the rebuild.
    if (FDataTable->GetMissingIndex() && !FReadOnly) {
      RebuildMissingIndex();
      FBeginSequenceNumber = 1;
      FEndSequenceNumber = GetTotalRecordCount();
    }
    // A repair gets its buffers and field list, but no index is chosen, no range or filter is
    // refreshed and no record is read.
    if (FRepairing) return;
    // A source table that is read goes in physical order; other tables, and one that only receives
    // records, start on index position 0.
    InternalSetIndexPos(FSourceTable && !FAppendTarget ? PHYSICAL_INDEX_POS : 0);
    TCursorReadScope scope(*this, false);
    RefreshRangeAndFilters();
    // A table that only receives records stands before them as an empty one does, without
    // reading the first one: nothing moves through it, and each append places the cursor anew.
    if (FAppendTarget) {
      ResetIndexPosition();
    } else {
      SetToBegin();
    }
  } catch (...) {
    CloseCursor(true);
    throw;
  }
}

// On a closed cursor only the cached updates are dropped. Otherwise each member is put back to its
// unopened state, and an error is held back until that is done, so the cursor counts as closed
// even when this raises.
void TDataCursor::CloseCursor(bool freeIfTemporary) {
  // Unapplied cached changes go with the close.
  FreeCachedUpdates();
  if (!FIsOpen) return;
  if (GetIsRemote()) Remote().Close();
  // The table goes back to the directory whatever fails on the way; the first failure is
  // raised afterwards.
  std::exception_ptr failure;
  // Has to come while FDataTable is still set; it is given up further down.
  try {
    if (FTextParamsDirty) WriteTextIndexParams();
  } catch (...) {
    failure = std::current_exception();
  }
  FBlobBuffers.clear();
  FFilters.clear();
  FFiltersInEffect = false;
  FFilterKeys.clear();
  FRangeInEffect = false;
  FBeginBuffer.fill(0);
  FEndBuffer.fill(0);
  FCurrentRecord.reset();
  FLastRecord.reset();
  FScratchRecord.reset();
  FHashRecord.reset();
  FCurrentPage.reset();
  FCurrentPageSource = nullptr;
  FFilterKeyDeferred = false;
  FCurKeyCounter = FSequenceNumber = FBeginSequenceNumber = FEndSequenceNumber = 0;
  FFilterRecordCount = 0;
  FBOF = FEOF = false;
  FTextParamsDirty = FTextParamsRead = false;
  FCallbackRecordObject.reset();
  FCacheCallbackRecordObject.reset();

  // The member is emptied before the call, so the cursor no longer points at the table even if the
  // directory raises while closing it.
  if (TDataTable* table = std::exchange(FDataTable, nullptr)) {
    try {
      FDataDirectory->CloseDataTable(table, freeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
    } catch (...) {
      // An earlier failure from the text parameters wins over this one.
      if (!failure) failure = std::current_exception();
    }
  }
  // The key description points at the table's definitions.
  FIndexPos = NULL_INDEX_POS;
  InternalUpdateKeyInformation();
  FLocaleID = 0;
  FCollation = nullptr;
  FCharMap = nullptr;
  FreeFieldDefinitions();
  FFieldCount = FRecordSize = 0;
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
  FProgressCallback = {};
  FSteppedProgressCallback = {};
  FLogCallback = {};
  FDataLostCallback = {};
  FIsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::FreeFieldDefinitions() {
  FFieldDefinitions.clear();
}

// Rebuilds the cursor's own field list and the four flags from the table's definitions.
// FFieldCount must be current. Each flag starts false and is raised by the first field that calls
// for it.
void TDataCursor::GetPhysicalFields() {
  FHasValidityChecks = FHasDefaultValues = FHasExpressionFields = FHasAutoIncFields = false;
  FFieldDefinitions.clear();
  FFieldDefinitions.reserve(FFieldCount);
  const bool serverSession = GetDataSession().GetIsServer();
  const std::string databaseOrigin =
      (serverSession ? FDataDirectory->GetName() : FDataDirectory->GetDirectory())
          .substr(0, MAX_FIELDORIGIN_SIZE);
  // Field positions count from 1 and the vector from 0, so field 1 lands at index 0.
  for (int position = 1; position <= FFieldCount; ++position) {
    // A copy, so the origins set below stay out of the table's own definition.
    TFieldDefinition field = *FDataTable->GetFieldDefinitionByPos(position);
    if (field.DataType == TYPE_INT32 && field.SubType == SUBTYPE_AUTOINC) {
      FHasAutoIncFields = true;
    }
    if (field.Required || !field.Minimum.empty() || !field.Maximum.empty()) {
      FHasValidityChecks = true;
    }
    if (!field.Default.empty()) FHasDefaultValues = true;
    // A field of an ordinary table originates in that table: Name in Items gets the origin
    // "Items.Name", cut to MAX_FIELDORIGIN_SIZE. A result set that is no source table takes only
    // the field number, and one that is a source table keeps the origins its definitions already
    // carry.
    if (!FResultSet) {
      field.FieldOrigin = (FTableName + "." + field.FieldName).substr(0, MAX_FIELDORIGIN_SIZE);
      field.OriginFieldNum = field.FieldNum;
      field.FieldDatabaseOrigin = databaseOrigin;
    } else if (!FSourceTable) {
      field.OriginFieldNum = field.FieldNum;
    }
    FFieldDefinitions.push_back(std::move(field));
  }
}

}  // namespace norvik

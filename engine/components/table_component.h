// TNORVIKTable: the dataset component for one table of a database. Open, it is an engine
// dataset over one cursor on the table; closed, it still offers the table's structure
// information and whole-table operations, each on a temporary cursor (a working cursor: the
// open one when the table is open and the operation allows it).
//
// Working cursors of the operations:
//
//   operation                                         open cursor   temporary cursor
//   ------------------------------------------------  ------------  ----------------------
//   header values (page sizes, versions, locale...)   yes           not opened, shared
//   text-index settings, field and index definitions,
//   CopyTable, import, export, streams                yes           opened, shared
//   AddIndex, DeleteIndex, DeleteAllIndexes,
//   EmptyTable                                        yes           opened, exclusive
//   DeleteTable, RenameTable, OptimizeTable, VerifyTable, RepairTable, UpgradeTable,
//   AlterTable                                        no (closed)   not opened, exclusive
//
// Every operation holds a database flag (dbfTable, dbfIndexList or dbfFieldList) for its
// duration; every temporary cursor and flag is released on failure too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/db_data_set.h"
#include "engine/components/field_index_defs.h"
#include "platform/data/data_link.h"

namespace norvik {

class TParams;
class TStream;

// The default arguments of CreateTable and AlterTable.
struct TTableCreateSettings {
  int32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  int32_t LastAutoIncValue = -1;
  std::string TextIndexFields;
  // None: the engine's default stop words.
  const std::vector<std::string>* TextIndexStopWords = nullptr;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

class TNORVIKTable : public TNORVIKDBDataSet {
 public:
  explicit TNORVIKTable(TComponent* owner = nullptr);
  ~TNORVIKTable() override;

  // --- Names and settings ---------------------------------------------------------------
  const std::string& TableName() const { return FTableName; }
  // Path separators normalised; a value with a directory also sets DatabaseName. Only while
  // closed.
  void SetTableName(const std::string& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value);
  // A table whose files cannot be written opens read-only and shows it here.
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& value) { SetIndex(value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }
  static std::string EngineVersion() { return "4.31 Build 3"; }

  // The structure definitions: filled from the table, edited before CreateTable/AlterTable.
  TNORVIKFieldDefs& FieldDefs() { return FFieldDefs; }
  TNORVIKIndexDefs& IndexDefs() { return FIndexDefs; }

  // --- Structure information ------------------------------------------------------------
  bool Exists();
  std::string FullTableName();
  int64_t TableSize();
  int32_t PhysicalRecordCount();
  std::string VersionNum();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  int32_t LocaleID();
  bool Encrypted();
  std::string Password();
  std::string Description();
  double LastUpdated();
  int32_t IndexPageSize();
  int32_t BlobBlockSize();
  int32_t LastAutoIncValue();
  std::string TextIndexFields();
  // The table's own list, overwritten by the next read.
  const std::vector<std::string>& TextIndexStopWords();
  std::string TextIndexSpaceChars();
  std::string TextIndexIncludeChars();
  void GetIndexNames(std::vector<std::string>& list);
  void UpdateIndexDefs() override;
  void InitFieldDefs() override;

  // --- Structure and whole-table operations (table_component_maintenance.cpp) -------------
  void CreateTable(const TTableCreateSettings& settings = {});
  void AlterTable(const TTableCreateSettings& settings = {}, bool suppressBackups = false);
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                std::string descFields = {}, TIndexCompression compression = icNone,
                bool noKeyStatistics = false);
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();
  void EmptyTable();
  void DeleteTable();
  void RenameTable(const std::string& newTableName);
  void CopyTable(const std::string& newDatabaseName, const std::string& newTableName);
  void OptimizeTable(const std::string& optimizeIndexName = {}, bool suppressBackups = false);
  // Verifies the closed table (OnVerifyProgress, OnVerifyLog): true when nothing is wrong.
  bool VerifyTable();
  // Repairs the closed table (OnRepairProgress, OnRepairLog): true when nothing was found
  // wrong; what was found is mended or logged as beyond repair.
  bool RepairTable(bool forceIndexRebuild = false);
  // Converts the closed table from an older format version to the current one
  // (OnUpgradeProgress, OnUpgradeLog); a current table is logged and left alone.
  void UpgradeTable();

  // --- Import, export and streams (table_component_transfer.cpp) --------------------------
  void ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                   const std::vector<std::string>* fieldsToImport,
                   const std::string& dateFormat, const std::string& timeFormat,
                   char decSeparator) override;
  void ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                   const std::vector<std::string>* fieldsToExport,
                   const std::string& dateFormat, const std::string& timeFormat,
                   char decSeparator) override;
  void LoadFromStream(TStream& sourceStream) override;
  void SaveToStream(TStream& destStream) override;

  // --- Locks --------------------------------------------------------------------------------
  void LockTable();
  void UnlockTable();
  bool TableIsLocked();
  // Whether the active record is locked (the cursor is first brought onto it).
  bool RecordIsLocked();
  bool LockSemaphore(int32_t value);
  bool UnlockSemaphore(int32_t value);

  // --- Keys and ranges ---------------------------------------------------------------------
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  bool GotoKey();
  void GotoNearest();
  bool FindKey(const std::vector<TVariant>& keyValues);
  void FindNearest(const std::vector<TVariant>& keyValues);
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues);
  bool Ranged() const;
  // Moves to the record that Table (open on the same table) stands on; "Source and
  // destination tables are incompatible" for another table.
  void GotoCurrent(TNORVIKTable& table);
  int32_t KeyFieldCount() { return GetKeyFieldCount(); }
  void SetKeyFieldCount(int32_t value) { TNORVIKDataSet::SetKeyFieldCount(value); }
  int IndexFieldCount() const { return GetIndexFieldCount(); }
  TField* IndexFields(int index) { return GetIndexField(index); }

  // --- Provider interface (table_component_provider.cpp) ----------------------------------
  std::string PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const std::string& commandText) override;
  // The first unique index whose fields are all field objects (any unique index when the
  // dataset has no field objects yet).
  std::string PSGetKeyFields() override;
  // The index named IndexName (or the one for IndexFieldNames), else the first primary, else
  // the first unique index, when all its fields exist; a copy, or none.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes) override;
  // With parameters a range over the index fields (a named parameter goes to its field, an
  // unnamed one to the next index field); without, an open table's range is cancelled.
  void PSSetParams(const TParams* params);
  // Whether every key field of Index is a field object (a field definition while the dataset
  // has no field objects); never for an expression index.
  bool IndexFieldsExist(const TIndexDef& index);

  // --- Master-detail ------------------------------------------------------------------------
  TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
  // "Circular data links are not allowed" when this table feeds that source already.
  void SetMasterSource(TDataSource* value);
  const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
  void SetMasterFields(const std::string& value) { FMasterLink.SetFieldNames(value); }
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  // The master's fields named by MasterFields and the key fields of the detail index (the
  // one named IndexName, else the one for IndexFieldNames, else the primary one).
  void GetDetailLinkFields(std::vector<TField*>& masterFields,
                           std::vector<TField*>& detailFields);

 protected:
  TDataCursor* CreateHandle() override;
  void PrepareCursor() override;
  void AddFieldDefinition(const TDecodedField& field) override;
  void InternalClearFieldDefs() override;
  bool GetCanModify() const override { return TNORVIKDBDataSet::GetCanModify() && !FReadOnly; }
  void DoOnNewRecord() override;
  void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0) override;
  void SaveRangeAndFilterData() override;
  void RestoreRangeAndFilterData() override;

  // A new cursor on the table (opened when PerformOpen; a failed open frees it).
  std::unique_ptr<TDataCursor> GetTempCursor(bool performOpen, bool openExclusive);
  // The open cursor (the table's own one while updates are cached) when open and allowed,
  // else a temporary cursor that the scope closes and frees.
  class TWorkingCursor {
   public:
    TWorkingCursor(TNORVIKTable& table, bool useOpen, bool performOpen, bool exclusive);
    ~TWorkingCursor();
    TWorkingCursor(const TWorkingCursor&) = delete;
    TWorkingCursor& operator=(const TWorkingCursor&) = delete;
    TDataCursor& operator*() const { return *FCursor; }
    TDataCursor* operator->() const { return FCursor; }
    bool IsOpenCursor() const { return !FTemp; }

   private:
    std::unique_ptr<TDataCursor> FTemp;
    TDataCursor* FCursor = nullptr;
  };
  // The index a name (or a list of key fields) selects; empty for an empty name.
  std::string GetIndexParams(const std::string& indexName, bool fieldsIndex);
  void SetIndex(const std::string& value, bool fieldsIndex);
  void CheckMasterRange();
  void CheckForEmptyFieldDefs();
  // The engine structure of the structure definitions; Alter keeps field numbers.
  void BuildStructure(TTableStructure& structure, const TTableCreateSettings& settings,
                      bool alter);
  // Holds a database flag from construction to destruction (when it was not held before).
  class TDBFlagScope {
   public:
    TDBFlagScope(TNORVIKTable& table, TDBFlag flag)
        : FTable(table), FFlag(flag), FHeld(table.SetDBFlag(flag, true)) {}
    ~TDBFlagScope() {
      if (!FHeld) FTable.SetDBFlag(FFlag, false);
    }
    TDBFlagScope(const TDBFlagScope&) = delete;
    TDBFlagScope& operator=(const TDBFlagScope&) = delete;

   private:
    TNORVIKTable& FTable;
    TDBFlag FFlag;
    bool FHeld;
  };

 private:
  void MasterChanged();
  void MasterDisabled();
  std::vector<std::string> TableFieldNames(TDataCursor& cursor) const;
  // The table's own cursor: the cached-updates source while caching, else the open one.
  TDataCursor* OwnCursor() const;

  bool FAddingTableDef = false;
  bool FClearingTableDef = false;
  TNORVIKFieldDefs FFieldDefs;
  TNORVIKIndexDefs FIndexDefs;
  TMasterDataLink FMasterLink;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FFieldsIndex = false;
  std::string FTableName;
  std::string FIndexName;
  std::vector<std::string> FTempStopWords;
  TDataSource* FSaveMasterSource = nullptr;
  std::string FSaveMasterFields;
};

}  // namespace norvik

// TNORVIKRecord and TNORVIKRecordDataSet: the record that trigger and write-error handlers
// receive. The record dataset holds exactly one record and works on record buffers that belong
// to the engine cursor: nothing is copied, so a value a handler writes lands in the record the
// engine goes on to write. The buffers are valid only during the callback that handed them
// over; the record object is kept with its cursor (FCallbackRecordObject) and freed with it.
//
// Field writes reach the buffer only while the record is updateable (StartUpdateableTrigger:
// the dataset's edit state); in any other state they are dropped without an error. Post only
// ends the edit state, and Cancel does not take back values already written.
//
// When the engine is done with the buffers (the updateable part ends, an after-trigger or an
// error handler returns) the record lets go of them: a handler that kept the record reads
// nulls from then on, and a write raises "Trigger record is no longer available" instead of
// reaching a buffer the engine has freed or given to another record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/base_data_set.h"
#include "engine/storage/client_object.h"
#include "engine/storage/table_limits.h"

namespace norvik {

class TDataCursor;

class TNORVIKRecordDataSet final : public TNORVIKBaseDataSet {
 public:
  TNORVIKRecordDataSet() = default;
  ~TNORVIKRecordDataSet() override;

  // Each only stores its value (no reopening).
  void SetHandle(TDataCursor* value, bool usePhysicalFields);
  void SetRecordNumber(int32_t value) { FRecordNumber = value; }
  void SetRecordBuffer(uint8_t* value) { FRecordBuffer = value; }
  void SetOldRecordBuffer(uint8_t* value) { FOldRecordBuffer = value; }
  const uint8_t* GetRecordBuffer() const { return FRecordBuffer; }
  const uint8_t* GetOldRecordBuffer() const { return FOldRecordBuffer; }

  // Read from the new record buffer, whatever the state.
  int32_t GetRecordID() const;
  std::string GetRecordHash() const;

  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return FRecordNumber; }
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetStateFieldValue(TDataSetState state, TField* field, const TVariant& value) override;
  int GetBlobFieldData(int fieldNo, TBytes& buffer) override;
  void CloseBlob(TField* field) override;
  bool GetIsIndexField(TField* field) override;

 protected:
  bool GetActiveRecBuf(uint8_t*& recordBuffer) override;
  uint8_t* AllocRecordBuffer() override { return FRecordBuffer; }
  void FreeRecordBuffer(uint8_t*& buffer) override { buffer = nullptr; }
  void GetBookmarkData(const uint8_t*, uint8_t*) const override {}
  void SetBookmarkData(uint8_t*, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(const uint8_t*) const override { return bfCurrent; }
  void SetBookmarkFlag(uint8_t*, TBookmarkFlag) override {}
  TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) override;
  int GetRecordSize() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  // Before or after the one record, so that First and Last find it again after a move ran
  // off its end.
  void InternalFirst() override { FPosition = 0; }
  void InternalLast() override { FPosition = 2; }
  void InternalGotoBookmark(const uint8_t*) override {}
  void InternalSetToRecord(uint8_t*) override {}
  void InternalInitRecord(uint8_t*) override {}
  void InternalDelete() override {}
  // Only ends the edit: the engine checks what it writes.
  void InternalPost() override {}

 private:
  void GetIndexInfo();
  // The engine's definition behind a field number, or null.
  const TFieldDefinition* Definition(int fieldNo) const;
  bool ReadField(int fieldNo, uint8_t* buffer);

  bool FPhysicalFields = false;
  int32_t FPosition = 0;
  std::array<uint16_t, MAX_NUM_FLDSINKEY> FIndexFieldMap{};
  bool FCaseInsIndex = false;
  uint16_t FKeySize = 0;
  int32_t FRecordNumber = 0;
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FOldRecordBuffer = nullptr;
  int32_t FIndexFieldCount = 0;
};

class TNORVIKRecord final : public TClientObject {
 public:
  TNORVIKRecord();
  ~TNORVIKRecord() override;

  // Hands the record to the record dataset and opens it (refreshes it when open).
  void Initialize(TDataCursor* cursorHandle, int32_t recordNumber, uint8_t* recordBuffer,
                  uint8_t* oldRecordBuffer, bool usePhysicalFields);
  // Field writes reach the record from here (the dataset's edit state) ...
  void StartUpdateableTrigger();
  // ... to here: posted when modified, cancelled otherwise; the record lets go of the
  // buffers.
  void EndUpdateableTrigger();
  // The engine is done with the buffers: the record forgets them.
  void Release();
  // The buffers are gone already: the record forgets them and leaves its edit state without
  // writing anything.
  void Abandon();
  bool Updating() const;
  // Whether the record dataset reads these buffers of this cursor.
  bool Holds(const TDataCursor* cursorHandle, const uint8_t* recordBuffer,
             const uint8_t* oldRecordBuffer) const;

  TVariant GetFieldValue(const std::string& fieldName) const;
  void SetFieldValue(const std::string& fieldName, const TVariant& value);
  TField* FieldByName(const std::string& fieldName) const;
  TField* FindField(const std::string& fieldName) const;
  void GetFieldNames(std::vector<std::string>& list) const;
  int GetBlobFieldData(int fieldNo, TBytes& buffer);

  int FieldCount() const { return FRecordDataSet->FieldCount(); }
  const TFields& Fields() const { return FRecordDataSet->Fields(); }
  bool Modified() const { return FRecordDataSet->Modified(); }
  int32_t RecNo() const { return FRecordDataSet->GetRecNo(); }
  int32_t RecordID() const { return FRecordDataSet->GetRecordID(); }
  std::string RecordHash() const { return FRecordDataSet->GetRecordHash(); }
  uint16_t RecordSize() const;

  // An after-trigger handler failed: the record is written, and the write must not be tried
  // again by a write-error handler's answer.
  bool AfterTriggerFailed() const { return FAfterTriggerFailed; }
  void SetAfterTriggerFailed(bool value) { FAfterTriggerFailed = value; }

 private:
  std::unique_ptr<TNORVIKRecordDataSet> FRecordDataSet;
  bool FAfterTriggerFailed = false;
};

}  // namespace norvik

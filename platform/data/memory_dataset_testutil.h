// TMemoryDataSet: a dataset over a vector of rows, for the tests of the data-access classes.
// It implements every operation a descendant of TDataSet supplies, the way an engine dataset
// does: record buffers holding a record image, the calculated area and a bookmark; a cursor
// that stands on a row or on a crack before the first or after the last; BLOBs written
// through streams and stored when the record is posted; filters (OnFilterRecord, and
// "Name=value" texts), locate and lookup through the filter state, the find calls, and a
// master link that shows only the rows whose DetailFields equal the master's MasterFields.
//
// Record image: per field definition, one byte that says whether a value is present, then the
// value in its native form (BLOBs: the byte alone). Buffer: the image, the calculated area,
// the row ID of the bookmark (4 bytes) and the bookmark flag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"

namespace norvik {

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(TComponent* owner = nullptr);
  ~TMemoryDataSet() override;

  // Appends a record with these values (in field order) and posts it.
  void AppendValues(const std::vector<TVariant>& values);
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // A stored value, read straight from the rows (for checks that bypass the dataset).
  TVariant StoredValue(int row, const std::string& fieldName);

  void SetMasterSource(TDataSource* value);
  TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }
  void SetMasterFields(const std::string& value) { FMasterLink.SetFieldNames(value); }
  void SetDetailFields(const std::string& value) { FDetailFields = value; }
  void SetReadOnly(bool value) { FReadOnly = value; }

  bool Locate(const std::string& keyFields, const TVariant& keyValues,
              TLocateOptions options) override;
  TVariant Lookup(const std::string& keyFields, const TVariant& keyValues,
                  const std::string& resultFields) override;
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& value) override;
  void SetOnFilterRecord(TFilterRecordEvent value) override;

  int GetRecordCount() override;
  int GetRecNo() override;
  void SetRecNo(int value) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  int GetBlobFieldData(int fieldNo, TBytes& buffer) override;

  // How many records the last GetRecord calls fetched (buffer traffic).
  int FetchCount() const { return FFetchCount; }

 protected:
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  void GetBookmarkData(const uint8_t* buffer, uint8_t* data) const override;
  void SetBookmarkData(uint8_t* buffer, const uint8_t* data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* buffer) const override;
  void SetBookmarkFlag(uint8_t* buffer, TBookmarkFlag value) override;
  TGetResult GetRecord(uint8_t* buffer, TGetMode getMode, bool doCheck) override;
  int GetRecordSize() override { return FRecordSize; }
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FOpen; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override { FPos = -1; }
  void InternalLast() override { FPos = RowCount(); }
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalSetToRecord(uint8_t* buffer) override;
  void InternalInitRecord(uint8_t* buffer) override;
  void InternalDelete() override;
  void InternalPost() override;
  void InternalEdit() override;
  void InternalCancel() override;
  bool GetCanModify() const override { return !FReadOnly; }
  void ClearCalcFields(uint8_t* buffer) override;
  bool FindRecord(bool restart, bool goForward) override;

 private:
  friend class TMemoryBlobStream;
  struct TRow {
    int32_t Id = 0;
    std::vector<uint8_t> Image;
    std::map<int, TBytes> Blobs;  // by field number
  };

  int32_t BookmarkOf(const uint8_t* buffer) const;
  int IndexOfRow(int32_t id) const;
  uint8_t* GetActiveRecBuf();
  bool RowVisible(int index);
  bool PassesFilter(int index);
  bool PassesTextFilter(int index);
  bool PassesMaster(int index);
  // Reads a row into a buffer in the filter state and runs Check on it.
  bool TestRow(int index, const std::function<bool()>& check);
  int FindRow(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  void MasterChanged();
  const TBytes* BlobOf(uint8_t* buffer, int fieldNo);

  std::vector<TRow> FRows;
  int32_t FNextId = 1;
  bool FOpen = false;
  bool FReadOnly = false;
  int FPos = -1;
  std::vector<int> FOffsets;  // by field number - 1
  int FRecordSize = 0;
  int FRecInfoOffset = 0;
  int FBufferSize = 0;
  uint8_t* FFilterBuffer = nullptr;
  std::vector<uint8_t> FOldImage;
  std::map<std::pair<const uint8_t*, int>, TBytes> FPendingBlobs;
  bool FFindFiltering = false;
  TMasterDataLink FMasterLink;
  std::string FDetailFields;
  int FFetchCount = 0;
};

// Records what a dataset's events and a data link's calls report, in order.
class TEventLog {
 public:
  // Hooks every event of the dataset.
  void Watch(TDataSet& dataSet);
  std::vector<std::string> Take() { return std::exchange(FEntries, {}); }
  void Add(std::string entry) { FEntries.push_back(std::move(entry)); }

 private:
  std::vector<std::string> FEntries;
};

class TLoggingLink : public TDataLink {
 public:
  explicit TLoggingLink(TEventLog& log) : FLog(log) {}
  std::string Edited;  // the value UpdateData writes into the field named EditedField
  std::string EditedField;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override { FLog.Add("link:CheckBrowseMode"); }
  void DataSetChanged() override { FLog.Add("link:DataSetChanged"); }
  void DataSetScrolled(int distance) override;
  void EditingChanged() override;
  void LayoutChanged() override { FLog.Add("link:LayoutChanged"); }
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  TEventLog& FLog;
};

}  // namespace norvik

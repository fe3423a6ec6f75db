// TNORVIKBaseDataSet: the common base of the engine's datasets, a framework dataset
// (platform/data) over one engine cursor (FHandle). It adds the buffer of the current state
// (GetActiveRecBuf) and the making of field definitions from decoded engine definitions.
#pragma once

#include <cstdint>

#include "engine/components/field_type_maps.h"
#include "platform/data/data_set.h"

namespace norvik {

class TDataCursor;

class TNORVIKBaseDataSet : public TDataSet {
 public:
  using TDataSet::TDataSet;
  // The engine cursor (null while closed).
  TDataCursor* GetHandle() const { return FHandle; }

 protected:
  friend class TNORVIKBlobStream;

  // Field numbers are the table's physical ones rather than the cursor's.
  virtual bool UsesPhysicalFields() const { return false; }
  // A BLOB stream may write only in these states; with Strict, opening one for writing in
  // another state raises instead of falling back to reading.
  virtual bool StrictBlobWrites() const { return false; }
  // The engine record buffer that field reads and writes of the current state use.
  virtual bool GetActiveRecBuf(uint8_t*& recordBuffer) = 0;
  // Adds a field definition with the decoded values (nothing for an unknown type); an
  // autoincrement field is never required, the engine fills it.
  virtual void AddFieldDefinition(const TDecodedField& field);

  // A field's value between an engine record and the framework's buffer (null: only whether
  // the value is present, or a null value to write), through the cursor's logical fields or,
  // with Physical, the table's own. A field whose engine value is wider than the framework's
  // native form (a wide text) goes through a scratch buffer of the engine's size.
  bool ReadEngineField(TField* field, const uint8_t* record, void* buffer, bool physical) const;
  void WriteEngineField(TField* field, uint8_t* record, const void* buffer, bool physical,
                        bool writeToExpressions) const;

  TDataCursor* FHandle = nullptr;
};

}  // namespace norvik

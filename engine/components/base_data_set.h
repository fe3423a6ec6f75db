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
  // The engine record buffer that field reads and writes of the current state use.
  virtual bool GetActiveRecBuf(uint8_t*& recordBuffer) = 0;
  // Adds a field definition with the decoded values (nothing for an unknown type); an
  // autoincrement field is never required, the engine fills it.
  virtual void AddFieldDefinition(const TDecodedField& field);

  TDataCursor* FHandle = nullptr;
};

}  // namespace norvik

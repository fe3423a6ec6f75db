// TNORVIKDataSetUpdateObject: an object that writes a dataset's changed records its own way
// (for instance through SQL statements) and serves one dataset at a time. The dataset keeps
// the link in both directions (TNORVIKDataSet::SetUpdateObject): attaching an object that
// served another dataset takes it from that one first.
#pragma once

#include "platform/data/component.h"
#include "platform/data/data_types.h"

namespace norvik {

class TNORVIKDataSet;

class TNORVIKDataSetUpdateObject : public TComponent {
 public:
  using TComponent::TComponent;

  // The dataset served (null for none).
  virtual TNORVIKDataSet* GetDataSet() const = 0;
  virtual void SetDataSet(TNORVIKDataSet* value) = 0;
  // Writes the dataset's current record as a change of the given kind.
  virtual void Apply(TUpdateKind updateKind) = 0;
};

}  // namespace norvik

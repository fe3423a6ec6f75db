// TIndexDef / TIndexDefs: the indexes a dataset offers, each a name, its key fields (names
// separated by ";"), the fields that sort descending, and its options. A descendant fills
// them in its UpdateIndexDefs; programs look indexes up by name or by key fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/data/data_types.h"
#include "platform/data/field_defs.h"

namespace norvik {

class TIndexDef : public TNamedItem {
 public:
  explicit TIndexDef(TCollection* collection) : TNamedItem(collection) {}

  // The key fields; empty for an expression index.
  std::string Fields() const { return FOptions.Contains(ixExpression) ? std::string() : FFields; }
  void SetFields(const std::string& value);
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions value);
  std::string GetDisplayName() const override;
  void Assign(const TCollectionItem& source) override;

 private:
  std::string FFields;
  std::string FDescFields;
  TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
 public:
  TIndexDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}

  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // "Duplicate index name '%s'" when the name is taken.
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // By name: the definition, or "Index '%s' not found".
  TIndexDef* Find(std::string_view name) const;
  // The first ascending, non-expression index whose key fields are Fields, else the first
  // whose key fields start with them; with CaseInsensitive only case-insensitive indexes.
  // Field lists compare ignoring case. Null when none fits.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive);
  // The same without the case rule; "No index for fields '%s'" when none fits.
  TIndexDef* FindIndexForFields(std::string_view fields);
  // Refills the definitions from the dataset when they are out of date.
  void Update();
  // Becomes a copy of the definitions of Source that have an option of IndexTypes (all of
  // them when it is empty).
  void CopyOf(const TIndexDefs& source, TIndexOptions indexTypes);

 protected:
  // The base's Update of one item stays reachable beside the one without arguments.
  using TDefCollection::Update;
  TCollectionItem* NewItem() override { return new TIndexDef(this); }
};

}  // namespace norvik

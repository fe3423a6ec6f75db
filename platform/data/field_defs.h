// Definitions of a dataset's structure: TNamedItem and TDefCollection (named items of a
// dataset), and TFieldDef / TFieldDefs, the columns a dataset offers. A descendant fills the
// field definitions in InternalInitFieldDefs; opening a dataset without persistent fields
// makes one default field per definition (CreateField).
//
// A definition collection is up to date (Updated) after the dataset filled it; a change by a
// program marks it out of date. Update refills an out-of-date collection through its dataset.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/collection.h"
#include "platform/data/data_types.h"

namespace norvik {

class TDataSet;
class TField;

class TNamedItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  std::string GetDisplayName() const override { return FName; }

 private:
  std::string FName;
};

class TDefCollection : public TCollection {
 public:
  TDefCollection(TDataSet* dataSet, TComponent* owner) : TCollection(owner), FDataSet(dataSet) {}

  TDataSet* DataSet() const { return FDataSet; }
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool value) { FUpdated = value; }
  // The item of this name (case ignored), or null; its position, or -1.
  TNamedItem* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  void GetItemNames(std::vector<std::string>& list) const;

 protected:
  // Refills the collection with Fill when it is out of date; the refill is not a change.
  void UpdateDefs(const std::function<void()>& fill);
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
  int FInternalUpdates = 0;
};

class TFieldDef : public TNamedItem {
 public:
  explicit TFieldDef(TCollection* collection) : TNamedItem(collection) {}

  TFieldType DataType() const { return FDataType; }
  // Sets the type; the size goes back to 0.
  void SetDataType(TFieldType value);
  int Size() const { return FSize; }
  void SetSize(int value);
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int value) { FFieldNo = value; }
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool value);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool value) { FInternalCalcField = value; }

  // A field of the dataset's class for the type, named after the definition, owned by Owner
  // and joined to the dataset ("Field '%s' is of an unknown type" without a class).
  TField* CreateField(TComponent* owner);
  void Assign(const TCollectionItem& source) override;

 private:
  TFieldType FDataType = ftUnknown;
  int FSize = 0;
  int FFieldNo = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* dataSet);

  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // Adds a definition numbered after the last one ("Field name missing" for an empty name).
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
  // By name: the definition, or "Field '%s' not found".
  TFieldDef* Find(std::string_view name) const;
  // Refills the definitions from the dataset when they are out of date.
  void Update();

 protected:
  // The base's Update of one item stays reachable beside the one without arguments.
  using TDefCollection::Update;
  TCollectionItem* NewItem() override { return new TFieldDef(this); }
};

}  // namespace norvik

// The structure a table component creates or alters, with the engine's attributes that the
// framework's own definitions lack: TNORVIKFieldDef(s) (default, minimum and maximum values,
// description, character case, BLOB compression) and TNORVIKIndexDef(s) (key compression and
// key statistics). Their values travel to and from engine definitions through
// structure_definitions.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/components/structure_definitions.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace norvik {

class TNORVIKFieldDef final : public TNamedItem {
 public:
  explicit TNORVIKFieldDef(TCollection* collection) : TNamedItem(collection) {}

  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int value) { FFieldNo = value; }
  TFieldType DataType() const { return FDataType; }
  // The size becomes the type's default size, unchecked.
  void SetDataType(TFieldType value);
  int Size() const { return FSize; }
  // Checked against the type when both are set ("Invalid field size"); a refused size stays.
  void SetSize(int value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool value);
  std::string DefaultValue, MinValue, MaxValue, Description;
  TFieldCharCase CharCase = fcNoChange;
  uint8_t Compression = 0;

  // The values an engine definition is encoded from.
  TDecodedField Values() const;
  // From a framework definition its number, name, type, size and attributes; from another
  // engine definition everything.
  void Assign(const TCollectionItem& source) override;
  // Number, name, type, size and attributes into a framework definition.
  void AssignTo(TFieldDef& dest) const;
  // The class the owning dataset gives fields of the type (null without a dataset or a class).
  TFieldClass GetFieldClass() const;
  // A field of that class owned by Owner and joined to the dataset, named FieldName (empty: the
  // definition's name), with the size, required and read-only flags; a text field is fixed
  // when the type or the attributes say so. "Field '%s' is of an unknown type" without a class.
  TField* CreateField(TComponent* owner, const std::string& fieldName = {}) const;

 private:
  int FFieldNo = 0;
  int FSize = 0;
  TFieldType FDataType = ftUnknown;
  TFieldAttributes FAttributes;
};

class TNORVIKFieldDefs final : public TDefCollection {
 public:
  TNORVIKFieldDefs(TDataSet* dataSet, TComponent* owner) : TDefCollection(dataSet, owner) {}

  TNORVIKFieldDef* Items(int index) const {
    return static_cast<TNORVIKFieldDef*>(TCollection::Items(index));
  }
  // A new definition with the values (its field number as given, 0 for none); "Field name
  // missing" for an empty name, "Invalid field size" for a size the type refuses.
  TNORVIKFieldDef* Add(const TDecodedField& values);
  // The same at position InsertPos.
  TNORVIKFieldDef* Insert(int insertPos, const TDecodedField& values);
  // "Field '%s' not found" for an unknown name.
  TNORVIKFieldDef* Find(std::string_view name) const;
  // The field number of a named definition (raising like Find).
  uint16_t FieldNumberOf(const std::string& name) const;
  // Brings the dataset's own field definitions up to date when this collection is out of
  // date, and takes their state over.
  void Update();

 protected:
  // The base's Update of one item stays reachable beside the one without arguments.
  using TDefCollection::Update;
  TCollectionItem* NewItem() override { return new TNORVIKFieldDef(this); }

 private:
  // Add and Insert: a new item at Position (-1: at the end) with the values.
  TNORVIKFieldDef* Make(int position, const TDecodedField& values);
};

class TNORVIKIndexDef final : public TIndexDef {
 public:
  explicit TNORVIKIndexDef(TCollection* collection) : TIndexDef(collection) {}

  TIndexCompression Compression = icNone;
  bool NoKeyStatistics = false;

  TDecodedIndex Values() const;
  // From a framework definition the compression and statistics flag go back to their
  // defaults; from another engine definition they are copied.
  void Assign(const TCollectionItem& source) override;
};

class TNORVIKIndexDefs final : public TIndexDefs {
 public:
  TNORVIKIndexDefs(TDataSet* dataSet, TComponent* owner) : TIndexDefs(dataSet, owner) {}

  TNORVIKIndexDef* Items(int index) const {
    return static_cast<TNORVIKIndexDef*>(TCollection::Items(index));
  }
  // "Duplicate index name '%s'" when the name is taken; descending fields make the index
  // descending.
  TNORVIKIndexDef* Add(const TDecodedIndex& values);

 protected:
  TCollectionItem* NewItem() override { return new TNORVIKIndexDef(this); }
};

}  // namespace norvik

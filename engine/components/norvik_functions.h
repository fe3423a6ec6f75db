// TNORVIKFunctions: the declarations of functions that the program implements itself and that
// filters and SQL may call: a name, a result type and parameter types per function. The
// engine instance (engine_instance.h) hands them to the engine when the engine starts
// (GetNativeBuffer) and answers each call through its OnCustomFunction event; declarations
// are fixed while the engine runs, and changing them then raises "Cannot perform this
// operation when the engine is active".
//
// Native types come from the field-type map (field_type_maps.h), except that every BLOB type
// gives native type 3 with subtype 22 for memo types, 26 for graphics and 0 otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/custom_functions.h"
#include "platform/data/collection.h"
#include "platform/data/data_types.h"

namespace norvik {

class TNORVIKFunction;

class TNORVIKFunctionParam final : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType value);
  uint8_t GetNativeDataType() const;
  uint8_t GetNativeSubType() const;
  void Assign(const TCollectionItem& source) override;
  std::string GetDisplayName() const override { return "TNORVIKFunctionParam"; }

 private:
  TFieldType FDataType = ftUnknown;
};

class TNORVIKFunctionParams final : public TCollection {
 public:
  explicit TNORVIKFunctionParams(TNORVIKFunction& owner) : FOwner(owner) {}
  TNORVIKFunctionParam* Items(int index) const {
    return static_cast<TNORVIKFunctionParam*>(TCollection::Items(index));
  }
  TNORVIKFunctionParam* CreateFunctionParam(TFieldType dataType);
  bool IsEqual(const TNORVIKFunctionParams& other) const;
  void Assign(const TCollection& source) override;

 protected:
  TCollectionItem* NewItem() override { return new TNORVIKFunctionParam(this); }

 private:
  TNORVIKFunction& FOwner;
};

class TNORVIKFunction final : public TCollectionItem {
 public:
  explicit TNORVIKFunction(TCollection* collection);
  // The first function of the collection with this name (case ignored), or this one.
  TNORVIKFunction* FunctionRef() const;
  const std::string& Name() const { return FunctionRef()->FName; }
  void SetName(const std::string& value);
  TFieldType ResultType() const { return FunctionRef()->FResultType; }
  void SetResultType(TFieldType value);
  TNORVIKFunctionParams& Params() { return *FunctionRef()->FFunctionParams; }
  const TNORVIKFunctionParams& Params() const { return *FunctionRef()->FFunctionParams; }
  void SetParams(const TNORVIKFunctionParams& value);
  uint8_t GetNativeResultType() const;
  uint8_t GetNativeResultSubType() const;
  void Assign(const TCollectionItem& source) override;
  std::string GetDisplayName() const override;

 private:
  friend class TNORVIKFunctions;
  mutable TNORVIKFunction* FFunctionRef = nullptr;
  std::string FName;
  TFieldType FResultType = ftUnknown;
  std::unique_ptr<TNORVIKFunctionParams> FFunctionParams;
};

class TNORVIKFunctions final : public TCollection {
 public:
  explicit TNORVIKFunctions(TComponent* owner = nullptr) : TCollection(owner) {}
  // The reference function of the item at Index.
  TNORVIKFunction* Items(int index) const;
  TNORVIKFunction* CreateFunction(TFieldType resultType, const std::string& functionName);
  TNORVIKFunction* FindFunction(std::string_view name) const;
  // "Function '%s' not found" naming the owner.
  TNORVIKFunction* FunctionByName(std::string_view name) const;
  bool IsEqual(const TNORVIKFunctions& other) const;
  void Assign(const TCollection& source) override;
  // One definition per function, in order ("No function result type for function '%s'",
  // "Function parameter data type missing for function '%s'"); at most MaxCount.
  void GetNativeBuffer(std::vector<TFunctionDefinition>& definitions, uint16_t maxCount) const;

 protected:
  TCollectionItem* NewItem() override { return new TNORVIKFunction(this); }
  void Update(TCollectionItem* item) override { ForgetReferences(); }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    ForgetReferences();
  }

 private:
  friend class TNORVIKFunction;
  void ForgetReferences() const;
};

}  // namespace norvik

/*
 * Keeps the declarations of custom functions and turns them into the definitions the engine reads.
 * Changes pass through a check that the engine is stopped. Functions whose names differ at most in
 * case share the state of the first one: accessors go through FunctionRef, which caches the
 * function it finds, and ForgetReferences drops those caches when the list or a name changes.
 * GetNativeBuffer reads the resolved functions in order and refuses those with unknown types.
 */
#include "engine/components/norvik_functions.h"

#include "engine/components/engine_component.h"
#include "engine/components/engine_instance_component.h"
#include "engine/components/field_type_maps.h"
#include "engine/library/native_types.h"
#include "platform/data/component.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr std::string_view SFunctionNotFound = "Function '%s' not found";
constexpr std::string_view SNoResultType = "No function result type for function '%s'";
constexpr std::string_view SNoParamType = "Function parameter data type missing for function '%s'";

// Raises an error while the engine runs. Property setters call it only after finding a real
// change, so setting the value already held passes at any time.
void CheckEngineInactive() {
  CurrentEngineInstance().CheckInactive();
}

// BLOB types are answered before the map is consulted. A type beyond the end of the map gives
// TYPE_UNKNOWN, which GetNativeBuffer later refuses.
uint8_t NativeType(TFieldType type) {
  if (type >= ftBlob && type <= ftTypedBinary) return TYPE_BLOB;
  return type < FIELD_TYPE_COUNT ? FldTypeMap[type] : TYPE_UNKNOWN;
}

// Memo and graphic types are tested first because the BLOB range below would otherwise give them
// SUBTYPE_UNKNOWN.
uint8_t NativeSubType(TFieldType type) {
  if (type == ftMemo || type == ftFmtMemo) return SUBTYPE_MEMO;
  if (type == ftGraphic) return SUBTYPE_GRAPHIC;
  if (type >= ftBlob && type <= ftTypedBinary) return SUBTYPE_UNKNOWN;
  return type < FIELD_TYPE_COUNT ? static_cast<uint8_t>(FldSubTypeMap[type]) : 0;
}

}  // namespace

// --- Parameters ---------------------------------------------------------------------------

void TNORVIKFunctionParam::SetDataType(TFieldType value) {
  if (value == FDataType) return;
  CheckEngineInactive();
  FDataType = value;
}

uint8_t TNORVIKFunctionParam::GetNativeDataType() const {
  return NativeType(FDataType);
}

uint8_t TNORVIKFunctionParam::GetNativeSubType() const {
  return NativeSubType(FDataType);
}

void TNORVIKFunctionParam::Assign(const TCollectionItem& source) {
  const auto* param = dynamic_cast<const TNORVIKFunctionParam*>(&source);
  // A source of another class is left to the base class, before the engine check is made.
  if (!param) return TCollectionItem::Assign(source);
  CheckEngineInactive();
  FDataType = param->FDataType;
}

TNORVIKFunctionParam* TNORVIKFunctionParams::CreateFunctionParam(TFieldType dataType) {
  CheckEngineInactive();
  auto* param = static_cast<TNORVIKFunctionParam*>(Add());
  param->SetDataType(dataType);
  return param;
}

// Compares types position by position, so integer then string differs from string then integer.
bool TNORVIKFunctionParams::IsEqual(const TNORVIKFunctionParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != other.Items(i)->DataType()) return false;
  return true;
}

void TNORVIKFunctionParams::Assign(const TCollection& source) {
  // Checked before the base class starts copying, so a refusal leaves the list as it was.
  CheckEngineInactive();
  TCollection::Assign(source);
}

// --- Functions ----------------------------------------------------------------------------

TNORVIKFunction::TNORVIKFunction(TCollection* collection)
    : TCollectionItem(collection),
      FFunctionParams(std::make_unique<TNORVIKFunctionParams>(*this)) {}

// Finds the function that holds the shared state for this name and caches it. With "Twice" at 0
// and "TWICE" at 2, item 2 resolves to item 0. The cached pointer is valid only until the list or
// a name changes, so such changes must call ForgetReferences.
TNORVIKFunction* TNORVIKFunction::FunctionRef() const {
  if (FFunctionRef) return FFunctionRef;
  // A function refers to itself when it has no name or stands outside a TNORVIKFunctions list.
  FFunctionRef = const_cast<TNORVIKFunction*>(this);
  auto* functions = dynamic_cast<TNORVIKFunctions*>(Collection());
  if (functions && !FName.empty()) {
    if (TNORVIKFunction* first = functions->FindFunction(FName)) FFunctionRef = first;
  }
  return FFunctionRef;
}

void TNORVIKFunction::SetName(const std::string& value) {
  TNORVIKFunction* ref = FunctionRef();
  // This comparison heeds case, unlike the lookup by name, so going from "Twice" to "TWICE" is a
  // change and needs a stopped engine.
  if (value == ref->FName) return;
  CheckEngineInactive();
  ref->FName = value;
  // A new name can alter which function is the first of its name, so the cached references of the
  // whole list are dropped.
  if (auto* functions = dynamic_cast<TNORVIKFunctions*>(Collection()))
    functions->ForgetReferences();
  Changed(true);
}

void TNORVIKFunction::SetResultType(TFieldType value) {
  // The type is stored in the reference function, so functions sharing the name see it too.
  TNORVIKFunction* ref = FunctionRef();
  if (value == ref->FResultType) return;
  CheckEngineInactive();
  ref->FResultType = value;
}

void TNORVIKFunction::SetParams(const TNORVIKFunctionParams& value) {
  // Equal parameters return before Assign, which makes the engine check, so setting them again
  // passes while the engine runs.
  if (Params().IsEqual(value)) return;
  Params().Assign(value);
}

uint8_t TNORVIKFunction::GetNativeResultType() const {
  return NativeType(ResultType());
}

uint8_t TNORVIKFunction::GetNativeResultSubType() const {
  return NativeSubType(ResultType());
}

void TNORVIKFunction::Assign(const TCollectionItem& source) {
  const auto* function = dynamic_cast<const TNORVIKFunction*>(&source);
  if (!function) return TCollectionItem::Assign(source);
  CheckEngineInactive();
  // The source is read through its accessors, so a duplicate passes on the values of its reference
  // function. The target's own fields are written, not those of the function it refers to.
  FName = function->Name();
  FResultType = function->ResultType();
  FFunctionParams->Assign(function->Params());
  if (auto* functions = dynamic_cast<TNORVIKFunctions*>(Collection()))
    functions->ForgetReferences();
}

std::string TNORVIKFunction::GetDisplayName() const {
  return FName.empty() ? "TNORVIKFunction" : FName;
}

TNORVIKFunction* TNORVIKFunctions::Items(int index) const {
  // Goes through the base class for the item itself, then resolves it, so two positions with the
  // same name return the same pointer.
  return static_cast<TNORVIKFunction*>(TCollection::Items(index))->FunctionRef();
}

TNORVIKFunction* TNORVIKFunctions::CreateFunction(TFieldType resultType,
                                                  const std::string& functionName) {
  CheckEngineInactive();
  auto* function = static_cast<TNORVIKFunction*>(Add());
  // The name comes first, so the type set next goes to whichever function the name resolves to;
  // for a repeated name that is the earlier one.
  function->SetName(functionName);
  function->SetResultType(resultType);
  return function;
}

TNORVIKFunction* TNORVIKFunctions::FindFunction(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    auto* function = static_cast<TNORVIKFunction*>(TCollection::Items(i));
    // Reads the item's own FName. Using Name() would enter FunctionRef again in the middle of the
    // lookup that it makes through this method.
    if (AnsiSameText(function->FName, name)) return function;
  }
  return nullptr;
}

TNORVIKFunction* TNORVIKFunctions::FunctionByName(std::string_view name) const {
  TNORVIKFunction* function = FindFunction(name);
  if (!function) DatabaseErrorFmt(SFunctionNotFound, {name}, Owner());
  return function;
}

bool TNORVIKFunctions::IsEqual(const TNORVIKFunctions& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    // Names are compared with case here, so "Twice" and "TWICE" make two lists unequal although
    // FindFunction treats them as one name.
    if (Items(i)->Name() != other.Items(i)->Name()) return false;
    if (Items(i)->ResultType() != other.Items(i)->ResultType()) return false;
  }
  return true;
}

void TNORVIKFunctions::Assign(const TCollection& source) {
  CheckEngineInactive();
  TCollection::Assign(source);
}

// Functions beyond maxCount are left out without an error. When a function is refused, definitions
// already holds the ones converted before it.
void TNORVIKFunctions::GetNativeBuffer(std::vector<TFunctionDefinition>& definitions,
                                       uint16_t maxCount) const {
  definitions.clear();
  for (int i = 0; i < Count() && i < maxCount; ++i) {
    const TNORVIKFunction* function = Items(i);
    TFunctionDefinition definition;
    // The name is cut to the engine's limit here, while the error messages below give it in full.
    definition.FunctionName = function->Name().substr(0, MAX_FUNCNAME_SIZE);
    definition.ResultType = function->GetNativeResultType();
    definition.ResultSubType = function->GetNativeResultSubType();
    if (definition.ResultType == TYPE_UNKNOWN)
      DatabaseErrorFmt(SNoResultType, {function->Name()}, Owner());
    const TNORVIKFunctionParams& params = function->Params();
    // A definition holds at most MAX_NUM_FUNCPARAMS parameters; more are refused.
    if (params.Count() > MAX_NUM_FUNCPARAMS) {
      DatabaseError("Function '" + function->Name() + "' has more than " +
                        std::to_string(MAX_NUM_FUNCPARAMS) + " parameters",
                    Owner());
    }
    definition.ParamCount = static_cast<uint8_t>(params.Count());
    for (int j = 0; j < params.Count(); ++j) {
      TParamDefinition& param = definition.ParamDefinitions[static_cast<size_t>(j)];
      param.DataType = params.Items(j)->GetNativeDataType();
      param.SubType = params.Items(j)->GetNativeSubType();
      if (param.DataType == TYPE_UNKNOWN)
        DatabaseErrorFmt(SNoParamType, {function->Name()}, Owner());
    }
    definitions.push_back(std::move(definition));
  }
}

// Clears the caches of all functions, not just the changed one, since any of them may point to a
// function that was removed or is no longer the first of its name. It can be const because the
// cache is mutable.
void TNORVIKFunctions::ForgetReferences() const {
  for (int i = 0; i < Count(); ++i) {
    if (auto* function = dynamic_cast<TNORVIKFunction*>(TCollection::Items(i)))
      function->FFunctionRef = nullptr;
  }
}

}  // namespace norvik

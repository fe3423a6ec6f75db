// TNORVIKParam and TNORVIKParams: values, types, references and copies.
#include "engine/components/query_params.h"

#include "engine/components/query_component.h"
#include "engine/components/table_component.h"
#include "engine/library/engine_errors.h"
#include "engine/library/os_files.h"

#include "platform/data/component.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/data/stream.h"

namespace norvik {

namespace {

// Keeps the values bound to a query's markers and moves them to and from fields, streams, files,
// data sets and the platform's TParams. Parameters of the same name share one value: ParamRef
// leads to the first item of that name, and the value methods work on that item. The reference is
// cached in each item, and the list drops all caches when an item is added, removed or renamed. A
// type has to be set before its value, because SetDataType discards the value held so far.
constexpr int kLongMemoSize = 512;
// Upper limit of a single read or write when a file is loaded or saved.
constexpr int32_t kFileBlockSize = 65536;

// An open OS-layer file handle, closed on the way out.
class TFileHandle {
 public:
  explicit TFileHandle(int32_t handle) : FHandle(handle) {}
  // Not copyable, since two owners would close the same handle twice.
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle() {
    // A failed open also ends up here, because callers test the handle only after this object
    // exists.
    if (FHandle != OS_INVALID_HANDLE) OSFileClose(FHandle);
  }
  int32_t Get() const { return FHandle; }

 private:
  int32_t FHandle;
};

// The system error is fetched before the exception unwinds the caller and closes its file.
[[noreturn]] void RaiseFileError(const std::string& fileName) {
  RaiseError(TEngineErrors::OSError(), {.TableName = fileName});
}

}  // namespace

// --- TNORVIKParam ---------------------------------------------------------------------------

TNORVIKParam::TNORVIKParam(TCollection* collection) : TCollectionItem(collection) {}

// Finds the item that holds the value, and remembers it until the list changes. An unnamed
// parameter, or one outside a TNORVIKParams, stands for itself. In a list a, b, a the third item
// leads to the first.
TNORVIKParam* TNORVIKParam::ParamRef() const {
  if (FParamRef) return FParamRef;
  auto* self = const_cast<TNORVIKParam*>(this);
  FParamRef = self;
  auto* params = dynamic_cast<TNORVIKParams*>(Collection());
  if (params && !FName.empty()) {
    if (TNORVIKParam* first = params->FindParam(FName)) FParamRef = first;
  }
  return FParamRef;
}

void TNORVIKParam::SetName(const std::string& value) {
  if (value == FName) return;
  FName = value;
  // A new name can change which item comes first under the old name as well as the new one, so
  // every cached reference is dropped, not just this one.
  if (auto* params = dynamic_cast<TNORVIKParams*>(Collection())) params->ForgetReferences();
  Changed(true);
}

// Leaves the parameter null, even if the type is the one it already had. Whether it counts as
// bound is not touched.
void TNORVIKParam::SetDataType(TFieldType value) {
  TNORVIKParam* ref = ParamRef();
  ref->FDataType = value;
  ref->FData = TVariant();
  ref->FNull = true;
}

bool TNORVIKParam::IsNull() const {
  const TNORVIKParam* ref = ParamRef();
  return ref->FNull || ref->FData.IsClear();
}

// Type and bound state stay as they are; only the value goes.
void TNORVIKParam::Clear() {
  TNORVIKParam* ref = ParamRef();
  ref->FNull = true;
  ref->FData = TVariant();
}

void TNORVIKParam::SetValue(const TVariant& value) {
  TNORVIKParam* ref = ParamRef();
  // Being bound and being null are separate: an empty variant unbinds the parameter, while a null
  // that is not empty binds it as null. The type is derived from the value only while it is still
  // unknown.
  ref->FBound = !value.IsEmpty();
  ref->FNull = value.IsClear();
  if (ref->FDataType == ftUnknown) ref->FDataType = TParam::TypeOfValue(value);
  ref->FData = value;
}

// The order matters: the other way round, setting the type would wipe the new value.
void TNORVIKParam::SetTyped(TFieldType type, const TVariant& value) {
  SetDataType(type);
  SetValue(value);
}

bool TNORVIKParam::AsBoolean() const {
  return IsNull() ? false : Value().AsBoolean();
}

double TNORVIKParam::AsFloat() const {
  return IsNull() ? 0.0 : Value().AsFloat();
}

TCurrency TNORVIKParam::AsCurrency() const {
  return IsNull() ? 0 : Value().AsCurrency();
}

int32_t TNORVIKParam::AsInteger() const {
  return IsNull() ? 0 : Value().AsInteger();
}

int64_t TNORVIKParam::AsLargeInt() const {
  return IsNull() ? 0 : Value().AsInt64();
}

TDateTime TNORVIKParam::AsDateTime() const {
  return IsNull() ? 0.0 : Value().AsDateTime();
}

std::string TNORVIKParam::AsString() const {
  // A null reads as an empty string, as the other getters give 0 or false. Booleans are spelled
  // out here instead of being left to the variant.
  if (IsNull()) return {};
  if (DataType() == ftBoolean) return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

std::string TNORVIKParam::AsMemo() const {
  return IsNull() ? std::string() : Value().AsString();
}

void TNORVIKParam::AssignField(const TField& field) {
  // The value is stored before the rename, so it goes to the item that the present name leads to.
  AssignFieldValue(field, field.Value());
  SetName(field.FieldName());
}

// Takes type and value separately, so the value need not be the field's current one. The parameter
// ends up bound even when the value is null.
void TNORVIKParam::AssignFieldValue(const TField& field, const TVariant& value) {
  TFieldType type = field.DataType();
  const auto* text = dynamic_cast<const TStringField*>(&field);
  if (type == ftString && text && text->FixedChar()) type = ftFixedChar;
  // A memo field with a size of 600 becomes a string parameter, while one of 512 stays a memo.
  if (type == ftMemo && field.Size() > kLongMemoSize) type = ftString;
  SetDataType(type);
  if (value.IsClear()) {
    Clear();
  } else {
    TNORVIKParam* ref = ParamRef();
    ref->FData = value;
    ref->FNull = false;
  }
  SetBound(true);
}

// Accepts both this class and the platform's TParam, and leaves other items to the base class.
void TNORVIKParam::Assign(const TCollectionItem& source) {
  if (const auto* param = dynamic_cast<const TNORVIKParam*>(&source)) {
    SetDataType(param->DataType());
    if (param->IsNull()) {
      Clear();
    } else {
      SetValue(param->Value());
    }
    // Comes after SetValue, which derives the bound state from the value and would overwrite the
    // copied one.
    SetBound(param->Bound());
    SetName(param->Name());
    return;
  }
  if (const auto* param = dynamic_cast<const TParam*>(&source)) {
    SetDataType(param->DataType());
    if (param->IsNull()) {
      Clear();
    } else {
      SetValue(param->Value());
    }
    SetBound(param->Bound());
    SetName(param->Name());
    return;
  }
  TCollectionItem::Assign(source);
}

std::string TNORVIKParam::GetDisplayName() const {
  return FName.empty() ? "TNORVIKParam" : FName;
}

// Takes the whole stream from its beginning, wherever it stands. The buffer is cut to the bytes
// really read, and a failed read counts as none.
void TNORVIKParam::LoadFromStream(TStream& stream, TFieldType blobType) {
  std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
  stream.Seek(0, TSeekOrigin::soBeginning);
  const int64_t read = stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(read < 0 ? 0 : read));
  SetDataType(blobType);
  SetValue(bytes);
}

void TNORVIKParam::SaveToStream(TStream& stream) const {
  // Uses the text form of the value: a null writes no bytes, and a boolean writes True or False.
  const std::string bytes = AsString();
  stream.Seek(0, TSeekOrigin::soBeginning);
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TNORVIKParam::Assign(TNORVIKTable& source) {
  AssignDataSet(source);
}

void TNORVIKParam::AssignTo(TNORVIKTable& dest) const {
  AssignToDataSet(dest);
}

void TNORVIKParam::Assign(const std::vector<std::string>& lines) {
  std::string text;
  // Every line gets a line break, the last one too: "a" and "b" become "a\r\nb\r\n", and no lines
  // give an empty memo.
  for (const std::string& line : lines) text += line + "\r\n";
  SetAsMemo(text);
}

void TNORVIKParam::Assign(TNORVIKQuery& source) {
  AssignDataSet(source);
}

void TNORVIKParam::AssignTo(TNORVIKQuery& dest) const {
  AssignToDataSet(dest);
}

void TNORVIKParam::AssignDataSet(TNORVIKDataSet& source) {
  TMemoryStream stream;
  // If the source cannot be saved, the error leaves here before the parameter has been changed.
  source.SaveToStream(stream);
  LoadFromStream(stream, ftBlob);
}

void TNORVIKParam::AssignToDataSet(TNORVIKDataSet& dest) const {
  TMemoryStream stream;
  SaveToStream(stream);
  dest.LoadFromStream(stream);
}

void TNORVIKParam::LoadFromFile(const std::string& fileName, TFieldType blobType) {
  // Shared and read-only: nobody may open the file exclusively (to write it) meanwhile.
  const TFileHandle file(OSFileOpen(fileName, true, false, false, false));
  if (file.Get() == OS_INVALID_HANDLE) RaiseFileError(fileName);
  TMemoryStream bytes;
  std::vector<uint8_t> block(kFileBlockSize);
  // Reads until a block comes back empty: a file of 100000 bytes may arrive as 65536, 34464 and 0.
  // The parameter changes only after the last block, so a read error keeps its old value.
  for (;;) {
    const int32_t read = OSFileRead(file.Get(), block.data(), kFileBlockSize);
    if (read < 0) RaiseFileError(fileName);
    if (read == 0) break;
    bytes.WriteBuffer(block.data(), read);
  }
  LoadFromStream(bytes, blobType);
}

void TNORVIKParam::SaveToFile(const std::string& fileName) const {
  TMemoryStream bytes;
  // The value is turned into bytes before the file is created, so an error in that step leaves the
  // disk alone.
  SaveToStream(bytes);
  const TFileHandle file(OSFileCreate(fileName, false, false));
  if (file.Get() == OS_INVALID_HANDLE) RaiseFileError(fileName);
  const std::vector<uint8_t>& data = bytes.Bytes();
  for (size_t done = 0; done < data.size();) {
    const auto count = static_cast<int32_t>(std::min<size_t>(data.size() - done, kFileBlockSize));
    // Writing fewer bytes than asked for is treated as an error too, not only a failed call.
    if (OSFileWrite(file.Get(), data.data() + done, count) != count) RaiseFileError(fileName);
    done += static_cast<size_t>(count);
  }
}

bool TNORVIKParam::IsEqual(const TNORVIKParam& other) const {
  const TVariant& a = Value();
  const TVariant& b = other.Value();
  if (a.VarType() != b.VarType()) return false;
  // Two empty variants count as equal without being compared. Names are compared exactly here,
  // although FindParam ignores case.
  if (!(a.IsEmpty() && b.IsEmpty()) && !(a == b)) return false;
  return Name() == other.Name() && DataType() == other.DataType() && IsNull() == other.IsNull() &&
         Bound() == other.Bound();
}

// --- TNORVIKParams --------------------------------------------------------------------------

TNORVIKParam* TNORVIKParams::Items(int index) const {
  // Gives the item that holds the value, not always the one at this index. Code that needs an
  // item's own name goes through TCollection::Items.
  return static_cast<TNORVIKParam*>(TCollection::Items(index))->ParamRef();
}

TNORVIKParam* TNORVIKParams::CreateParam(TFieldType fieldType, const std::string& name) {
  TNORVIKParam* param = AddParam();
  // Named first, so the type goes to the first item of that name: a repeated name clears the value
  // shared so far. The pointer returned is still the new item.
  param->SetName(name);
  param->SetDataType(fieldType);
  return param;
}

TNORVIKParam* TNORVIKParams::FindParam(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    // Must read the plain items, because Items resolves references through ParamRef, which
    // searches by calling this method.
    auto* param = static_cast<TNORVIKParam*>(TCollection::Items(i));
    if (AnsiSameText(param->Name(), name)) return param;
  }
  return nullptr;
}

TNORVIKParam* TNORVIKParams::ParamByName(std::string_view name) const {
  TNORVIKParam* param = FindParam(name);
  if (!param) DatabaseErrorFmt(SParameterNotFound, {name}, Owner());
  return param;
}

// Matches by name: source parameters unknown here are skipped, and own parameters missing in the
// source keep their values.
void TNORVIKParams::AssignValues(const TNORVIKParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const auto* from = static_cast<const TNORVIKParam*>(source.TCollection::Items(i));
    if (TNORVIKParam* to = FindParam(from->Name())) to->Assign(*from);
  }
}

void TNORVIKParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i) {
    const TParam* from = source.Items(i);
    // If a name occurs more than once in the source, its last entry wins, as each copy goes to the
    // same item here.
    if (TNORVIKParam* to = FindParam(from->Name())) to->Assign(*from);
  }
}

void TNORVIKParams::AssignTo(TParams& dest) const {
  dest.BeginUpdate();
  dest.Clear();
  for (int i = 0; i < Count(); ++i) {
    const TNORVIKParam* from = Items(i);
    TParam* to = dest.AddParam();
    to->SetDataType(from->DataType());
    if (from->IsNull()) {
      to->Clear();
    } else {
      to->SetValue(from->Value());
    }
    to->SetBound(from->Bound());
    // The name comes from the item itself while type and value come from its reference, so items
    // named id and ID carry one value but keep their own spelling.
    to->SetName(static_cast<const TNORVIKParam*>(TCollection::Items(i))->Name());
  }
  dest.EndUpdate();
}

void TNORVIKParams::Assign(const TCollection& source) {
  if (const auto* params = dynamic_cast<const TParams*>(&source)) {
    BeginUpdate();
    Clear();
    // A new item has no name until its value is in place, so a repeated name does not overwrite
    // the value of the first one.
    for (int i = 0; i < params->Count(); ++i) AddParam()->Assign(*params->Items(i));
    EndUpdate();
    return;
  }
  TCollection::Assign(source);
}

// Order counts: the same parameters in another sequence are not equal.
bool TNORVIKParams::IsEqual(const TNORVIKParams& other) const {
  if (Count() != other.Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    const auto* a = static_cast<const TNORVIKParam*>(TCollection::Items(i));
    const auto* b = static_cast<const TNORVIKParam*>(other.TCollection::Items(i));
    if (!a->IsEqual(*b)) return false;
  }
  return true;
}

namespace {

// Splits at semicolons, trims blanks and drops empty parts: "a; b ;" gives a and b. At the last
// part end equals the length, so start moves past it and the loop ends.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> list;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t end = std::min(names.find(';', start), names.size());
    std::string name = names.substr(start, end - start);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    if (first != std::string::npos) list.push_back(name.substr(first, last - first + 1));
    start = end + 1;
  }
  return list;
}

}  // namespace

// One name gives its plain value, while a semicolon gives an array in the order of the names, even
// for "id;" with its single entry. A name given alone is not trimmed.
TVariant TNORVIKParams::ParamValues(const std::string& names) const {
  if (names.find(';') == std::string::npos) return ParamByName(names)->Value();
  std::vector<TVariant> values;
  for (const std::string& name : SplitNames(names)) values.push_back(ParamByName(name)->Value());
  return TVariant::Array(std::move(values));
}

void TNORVIKParams::SetParamValues(const std::string& names, const TVariant& values) {
  // Without a semicolon the variant is passed on whole, even if it is an array.
  if (names.find(';') == std::string::npos) return ParamByName(names)->SetValue(values);
  const std::vector<std::string> list = SplitNames(names);
  // Values are counted by the names kept after splitting, so in "a;;b" the name b takes values[1].
  for (size_t i = 0; i < list.size(); ++i)
    ParamByName(list[i])->SetValue(values[static_cast<int>(i)]);
}

void TNORVIKParams::Update(TCollectionItem*) {
  ForgetReferences();
}

// Adding or removing an item can change which one is first under its name, so references go here
// too.
void TNORVIKParams::Notify(TCollectionItem*, TCollectionNotification) {
  ForgetReferences();
}

// Only empties the caches; the next ParamRef on an item searches again. Without this an item could
// keep pointing to one already deleted.
void TNORVIKParams::ForgetReferences() const {
  // An item on its way out is no longer a parameter.
  for (int i = 0; i < Count(); ++i) {
    if (auto* param = dynamic_cast<TNORVIKParam*>(TCollection::Items(i)))
      param->FParamRef = nullptr;
  }
}

}  // namespace norvik

// TNORVIKParams: the native parameter buffer, both ways.
#include "engine/components/query_params.h"

#include <cmath>
#include <cstring>

#include "engine/components/field_type_maps.h"
#include "engine/expr/exp_token.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

// It stands here beside SUnknownFieldType, which comes from an included header; TypeError picks
// one of the two and puts the parameter's name in place of %s.
constexpr std::string_view SUnsupportedFieldType = "Field '%s' is of an unsupported type";
// The limit is exclusive: a text of 512 bytes still goes as a zero-terminated text, one of 513
// goes as a memo BLOB.
constexpr size_t kLongTextSize = 512;
// The day number of 1899-12-30, the zero date-time.
constexpr int32_t kZeroDateDay = 693594;

bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString;
}

// The value's native byte image. Load below reads the same encoding back, so the two must change
// together.
template <typename T>
std::string Bytes(T value) {
  std::string bytes(sizeof(T), '\0');
  StoreNative(bytes.data(), value);
  return bytes;
}

// Data shorter than T reads as zero instead of raising. A caller that must refuse short data has
// to compare the size first, as ReadData does with EncodedSize.
template <typename T>
T Load(std::string_view data) {
  if (data.size() < sizeof(T)) return T{};
  return LoadNative<T>(data.data());
}

// Without a zero byte find gives npos and the whole of the data is taken, so a text that fills its
// slot completely still reads correctly.
std::string ZeroTerminated(std::string_view data) {
  return std::string(data.substr(0, data.find('\0')));
}

}  // namespace

// The error carries this marker's own FName, not that of ParamRef, and the owner of the list when
// the parameter belongs to one.
void TNORVIKParam::TypeError(bool unknown) const {
  DatabaseErrorFmt(unknown ? SUnknownFieldType : SUnsupportedFieldType, {FName},
                   Collection() ? Collection()->Owner() : nullptr);
}

// Type and value come from the reference parameter, so both markers of a repeated name give the
// same answer. GetNativeDataType and GetNativeSubType ask this first and so agree on BLOB with
// memo.
bool TNORVIKParam::IsLongText() const {
  return IsTextType(DataType()) && !IsNull() && Value().AsString().size() > kLongTextSize;
}

uint8_t TNORVIKParam::GetNativeDataType() const {
  const TFieldType type = DataType();
  if (IsLongText()) return TYPE_BLOB;
  switch (type) {
    case ftUnknown:
      // TypeError does not return, so control cannot fall into the text cases below.
      TypeError(true);
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftBytes:
    case ftVarBytes:
    case ftLargeint:
      return FldTypeMap[type];
    default:
      if (IsBlobType(type)) return TYPE_BLOB;
      TypeError(false);
  }
}

uint8_t TNORVIKParam::GetNativeSubType() const {
  if (IsLongText()) return SUBTYPE_MEMO;
  const TFieldType type = DataType();
  if (type == ftMemo || type == ftFmtMemo) return SUBTYPE_MEMO;
  if (type == ftGraphic) return SUBTYPE_GRAPHIC;
  if (IsBlobType(type)) return SUBTYPE_UNKNOWN;
  // The result is dropped; the call is made for its exception. GetNativeBuffer relies on this when
  // it checks its list through GetNativeSubType alone.
  GetNativeDataType();  // raises for the types that have no native form
  return static_cast<uint8_t>(FldSubTypeMap[type]);
}

uint16_t TNORVIKParam::GetNativeDataSize() const {
  switch (GetNativeDataType()) {
    case TYPE_ZSTRING:
      // One byte more than the text, for its zero. The cap is applied before the narrowing to 16
      // bits, which could otherwise wrap a long size to a small one.
      return static_cast<uint16_t>(std::min<size_t>(AsString().size() + 1, MAX_PARAM_BUFFER_SIZE));
    case TYPE_BLOB:
      return PARAM_BLOB_SLOT_SIZE;
    case TYPE_BYTES:
    case TYPE_VARBYTES:
      // A value held as some other kind, or none, counts as no bytes; GetData returns an empty
      // string under the same condition.
      return Value().VarType() == TVarType::varBytes
                 ? static_cast<uint16_t>(
                       std::min<size_t>(Value().AsBytes().size(), MAX_PARAM_BUFFER_SIZE))
                 : 0;
    case TYPE_BCD:
      return TYPE_BCD_SIZE;
    default:
      return static_cast<uint16_t>(NativeFixedSize(GetNativeDataType()));
  }
}

std::string TNORVIKParam::GetData() const {
  switch (DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // The zero is part of the value, so an empty or null text still gives one byte.
      // GetNativeBuffer depends on that when it takes size() - 1.
      return AsString() + '\0';
    case ftSmallint:
      return Bytes(static_cast<int16_t>(AsInteger()));
    case ftWord:
      return Bytes(static_cast<uint16_t>(AsInteger()));
    case ftBoolean:
      return Bytes(static_cast<uint16_t>(AsBoolean() ? 1 : 0));
    case ftInteger:
    case ftAutoInc:
      return Bytes(AsInteger());
    case ftFloat:
    // Currency travels as a plain double, not as the scaled integer that TCurrency holds: 123456
    // goes out as 12.3456.
    case ftCurrency:
      return Bytes(AsFloat());
    case ftBCD: {
      std::string bytes(TYPE_BCD_SIZE, '\0');
      StoreBCD(CurrToTBCD(AsBCD(), MAX_NUM_DECIMALS), bytes.data());
      return bytes;
    }
    case ftDate:
      return Bytes(DateTimeToTimeStamp(AsDateTime()).Date);
    case ftTime:
      return Bytes(DateTimeToTimeStamp(AsDateTime()).Time);
    case ftDateTime:
      return Bytes(TimeStampToNativeTimeStamp(DateTimeToTimeStamp(AsDateTime())));
    case ftBytes:
    case ftVarBytes: {
      if (Value().VarType() != TVarType::varBytes) return {};
      const TBytes bytes = Value().AsBytes();
      return std::string(bytes.begin(), bytes.end());
    }
    case ftLargeint:
      return Bytes(AsLargeInt());
    default:
      return {};
  }
}

// Writes the type field directly instead of through SetDataType, which would clear the value. A
// type number outside the map becomes ftUnknown, and PutNativeData then raises for it.
void TNORVIKParam::SetNativeDataType(uint8_t dataType, uint8_t subType) {
  TFieldType type = dataType < MAX_FIELD_TYPES ? DataTypeMap[dataType] : ftUnknown;
  if (dataType == TYPE_ZSTRING) {
    if (subType == SUBTYPE_FIXED) type = ftFixedChar;
    if (subType == SUBTYPE_UNICODE) type = ftWideString;
    if (subType == SUBTYPE_GUID) type = ftGuid;
  } else if (dataType == TYPE_BLOB) {
    // The three memo subtypes fold into ftMemo, and a subtype not named here falls back to ftBlob.
    type = subType == SUBTYPE_MEMO || subType == SUBTYPE_FMTMEMO || subType == SUBTYPE_HMEMO
               ? ftMemo
           : subType == SUBTYPE_GRAPHIC ? ftGraphic
                                        : ftBlob;
  } else if (dataType == TYPE_INT32 && subType == SUBTYPE_AUTOINC) {
    type = ftAutoInc;
  } else if (dataType == TYPE_FLOAT && subType == SUBTYPE_MONEY) {
    type = ftCurrency;
  }
  ParamRef()->FDataType = type;
}

void TNORVIKParam::PutNativeData(std::string_view data) {
  const TFieldType type = DataType();
  // Must come before the switch, which has no BLOB cases. The parameter ends as ftBlob even if
  // SetNativeDataType had just made it a memo or a graphic.
  if (IsBlobType(type)) return SetBlobData(data);
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      // SetValue rather than SetAsString, which would retype a fixed-length, wide or GUID text as
      // ftString.
      return SetValue(ZeroTerminated(data));
    case ftSmallint:
      return SetAsSmallInt(Load<int16_t>(data));
    case ftInteger:
    case ftAutoInc:
      return SetAsInteger(Load<int32_t>(data));
    case ftWord:
      return SetAsWord(Load<uint16_t>(data));
    case ftBoolean:
      return SetAsBoolean(Load<uint16_t>(data) != 0);
    case ftFloat:
      return SetAsFloat(Load<double>(data));
    case ftCurrency:
      // Back to units of 1/10000, rounded because most decimal fractions have no exact double:
      // 12.3456 * 10000 may land just beside 123456, and truncation could then give 123455.
      return SetAsCurrency(static_cast<TCurrency>(std::llround(Load<double>(data) * 10000.0)));
    case ftBCD:
      return SetAsBCD(data.size() >= TYPE_BCD_SIZE ? TBCDToCurr(LoadBCD(data.data())) : 0);
    case ftDate:
      return SetAsDate(TimeStampToDateTime({.Time = 0, .Date = Load<int32_t>(data)}));
    case ftTime:
      // The time is set on the zero date, so the day part of the result is 0 and only the fraction
      // remains: 43200000 msecs give 0.5.
      return SetAsTime(TimeStampToDateTime({.Time = Load<int32_t>(data), .Date = kZeroDateDay}));
    case ftDateTime:
      return SetAsDateTime(TimeStampToDateTime(NativeTimeStampToTimeStamp(Load<double>(data))));
    case ftLargeint:
      return SetAsLargeInt(Load<int64_t>(data));
    case ftUnknown:
      TypeError(true);
    default:
      TypeError(false);
  }
}

// --- The list -------------------------------------------------------------------------------

TNativeParamBuffer TNORVIKParams::GetNativeBuffer() const {
  TNativeParamBuffer buffer;
  // Every type is checked before anything is built.
  for (int i = 0; i < Count(); ++i) Items(i)->GetNativeSubType();
  for (int i = 0; i < Count(); ++i) {
    const TNORVIKParam* param = Items(i);
    // Items(i) resolves a repeated name to its first parameter, which supplies type and value; the
    // inherited Items gives the marker itself, whose own spelling of the name goes into the
    // buffer.
    const std::string& name = static_cast<TNORVIKParam*>(TCollection::Items(i))->Name();
    const uint8_t dataType = param->GetNativeDataType();
    const uint8_t subType = param->GetNativeSubType();
    if (dataType == TYPE_BLOB) {
      // Covers long texts too. The content is passed whole, without the blank trimming below.
      buffer.AddBlobParam(name, subType, param->AsString(), param->IsNull());
      continue;
    }
    std::string value = param->GetData();
    bool isNull = param->IsNull();
    if (!isNull && dataType == TYPE_ZSTRING) {
      // Trailing blanks go (not from a fixed-length text), and an empty text is null.
      std::string text = value.substr(0, value.size() - 1);
      // For blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the whole text is
      // erased and the parameter becomes null.
      if (subType != SUBTYPE_FIXED) text.erase(text.find_last_not_of(' ') + 1);
      isNull = text.empty();
      // The value keeps its length and only its content is rewritten: "ab  " stays 5 bytes, now
      // "ab" and three zeros. The slot size therefore still matches the untrimmed text.
      std::fill(value.begin(), value.end(), '\0');
      std::memcpy(value.data(), text.data(), text.size());
    }
    buffer.AddParam(name, dataType, subType, value, isNull);
  }
  return buffer;
}

// Definitions must hold count entries, and each Offset must lie within recordBuffer, since neither
// is checked here. With a repeated name, the later slot's type and value land in the first
// parameter of that name.
void TNORVIKParams::PutNativeBuffer(uint16_t count, const TFieldDefinition* definitions,
                                    const uint8_t* recordBuffer) {
  BeginUpdate();
  Clear();
  EndUpdate();
  for (uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& definition = definitions[i];
    TNORVIKParam* param = AddParam();
    param->SetName(definition.FieldName);
    // The type has to be set before the value, because PutNativeData chooses its decoding by it. A
    // null slot also keeps its type this way.
    param->SetNativeDataType(definition.DataType, definition.SubType);
    const uint8_t* slot = recordBuffer + definition.Offset;
    // The first byte of a slot is its flag, zero meaning null; the value part starts one byte
    // later.
    if (*slot == 0) {
      param->Clear();
      continue;
    }
    std::string_view data(reinterpret_cast<const char*>(slot + 1), definition.DataSize);
    // A BLOB slot holds a length and the address of the bytes, not the bytes themselves, so that
    // memory must still be alive during this call. A length of zero or less, or a null address,
    // gives empty data.
    if (definition.DataType == TYPE_BLOB) {
      if (data.size() < static_cast<size_t>(PARAM_BLOB_SLOT_SIZE)) continue;
      const int32_t length = LoadNative<int32_t>(data.data());
      const char* address = nullptr;
      std::memcpy(&address, data.data() + PARAM_BLOB_LENGTH_SIZE, sizeof(address));
      data = length > 0 && address ? std::string_view(address, static_cast<size_t>(length))
                                   : std::string_view();
    }
    param->PutNativeData(data);
  }
}

void TNORVIKParams::PutNativeBuffer(const TNativeParamBuffer& buffer) {
  // Handled apart because an empty buffer has no definition 0 to point at below.
  if (buffer.GetParamCount() == 0) {
    Clear();
    return;
  }
  PutNativeBuffer(buffer.GetParamCount(), &buffer.GetParamDefinition(0),
                  buffer.GetRecordBuffer().data());
}

}  // namespace norvik

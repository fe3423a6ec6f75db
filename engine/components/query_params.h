// TNORVIKParams / TNORVIKParam: the parameters of SQL statements (a query's markers, the
// arguments of a custom function call), the scanner that cuts SQL text into statements and
// turns parameter markers into "?" (ParseSQL), and the conversion of a list to and from the
// engine's native parameter buffer (engine/library/native_params.h gives its layout).
//
// A name that occurs twice in a list gives two positional parameters; both resolve to the
// first parameter of that name (compared ignoring case), which holds the type and value both
// markers receive.
//
// Native type, subtype and value part of a parameter by its field type:
//
//   field type                          native    subtype      value part (DataSize)
//   ----------------------------------  --------  -----------  ----------------------------
//   ftString, ftFixedChar, ftWideString
//     whose text is longer than 512     3 BLOB    22 memo      BLOB slot (8)
//   ftString / ftFixedChar /
//     ftWideString / ftGuid             1         0/31/32/50   text and a zero (length + 1)
//   ftSmallint, ftWord, ftBoolean       5, 12, 4  0            16-bit (2)
//   ftInteger, ftAutoInc                6         0, 29        32-bit (4)
//   ftFloat, ftCurrency                 7         0, 21        double (8)
//   ftBCD                               8         0            BCD record, 4 decimals (34)
//   ftDate, ftTime                      2, 10     0            day number, msecs (4)
//   ftDateTime                          11        0            msecs as a double (8)
//   ftBytes, ftVarBytes                 9, 15     0            the bytes (their count)
//   ftLargeint                          18        0            64-bit (8)
//   ftBlob, ftParadoxOle, ftDBaseOle,
//     ftTypedBinary / ftMemo, ftFmtMemo
//     / ftGraphic                       3         0 / 22 / 26  BLOB slot (8)
//
// ftUnknown raises "Field '%s' is of an unknown type", any other type "Field '%s' is of an
// unsupported type", before any part of a buffer is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/field_definition.h"
#include "engine/library/native_params.h"
#include "platform/data/collection.h"
#include "platform/data/data_types.h"
#include "platform/data/variant.h"

namespace norvik {

class TField;
class TNORVIKDataSet;
class TNORVIKQuery;
class TNORVIKTable;
class TParams;
class TStream;

// Where a scan of SQL text stands: Pos, Line and Column (1-based) where the next statement
// begins; LastLine and LastColumn where the statement scanned last began.
struct TSQLTextPosition {
  int32_t Pos = 1;
  int32_t Line = 1;
  int32_t Column = 1;
  int32_t LastLine = 1;
  int32_t LastColumn = 1;
};

class TNORVIKParam : public TCollectionItem {
 public:
  explicit TNORVIKParam(TCollection* collection);

  // The first parameter of the collection with this name, or this one.
  TNORVIKParam* ParamRef() const;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  TFieldType DataType() const { return ParamRef()->FDataType; }
  // Clears the value (at design time it is converted instead, when it can be).
  void SetDataType(TFieldType value);
  bool Bound() const { return ParamRef()->FBound; }
  void SetBound(bool value) { ParamRef()->FBound = value; }
  bool IsNull() const;
  // Null; the type and Bound stay.
  void Clear();

  const TVariant& Value() const { return ParamRef()->FData; }
  // An untyped parameter takes the type of the value's kind.
  void SetValue(const TVariant& value);

  // Typed access; a null parameter reads 0, false, the zero date or the empty text.
  bool AsBoolean() const;
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, value); }
  double AsFloat() const;
  void SetAsFloat(double value) { SetTyped(ftFloat, value); }
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency value) { SetTyped(ftCurrency, TVariant::FromCurrency(value)); }
  TCurrency AsBCD() const { return AsCurrency(); }
  void SetAsBCD(TCurrency value) { SetTyped(ftBCD, TVariant::FromCurrency(value)); }
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value) { SetTyped(ftInteger, value); }
  int32_t AsSmallInt() const { return AsInteger(); }
  void SetAsSmallInt(int16_t value) { SetTyped(ftSmallint, TVariant::FromSmallint(value)); }
  int32_t AsWord() const { return AsInteger(); }
  void SetAsWord(uint16_t value) { SetTyped(ftWord, TVariant::FromWord(value)); }
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value) { SetTyped(ftLargeint, value); }
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, TVariant::FromDateTime(value)); }
  TDateTime AsDate() const { return AsDateTime(); }
  void SetAsDate(TDateTime value) { SetTyped(ftDate, TVariant::FromDateTime(value)); }
  TDateTime AsTime() const { return AsDateTime(); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, TVariant::FromDateTime(value)); }
  // Texts are 8-bit strings; a boolean reads "True" or "False".
  std::string AsString() const;
  void SetAsString(const std::string& value) { SetTyped(ftString, value); }
  std::string AsMemo() const;
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, value); }
  std::string AsBlob() const { return AsString(); }
  void SetAsBlob(const std::string& value) { SetTyped(ftBlob, value); }
  std::string Text() const { return AsString(); }
  // The text becomes the value; the type follows only while it is ftUnknown.
  void SetText(const std::string& value) { SetValue(value); }

  // The field's name, type and value. A fixed-length text field gives ftFixedChar, a memo
  // declared longer than 512 ftString.
  void AssignField(const TField& field);
  void AssignFieldValue(const TField& field, const TVariant& value);
  // From another TNORVIKParam, a platform TParam or a field.
  void Assign(const TCollectionItem& source) override;
  // From a table or a query: its stream form (the dataset's SaveToStream) becomes the value,
  // typed ftBlob.
  void Assign(TNORVIKTable& source);
  void Assign(TNORVIKQuery& source);
  // From lines of text: AsMemo becomes the lines, each ended by CR LF.
  void Assign(const std::vector<std::string>& lines);
  // Into a table or a query: the value is the stream that the dataset's LoadFromStream reads.
  void AssignTo(TNORVIKTable& dest) const;
  void AssignTo(TNORVIKQuery& dest) const;
  std::string GetDisplayName() const override;

  // The whole stream becomes the value, typed BlobType; SaveToStream writes AsString.
  void LoadFromStream(TStream& stream, TFieldType blobType);
  void SaveToStream(TStream& stream) const;
  // The same through a file: LoadFromFile reads it while others may not write it; SaveToFile
  // creates or overwrites it. A file that cannot be opened, read or written raises the engine
  // error of the system's failure.
  void LoadFromFile(const std::string& fileName, TFieldType blobType);
  void SaveToFile(const std::string& fileName) const;

  // --- Native form (the table in the header) ----------------------------------------------
  uint8_t GetNativeDataType() const;
  uint8_t GetNativeSubType() const;
  uint16_t GetNativeDataSize() const;
  // The type of a native type and subtype; the value is left alone.
  void SetNativeDataType(uint8_t dataType, uint8_t subType);
  // The value part of a native slot (DataSize bytes; BLOB types take Data, the others read
  // their fixed layout from it).
  void PutNativeData(std::string_view data);
  // The value as a BLOB's bytes; the type becomes ftBlob.
  void SetBlobData(std::string_view data) { SetAsBlob(std::string(data)); }

  // Parameters are equal in kind, value, name (case counts), type, nullness and Bound.
  bool IsEqual(const TNORVIKParam& other) const;
  // The value part of the native slot in the parameter's type (not for BLOB types or long
  // texts; empty for types without a fixed form).
  std::string GetData() const;

 private:
  friend class TNORVIKParams;
  void SetTyped(TFieldType type, const TVariant& value);
  void AssignDataSet(TNORVIKDataSet& source);
  void AssignToDataSet(TNORVIKDataSet& dest) const;
  // Raises the unknown or unsupported type error naming this parameter.
  [[noreturn]] void TypeError(bool unknown) const;
  // Whether the value travels as a BLOB although its type is a text.
  bool IsLongText() const;

  mutable TNORVIKParam* FParamRef = nullptr;
  TVariant FData;
  bool FNull = true;
  std::string FName;
  TFieldType FDataType = ftUnknown;
  bool FBound = false;
};

class TNORVIKParams : public TCollection {
 public:
  // Owner: the component named in errors (the query, a session), or none.
  explicit TNORVIKParams(TComponent* owner = nullptr) : TCollection(owner) {}

  // The reference parameter of the item at Index.
  TNORVIKParam* Items(int index) const;
  TNORVIKParam* AddParam() { return static_cast<TNORVIKParam*>(Add()); }
  TNORVIKParam* CreateParam(TFieldType fieldType, const std::string& name);
  // The first parameter of the name, ignoring case: null, or "Parameter '%s' not found"
  // naming the owner.
  TNORVIKParam* FindParam(std::string_view name) const;
  TNORVIKParam* ParamByName(std::string_view name) const;
  // For each parameter of Source the parameter of the same name here takes a copy of it.
  void AssignValues(const TNORVIKParams& source);
  void AssignValues(const TParams& source);
  // Copies into a platform parameter list (replacing its items).
  void AssignTo(TParams& dest) const;
  void Assign(const TCollection& source) override;
  bool IsEqual(const TNORVIKParams& other) const;
  // Names separated by ";": an array of their values; a single name: its value.
  TVariant ParamValues(const std::string& names) const;
  void SetParamValues(const std::string& names, const TVariant& values);

  // Scans the statement of Text that begins at Position.Pos and returns it with every marker
  // replaced by "?": up to its ";" (not included) and the blanks and comments after it, or to
  // the end. Markers are ":" followed by a name, a "double-quoted" name (a doubled quote is
  // one quote) or a [bracketed] name; quoted literals, bracketed names and comments are
  // copied as they are, so a ";" or ":" inside them means nothing. DoCreate first clears the
  // list, then appends one parameter per named marker. Position advances to the next
  // statement.
  std::string ParseSQL(std::string_view text, TSQLTextPosition& position, bool doCreate);

  // The list as the engine takes it.
  TNativeParamBuffer GetNativeBuffer() const;
  // Rebuilds the list from native definitions and a value buffer (the slots' layout).
  void PutNativeBuffer(uint16_t count, const TFieldDefinition* definitions,
                       const uint8_t* recordBuffer);
  void PutNativeBuffer(const TNativeParamBuffer& buffer);

  // Reads a list stored in the older streamed form ("Data"; nothing writes it any more),
  // after clearing this one. Little-endian, in order:
  //
  //   | Width                | Meaning                                                     |
  //   |----------------------|-------------------------------------------------------------|
  //   | signed 32-bit        | count of parameters (not negative)                          |
  //   | per parameter:       |                                                             |
  //   |   signed 32-bit      | name length N                                               |
  //   |   N                  | the name, 8-bit code page                                   |
  //   |   unsigned 8-bit     | TFieldType                                                  |
  //   |   signed 32-bit      | value size S (absent for ftUnknown)                         |
  //   |   S                  | the value (absent for ftUnknown): ftBlob to ftTypedBinary   |
  //   |                      | as a BLOB's bytes (the type becomes ftBlob); other types in |
  //   |                      | their native slot encoding; S = 0 for a fixed-size type     |
  //   |                      | gives no value                                              |
  //   |   unsigned 8-bit     | non-zero: the value is null                                 |
  //   |   unsigned 8-bit     | Bound                                                       |
  //
  // A length or count that is negative or runs past the stream's end, and a value shorter
  // than its type's encoding, raise the stream read error; a type code without a value form
  // raises "Field '%s' is of an unsupported type". On any failure the list is left empty.
  void ReadData(TStream& stream);

 protected:
  TCollectionItem* NewItem() override { return new TNORVIKParam(this); }
  // Every cached reference is forgotten.
  void Update(TCollectionItem* item) override;
  void Notify(TCollectionItem* item, TCollectionNotification action) override;

 private:
  friend class TNORVIKParam;
  void ForgetReferences() const;
};

}  // namespace norvik

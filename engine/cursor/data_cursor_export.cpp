// Exporting a cursor's records to a delimited text file.
//
// Lines end with CR LF; values are separated by the caller's delimiter. An optional first line
// holds the field names. String values are written in double quotes with every inner double
// quote doubled; other values bare: FLOAT and BCD with the caller's decimal separator, DATE,
// TIME and TIMESTAMP in the caller's formats, everything else as its text form (booleans
// "True" and "False"). Null and BLOB values are empty.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/library/format_conversion.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/engine_file.h"

namespace norvik {

namespace {

// Characters of a value's text form.
constexpr int32_t EXPORT_VALUE_SIZE = 513;
// Bytes collected before they are written.
constexpr size_t EXPORT_BUFFER_SIZE = 65535;

// The output of an export, collected and written in pieces.
class TExportWriter {
 public:
  explicit TExportWriter(TEngineFile& file) : FFile(file) { FBuffer.reserve(EXPORT_BUFFER_SIZE); }
  void Put(std::string_view piece) {
    if (FBuffer.size() + piece.size() > EXPORT_BUFFER_SIZE) Flush();
    FBuffer.append(piece);
  }
  void Flush() {
    if (!FBuffer.empty()) FFile.Write(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  TEngineFile& FFile;
  std::string FBuffer;
};

[[noreturn]] void RaiseExportError(const TDataCursor& cursor, const std::string& message,
                                   const std::string& fieldName = {}) {
  TErrorArgs args = cursor.Names();
  args.FieldName = fieldName;
  args.Message = message;
  RaiseError(NORVIK_EXPORTERROR, args);
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

// The text of one field of a record; empty for null and BLOB values.
std::string ValueText(TDataCursor& cursor, const TFieldDefinition& field, uint16_t position,
                      const uint8_t* record, const std::string& dateFormat,
                      const std::string& timeFormat, char decSeparator) {
  if (field.DataType == TYPE_BLOB) return {};
  std::vector<uint8_t> value(std::max<size_t>(field.DataSize, EXPORT_VALUE_SIZE) + 1, 0);
  bool isBlank = true;
  cursor.GetField(position, record, value.data(), isBlank);
  if (isBlank) return {};
  bool converted = true;
  switch (field.DataType) {
    case TYPE_FLOAT:
    case TYPE_BCD:
      converted =
          ConvertNumberToFormat(value.data(), EXPORT_VALUE_SIZE, field.DataType, decSeparator);
      break;
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_TIMESTAMP:
      converted = ConvertDateTimeToFormat(value.data(), EXPORT_VALUE_SIZE, field.DataType,
                                          dateFormat, timeFormat);
      break;
    default:
      converted = ConvertExpression(field.DataType, field.DataSize, field.DataDecimals,
                                    TYPE_ZSTRING, EXPORT_VALUE_SIZE, 0, value.data());
      break;
  }
  if (!converted) RaiseExportError(cursor, "Error exporting data value", field.FieldName);
  value.back() = 0;
  std::string text(reinterpret_cast<const char*>(value.data()));
  return field.DataType == TYPE_ZSTRING ? Quoted(text) : text;
}

}  // namespace

std::string TDataCursor::GetTransferFileName(const std::string& fileName) const {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/') return name;
  if (GetDataDirectory().GetInMemory()) return name;
  return GetDataDirectory().GetDirectory() + name;
}

int32_t TDataCursor::ExportTable(const std::string& fileName, char delimiter,
                                 const std::vector<TFieldDefinition>& fields,
                                 const std::string& dateFormat, const std::string& timeFormat,
                                 char decSeparator, bool writeHeaders, bool sendProgress) {
  if (fields.empty()) RaiseExportError(*this, "No fields specified for export data");
  if (fields.size() > MAX_NUM_FIELDS) RaiseExportError(*this, "Too many fields specified");
  if (GetIsRemote()) {
    return Remote().ExportTable(fileName, delimiter, fields, dateFormat, timeFormat, decSeparator,
                                writeHeaders, sendProgress);
  }
  std::vector<const TFieldDefinition*> columns;
  std::vector<uint16_t> positions;
  for (const TFieldDefinition& entry : fields) {
    const TFieldDefinition& field = GetFieldDefinitionByName(entry.FieldName);
    columns.push_back(&field);
    positions.push_back(static_cast<uint16_t>(&field - FFieldDefinitions.data() + 1));
  }
  TEngineFile file;
  file.FFileName = GetTransferFileName(fileName);
  file.FExclusive = true;
  file.CreateFile();
  TExportWriter writer(file);
  TCursorProgress progress(*this);
  const auto endValue = [&](size_t column) {
    writer.Put(column + 1 < columns.size() ? std::string_view(&delimiter, 1) : "\r\n");
  };
  if (writeHeaders) {
    for (size_t c = 0; c < columns.size(); ++c) {
      writer.Put(columns[c]->FieldName);
      endValue(c);
    }
  }
  const int32_t total = GetRecordCount();
  int32_t written = 0;
  std::vector<uint8_t> record(FRecordSize, 0);
  SetToBegin();
  while (GetNextRecord(record.data()) == NORVIK_NONE) {
    for (size_t c = 0; c < columns.size(); ++c) {
      writer.Put(ValueText(*this, *columns[c], positions[c], record.data(), dateFormat, timeFormat,
                           decSeparator));
      endValue(c);
    }
    ++written;
    if (total > 0) progress.Update(written, total);
  }
  writer.Flush();
  file.CloseFile();
  progress.Finish();
  return written;
}

}  // namespace norvik

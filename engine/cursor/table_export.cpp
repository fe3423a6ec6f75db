// Exporting a cursor's records to a delimited text file (table_export.h).

#include "engine/cursor/table_export.h"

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
    // A piece is never split: if it would not fit, the collected bytes are written first. With
    // 65530 bytes held, a piece of 10 would make 65540, over 65535, so the 65530 go out and the
    // piece starts a new buffer. A piece larger than the limit is still taken whole and the buffer
    // grows for it.
    if (FBuffer.size() + piece.size() > EXPORT_BUFFER_SIZE) Flush();
    FBuffer.append(piece);
  }
  // No destructor does this, so the owner must call it after the last Put, or the tail never
  // reaches the file.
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

// Doubling an inner quote tells it from the closing one: a"b becomes "a""b". An empty string
// becomes two quotes, unlike a null, for which ValueText returns nothing at all.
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
  // The conversions work in place, so the buffer must hold the stored value as well as its text,
  // whichever is larger, plus one byte: a field of 20 bytes gets 514, one of 1000 gets 1001.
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
  // The last byte is forced to zero so that building the string stops inside the buffer even when
  // the text fills it.
  value.back() = 0;
  std::string text(reinterpret_cast<const char*>(value.data()));
  return field.DataType == TYPE_ZSTRING ? Quoted(text) : text;
}

}  // namespace

int32_t TTableExport::Run() {
  const TDelimitedTextOptions& o = FOptions;
  TDataCursor& cursor = FCursor;
  // Both checks come before the file is created, so a refused request leaves an existing file of
  // that name as it was.
  if (o.Fields.empty()) RaiseExportError(cursor, "No fields specified for export data");
  if (o.Fields.size() > MAX_NUM_FIELDS) RaiseExportError(cursor, "Too many fields specified");
  if (cursor.GetIsRemote()) {
    return cursor.Remote().ExportTable(o.FileName, o.Delimiter, o.Fields, o.DateFormat,
                                       o.TimeFormat, o.DecSeparator, o.Headers, o.SendProgress);
  }
  std::vector<const TFieldDefinition*> columns;
  std::vector<uint16_t> positions;
  for (const TFieldDefinition& entry : o.Fields) {
    const TFieldDefinition& field = cursor.GetFieldDefinitionByName(entry.FieldName);
    columns.push_back(&field);
    // Positions count from 1 and come from the definition's offset in the cursor's array: the
    // third definition lies at offset 2 and gets 3. Only the name is taken from the option's
    // entry.
    positions.push_back(static_cast<uint16_t>(&field - cursor.FFieldDefinitions.data() + 1));
  }
  TEngineFile file;
  file.FFileName = cursor.GetTransferFileName(o.FileName);
  file.FExclusive = true;
  file.CreateFile();
  TExportWriter writer(file);
  TCursorProgress progress(cursor);
  // With three columns, 0 and 1 are followed by the delimiter and 2 by CR LF, so a line has no
  // trailing delimiter.
  const auto endValue = [&](size_t column) {
    writer.Put(column + 1 < columns.size() ? std::string_view(&o.Delimiter, 1) : "\r\n");
  };
  if (o.Headers) {
    for (size_t c = 0; c < columns.size(); ++c) {
      writer.Put(columns[c]->FieldName);
      endValue(c);
    }
  }
  const int32_t total = cursor.GetRecordCount();
  int32_t written = 0;
  std::vector<uint8_t> record(cursor.FRecordSize, 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == NORVIK_NONE) {
    for (size_t c = 0; c < columns.size(); ++c) {
      writer.Put(ValueText(cursor, *columns[c], positions[c], record.data(), o.DateFormat,
                           o.TimeFormat, o.DecSeparator));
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

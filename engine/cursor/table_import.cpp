// Importing a delimited text file as records (table_import.h).

#include "engine/cursor/table_import.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/refresh_scope.h"
#include "engine/cursor/remote_cursor_peer.h"
#include "engine/library/field_definition.h"
#include "engine/library/format_conversion.h"
#include "engine/library/import_parser.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/engine_file.h"

namespace norvik {

namespace {

// Bytes of text per window (the window holds one more, always zero).
constexpr int32_t IMPORT_WINDOW_SIZE = 65536;
// Characters of a value that are converted.
constexpr size_t IMPORT_VALUE_SIZE = 512;

bool IsValueToken(uint8_t token) {
  return token == TOKEN_VALUE || token == TOKEN_SINGLEQUOTED || token == TOKEN_DOUBLEQUOTED ||
         token == TOKEN_LINEFEED;
}

// A column of the import: the table field it fills (null: skipped).
struct TImportColumn {
  const TFieldDefinition* Field = nullptr;
  // Counts from 1. Zero marks a column without a name, whose values are ignored; a position with a
  // null Field marks an expression field, whose values are dropped but still count as data of the
  // line.
  uint16_t Position = 0;
};

// Reads the file window by window. Run fills the window, Pass splits it into tokens, Value
// converts each value into FRecord, and EndLine appends the record. SetColumns must be called
// before Run, because Value looks its target up in FColumns.
class TImporter {
 public:
  TImporter(TDataCursor& cursor, char delimiter, const std::string& dateFormat,
            const std::string& timeFormat, char decSeparator, bool readHeaders)
      : FCursor(cursor),
        FDateFormat(dateFormat),
        FTimeFormat(timeFormat),
        FDecSeparator(decSeparator),
        FReadHeaders(readHeaders),
        FWindow(IMPORT_WINDOW_SIZE + 1, 0),
        FRecord(cursor.FRecordSize, 0) {
    FParser.FFieldDelimiter = delimiter;
    FParser.FErrorCode = NORVIK_IMPORTERROR;
    FParser.FErrorTableName = cursor.GetProperTableName();
    FParser.FErrorDBName = cursor.GetProperDataDirectoryName();
    FParser.FErrorContext = "import data";
    FParser.SetExpression(FWindow.data());
  }

  void SetColumns(const std::vector<TFieldDefinition>& fields) {
    // A delimiter that the parser reads as something else would split nothing.
    const char d = FParser.FFieldDelimiter;
    if (d == 0 || d == TOKEN_VALUE || d == TOKEN_SINGLEQUOTED || d == TOKEN_DOUBLEQUOTED ||
        d == '\n' || d == '\r' || d == '"' || d == '\'') {
      FParser.InvalidError("Invalid delimiter");
    }
    if (fields.size() > MAX_NUM_FIELDS) FParser.InvalidError("Invalid number of fields");
    if (fields.empty() && !FReadHeaders) FParser.InvalidError("No fields specified");
    for (const TFieldDefinition& entry : fields) {
      FColumns.push_back(entry.FieldName.empty() ? TImportColumn{} : Column(entry.FieldName));
    }
  }

  int32_t Run(TEngineFile& file) {
    const int64_t fileSize = file.GetSize();
    TCursorProgress progress(FCursor);
    if (fileSize == 0) {
      progress.Finish();
      return 0;
    }
    FCursor.InitRecord(FRecord.data());
    size_t rest = 0;
    int64_t bytesRead = 0;
    // Each turn puts new bytes behind the unfinished line kept at the front: with 100 bytes kept,
    // 65436 are asked for. A read that brings less than asked marks the last pass, so a file of
    // exactly 65536 bytes takes a second one. Every earlier pass consumes at least one line or
    // raises an error, so there is room to read into.
    for (bool lastPass = false; !lastPass;) {
      const int32_t asked = IMPORT_WINDOW_SIZE - static_cast<int32_t>(rest);
      const int32_t got = file.Read(FWindow.data() + rest, asked, true);
      bytesRead += got;
      lastPass = got < asked;
      const size_t filled = rest + static_cast<size_t>(got);
      // Ends the text for the parser; after a short read the window still holds older bytes behind
      // this point.
      FWindow[filled] = 0;
      rest = Pass(filled, lastPass);
      if (fileSize > 0) progress.Update(bytesRead, fileSize);
    }
    progress.Finish();
    return FAppended;
  }

 private:
  TImportColumn Column(const std::string& name) {
    const TFieldDefinition& field = FCursor.GetFieldDefinitionByName(name);
    TImportColumn column;
    column.Position = static_cast<uint16_t>(&field - FCursor.FFieldDefinitions.data() + 1);
    // An expression field is calculated, not stored, so it keeps its position but gets no field to
    // fill.
    if (!field.ExpressionField) column.Field = &field;
    return column;
  }

  // Parses the window's whole lines; the bytes of its unfinished last line, which move to the
  // front for the next pass.
  size_t Pass(size_t filled, bool lastPass) {
    const char* text = FWindow.data();
    FParser.SetExpression(text);
    // SetExpression starts the parser afresh for each window; this brings its line count back in
    // step with FLine, with three calls when FLine is 4.
    for (int32_t line = 1; line < FLine; ++line) FParser.IncLine();
    if (!lastPass && !HasLineEnd(text, filled)) FParser.InvalidExpressionError();
    for (;;) {
      const uint8_t token = FParser.NextToken();
      if (token == TOKEN_END) {
        // A zero byte inside the data, or a line longer than a window.
        if (FParser.TokenPtr() < text + filled || !lastPass) FParser.InvalidExpressionError();
        // A last line without CR LF is completed here. After a final CR LF there is no data, and
        // EndLine appends nothing.
        EndLine();
        return 0;
      }
      if (token == static_cast<uint8_t>(FParser.FFieldDelimiter)) {
        // A line of delimiters alone therefore gives a record, while an empty line gives none.
        FHasData = true;
        ++FColumn;
      } else if (token == TOKEN_RETURN) {
        if (FParser.NextToken() != TOKEN_LINEFEED) FParser.ExpectedTokenError('\n');
        EndLine();
        FParser.IncLine();
        ++FLine;
        const size_t done = static_cast<size_t>(FParser.Ptr() - text);
        // Stops before a line whose end has not been read yet. If 65000 of 65536 bytes are done
        // and no CR LF follows, the last 536 move to the front and the next read asks for 65000.
        if (!lastPass && !HasLineEnd(FParser.Ptr(), filled - done)) {
          std::memmove(FWindow.data(), FParser.Ptr(), filled - done);
          return filled - done;
        }
      } else if (IsValueToken(token)) {
        Value();
      } else {
        FParser.InvalidExpressionError();
      }
    }
  }

  // Only the pair counts: a CR at the very end of the window, its LF still unread, leaves the line
  // for the next pass.
  static bool HasLineEnd(const char* text, size_t size) {
    return std::string_view(text, size).find("\r\n") != std::string_view::npos;
  }

  void Value() {
    if (FReadHeaders && FLine == 1) {
      FHasData = true;
      // A first name found in the third column makes three entries, the first two of them skipped.
      // Where fields were given too, the header's names replace them column by column.
      if (FColumn >= FColumns.size()) FColumns.resize(FColumn + 1);
      FColumns[FColumn] = Column(FParser.TokenAsString());
      return;
    }
    if (FColumn >= FColumns.size()) FParser.InvalidError("Invalid number of fields");
    const TImportColumn& column = FColumns[FColumn];
    if (column.Position == 0) return;
    FHasData = true;
    if (!column.Field) return;
    std::string text = FParser.TokenAsString();
    if (text.size() > IMPORT_VALUE_SIZE) text.resize(IMPORT_VALUE_SIZE);
    const TFieldDefinition& field = *column.Field;
    // Text for a BLOB field is not imported: the field is set to null whatever the file holds.
    if (field.DataType == TYPE_BLOB) {
      FCursor.PutField(column.Position, FRecord.data(), nullptr);
      return;
    }
    // Conversion replaces the text in place, so the buffer fits the larger of the field and the
    // 512 characters kept. The two extra zero bytes keep the text terminated at full length.
    std::vector<uint8_t> value(std::max<size_t>(field.DataSize, IMPORT_VALUE_SIZE) + 2, 0);
    std::memcpy(value.data(), text.data(), text.size());
    if (!Convert(field, text, value.data())) FParser.InvalidExpressionError();
    // Cuts a long string to its field: with a DataSize of 21, at most 20 characters remain before
    // the zero.
    if (field.DataType == TYPE_ZSTRING) value[field.DataSize - 1] = 0;
    FCursor.PutField(column.Position, FRecord.data(), value.data());
  }

  bool Convert(const TFieldDefinition& field, const std::string& text, uint8_t* value) const {
    switch (field.DataType) {
      case TYPE_FLOAT:
      case TYPE_BCD:
        return ConvertFormatToNumber(value, field.DataType, field.DataDecimals, FDecSeparator);
      case TYPE_DATE:
      case TYPE_TIME:
      case TYPE_TIMESTAMP:
        return ConvertFormatToDateTime(value, field.DataType, FDateFormat, FTimeFormat);
      case TYPE_BOOL: {
        const bool isTrue = SameFieldName(text, "TRUE");
        if (!isTrue && !SameFieldName(text, "FALSE")) return false;
        StoreNative<uint16_t>(value, isTrue ? 1 : 0);
        return true;
      }
      default:
        // The source size includes the terminating zero: "abc" is passed as 4.
        return ConvertExpression(TYPE_ZSTRING, static_cast<int32_t>(text.size()) + 1, 0,
                                 field.DataType, field.DataSize, field.DataDecimals, value);
    }
  }

  void EndLine() {
    const bool header = FReadHeaders && FLine == 1;
    if (header) {
      // A header of delimiters alone has data but names no column, so it is refused as well unless
      // fields were given.
      if (!FHasData || FColumns.empty()) FParser.InvalidError("No fields specified");
    } else if (FHasData) {
      FCursor.AppendRecord(FRecord.data(), false);
      ++FAppended;
      // Clears the record for the next line; otherwise a column missing there would keep this
      // line's value.
      FCursor.InitRecord(FRecord.data());
    }
    FHasData = false;
    FColumn = 0;
  }

  TDataCursor& FCursor;
  std::string FDateFormat;
  std::string FTimeFormat;
  char FDecSeparator;
  bool FReadHeaders;
  TImportParser FParser;
  std::vector<char> FWindow;
  std::vector<uint8_t> FRecord;
  std::vector<TImportColumn> FColumns;
  size_t FColumn = 0;
  bool FHasData = false;
  // Counts over the whole file, not per window, so that only the file's first line can be the
  // header.
  int32_t FLine = 1;
  int32_t FAppended = 0;
};

}  // namespace

int32_t TTableImport::Run() {
  const TDelimitedTextOptions& o = FOptions;
  FCursor.CheckNotReadOnly();
  if (FCursor.GetIsRemote()) {
    return FCursor.Remote().ImportTable(o.FileName, o.Delimiter, o.Fields, o.DateFormat,
                                        o.TimeFormat, o.DecSeparator, o.Headers, o.SendProgress);
  }
  TEngineFile file;
  file.FFileName = FCursor.GetTransferFileName(o.FileName);
  file.FExclusive = true;
  file.FReadOnly = true;
  file.OpenFile();
  TRefreshScope refresh(FCursor);
  TImporter importer(FCursor, o.Delimiter, o.DateFormat, o.TimeFormat, o.DecSeparator, o.Headers);
  importer.SetColumns(o.Fields);
  return importer.Run(file);
}

}  // namespace norvik

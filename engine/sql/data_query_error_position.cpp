// Errors that preparation and execution meet in the cursor and the storage (a table that is
// missing or already there, an index or a column the table refuses, COMMIT without a
// transaction) come without a line and column: they are raised again at the place in the
// statement of the name they concern, or of the statement's keyword.
#include <string_view>

#include "engine/library/ascii_text.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/source_table.h"
#include "engine/sql/statement_items.h"

namespace norvik {

namespace {

// A table name without its database or folder and without a file extension.
std::string_view BareTableName(std::string_view Name) {
  const size_t slash = Name.find_last_of("\\/");
  if (slash != std::string_view::npos) Name.remove_prefix(slash + 1);
  const size_t dot = Name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) Name = Name.substr(0, dot);
  return Name;
}

bool SameTable(std::string_view First, std::string_view Second) {
  return !First.empty() && AsciiEqualsIgnoreCase(BareTableName(First), BareTableName(Second));
}

}  // namespace

void TDataQuery::RaiseAtStatementPosition(const ENORVIKEngineError& Error) const {
  if (Error.ErrorLine() != 0 || Error.ErrorCode() == NORVIK_OSUNKNOWN) return;
  int32_t line = 0;
  int32_t column = 0;
  const auto at = [&](int32_t Line, int32_t Column) {
    if (line != 0 || Line <= 0) return;
    line = Line;
    column = Column;
  };
  if (!Error.ErrorFieldName().empty()) {
    for (const std::unique_ptr<TCreateField>& field : FCreateFields) {
      if (field->FExpressionTokens &&
          AsciiEqualsIgnoreCase(field->FFieldName, Error.ErrorFieldName()))
        at(field->FExpressionTokens->FLine, field->FExpressionTokens->FColumn);
    }
  }
  for (const TNamePosition& name : FNamePositions)
    if (SameTable(Error.ErrorTableName(), name.Name)) at(name.Line, name.Column);
  for (const std::unique_ptr<TSourceTable>& table : FSourceTables)
    if (SameTable(Error.ErrorTableName(), table->FTableName)) at(table->FLine, table->FColumn);
  if (!FNamePositions.empty()) at(FNamePositions.front().Line, FNamePositions.front().Column);
  at(FKeywordLine, FKeywordColumn);
  if (line == 0) return;
  if (Error.OSErrorCode() != 0) TEngineErrors::SetPendingOSError(Error.OSErrorCode());
  if (Error.SocketErrorCode() != 0) TEngineErrors::SetPendingSocketError(Error.SocketErrorCode());
  try {
    RaiseError(Error.ErrorCode(), {.RemoteName = Error.ErrorRemoteName(),
                                   .UserName = Error.ErrorUserName(),
                                   .DatabaseName = Error.ErrorDatabaseName(),
                                   .TableName = Error.ErrorTableName(),
                                   .FieldName = Error.ErrorFieldName(),
                                   .IndexName = Error.ErrorIndexName(),
                                   .Message = Error.ErrorMessage(),
                                   .ProcedureName = Error.ErrorProcedureName(),
                                   .EventName = Error.ErrorEventName(),
                                   .Line = line,
                                   .Column = column});
  } catch (ENORVIKEngineError& raised) {
    // What the failure left behind stays told.
    if (!Error.Note().empty()) raised.AddNote(Error.Note());
    throw;
  }
}

}  // namespace norvik

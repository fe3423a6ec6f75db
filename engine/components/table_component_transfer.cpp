// TNORVIKTable: import, export and streams on the working cursor (the open cursor, else a
// temporary shared one).
#include "engine/components/table_component.h"
#include "engine/cursor/data_cursor.h"

namespace norvik {

// Each transfer raises the dbfTable flag, takes a working cursor and hands it to a routine that
// moves the data. Flag and cursor are scoped locals, so both are undone on return and on an
// exception. Their order matters: the cursor is declared second and so released first, which keeps
// the flag up for its whole life.
void TNORVIKTable::ImportTable(const std::string& fileToImport, char delimiter, bool readHeaders,
                               const std::vector<std::string>* fieldsToImport,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decSeparator) {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  ImportData(*cursor, fileToImport, delimiter, readHeaders, fieldsToImport, dateFormat,
             timeFormat, decSeparator);
}

// A null field list exports every field; a name the table lacks fails before the file is created.
void TNORVIKTable::ExportTable(const std::string& exportToFile, char delimiter, bool writeHeaders,
                               const std::vector<std::string>* fieldsToExport,
                               const std::string& dateFormat, const std::string& timeFormat,
                               char decSeparator) {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  ExportData(*cursor, exportToFile, delimiter, writeHeaders, fieldsToExport, dateFormat,
             timeFormat, decSeparator);
}

void TNORVIKTable::LoadFromStream(TStream& sourceStream) {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  LoadDataFromStream(*cursor, sourceStream);
}

void TNORVIKTable::SaveToStream(TStream& destStream) {
  TDBFlagScope flag(*this, dbfTable);
  TWorkingCursor cursor(*this, true, true, false);
  SaveDataToStream(*cursor, destStream);
}

}  // namespace norvik

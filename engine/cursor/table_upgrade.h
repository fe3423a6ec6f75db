// TTableUpgrade: the upgrade of a table written by an older engine (file format versions 0 to 5) to
// the current format, and the conversion of its fields' default, minimum and maximum texts.
//
// The old files are read whole into memory and every count, length, offset and block link in
// them is checked against what the files hold before it is used (old_table_format.h has their
// layouts). The upgraded table is built as a new table in the work directory through the
// engine's own writes: its field and index definitions from the old ones, each live record with
// its record ID, its values and its BLOBs, each BLOB read whole from its old chain (a chain that
// loops, leaves the file or holds another length than it says is an error) and written whole,
// so it comes out byte for byte. Only then are the old files copied to the upgrade copies
// (".dup", ".iup", ".bup") and the new table put in their place by a table replacement: a
// failure at any step leaves the old files as they were, and the upgrade can be run again. A
// repair of the new table ends the run.
//
// The old field definitions are converted under the format settings of the old table's locale
// (dates, times and numbers that older versions stored as locale texts), and a version-5
// table's full-text parameters (stop words, space and include characters) go to the new table.
//
// The job uses the cursor's public entry points only. A remote cursor hands the job to its peer.
#pragma once

#include <cstdint>
#include <string>

namespace norvik {

class TDataCursor;

struct TTableUpgradeOptions {
  bool SendProgress = false;
  bool SendLog = false;
};

class TTableUpgrade {
 public:
  TTableUpgrade(TDataCursor& cursor, const TTableUpgradeOptions& options)
      : FCursor(cursor), FOptions(options) {}

  // Upgrades the closed table (the cursor exclusive, writable, outside a transaction) from an
  // older file format version (0 to 5) to the current one. A table already current, or newer,
  // is logged and left alone. A failure leaves the old files as they were; a success keeps them
  // as the upgrade copies.
  void Run();

  // A default, minimum or maximum text of an older field of type FieldType in the fixed (ANSI)
  // form and keywords the engine stores; a float or BCD text that does not convert raises
  // EConvertError.
  static std::string ConvertExpressionToAnsi(const std::string& exprStr, uint16_t fieldType);

 private:
  TDataCursor& FCursor;
  const TTableUpgradeOptions& FOptions;
};

}  // namespace norvik

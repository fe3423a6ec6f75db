// The main server's table maintenance requests: each runs the cursor's own table job on the
// server's cursor of the handle (4) that starts it. "pos" is the client's position
// (server_cursor_replies.h), "state" the cursor's state; strings are values of their own.
//
//   | Code | Request   | Right  | Values after the handle                 | Reply (success)   |
//   |------|-----------|--------|-----------------------------------------|-------------------|
//   | 470  | create    | create | table name, temporary (1), settings,    | nothing           |
//   |      |           |        | full-text parameters, overwrite (1),    |                   |
//   |      |           |        | structure                               |                   |
//   | 480  | alter     | alter  | table name, settings, full-text         | nothing           |
//   |      |           |        | parameters, suppress backups (1),       |                   |
//   |      |           |        | progress (1), data lost (1), structure  |                   |
//   | 490  | repair or | maint. | table name, verify only (1), fix BLOB   | result (1)        |
//   |      | verify    |        | signatures (1), stepped progress (1),   |                   |
//   |      |           |        | log (1), force index rebuild (1)        |                   |
//   | 500  | upgrade   | maint. | table name, stepped progress (1), log   | nothing           |
//   |      |           |        | (1)                                     |                   |
//   | 510  | empty     | delete | none (the open cursor)                  | state             |
//   | 520  | delete    | drop   | table name                              | nothing           |
//   | 530  | rename    | rename | table name, new table name              | nothing           |
//   | 540  | optimise  | maint. | table name, index name, suppress        | nothing           |
//   |      |           |        | backups (1), progress (1)               |                   |
//   | 550  | copy      | read;  | database name (empty: this one), new    | state             |
//   |      |           | create | table name, copy indexes (1), progress  |                   |
//   |      |           | there  | (1) (the open cursor); the destination  |                   |
//   |      |           |        | is a configured database, not Memory    |                   |
//   | 560  | import    | insert | pos, file, delimiter (2), field count   | state, records    |
//   | 570  | export    | read   | (2), field definitions (768 each), date | appended or       |
//   |      |           |        | format, time format, decimal separator  | written (4)       |
//   |      |           |        | (2), headers (1), progress (1)          |                   |
//
// Settings: locale (4), user major and minor version (2 each), encrypted (1), password,
// description, index page size (4), BLOB block size (4), last autoincrement value (4).
// Full-text parameters: stop-word count (4; -1: no list), the words, the space and the include
// characters (each the text of the set's members). Structure: field count (2, at most 1024),
// the field definitions (768 each), secondary index count n (1, at most 30), the index
// definitions (768 each) of slots 0 to n and of slot 31.
//
// The closed-table jobs (470-500, 520-540) name their table, which must be a bare name, and run
// on the cursor set to that name, exclusive and writable. The rights are checked on the
// cursor's database before the rest of the request is read (11288 naming database and user);
// a copy needs the create right in the database it writes to as well. Import and export files
// are named relative to the database's exchange folder (backup_paths.h below the server's
// exchange root; a name outside it, or no exchange root, is 11288). The delimiter and the
// decimal separator travel as two bytes, the character and a zero (15002 otherwise). Counts
// are checked against the request before anything is set aside for them (15002). Progress,
// stepped progress, log lines and data-lost questions reach the client while the job runs when
// the request asks for them (server_job_relays.h).

#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_structure.h"
#include "engine/library/engine_errors.h"
#include "engine/library/locale_collation.h"
#include "engine/library/os_confined_file.h"
#include "engine/library/os_paths.h"
#include "engine/library/rights_mask.h"
#include "engine/remote/backup_paths.h"
#include "engine/remote/data_server.h"
#include "engine/remote/server_cursor_replies.h"
#include "engine/remote/server_job_relays.h"
#include "engine/remote/server_requests.h"
#include "engine/remote/server_session.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/database_rights.h"

namespace norvik {
namespace {

// What one value of Size bytes takes in a request at least: its length and its bytes.
bool FitsInRequest(const TFrameReader& in, int64_t count, int64_t size) {
  return count >= 0 && count * (4 + size) <= in.Remaining();
}

void ReadSettings(TFrameReader& in, TTableStructure& structure) {
  structure.NewLocaleID = in.UnpackInt32();
  structure.NewUserMajorVersion = in.UnpackUInt16();
  structure.NewUserMinorVersion = in.UnpackUInt16();
  structure.NewEncrypted = in.UnpackBool();
  structure.NewPassword = in.UnpackString();
  structure.NewDescription = in.UnpackString();
  structure.NewIndexPageSize = in.UnpackInt32();
  structure.NewBlobBlockSize = in.UnpackInt32();
  structure.NewLastAutoIncID = in.UnpackInt32();
}

void ReadTextParams(TFrameReader& in, TTableStructure& structure) {
  const int32_t count = in.UnpackInt32();
  if (count != -1 && !FitsInRequest(in, count, 0)) RaiseError(NORVIK_UNCOMPRESS);
  if (count >= 0) {
    TLocaleStringList words(structure.NewLocaleID);
    for (int32_t i = 0; i < count; ++i) words.Add(in.UnpackString());
    structure.NewTextIndexStopWords = std::move(words);
  }
  structure.NewTextIndexSpaceChars = StringToCharSet(in.UnpackString());
  structure.NewTextIndexIncludeChars = StringToCharSet(in.UnpackString());
}

TFieldDefinition ReadFieldDefinition(TFrameReader& in) {
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  in.UnpackExactly(bytes, FIELD_DEFINITION_SIZE);
  TFieldDefinition field;
  if (!DecodeFieldDefinition(bytes, field)) RaiseError(NORVIK_UNCOMPRESS);
  return field;
}

std::vector<TFieldDefinition> ReadFieldDefinitions(TFrameReader& in) {
  const uint16_t count = in.UnpackUInt16();
  if (count > MAX_NUM_FIELDS || !FitsInRequest(in, count, FIELD_DEFINITION_SIZE)) {
    RaiseError(NORVIK_UNCOMPRESS);
  }
  std::vector<TFieldDefinition> fields;
  fields.reserve(count);
  for (uint16_t i = 0; i < count; ++i) fields.push_back(ReadFieldDefinition(in));
  return fields;
}

TIndexDefinition ReadIndexDefinition(TFrameReader& in) {
  uint8_t bytes[INDEX_DEFINITION_SIZE];
  in.UnpackExactly(bytes, INDEX_DEFINITION_SIZE);
  TIndexDefinition index;
  if (!DecodeIndexDefinition(bytes, index)) RaiseError(NORVIK_UNCOMPRESS);
  return index;
}

void ReadStructure(TFrameReader& in, TTableStructure& structure) {
  structure.FieldDefinitions = ReadFieldDefinitions(in);
  const uint8_t indexes = in.UnpackUInt8();
  if (indexes > MAX_USER_INDEXES) RaiseError(NORVIK_UNCOMPRESS);
  structure.NumberOfIndexes = indexes;
  for (int slot = 0; slot <= indexes; ++slot) {
    structure.IndexDefinitions[slot] = ReadIndexDefinition(in);
  }
  structure.IndexDefinitions[TEXT_INDEX_POS] = ReadIndexDefinition(in);
}

// A character that travels as two bytes: the character and a zero.
char ReadWideCharacter(TFrameReader& in) {
  uint8_t bytes[2];
  in.UnpackExactly(bytes, 2);
  if (bytes[1] != 0) RaiseError(NORVIK_UNCOMPRESS);
  return static_cast<char>(bytes[0]);
}

bool IsMemoryName(const std::string& name) {
  return OSCompareStrings(0, name, "Memory", 0, true) == 0;
}

}  // namespace

bool TMainConnection::RelayCallback(uint16_t kind, const std::function<void(TFrameWriter&)>& pack,
                                    TFrameReader& answer) {
  return Callback(kind, pack, answer);
}

std::unique_ptr<TOSConfinedFile> TMainConnection::ExchangeFile(TDataDirectory& directory,
                                                               const std::string& name,
                                                               bool create) {
  const std::string& exchangeRoot = Server().Settings().ExchangeRoot;
  const std::string path = ConfinedPath(directory, exchangeRoot, name);
  // The checked path is its folder's real path and the file's own name (or, for a file that
  // is a link inside, the file it leads to): none of its parts below the root is a link now.
  const std::string root =
      OSRealPath(DatabaseBackupRoot(exchangeRoot, directory.GetName(), directory.GetInMemory(),
                                    ServerMemoryPath(FSession->GetHandle())));
  std::unique_ptr<TOSConfinedFile> file;
  if (!root.empty() && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/') {
    file = std::make_unique<TOSConfinedFile>(root, path.substr(root.size() + 1), create);
  }
  const TErrorArgs args{
      .UserName = FSession->FUserName, .DatabaseName = directory.GetName(), .TableName = name};
  if (!file || !file->GetOpen()) {
    // A file to import that is not there is a missing file, as for a local import.
    if (!create && !OSNameExists(path)) RaiseError(NORVIK_OSENOENT, args);
    RaiseError(NORVIK_REMOTENOTAUTH, args);
  }
  return file;
}

bool TMainConnection::HandleTableRequest(TRequestCode code) {
  switch (code) {
    case REQUEST_CREATETABLE:
    case REQUEST_ALTERTABLE:
      DoCreateOrAlterTable(code);
      return true;
    case REQUEST_REPAIRTABLE:
    case REQUEST_UPGRADETABLE:
      DoRepairOrUpgradeTable(code);
      return true;
    case REQUEST_DELETETABLE:
    case REQUEST_RENAMETABLE:
    case REQUEST_OPTIMIZETABLE:
      DoClosedTableJob(code);
      return true;
    case REQUEST_EMPTYTABLE:
    case REQUEST_COPYTABLE:
      DoOpenTableJob(code);
      return true;
    case REQUEST_IMPORTTABLE:
    case REQUEST_EXPORTTABLE:
      DoTransferTable(code);
      return true;
    case REQUEST_ADDPRIMARYINDEX:
    case REQUEST_ADDSECONDARYINDEX:
    case REQUEST_DELETEINDEX:
    case REQUEST_DELETEALLINDEXES:
      DoIndexJob(code);
      return true;
    default:
      return false;
  }
}

namespace {

// The cursor of a closed-table job, set to the table the client names.
void SetClosedTable(TDataCursor& cursor, const std::string& tableName,
                    const std::string& userName) {
  if (!BareTableName(tableName)) {
    RaiseError(NORVIK_REMOTENOTAUTH, {.UserName = userName,
                                      .DatabaseName = cursor.GetDataDirectory().GetName(),
                                      .TableName = tableName});
  }
  cursor.SetTableName(tableName);
  cursor.SetExclusive(true);
  cursor.SetReadOnly(false);
}

}  // namespace

void TMainConnection::DoCreateOrAlterTable(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadCursor();
  const bool create = code == REQUEST_CREATETABLE;
  CheckCursorRight(cursor, create ? CREATE_RIGHT : ALTER_RIGHT);
  const std::string tableName = in.UnpackString();
  const bool temporary = create && in.UnpackBool();
  TTableStructure structure;
  ReadSettings(in, structure);
  ReadTextParams(in, structure);
  bool overwrite = false;
  bool suppressBackups = false;
  TJobRelays relays;
  if (create) {
    overwrite = in.UnpackBool();
  } else {
    suppressBackups = in.UnpackBool();
    relays.Progress = in.UnpackBool();
    relays.DataLost = in.UnpackBool();
  }
  ReadStructure(in, structure);
  SetClosedTable(cursor, tableName, FSession->FUserName);
  if (create) {
    cursor.SetTemporary(temporary);
    cursor.CreateTable(structure, overwrite, false);
  } else {
    TJobRelayScope relay(ServerSession(), cursor, relays);
    cursor.AlterTable(structure, suppressBackups, relays.Progress, relays.DataLost);
  }
  BeginReply();
  EndReply();
}

void TMainConnection::DoRepairOrUpgradeTable(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadCursor();
  CheckCursorRight(cursor, MAINTAIN_RIGHT);
  const std::string tableName = in.UnpackString();
  const bool repair = code == REQUEST_REPAIRTABLE;
  bool verifyOnly = false;
  bool fixBlobSignatures = false;
  bool forceIndexRebuild = false;
  if (repair) {
    verifyOnly = in.UnpackBool();
    fixBlobSignatures = in.UnpackBool();
  }
  TJobRelays relays;
  relays.SteppedProgress = in.UnpackBool();
  relays.Log = in.UnpackBool();
  if (repair) forceIndexRebuild = in.UnpackBool();
  SetClosedTable(cursor, tableName, FSession->FUserName);
  bool result = false;
  {
    TJobRelayScope relay(ServerSession(), cursor, relays);
    if (repair) {
      result = cursor.RepairTable(verifyOnly, fixBlobSignatures, relays.SteppedProgress, relays.Log,
                                  forceIndexRebuild, false);
    } else {
      cursor.UpgradeTable(relays.SteppedProgress, relays.Log);
    }
  }
  TFrameWriter reply = BeginReply();
  if (repair) reply.PackBool(result);
  EndReply();
}

void TMainConnection::DoClosedTableJob(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadCursor();
  CheckCursorRight(cursor, code == REQUEST_DELETETABLE   ? DROP_RIGHT
                           : code == REQUEST_RENAMETABLE ? RENAME_RIGHT
                                                         : MAINTAIN_RIGHT);
  const std::string tableName = in.UnpackString();
  if (code == REQUEST_DELETETABLE) {
    SetClosedTable(cursor, tableName, FSession->FUserName);
    cursor.DeleteTable();
  } else if (code == REQUEST_RENAMETABLE) {
    const std::string newName = in.UnpackString();
    SetClosedTable(cursor, tableName, FSession->FUserName);
    if (!BareTableName(newName)) {
      RaiseError(NORVIK_REMOTENOTAUTH, {.UserName = FSession->FUserName,
                                        .DatabaseName = cursor.GetDataDirectory().GetName(),
                                        .TableName = newName});
    }
    cursor.RenameTable(newName);
  } else {
    const std::string indexName = in.UnpackString();
    const bool suppressBackups = in.UnpackBool();
    TJobRelays relays;
    relays.Progress = in.UnpackBool();
    SetClosedTable(cursor, tableName, FSession->FUserName);
    TJobRelayScope relay(ServerSession(), cursor, relays);
    cursor.OptimizeTable(indexName, suppressBackups, relays.Progress);
  }
  BeginReply();
  EndReply();
}

void TMainConnection::DoOpenTableJob(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  if (code == REQUEST_EMPTYTABLE) {
    CheckCursorRight(cursor, DELETE_RIGHT);
    cursor.EmptyTable();
  } else {
    CheckCursorRight(cursor, READ_RIGHT);
    std::string database = in.UnpackString();
    const std::string tableName = in.UnpackString();
    const bool copyIndexes = in.UnpackBool();
    TJobRelays relays;
    relays.Progress = in.UnpackBool();
    TDataDirectory& source = cursor.GetDataDirectory();
    // The copy is written into a configured database where the client may create tables (this
    // one when none is named), found by the server's configuration, never by a path the client
    // gives. In-memory databases are not a copy's destination: the cursor would open the
    // process's shared one instead of the session's own.
    if (database.empty() && !source.GetInMemory()) database = source.GetName();
    std::string path;
    const bool known =
        BareTableName(database) && !IsMemoryName(database) &&
        Server().Configuration().CheckForDatabase(FSession->FUserName, database, path);
    const int32_t rights =
        known ? Server().Configuration().GetDatabaseRights(FSession->FUserName, database) : 0;
    if (!known || !BareTableName(tableName) ||
        !IsRightSet(static_cast<uint32_t>(rights), CREATE_RIGHT)) {
      RaiseError(
          NORVIK_REMOTENOTAUTH,
          {.UserName = FSession->FUserName, .DatabaseName = database, .TableName = tableName});
    }
    database = path;
    TJobRelayScope relay(ServerSession(), cursor, relays);
    cursor.CopyTable(database, tableName, copyIndexes, relays.Progress);
  }
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  EndReply();
}

void TMainConnection::DoTransferTable(TRequestCode code) {
  TFrameReader& in = Reader();
  TDataCursor& cursor = ReadOpenCursor();
  const bool import = code == REQUEST_IMPORTTABLE;
  CheckCursorRight(cursor, import ? INSERT_RIGHT : READ_RIGHT);
  ReadPosition(in, cursor);
  const std::string fileName = in.UnpackString();
  const char delimiter = ReadWideCharacter(in);
  const std::vector<TFieldDefinition> fields = ReadFieldDefinitions(in);
  const std::string dateFormat = in.UnpackString();
  const std::string timeFormat = in.UnpackString();
  const char decSeparator = ReadWideCharacter(in);
  const bool headers = in.UnpackBool();
  TJobRelays relays;
  relays.Progress = in.UnpackBool();
  const std::unique_ptr<TOSConfinedFile> file =
      ExchangeFile(cursor.GetDataDirectory(), fileName, !import);
  const std::string path = file->GetPath();
  int32_t records = 0;
  {
    TJobRelayScope relay(ServerSession(), cursor, relays);
    records = import ? cursor.ImportTable(path, delimiter, fields, dateFormat, timeFormat,
                                          decSeparator, headers, relays.Progress)
                     : cursor.ExportTable(path, delimiter, fields, dateFormat, timeFormat,
                                          decSeparator, headers, relays.Progress);
  }
  TFrameWriter reply = BeginReply();
  PackCursorState(reply, cursor);
  reply.PackInt32(records);
  EndReply();
}

}  // namespace norvik

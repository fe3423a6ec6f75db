// TRemoteCursor's requests of table creation, maintenance and alter, and of the full-text
// parameters: one request each, sent after the same precondition and structure checks as the
// local operation. Progress and data-lost questions of the long ones come back as callbacks
// while the reply is awaited (Receive).
//
//   request 470 create    cursor ID (4), table name, temporary (1), settings, full-text
//                         parameters, overwrite (1), structure           -> nothing
//   request 480 alter     cursor ID (4), table name, settings, full-text parameters,
//                         suppress backups (1), send progress (1), send data lost (1),
//                         structure                                      -> nothing
//   request 510 empty     cursor ID (4)                                  -> cursor information
//   request 520 delete    cursor ID (4), table name                      -> nothing
//   request 530 rename    cursor ID (4), table name, new name            -> nothing
//   request 540 optimise  cursor ID (4), table name, index name, suppress backups (1),
//                         send progress (1)                              -> nothing
//   request 550 copy      cursor ID (4), database name, table name, copy indexes (1),
//                         send progress (1)                              -> cursor information
//   request 710 full-text parameters  cursor ID (4)                      -> the parameters
//
// Settings: locale (4), user major version (2), user minor version (2), encrypted (1),
// password, description, index page size (4), BLOB block size (4), last autoincrement value
// (4). Structure: field count (2), each field definition (768), secondary index count (1), the
// index definitions of slots 0 to that count and of slot 31 (768 each).

#include "engine/remote/remote_cursor.h"

#include "engine/storage/data_directory.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

void PackSettings(TRemoteRequest& request, const TTableStructure& structure) {
  request.PackInt32(structure.NewLocaleID);
  request.PackUInt16(structure.NewUserMajorVersion);
  request.PackUInt16(structure.NewUserMinorVersion);
  request.PackBool(structure.NewEncrypted);
  request.PackString(structure.NewPassword);
  request.PackString(structure.NewDescription);
  request.PackInt32(structure.NewIndexPageSize);
  request.PackInt32(structure.NewBlobBlockSize);
  request.PackInt32(structure.NewLastAutoIncID);
}

void PackTextParams(TRemoteRequest& request, const TTableStructure& structure) {
  TRemoteCursor::PackTextIndexParams(
      request, structure.NewTextIndexStopWords ? &*structure.NewTextIndexStopWords : nullptr,
      structure.NewTextIndexSpaceChars, structure.NewTextIndexIncludeChars);
}

void PackIndexDefinition(TRemoteRequest& request, const TIndexDefinition& definition) {
  uint8_t bytes[INDEX_DEFINITION_SIZE];
  EncodeIndexDefinition(definition, bytes);
  request.Channel().Pack(bytes, INDEX_DEFINITION_SIZE);
}

void PackStructure(TRemoteRequest& request, const TTableStructure& structure) {
  request.PackUInt16(static_cast<uint16_t>(structure.FieldDefinitions.size()));
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  for (const TFieldDefinition& field : structure.FieldDefinitions) {
    EncodeFieldDefinition(field, bytes);
    request.Channel().Pack(bytes, FIELD_DEFINITION_SIZE);
  }
  request.PackUInt8(static_cast<uint8_t>(structure.NumberOfIndexes));
  for (int slot = 0; slot <= structure.NumberOfIndexes; ++slot) {
    PackIndexDefinition(request, structure.IndexDefinitions[slot]);
  }
  PackIndexDefinition(request, structure.IndexDefinitions[TEXT_INDEX_POS]);
}

}  // namespace

void TRemoteCursor::CreateTable(TTableStructure& structure, bool overwriteExisting,
                                bool leaveOpen) {
  if (!overwriteExisting &&
      FCursor.FDataDirectory->DataTableExists(FCursor.FTableName, false, FCursor.FTemporary)) {
    FCursor.RaiseCursorError(NORVIK_TABLEEXISTS);
  }
  // The remote table object only counts its user: the server makes the files.
  FCursor.FDataTable = FCursor.FDataDirectory->CreateDataTable(
      FCursor.FTableName, TNewTable{}, FCursor.FTemporary, leaveOpen, FCursor.FResultSet, false);
  FCursor.FIsOpen = true;
  try {
    {
      TRemoteRequest request = Request(REQUEST_CREATETABLE);
      request.PackInt32(FCursor.FRemoteID);
      request.PackString(FCursor.FTableName);
      request.PackBool(FCursor.FTemporary);
      PackSettings(request, structure);
      PackTextParams(request, structure);
      request.PackBool(overwriteExisting);
      PackStructure(request, structure);
      request.Exchange([this] { Receive(); });
    }
    if (leaveOpen) {
      FCursor.FIsOpen = false;
      FCursor.OpenCursor(false, true);
    } else {
      FCursor.CloseCursor(false);
    }
  } catch (...) {
    FCursor.CloseCursor(false);
    throw;
  }
}

void TRemoteCursor::AlterTable(const TTableStructure& structure, bool suppressBackups,
                               bool sendProgress, bool sendDataLost) {
  TRemoteRequest request = Request(REQUEST_ALTERTABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  PackSettings(request, structure);
  PackTextParams(request, structure);
  request.PackBool(suppressBackups);
  request.PackBool(sendProgress);
  request.PackBool(sendDataLost);
  PackStructure(request, structure);
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::DeleteTable() {
  // The server reads the table's header (and asks for its password) as it deletes it.
  FCursor.FDataDirectory->DeleteDataTable(FCursor.FTableName);
  TRemoteRequest request = Request(REQUEST_DELETETABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::RenameTable(const std::string& newTableName) {
  FCursor.FDataDirectory->RenameDataTable(FCursor.FTableName, FCursor.FDataDirectory, newTableName,
                                          false);
  TRemoteRequest request = Request(REQUEST_RENAMETABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.PackString(newTableName);
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::EmptyTable() {
  TRemoteRequest request = Request(REQUEST_EMPTYTABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

void TRemoteCursor::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                                  bool sendProgress) {
  TRemoteRequest request = Request(REQUEST_OPTIMIZETABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.PackString(optimizeIndexName);
  request.PackBool(suppressBackups);
  request.PackBool(sendProgress);
  request.Exchange([this] { Receive(); });
}

void TRemoteCursor::CopyTable(const std::string& newDataDirectoryName,
                              const std::string& newTableName, bool copyIndexes,
                              bool sendProgress) {
  TRemoteRequest request = Request(REQUEST_COPYTABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(newDataDirectoryName);
  request.PackString(newTableName);
  request.PackBool(copyIndexes);
  request.PackBool(sendProgress);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackCursorInfo(reply);
}

// --- Full-text parameters
// -------------------------------------------------------------------------

void TRemoteCursor::PackTextIndexParams(TRemoteRequest& request, const TLocaleStringList* stopWords,
                                        const TCharSet& spaceChars, const TCharSet& includeChars) {
  request.PackInt32(stopWords ? stopWords->Count() : -1);
  if (stopWords) {
    for (const TLocaleStringList::TItem& item : stopWords->Items()) request.PackString(item.Text);
  }
  request.PackString(CharSetToString(spaceChars));
  request.PackString(CharSetToString(includeChars));
}

void TRemoteCursor::UnpackTextIndexParams(TRemoteReply& reply) {
  // Each word is a value of the reply: a count beyond them runs out of the reply.
  const int32_t count = reply.UnpackInt32();
  TLocaleStringList stopWords(FCursor.FLocaleID);
  for (int32_t i = 0; i < count; ++i) stopWords.Add(reply.UnpackString());
  const TCharSet spaceChars = StringToCharSet(reply.UnpackString());
  const TCharSet includeChars = StringToCharSet(reply.UnpackString());
  FCursor.FTextStopWords = std::move(stopWords);
  FCursor.FTextSpaceChars = spaceChars;
  FCursor.FTextIncludeChars = includeChars;
}

void TRemoteCursor::GetTextIndexParams() {
  TRemoteRequest request = Request(REQUEST_TEXTINDEXPARAMS);
  request.PackInt32(FCursor.FRemoteID);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  UnpackTextIndexParams(reply);
}

}  // namespace norvik

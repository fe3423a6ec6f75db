// TRemoteCursor's requests of the table jobs that the server runs whole: verify and repair,
// upgrade, and the delimited-text import and export of a file on the server. Their stepped
// progress, log lines and progress come back as callbacks while the reply is awaited (Receive);
// a progress handler that raises stops the server's job (callback kind 3, answered "abort").
//
//   request 490 repair  cursor ID (4), table name, verify only (1), fix BLOB signatures (1),
//                       send progress (1), send log (1), force index rebuild (1) -> result (1)
//   request 500 upgrade cursor ID (4), table name, send progress (1), send log (1) -> nothing
//   request 560 import  position block, file name, delimiter (2: the character and a zero),
//                       field count (2), field definitions (768 each), date format, time
//                       format, decimal separator (2, as the delimiter), read headers (1),
//                       send progress (1)            -> cursor information, records appended (4)
//   request 570 export  as 560, write headers in place of read headers
//                                                    -> cursor information, records written (4)

#include "engine/library/engine_errors.h"
#include "engine/library/field_definition.h"
#include "engine/remote/remote_cursor.h"
#include "engine/storage/remote_reply.h"
#include "engine/storage/remote_request.h"

namespace norvik {
namespace {

void PackWideCharacter(TRemoteRequest& request, char value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), 0};
  request.Channel().Pack(bytes, 2);
}

}  // namespace

bool TRemoteCursor::RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                                bool sendLog, bool forceIndexRebuild) {
  TRemoteRequest request = Request(REQUEST_REPAIRTABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.PackBool(verifyOnly);
  request.PackBool(fixBlobSignatures);
  request.PackBool(sendProgress);
  request.PackBool(sendLog);
  request.PackBool(forceIndexRebuild);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  return reply.UnpackBool();
}

void TRemoteCursor::UpgradeTable(bool sendProgress, bool sendLog) {
  TRemoteRequest request = Request(REQUEST_UPGRADETABLE);
  request.PackInt32(FCursor.FRemoteID);
  request.PackString(FCursor.FTableName);
  request.PackBool(sendProgress);
  request.PackBool(sendLog);
  request.Exchange([this] { Receive(); });
}

int32_t TRemoteCursor::ImportTable(const std::string& fileName, char delimiter,
                                   const std::vector<TFieldDefinition>& fields,
                                   const std::string& dateFormat, const std::string& timeFormat,
                                   char decSeparator, bool readHeaders, bool sendProgress) {
  return TransferTable(REQUEST_IMPORTTABLE, fileName, delimiter, fields, dateFormat, timeFormat,
                       decSeparator, readHeaders, sendProgress);
}

int32_t TRemoteCursor::ExportTable(const std::string& fileName, char delimiter,
                                   const std::vector<TFieldDefinition>& fields,
                                   const std::string& dateFormat, const std::string& timeFormat,
                                   char decSeparator, bool writeHeaders, bool sendProgress) {
  return TransferTable(REQUEST_EXPORTTABLE, fileName, delimiter, fields, dateFormat, timeFormat,
                       decSeparator, writeHeaders, sendProgress);
}

int32_t TRemoteCursor::TransferTable(TRequestCode code, const std::string& fileName, char delimiter,
                                     const std::vector<TFieldDefinition>& fields,
                                     const std::string& dateFormat, const std::string& timeFormat,
                                     char decSeparator, bool headers, bool sendProgress) {
  if (fields.size() > MAX_NUM_FIELDS) FCursor.RaiseCursorError(NORVIK_REMOTEINVREQUEST);
  TRemoteRequest request = Request(code);
  PackPositionBlock(request);
  request.PackString(fileName);
  PackWideCharacter(request, delimiter);
  request.PackUInt16(static_cast<uint16_t>(fields.size()));
  uint8_t bytes[FIELD_DEFINITION_SIZE];
  for (const TFieldDefinition& field : fields) {
    EncodeFieldDefinition(field, bytes);
    request.Channel().Pack(bytes, FIELD_DEFINITION_SIZE);
  }
  request.PackString(dateFormat);
  request.PackString(timeFormat);
  PackWideCharacter(request, decSeparator);
  request.PackBool(headers);
  request.PackBool(sendProgress);
  request.Exchange([this] { Receive(); });
  TRemoteReply reply(request.Channel());
  const TCursorState state = ReadCursorInfo(reply);
  const int32_t records = reply.UnpackInt32();
  TakeCursorInfo(state);
  return records;
}

}  // namespace norvik

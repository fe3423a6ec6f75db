// The cursor's entry points of whole-table jobs: each hands the job to its service, which lives
// in a file named after the job (table_export.h, table_import.h, ...).

#include <algorithm>
#include <string>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/table_alter.h"
#include "engine/cursor/table_copy.h"
#include "engine/cursor/table_export.h"
#include "engine/cursor/table_import.h"
#include "engine/cursor/table_optimize.h"
#include "engine/cursor/table_repair.h"
#include "engine/cursor/table_repair_blobs.h"
#include "engine/cursor/table_stream.h"
#include "engine/cursor/table_stream_load.h"
#include "engine/cursor/table_stream_save.h"
#include "engine/cursor/table_upgrade.h"
#include "engine/storage/data_directory.h"

namespace norvik {

// Turns a caller's file name into the path a transfer uses. A relative name is put under the data
// directory: "out\a.csv" becomes the directory followed by "out/a.csv".
std::string TDataCursor::GetTransferFileName(const std::string& fileName) const {
  std::string name = fileName;
  // Must come before the test for a leading slash, so that "\tmp\a.csv" also counts as absolute.
  std::replace(name.begin(), name.end(), '\\', '/');
  // The empty test has to stand first, because front() must not be called on an empty string.
  if (name.empty() || name.front() == '/') return name;
  if (GetDataDirectory().GetInMemory()) return name;
  // Nothing is put between the two parts, so the directory string has to bring its own trailing
  // separator.
  return GetDataDirectory().GetDirectory() + name;
}

int32_t TDataCursor::ExportTable(const std::string& fileName, char delimiter,
                                 const std::vector<TFieldDefinition>& fields,
                                 const std::string& dateFormat, const std::string& timeFormat,
                                 char decSeparator, bool writeHeaders, bool sendProgress) {
  // The options are matched by position. Delimiter and decimal separator share a type, as do the
  // two flags, so a swapped pair would still compile. The service is a temporary that lives until
  // Run has returned its result.
  return TTableExport(*this, {fileName, delimiter, fields, dateFormat, timeFormat, decSeparator,
                              writeHeaders, sendProgress})
      .Run();
}

int32_t TDataCursor::ImportTable(const std::string& fileName, char delimiter,
                                 const std::vector<TFieldDefinition>& fields,
                                 const std::string& dateFormat, const std::string& timeFormat,
                                 char decSeparator, bool readHeaders, bool sendProgress) {
  // The order of the options mirrors the export's, with readHeaders in the place of writeHeaders;
  // keep both lists in step with their option structures.
  return TTableImport(*this, {fileName, delimiter, fields, dateFormat, timeFormat, decSeparator,
                              readHeaders, sendProgress})
      .Run();
}

bool TDataCursor::RepairTable(bool verifyOnly, bool fixBlobSignatures, bool sendProgress,
                              bool sendLog, bool forceIndexRebuild, bool recoverDeletedRecords) {
  // All six options are bool, so only their order tells them apart; a change to the option
  // structure must be repeated here.
  return TTableRepair(*this, {verifyOnly, fixBlobSignatures, sendProgress, sendLog,
                              forceIndexRebuild, recoverDeletedRecords})
      .Run();
}

void TDataCursor::RepairHeaders(bool verifyOnly, bool& dataValid, bool& indexValid,
                                bool& blobValid) {
  // Works without a service object: the cursor is passed in, and the three flags are references
  // through which the caller gets the result for data, indexes and BLOBs.
  TTableRepair::RepairHeaders(*this, verifyOnly, dataValid, indexValid, blobValid);
}

// Handles one BLOB chain. blobBlock is a reference, so the repair can give the caller a different
// first block, while the signature, record number and record ID are passed by value.
bool TDataCursor::RepairBlob(bool verifyOnly, int32_t& blobBlock, int32_t blobSignature,
                             int32_t recordNum, int32_t recordID, bool fixBlobSignatures) {
  return TBlobChainRepair(*this, {verifyOnly, fixBlobSignatures})
      .Run(blobBlock, blobSignature, recordNum, recordID);
}

int32_t TDataCursor::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups,
                                   bool sendProgress) {
  return TTableOptimize(*this, {optimizeIndexName, suppressBackups, sendProgress}).Run();
}

void TDataCursor::UpgradeTable(bool sendProgress, bool sendLog) {
  TTableUpgrade(*this, {sendProgress, sendLog}).Run();
}

// Reads nothing from the cursor: the result depends on the expression and the field type alone.
std::string TDataCursor::ConvertExpressionToAnsi(const std::string& exprStr, uint16_t fieldType) {
  return TTableUpgrade::ConvertExpressionToAnsi(exprStr, fieldType);
}

void TDataCursor::AlterTable(TTableStructure& structure, bool suppressBackups, bool sendProgress,
                             bool sendDataLost) {
  // The structure is handed over by non-const reference and apart from the options, so the job
  // works on the caller's own object, which must stay alive until Run returns.
  TTableAlter(*this, structure, {suppressBackups, sendProgress, sendDataLost}).Run();
}

void TDataCursor::CopyTable(const std::string& newDataDirectoryName,
                            const std::string& newTableName, bool copyIndexes, bool sendProgress) {
  TTableCopy(*this, {newDataDirectoryName, newTableName, copyIndexes, sendProgress}).Run();
}

int32_t TDataCursor::CopyRecords(TDataCursor& newCursor, bool skipFreeRecords,
                                 TBulkWriteScope* bulk, TBulkCopyKeys* keys) {
  // Passes both pointers on as they are, without a null check, so what they may be is settled by
  // the table copy service.
  return TTableCopy::CopyRecords(*this, newCursor, skipFreeRecords, bulk, keys);
}

void TDataCursor::SaveToStream(TByteBuffer& destBuffer, int32_t& destBufferSize, bool sendProgress,
                               uint8_t mode) {
  // The options take mode before sendProgress, the reverse of the parameters here. Buffer and size
  // are references, and go to Run because they receive the output.
  TTableStreamSave(*this, {mode, sendProgress}).Run(destBuffer, destBufferSize);
}

void TDataCursor::LoadFromStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize,
                                 bool /*sendErrors*/, bool /*sendProgress*/, uint8_t mode) {
  // The null pointer means that no list of applied changes is wanted. The two unnamed flags do not
  // influence the load.
  LoadStream(sourceBuffer, sourceBufferSize, mode, nullptr);
}

void TDataCursor::LoadChangesFromStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize,
                                        bool /*sendErrors*/, std::vector<TAppliedChange>& applied) {
  // The mode is fixed, not chosen by the caller, and the address of the caller's list goes along
  // to receive the applied changes.
  LoadStream(sourceBuffer, sourceBufferSize, STREAM_MODE_CHANGES, &applied);
}

// Shared end of both loading methods. applied is null for a plain load and points to the caller's
// list for a load of changes, so code behind it must test the pointer before use.
void TDataCursor::LoadStream(const uint8_t* sourceBuffer, int32_t sourceBufferSize, uint8_t mode,
                             std::vector<TAppliedChange>* applied) {
  TTableStreamLoad(*this, {mode}).Run(sourceBuffer, sourceBufferSize, applied);
}

}  // namespace norvik

// The full rebuild of an alter: every record of the table converted into a new table of the
// new structure, which then takes the table's place.
//
// The new table is written through a cursor that addresses fields by their numbers
// (FAlteringStructure), so each old field's value goes to the new field of the same number;
// records keep their IDs, get new hashes and pass every check of the new structure. What can't
// be carried over (a dropped field, a value that does not convert, a record that breaks a
// unique index or a validity check) is a data-lost question; a record whose write fails is
// left out.

#include "engine/cursor/table_alter.h"

#include <algorithm>
#include <vector>

#include "engine/cursor/cursor_progress.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/rebuild_scopes.h"
#include "engine/cursor/work_directory.h"
#include "engine/library/path_helpers.h"
#include "engine/library/value_conversion.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/record_layout.h"

namespace norvik {

namespace {

// A password the session does not know is known to it while the new table is built.
class TSessionPasswordScope {
 public:
  TSessionPasswordScope(TDataSession& session, bool encrypted, const std::string& password)
      : FSession(session) {
    if (!encrypted || session.CheckForPassword(password)) return;
    session.AddPassword(password);
    FPassword = password;
    FAdded = true;
  }
  ~TSessionPasswordScope() {
    if (!FAdded) return;
    try {
      FSession.DeletePassword(FPassword);
    } catch (...) {
      // The session keeps the password; the alter's own outcome stands.
    }
  }
  TSessionPasswordScope(const TSessionPasswordScope&) = delete;
  TSessionPasswordScope& operator=(const TSessionPasswordScope&) = delete;

 private:
  TDataSession& FSession;
  std::string FPassword;
  bool FAdded = false;
};

// The data-lost cause and context of a failed record write.
TDataLossCause WriteLossCause(const std::exception& error, std::string& contextInfo) {
  contextInfo.clear();
  const auto* engineError = dynamic_cast<const ENORVIKEngineError*>(&error);
  if (!engineError) return dlUnknown;
  switch (engineError->ErrorCode()) {
    case NORVIK_KEYVIOL:
      contextInfo = engineError->ErrorIndexName();
      return dlKeyViolation;
    case NORVIK_MINVALERR:
    case NORVIK_MAXVALERR:
    case NORVIK_REQDERR:
      contextInfo = engineError->ErrorFieldName();
      return dlValidityCheckFail;
    default:
      return dlUnknown;
  }
}

size_t LargestField(const std::vector<TFieldDefinition>& first,
                    const std::vector<TFieldDefinition>& second) {
  size_t largest = sizeof(int64_t);
  for (const auto* fields : {&first, &second}) {
    for (const TFieldDefinition& field : *fields) {
      largest = std::max<size_t>(largest, field.DataSize);
    }
  }
  return largest + sizeof(int64_t);
}

}  // namespace

void TTableAlter::AlterByRebuild(TTableStructure& structure, bool keepBackups) {
  TWorkDirectory work(*FCursor.FDataDirectory, !DataEngine().FTempTablesInDataDirectory);
  TSessionPasswordScope password(FCursor.GetDataSession(), structure.NewEncrypted,
                                 structure.NewPassword);
  TDataLostAnswers answers(FCursor);
  TCursorProgress progress(FCursor);
  const std::string newTableName =
      StripFilePathAndExtension(work.Get().GetTempDataTableName(), DataEngine().FDataExtension);
  try {
    {
      TDataCursor newCursor(&work.Get());
      newCursor.SetTableName(newTableName);
      newCursor.SetErrorTableName(FCursor.GetProperTableName());
      newCursor.FExclusive = true;
      newCursor.FAlteringStructure = true;
      TTableStructure newStructure = structure;
      newCursor.CreateTable(newStructure, true, false);
      newCursor.OpenCursor();
      TCloseCursorScope closeNew(newCursor);
      newCursor.FSuppressRecordIDs = true;
      newCursor.FSuppressTriggers = true;
      newCursor.InternalSetIndexPos(PHYSICAL_INDEX_POS);
      bool converted = false;
      {
        TBulkWriteScope bulk(work.Get(), newTableName);
        converted = ConvertRecords(newCursor, answers, progress, bulk);
        bulk.Commit();
      }
      if (converted) {
        newCursor.ResetFieldNumbers();
        if (newCursor.GetLastAutoIncID() < structure.NewLastAutoIncID) {
          newCursor.SetLastAutoIncID(structure.NewLastAutoIncID);
        }
        newCursor.SetLastRecordID(FCursor.GetLastRecordID());
      }
      newCursor.CloseCursor(true);
      CloseKeepingCallbacks(FCursor);
    }
    FCursor.EndAlterRebuild(work.Get(), newTableName, answers.ContinueAlter, keepBackups);
  } catch (...) {
    FCursor.DiscardFailedRebuild(work.Get(), newTableName);
    throw;
  }
  progress.Finish();
}

bool TTableAlter::ConvertRecords(TDataCursor& newCursor, TDataLostAnswers& answers,
                                 TCursorProgress& progress, TBulkWriteScope& bulk) {
  const int32_t recordsUsed = FCursor.GetPhysicalRecordsUsed();
  std::vector<uint8_t> newRecord(newCursor.FRecordSize);
  std::vector<uint8_t> value(LargestField(FCursor.FFieldDefinitions, newCursor.FFieldDefinitions));
  TDataBitmap every;
  every.SetBitCount(recordsUsed);
  every.SetBits();
  // The records that the read window holds are converted straight out of it (ReadWalkRecord):
  // caching each would cost a buffer and an eviction per record.
  TDataCursor::TWalkReadAhead readAhead(FCursor, every, true);
  for (int32_t recordNumber = 1; recordNumber <= recordsUsed; ++recordNumber) {
    readAhead.At(recordNumber);
    FCursor.ReadWalkRecord(recordNumber);
    if (FCursor.FCurrentRecord->GetStatus() == RECORD_DELETED) {
      progress.Update(recordNumber, recordsUsed);
      continue;
    }
    uint8_t* source = FCursor.FCurrentRecord->GetBuffer();
    FCursor.PutRecordNo(source, recordNumber);
    if (FCursor.FHasExpressionFields) FCursor.CalculateExpressionFields(source);
    TSystemBlobsScope oldBlobs(FCursor);
    TSystemBlobsScope newBlobs(newCursor);
    newCursor.InitRecord(newRecord.data());
    for (uint16_t position = 1; position <= FCursor.FFieldCount; ++position) {
      const TFieldDefinition& oldField = FCursor.FFieldDefinitions[position - 1];
      if (oldField.Hidden) continue;
      const TFieldDefinition* newField = newCursor.GetFieldDefinition(oldField.FieldNum);
      if (!newField) {
        if (!answers.Ask(dlFieldDeletion, oldField.FieldName)) break;
        continue;
      }
      const uint16_t newNumber = newField->FieldNum;
      bool isBlank = false;
      FCursor.GetField(position, source, value.data(), isBlank);
      if (isBlank) {
        newCursor.PutField(newNumber, newRecord.data(), nullptr);
      } else if (oldField.DataType == TYPE_BLOB) {
        if (newField->DataType == TYPE_BLOB) {
          FCursor.CopyBlobValue(position, source, newCursor, newNumber, newRecord.data());
        } else if (!answers.Ask(dlFieldConversion, oldField.FieldName)) {
          break;
        }
      } else if (ConvertExpression(static_cast<TNativeType>(oldField.DataType), oldField.DataSize,
                                   oldField.DataDecimals,
                                   static_cast<TNativeType>(newField->DataType), newField->DataSize,
                                   newField->DataDecimals, value.data())) {
        newCursor.PutField(newNumber, newRecord.data(), value.data());
      } else if (!answers.Ask(dlFieldConversion, oldField.FieldName)) {
        break;
      }
    }
    if (!answers.ContinueAlter) return false;
    FCursor.PutRecordID(newRecord.data(), GetRecordID(source));
    try {
      newCursor.AppendRecord(newRecord.data(), false);
    } catch (const std::exception& error) {
      if (IsOperationFailure(error)) throw;
      newCursor.FreeAllBlobs(true);
      std::string contextInfo;
      const TDataLossCause cause = WriteLossCause(error, contextInfo);
      if (!answers.Ask(cause, contextInfo)) return false;
      progress.Update(recordNumber, recordsUsed);
      continue;
    }
    bulk.Written();
    progress.Update(recordNumber, recordsUsed);
  }
  return true;
}

}  // namespace norvik

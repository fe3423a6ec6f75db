#include "engine/sql/source_table.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/data_filter.h"
#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_tree_edit.h"
#include "engine/library/engine_errors.h"
#include "engine/library/path_helpers.h"
#include "engine/library/stored_bytes.h"
#include "engine/sql/data_query.h"
#include "engine/sql/join_lookup.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_instance.h"

namespace norvik {

TSourceTable::~TSourceTable() {
  // The joins drop their filters from other tables' cursors, which the query frees later.
  FreeJoins();
  FJoinScanTokens.reset();
  FOnConditionTokens.reset();
  if (TSafeObject::IsObject(FDataCursor)) {
    try {
      FDataCursor->CloseCursor(true);
    } catch (const std::exception&) {
      // The cursor goes whether or not its table closed cleanly.
    }
    delete FDataCursor;
  }
  if (FDataDirectory) FDataQuery->GetDataSession().CloseDataDirectory(FDataDirectory, false);
}

bool TSourceTable::CursorIsOpen() const {
  return TSafeObject::IsObject(FDataCursor) && FDataCursor->IsOpen();
}

void TSourceTable::SetTableName(const std::string& Value) {
  if (CursorIsOpen()) return;
  const std::string name = ConvertSlashes(Value);
  if (name == FTableName) return;
  FTableName = StripFilePathAndExtension(name, DataEngine().FDataExtension);
  const TDataDirectory& statementDirectory = FDataQuery->GetDataDirectory();
  const bool onServer = FDataQuery->GetDataSession().GetIsServer();
  if (ContainsDirectory(name)) {
    const std::string directory(ExtractFilePath(name));
    if (onServer)
      FDirectoryName = RemoveAllBS(directory);
    else if (MemoryDirectory(directory))
      FDirectoryName = MEMORY_DATABASE_NAME;
    else
      FDirectoryName = RemoveAllTrailingBS(directory);
  } else if (onServer) {
    FDirectoryName = statementDirectory.GetName();
  } else if (MemoryDirectory(statementDirectory.GetName())) {
    FDirectoryName = MEMORY_DATABASE_NAME;
  } else {
    FDirectoryName = statementDirectory.GetDirectory();
  }
  if (FAliasName.empty()) FAliasName = FTableName;
}

void TSourceTable::SetAliasName(const std::string& Value) {
  if (!CursorIsOpen()) FAliasName = Value;
}

bool TSourceTable::TextSearch(const TExpToken& Field, std::string_view SearchText) {
  return CursorIsOpen() && FDataCursor->TextSearch(Field, SearchText);
}

int32_t TSourceTable::TextOccurs(const TExpToken& Field, std::string_view SearchText) {
  return CursorIsOpen() ? FDataCursor->TextOccurs(Field, SearchText) : 0;
}

int32_t TSourceTable::GetLastAutoIncID() {
  return CursorIsOpen() ? FDataCursor->GetLastAutoIncID() : 0;
}

bool TSourceTable::ReadCurrentFieldValue(TExpToken& Field) {
  if (FCurRecordBuffer.empty()) return false;
  if (Field.FFieldNumber == RECORDID_FIELD_NUM) {
    // A zero-filled row (no match under an outer join) has no record ID.
    const int32_t id = TDataCursor::GetRecordID(FCurRecordBuffer.data());
    Field.FIsNull = id == 0;
    Field.SetDataSize(4);
    std::memcpy(Field.GetValue(), &id, sizeof(id));
    return true;
  }
  if (!FDataCursor) return false;
  if (Field.FDataType == TYPE_BLOB && FRowBlobValues.Keeping()) return ReadKeptBlobValue(Field);
  return FDataCursor->EvaluateFilterFieldData(FCurRecordBuffer.data(), Field);
}

bool TSourceTable::ReadKeptBlobValue(TExpToken& Field) {
  uint8_t* row = FCurRecordBuffer.data();
  const TFieldDefinition* field = FDataCursor->GetPhysicalFieldDefinition(Field.FFieldNumber);
  const bool referenced = field && field->DataType == TYPE_BLOB && field->DataSize >= 5 &&
                          size_t{field->Offset} + field->DataSize <= FCurRecordBuffer.size();
  // A value open in the cursor (the row holds its negated handle) may change under the same
  // reference: it is read each time.
  if (!referenced || GetInt32(row + field->Offset + 1) < 0) {
    return FDataCursor->EvaluateFilterFieldData(row, Field);
  }
  const std::span<const uint8_t> reference(row + field->Offset, field->DataSize);
  if (FRowBlobValues.Find(Field.FFieldNumber, reference, Field)) return true;
  if (!FDataCursor->EvaluateFilterFieldData(row, Field)) return false;
  FRowBlobValues.Keep(Field.FFieldNumber, reference, Field);
  return true;
}

// --- Opening --------------------------------------------------------------------------------

void TSourceTable::Open(bool WantLive, bool AppendTarget) {
  TDataSession& session = FDataQuery->GetDataSession();
  const bool keepOpen = FDataQuery->GetDataDirectory().GetKeepTablesOpen();
  if (session.GetIsServer() || FDirectoryName == MEMORY_DATABASE_NAME) {
    std::string path;
    session.DoGetPath(FDirectoryName, path);
    const bool server = session.GetIsServer();
    FDataDirectory = session.OpenDataDirectory(FDirectoryName, path, keepOpen, false, server);
    if (server) {
      int32_t rights = 0;
      session.DoGetRights(FDirectoryName, rights);
      FDataDirectory->SetServerRights(rights);
      session.DoCheckRights(*FDataDirectory, READ_RIGHT);
    }
  } else {
    FDataDirectory = session.OpenDataDirectory("", FDirectoryName, keepOpen, false, false);
  }
  FDataCursor = new TDataCursor(FDataDirectory);
  FDataCursor->SetTableName(FTableName);
  FDataCursor->SetReadOnly(!WantLive);
  FDataCursor->SetExclusive(FExclusive);
  FDataCursor->SetSourceTable(true);
  FDataCursor->SetAppendTarget(AppendTarget);
  FDataCursor->OpenCursor(false, false);
  FRecordSize = 0;
  FCurRecordBuffer.clear();
}

void TSourceTable::InitializeCurRecordBuffer() {
  FRecordSize = static_cast<uint16_t>(FDataCursor->GetPhysicalRecordSize());
  FCurRecordBuffer.assign(FRecordSize, 0);
}

int32_t TSourceTable::FindField(const std::string& FieldName) const {
  return CursorIsOpen() ? FDataCursor->GetPhysicalFieldNumber(FieldName) : -1;
}

// --- Joins ----------------------------------------------------------------------------------

void TSourceTable::AddJoin(TJoinType JoinType, TExpTree Condition, TSourceTable* Target) {
  for (const std::unique_ptr<TJoin>& join : FJoins) {
    if (join->FTargetTable == Target &&
        (join->FJoinType == JoinType || join->FJoinType == jtNone)) {
      join->AddJoinTokens(JoinType, std::move(Condition));
      return;
    }
  }
  FJoins.push_back(std::make_unique<TJoin>(this, JoinType, std::move(Condition), Target));
}

void TSourceTable::BumpJoinOrders(size_t MaxDepth) {
  if (MaxDepth == 0) FDataQuery->JoinLoopError(*this);
  for (const std::unique_ptr<TJoin>& join : FJoins) {
    if (join->FJoinType == jtNone) continue;
    join->FTargetTable->FJoinOrder = static_cast<uint16_t>(FJoinOrder + 1);
    join->FTargetTable->BumpJoinOrders(MaxDepth - 1);
  }
}

size_t TSourceTable::GetJoinPosition(const TJoin& Join, size_t MaxDepth) const {
  size_t position = 0;
  for (size_t i = 0; i < FJoins.size(); ++i)
    if (Join.DependsUpon(FJoins[i]->FTargetTable, MaxDepth)) position = i + 1;
  return position;
}

TJoin* TSourceTable::GetJoin(TJoinType JoinType, const TSourceTable* Target) const {
  for (const std::unique_ptr<TJoin>& join : FJoins)
    if (join->FJoinType == JoinType && join->FTargetTable == Target) return join.get();
  return nullptr;
}

void TSourceTable::AddJoinScanTokens(TExpToken* Condition) {
  AddTokensTo(FJoinScanTokens, Condition);
}

void TSourceTable::AddOnConditionTokens(TExpToken* Condition) {
  AddTokensTo(FOnConditionTokens, Condition);
}

void TSourceTable::FreeJoins() {
  while (!FJoins.empty()) FJoins.pop_back();
}

// --- Nested-loop reader ---------------------------------------------------------------------

bool TSourceTable::EvaluateJoinScanExpression() {
  return FDataQuery->ConditionHolds(FJoinScanTokens.get());
}

void TSourceTable::ReadNextRecords() {
  FEndOfTable = ReadRecords(true);
}

void TSourceTable::ReadPriorRecords() {
  FBeginOfTable = ReadRecords(false);
}

bool TSourceTable::ReadRecord(bool Forward, uint8_t* Buffer) {
  if (FActiveLookup) return FActiveLookup->Step(Forward, Buffer);
  return (Forward ? FDataCursor->GetNextRecord(Buffer) : FDataCursor->GetPriorRecord(Buffer)) == 0;
}

bool TSourceTable::ReadRecords(bool Forward) {
  uint8_t* buffer = FCurRecordBuffer.data();
  for (;;) {
    const bool offTable = !ReadRecord(Forward, buffer);
    // Off either end of the set (or in an empty set) the buffer holds a null row.
    if (offTable) {
      std::fill(FCurRecordBuffer.begin(), FCurRecordBuffer.end(), 0);
      return true;
    }
    if (TDataCursor::GetRecordStatus(buffer) != 0) continue;
    if (!FJoinScanTokens || EvaluateJoinScanExpression()) return false;
  }
}

void TSourceTable::FirstRecord() {
  if (FActiveLookup)
    FActiveLookup->ToBegin();
  else
    FDataCursor->SetToBegin();
  ReadNextRecords();
}

void TSourceTable::LastRecord() {
  if (FActiveLookup)
    FActiveLookup->ToEnd();
  else
    FDataCursor->SetToEnd();
  ReadPriorRecords();
}

bool TSourceTable::NoRow() {
  FNullRowJoinsHold = true;
  // Every join is set up, even after one failed, so that every table below holds its row.
  for (const std::unique_ptr<TJoin>& join : FJoins)
    if (!InitializeJoin(*join)) FNullRowJoinsHold = false;
  return false;
}

bool TSourceTable::InitializeJoin(TJoin& Join) {
  if (!FDataQuery->SeekJoinLookup(Join)) FDataQuery->BuildJoinFilter(Join);
  FDataQuery->GenerateJoinScanTokensPlan(Join);
  return RestartTarget(Join, true);
}

bool TSourceTable::RestartTarget(TJoin& Join, bool Forward) {
  TSourceTable& target = *Join.FTargetTable;
  target.FNullRowJoinsHold = false;
  if (Forward ? target.FirstRecordRead() : target.LastRecordRead()) return true;
  // A left outer join gives the null row when no target row matched at all (rows that
  // matched but failed a join below are no match for the null row to stand in for), and
  // only when the joins below the null row hold.
  return Join.FJoinType == jtLeftOuter && target.FNullRowJoinsHold;
}

bool TSourceTable::ReadJoinedRows(bool Forward, bool AllJoins) {
  for (;;) {
    if (Forward ? FEndOfTable : FBeginOfTable) return false;
    bool complete = true;
    for (const std::unique_ptr<TJoin>& join : FJoins) {
      if (InitializeJoin(*join)) continue;
      complete = false;
      if (!AllJoins) break;
    }
    if (complete) return true;
    if (Forward)
      ReadNextRecords();
    else
      ReadPriorRecords();
  }
}

bool TSourceTable::FirstRecordRead() {
  FirstRecord();
  if (FEndOfTable) {
    if (this != FDataQuery->GetMasterSourceTable()) return NoRow();
    return false;
  }
  return ReadJoinedRows(true, true);
}

bool TSourceTable::LastRecordRead() {
  LastRecord();
  if (FBeginOfTable) return NoRow();
  return ReadJoinedRows(false, true);
}

bool TSourceTable::RefreshRecordRead() {
  ReadNextRecords();
  if (FEndOfTable) return NoRow();
  return ReadJoinedRows(true, false);
}

bool TSourceTable::PriorJoinRead(int32_t Position, bool Forward) {
  if (Position < 0) return false;
  TJoin& join = *FJoins[static_cast<size_t>(Position)];
  TSourceTable& target = *join.FTargetTable;
  if (Forward ? target.NextRecordRead() : target.PriorRecordRead()) return true;
  // An earlier join moved on: this target starts again, its lookup or filter set up anew,
  // since its constants may stand for the row that the earlier target now left (ON a.y = c.y
  // AND b.v > a.y under b joined to a, then to c).
  if (!PriorJoinRead(Position - 1, Forward)) return false;
  if (!FDataQuery->SeekJoinLookup(join)) FDataQuery->BuildJoinFilter(join);
  return RestartTarget(join, Forward);
}

bool TSourceTable::NextRecordRead() {
  if (FJoins.empty()) {
    ReadNextRecords();
    return !FEndOfTable;
  }
  if (PriorJoinRead(static_cast<int32_t>(FJoins.size()) - 1, true)) return true;
  ReadNextRecords();
  return ReadJoinedRows(true, false);
}

bool TSourceTable::PriorRecordRead() {
  if (FJoins.empty()) {
    ReadPriorRecords();
    return !FBeginOfTable;
  }
  if (PriorJoinRead(static_cast<int32_t>(FJoins.size()) - 1, false)) return true;
  ReadPriorRecords();
  return ReadJoinedRows(false, false);
}

// --- One-pass walk --------------------------------------------------------------------------

namespace {

// Thrown through the cursor's walk to end it early; no std::exception, so that the walk's
// handling of a record that vanished under it does not take it for one.
struct TStopWalk {};

// Drops the walk's filter on every exit; the set is rebuilt without it.
class TWalkFilterScope {
 public:
  TWalkFilterScope(TDataCursor& Cursor, TFilter* Filter) : FCursor(Cursor), FFilter(Filter) {}
  ~TWalkFilterScope() {
    try {
      FCursor.DropFilter(FFilter);
    } catch (const std::exception&) {
      // The walk's own outcome is what the caller hears of.
    }
  }
  TWalkFilterScope(const TWalkFilterScope&) = delete;
  TWalkFilterScope& operator=(const TWalkFilterScope&) = delete;

 private:
  TDataCursor& FCursor;
  TFilter* FFilter;
};

}  // namespace

bool TSourceTable::CanWalkRecords() const {
  return CursorIsOpen() && FJoins.empty() && !FActiveLookup && !FDataCursor->GetIsRemote() &&
         FDataCursor->GetIsPhysicalNavigation() && !FCurRecordBuffer.empty();
}

void TSourceTable::WalkRecords(const std::function<bool(int32_t RecordNumber)>& Row) {
  TDataCursor& cursor = *FDataCursor;
  std::exception_ptr failure;
  // Once stopped, any further walk that the cursor starts while it recovers ends at once.
  bool stopped = false;
  // The walk visits ascending record numbers; the cursor's check of the record it stands on
  // (when it rebuilds its set) is no row of the walk.
  int32_t lastNumber = 0;
  const TFilterCallback visit = [&](TClientObject*, int32_t RecordSize, const uint8_t* Record,
                                    int32_t RecordNumber) {
    if (stopped) throw TStopWalk{};
    if (RecordNumber <= lastNumber) return false;
    lastNumber = RecordNumber;
    if (TDataCursor::GetRecordStatus(Record) != 0) return false;
    std::memcpy(FCurRecordBuffer.data(), Record,
                std::min(FCurRecordBuffer.size(), static_cast<size_t>(std::max(RecordSize, 0))));
    bool more = true;
    try {
      if (FJoinScanTokens && !EvaluateJoinScanExpression()) return false;
      more = Row(RecordNumber);
    } catch (...) {
      failure = std::current_exception();
      more = false;
    }
    if (!more) {
      stopped = true;
      throw TStopWalk{};
    }
    return false;
  };
  // Off any record, so that rebuilding the set checks none against the walk's filter.
  cursor.SetToBegin();
  // Placed after the filters in effect and starting from their records: it walks the set.
  TFilter* filter = cursor.AddFilter(nullptr, "", nullptr, visit, {.UseExisting = true});
  {
    TWalkFilterScope scope(cursor, filter);
    try {
      cursor.ActivateFilter(filter);
    } catch (const TStopWalk&) {
      // Row asked to stop, or failed.
    }
  }
  std::fill(FCurRecordBuffer.begin(), FCurRecordBuffer.end(), 0);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace norvik

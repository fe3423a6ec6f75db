/*
 * Ties a dataset to the database component it names by session and database name. A set of flags
 * records why the database is in use: the first flag set opens it and registers this dataset, and
 * the last one cleared gives it back through the session. An open cursor holds one flag and
 * provider work another, so neither ends the other's use. The database name can't change while a
 * database is held.
 */
#include "engine/components/db_data_set.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/library/path_helpers.h"
#include "platform/data/data_errors.h"

namespace norvik {

namespace {

constexpr std::string_view SDatabaseOpen = "Cannot perform this operation on an open database";

}  // namespace

TNORVIKDBDataSet::~TNORVIKDBDataSet() {
  Destroying();
  Close();
}

// Returns the old state, so that callers can tell whether they took the flag. For example, setting
// flag 0 and then flag 2 makes FDBFlags 1 and then 5; clearing 0 leaves 4 and the database in use,
// and clearing 2 gives 0 and lets it go.
bool TNORVIKDBDataSet::SetDBFlag(TDBFlag flag, bool value) {
  const auto bit = static_cast<uint16_t>(1u << flag);
  const bool wasSet = (FDBFlags & bit) != 0;
  if (value == wasSet || flag > 15) return wasSet;
  if (value) {
    if (FDBFlags == 0) {
      CheckDBSessionName();
      // The bit is set only after this has succeeded, so an open that raises leaves the flag
      // clear.
      FDatabase = OpenDatabase();
      FDatabase->RegisterClient(this);
    }
    FDBFlags |= bit;
  } else {
    FDBFlags &= static_cast<uint16_t>(~bit);
    if (FDBFlags == 0 && FDatabase) {
      TNORVIKDatabase* database = FDatabase;
      FDatabase = nullptr;
      database->UnRegisterClient(this);
      CloseDatabase(database);
    }
  }
  return wasSet;
}

void TNORVIKDBDataSet::CheckDBSessionName() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TNORVIKEngineInstance& instance = EngineInstance();
  TNORVIKSession* session = instance.FindSession(FSessionName);
  if (!session || session->FindDatabase(FDatabaseName)) return;
  TNORVIKSession* defaultSession = instance.FindSession({});
  if (!defaultSession || defaultSession == session) return;
  // The database may name this session but have stayed in the default one because the session
  // didn't exist yet. CheckSessionName moves it by its own session name, so that OpenDatabase can
  // find it in the right list.
  if (TNORVIKDatabase* database = defaultSession->FindDatabase(FDatabaseName)) {
    database->CheckSessionName(true);
  }
}

TNORVIKDatabase* TNORVIKDBDataSet::OpenDatabase() {
  return EngineInstance().GetSessionByName(FSessionName)->OpenDatabase(FDatabaseName);
}

void TNORVIKDBDataSet::CloseDatabase(TNORVIKDatabase* database) {
  if (database->Session()) database->Session()->CloseDatabase(database);
}

TDataDirectory* TNORVIKDBDataSet::DBHandle() const {
  return FDatabase ? FDatabase->Handle() : nullptr;
}

TNORVIKSession* TNORVIKDBDataSet::DBSession() const {
  if (FDatabase && FDatabase->Session()) return FDatabase->Session();
  TNORVIKEngineInstance& instance = EngineInstance();
  if (TNORVIKSession* session = instance.FindSession(FSessionName)) return session;
  return instance.GetSessionByName({});
}

void TNORVIKDBDataSet::SetDatabaseName(const std::string& value) {
  if (IsLoading()) {
    FDatabaseName = value;
    return;
  }
  const std::string name = ConvertSlashes(value);
  if (name == FDatabaseName) return;
  CheckInactive();
  if (FDatabase) DatabaseError(SDatabaseOpen, this);
  FDatabaseName = name;
}

void TNORVIKDBDataSet::SetSessionName(const std::string& value) {
  if (value == FSessionName) return;
  CheckInactive();
  FSessionName = value;
}

bool TNORVIKDBDataSet::PSInTransaction() {
  TNORVIKSession* session = EngineInstance().FindSession(FSessionName);
  TNORVIKDatabase* database = session ? session->FindDatabase(FDatabaseName) : nullptr;
  return database && database->InTransaction();
}

void TNORVIKDBDataSet::PSStartTransaction() {
  // A start that fails gives the flag back only when it took it (a provider transaction
  // already under way keeps it).
  const bool held = SetDBFlag(dbfProvider, true);
  try {
    // On success the flag stays set, which keeps the database in use until PSEndTransaction clears
    // it.
    FDatabase->StartTransaction();
  } catch (...) {
    if (!held) SetDBFlag(dbfProvider, false);
    throw;
  }
}

void TNORVIKDBDataSet::PSEndTransaction(bool commit) {
  // Holding the flag for the call keeps the database in use even when no transaction was
  // started through this dataset (the database then says there is none to end).
  SetDBFlag(dbfProvider, true);
  try {
    if (commit) {
      FDatabase->Commit(true);
    } else {
      FDatabase->Rollback();
    }
  } catch (...) {
    SetDBFlag(dbfProvider, false);
    throw;
  }
  SetDBFlag(dbfProvider, false);
}

int32_t TNORVIKDBDataSet::PSExecuteStatement(const std::string& sql, const TParams& params,
                                             std::unique_ptr<TNORVIKQuery>* resultSet) {
  const bool held = SetDBFlag(dbfProvider, true);
  auto restore = [&] {
    if (!held) SetDBFlag(dbfProvider, false);
  };
  try {
    std::unique_ptr<TNORVIKParams> copy;
    if (params.Count() > 0) {
      copy = std::make_unique<TNORVIKParams>();
      copy->Assign(params);
    }
    std::unique_ptr<TNORVIKQuery> query;
    if (resultSet) query = std::make_unique<TNORVIKQuery>();
    const int32_t rows = FDatabase->Execute(sql, copy.get(), query.get());
    // Handed over only after success; on an error the caller's pointer is left as it was.
    if (resultSet) *resultSet = std::move(query);
    restore();
    return rows;
  } catch (...) {
    restore();
    throw;
  }
}

void TNORVIKDBDataSet::OpenCursor(bool infoQuery) {
  // The database must be held before the base class opens, as DBHandle returns null until then.
  SetDBFlag(dbfOpened, true);
  TNORVIKDataSet::OpenCursor(infoQuery);
}

void TNORVIKDBDataSet::CloseCursor() {
  // The cursor goes first, while its database is still in use, because clearing the last flag may
  // close that database.
  TNORVIKDataSet::CloseCursor();
  SetDBFlag(dbfOpened, false);
}

}  // namespace norvik

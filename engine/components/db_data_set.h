// TNORVIKDBDataSet: an engine dataset bound to a database component and a session component
// by name. While any of its activities runs (an open cursor, a prepared statement, a table
// operation...) it holds one flag; the first flag opens the database through the session and
// registers the dataset with it, the last one gives the database back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/components/norvik_data_set.h"

namespace norvik {

class TDataDirectory;
class TNORVIKDatabase;
class TNORVIKQuery;
class TNORVIKSession;
class TParams;

enum TDBFlag : uint8_t {
  dbfOpened,
  dbfPrepared,
  dbfExecSQL,
  dbfTable,
  dbfFieldList,
  dbfIndexList,
  dbfProvider
};

class TNORVIKDBDataSet : public TNORVIKDataSet {
 public:
  using TNORVIKDataSet::TNORVIKDataSet;
  ~TNORVIKDBDataSet() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Path separators are normalised; refused while open, and while the database is in use
  // ("Cannot perform this operation on an open database").
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);

  // The database component in use (null while no flag is held).
  TNORVIKDatabase* Database() const { return FDatabase; }
  TDataDirectory* DBHandle() const;
  // The database's session, else the named session, else the default one.
  TNORVIKSession* DBSession() const;
  // The database is going: close the dataset.
  virtual void Disconnect() { Close(); }

  // --- Provider interface: transactions of the database in use ------------------------------
  std::string PSGetQuoteChar() override { return "\""; }
  // Whether the named database of the named session is in a transaction.
  bool PSInTransaction() override;
  // Starts a transaction over all tables; the database stays in use until it ends.
  void PSStartTransaction() override;
  // Commits (with a forced flush) or rolls back, then gives the database back.
  void PSEndTransaction(bool commit) override;
  // Runs SQL through the database's Execute with the parameters (none when the list is
  // empty); with ResultSet, a new query without owner runs it and is handed back there. The
  // rows the statements affected.
  int32_t PSExecuteStatement(const std::string& sql, const TParams& params,
                             std::unique_ptr<TNORVIKQuery>* resultSet = nullptr);

 protected:
  // Whether the flag was set before.
  virtual bool SetDBFlag(TDBFlag flag, bool value);
  uint16_t DBFlags() const { return FDBFlags; }
  // A database component of the default session that names the dataset's session (which did
  // not exist when it was named) moves to that session, where the dataset looks for it.
  void CheckDBSessionName();
  TNORVIKDatabase* OpenDatabase();
  static void CloseDatabase(TNORVIKDatabase* database);

  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;

 private:
  uint16_t FDBFlags = 0;
  TNORVIKDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
};

}  // namespace norvik

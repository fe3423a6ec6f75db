// TNORVIKDatabase::Execute: SQL run on the database through a query component.
#include <memory>

#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"

namespace norvik {

int32_t TNORVIKDatabase::Execute(const std::string& sql, const TNORVIKParams* params,
                                 TNORVIKQuery* query) {
  Open();
  std::unique_ptr<TNORVIKQuery> own;
  if (!query) {
    // A query made here is freed on return or on an error; one passed in stays the caller's, so
    // its results can be read afterwards.
    own = std::make_unique<TNORVIKQuery>();
    query = own.get();
  }
  query->Close();
  // With no session joined, which an attached handle allows, the stored name is used.
  query->SetSessionName(FSession ? FSession->GetSessionName() : FSessionName);
  query->SetDatabaseName(FDatabaseName);
  query->SetSQLText(sql);
  if (params) query->Params().Assign(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

}  // namespace norvik

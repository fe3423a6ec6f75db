/*
 * Owns the session, database, datasets and data sources, wires the dataset events, and runs the
 * logins, subject lookups and subject deletions that go through them. Short statements share
 * QryDefult: each helper closes it, sets its own SQL and closes it again, so a result must be read
 * before another helper is called. Subject paths are looked up through SubHTable, while deletion
 * works on the current record of tbSubject, whose BeforeDelete event removes the questions.
 * Scrolling tbMain passes the current question to the view host, if one is set.
 */
#include "app/data_module.h"

#include <charconv>
#include <optional>

#include "app/app_text.h"
#include "app/qa_schema.h"
#include "app/question_view.h"
#include "app/user_passwords.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/library/password_hash.h"
#include "platform/data/data_source.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {
namespace {

// Database and MakeDataSet both use this name; it is what ties a dataset to the database, together
// with the session name.
constexpr const char* kDatabaseName = "Data";

template <typename TDataSetClass>
TDataSetClass* MakeDataSet(TDM& owner, const char* name, const std::string& sessionName) {
  auto* dataSet = new TDataSetClass(&owner);
  dataSet->SetName(name);
  dataSet->SetSessionName(sessionName);
  dataSet->SetDatabaseName(kDatabaseName);
  return dataSet;
}

TNORVIKTable* MakeTable(TDM& owner, const char* name, const char* tableName,
                        const std::string& sessionName) {
  auto* table = MakeDataSet<TNORVIKTable>(owner, name, sessionName);
  table->SetTableName(tableName);
  return table;
}

TDataSource* MakeSource(TDM& owner, const char* name, TDataSet* dataSet) {
  auto* source = new TDataSource(&owner);
  source->SetName(name);
  source->SetDataSet(dataSet);
  return source;
}

// The subject identifier of a text ("", "," and ",," are none).
std::optional<int32_t> SubjectIDOf(const QString& text) {
  const std::string digits = text.trimmed().toStdString();
  int32_t value = 0;
  // The whole trimmed text must be one int32_t: " 3 " gives 3, while "3," stops before the comma
  // and gives none, as does a number too large for the type.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// Creation order matters because components are freed in reverse: a new dataset has to be made
// after Session1 and Database to be gone before them.
TDM::TDM() : PasswordIterations(kDefaultPasswordIterations) {
  SetName("DM");
  Session1 = new TNORVIKSession(this);
  Session1->SetName("Session1");
  Session1->SetAutoSessionName(true);
  // Read only after automatic naming is switched on, since the database and the datasets below
  // find their session by this string.
  const std::string sessionName = Session1->GetSessionName();

  Database = new TNORVIKDatabase(this);
  Database->SetName("Database");
  Database->SetSessionName(sessionName);
  Database->SetDatabaseName(kDatabaseName);

  tbSubject = MakeTable(*this, "tbSubject", SUBJECT_TABLE, sessionName);
  tbSubject->SetIndexFieldNames(SUBJECT_TREE_ORDER);
  tbSubject->BeforeDelete = [this](TDataSet& dataSet) { tbSubjectBeforeDelete(dataSet); };
  SubHTable = MakeTable(*this, "SubHTable", SUBJECT_TABLE, sessionName);
  SubHTable->SetIndexFieldNames(SUBJECT_TREE_ORDER);
  tbMain = MakeTable(*this, "tbMain", MAIN_TABLE, sessionName);
  // Until another filter text is set, an opened tbMain shows only questions whose P is -1.
  tbMain->SetFilterText("P = -1");
  tbMain->SetFiltered(true);
  tbMain->AfterScroll = [this](TDataSet& dataSet) { tbMainAfterScroll(dataSet); };
  tbPic = MakeTable(*this, "tbPic", PICTURE_TABLE, sessionName);
  tbRec = MakeTable(*this, "tbRec", STAGING_TABLE, sessionName);

  QrySearch = MakeDataSet<TNORVIKQuery>(*this, "QrySearch", sessionName);
  QrySearch->SetSQL({"SELECT *", "FROM Main where P=:Parent", "", "", "Order By Q2"});
  // The type is fixed here although no value is given yet.
  QrySearch->ParamByName("Parent")->SetDataType(ftInteger);
  QryTreeSearch = MakeDataSet<TNORVIKQuery>(*this, "QryTreeSearch", sessionName);
  QryDefult = MakeDataSet<TNORVIKQuery>(*this, "QryDefult", sessionName);

  tbSubjectDS = MakeSource(*this, "tbSubjectDS", tbSubject);
  SubHDS = MakeSource(*this, "SubHDS", SubHTable);
  tbMainDS = MakeSource(*this, "tbMainDS", tbMain);
  QrySearchDS = MakeSource(*this, "QrySearchDS", QrySearch);
  tbRecDS = MakeSource(*this, "tbRecDS", tbRec);
}

TDM::~TDM() {
  Destroying();
  // The datasets go before their database and session (components go last first).
}

void TDM::Open(const QString& folder, const std::string& tablePassword) {
  Session1->Open();
  Session1->AddPassword(tablePassword);
  // The directory is changed while the database is closed, so a second call can move the module to
  // another folder.
  Database->Close();
  Database->SetDirectory(folder.toStdString());
  Database->Open();
  tbPic->Open();
}

void TDM::Message(const QString& text) {
  if (OnMessage) {
    OnMessage(text);
  } else {
    ShowMessage(text, nullptr);
  }
}

// --- Login --------------------------------------------------------------------------------------

TLoginResult TDM::AdminLogin(const QString& userName, const QString& password) {
  QryDefult->Close();
  QryDefult->SetSQLText(
      "SELECT UserID, Password FROM Users\r\nWHERE UPPER(UserName) = UPPER(:UserName)");
  QryDefult->ParamByName("UserName")->SetAsString(ToEngineText(userName));
  QryDefult->Open();
  int32_t userID = 0;
  TPasswordMatch match = TPasswordMatch::NoMatch;
  if (!QryDefult->IsEmpty()) {
    // The identifier and the match are worked out before the query closes, because the rehash
    // below reuses QryDefult for its UPDATE.
    userID = QryDefult->FieldByName("UserID")->AsInteger();
    match = CheckStoredPassword(password, QryDefult->FieldByName("Password")->AsString());
  }
  QryDefult->Close();
  if (match == TPasswordMatch::NoMatch) return TLoginResult::NoSuchUser;
  if (match == TPasswordMatch::MatchNeedsRehash) {
    const std::string hash = HashUserPassword(password, PasswordIterations);
    // Without a new hash the stored value stays as it is and the login still succeeds.
    if (!hash.empty()) {
      QryDefult->SetSQLText("UPDATE Users\r\nSET Password = :Password\r\nWHERE UserID = :UserID");
      QryDefult->ParamByName("Password")->SetAsString(hash);
      QryDefult->ParamByName("UserID")->SetAsInteger(userID);
      QryDefult->ExecSQL();
      QryDefult->Close();
    }
  }
  // Set last, so an exception from the queries above leaves no half-recorded login.
  UserID = userID;
  AdminUser = true;
  return TLoginResult::Admin;
}

// --- Subjects -----------------------------------------------------------------------------------

TSubjectWalk TDM::WalkSubjectToRoot(int32_t subID) {
  if (!SubHTable->Active()) SubHTable->Open();
  // WalkToRoot calls this for the identifiers it follows; nullopt tells it that no such subject
  // exists. A null Parent is passed on as 0.
  return WalkToRoot(subID, [this](int32_t id) -> std::optional<TSubjectLink> {
    const TVariant values = SubHTable->Lookup("SubID", id, "Title;Parent");
    if (values.IsClear()) return std::nullopt;
    return TSubjectLink{FromEngineText(values[0].AsString()),
                        values[1].IsClear() ? 0 : values[1].AsInteger()};
  });
}

QString TDM::ShowTreePath(const QString& subID) {
  const std::optional<int32_t> id = SubjectIDOf(subID);
  const TSubjectWalk walk =
      id ? WalkSubjectToRoot(*id) : TSubjectWalk{{}, TSubjectWalkEnd::NotFound};
  // Only a subject that is itself missing gives the message. A walk that ends in a cycle or at a
  // missing parent still has titles to show and goes on to SubjectPathText.
  if (walk.End == TSubjectWalkEnd::NotFound) {
    Message(QStringLiteral("شاخه موضوعی موجود نمی باشد"));
    return {};
  }
  return SubjectPathText(walk);
}

int32_t TDM::SubjectChildCount(int32_t subID) {
  QryDefult->Close();
  QryDefult->SetSQLText("SELECT COUNT(*) AS Children FROM Subject\r\nWHERE Parent = :Parent");
  QryDefult->ParamByName("Parent")->SetAsInteger(subID);
  QryDefult->Open();
  // COUNT(*) returns one row even when nothing matches, so no check for an empty result is needed.
  const int32_t count = QryDefult->FieldByName("Children")->AsInteger();
  QryDefult->Close();
  return count;
}

int32_t TDM::ExecSQL(const std::string& sql,
                     std::initializer_list<std::pair<const char*, int32_t>> params) {
  QryDefult->Close();
  QryDefult->SetSQLText(sql);
  for (const auto& [name, value] : params) QryDefult->ParamByName(name)->SetAsInteger(value);
  QryDefult->ExecSQL();
  // The row count is taken before the query is closed; tbSubjectBeforeDelete uses it as the number
  // of deleted questions.
  const int32_t rows = QryDefult->RowsAffected();
  QryDefult->Close();
  return rows;
}

// Runs for a deletion through tbSubject even when DeleteSubject was not the caller. The children
// are counted first, so a refused subject keeps its questions, and the exception stops the
// deletion.
void TDM::tbSubjectBeforeDelete(TDataSet& dataSet) {
  const int32_t subID = dataSet.FieldByName("SubID")->AsInteger();
  if (const int32_t children = SubjectChildCount(subID); children > 0) {
    throw ESubjectHasChildren(children);
  }
  FQuestionsDeleted = ExecSQL("DELETE FROM Main\r\nWHERE P = :P", {{"P", subID}});
}

TSubjectDeletion TDM::DeleteSubject() {
  TSubjectDeletion result;
  if (!tbSubject->Active() || tbSubject->IsEmpty()) return result;
  const int32_t subID = tbSubject->FieldByName("SubID")->AsInteger();
  // Checked ahead of the transaction so that the usual refusal comes back as a result with
  // ChildCount, not as ESubjectHasChildren.
  result.ChildCount = SubjectChildCount(subID);
  if (result.ChildCount > 0) return result;
  // Parent and ItemOrder are saved now because the record is gone after Delete, and the
  // renumbering needs both.
  const int32_t parent = tbSubject->FieldByName("Parent")->AsInteger();
  const int32_t order = tbSubject->FieldByName("ItemOrder")->AsInteger();
  Database->StartTransaction({SUBJECT_TABLE, MAIN_TABLE});
  try {
    // Fires tbSubjectBeforeDelete, so the questions are deleted inside this transaction and
    // FQuestionsDeleted is set.
    tbSubject->Delete();
    // With siblings at 1, 2 and 3, deleting the one at 2 moves the one at 3 to 2 and leaves 1
    // alone.
    ExecSQL(
        "UPDATE Subject\r\nSET ItemOrder = ItemOrder - 1\r\n"
        "WHERE (Parent = :Parent) AND (ItemOrder > :ItemOrder)",
        {{"Parent", parent}, {"ItemOrder", order}});
    Database->Commit();
  } catch (...) {
    Database->Rollback();
    // Rereads the table after the rollback so that it shows the restored subject before the
    // exception goes on to the caller.
    tbSubject->Refresh();
    throw;
  }
  result.Deleted = true;
  result.QuestionsDeleted = FQuestionsDeleted;
  // The UPDATE and the question DELETE ran through QryDefult, so both tables are reread to show
  // their effect.
  tbSubject->Refresh();
  if (tbMain->Active()) tbMain->Refresh();
  return result;
}

// --- Question view ------------------------------------------------------------------------------

void TDM::ShowQuestionOf(TDataSet& dataSet, TRichView& view) {
  // P is read as text, so a question with a null P yields an empty identifier: ShowTreePath gives
  // its message and the question appears with an empty path.
  ShowQuestion(view, ShowTreePath(FromEngineText(dataSet.FieldByName("P")->AsString())),
               FromEngineText(dataSet.FieldByName("Q")->AsString()),
               FromEngineText(dataSet.FieldByName("A")->AsString()));
}

void TDM::tbMainAfterScroll(TDataSet& dataSet) {
  // The host is a plain pointer that the module does not own; it must stay valid until it is
  // replaced or set to null.
  if (!FViewHost) return;
  if (FViewHost->ListPageShowing()) {
    FViewHost->SetQuestionHint(FromEngineText(dataSet.FieldByName("Q2")->AsString()));
  }
  // The path lookup and the full question are left for the view page; on the list page a scroll
  // reads just Q2.
  if (FViewHost->ViewPageShowing()) ShowQuestionOf(dataSet, FViewHost->QuestionView());
}

}  // namespace norvik

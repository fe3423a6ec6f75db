#include "app/subject_edits.h"

#include <optional>
#include <unordered_set>

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/qa_schema.h"
#include "app/search_terms.h"
#include "app/subject_path.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

// The subject's Parent (0 for null); nullopt when there is no such subject.
std::optional<int32_t> ParentOf(TDM& dm, int32_t subject) {
  if (!dm.SubHTable->Active()) dm.SubHTable->Open();
  const TVariant values = dm.SubHTable->Lookup("SubID", subject, "SubID;Parent");
  if (values.IsClear()) return std::nullopt;
  return values[1].IsClear() ? 0 : values[1].AsInteger();
}

void ExecSQL(TDM& dm, const std::string& sql,
             std::initializer_list<std::pair<const char*, int32_t>> params) {
  dm.QryDefult->Close();
  dm.QryDefult->SetSQLText(sql);
  for (const auto& [name, value] : params) dm.QryDefult->ParamByName(name)->SetAsInteger(value);
  dm.QryDefult->ExecSQL();
  dm.QryDefult->Close();
}

}  // namespace

int32_t NextItemOrder(TDM& dm, int32_t parent) {
  dm.QryDefult->Close();
  dm.QryDefult->SetSQLText(
      "SELECT MAX(ItemOrder) AS LastOrder FROM Subject\r\nWHERE Parent = :Parent");
  dm.QryDefult->ParamByName("Parent")->SetAsInteger(parent);
  dm.QryDefult->Open();
  TField* last = dm.QryDefult->FieldByName("LastOrder");
  const int32_t next = dm.QryDefult->IsEmpty() || last->IsNull() ? 1 : last->AsInteger() + 1;
  dm.QryDefult->Close();
  return next;
}

bool IsInBranchOf(TDM& dm, int32_t subject, int32_t root) {
  std::unordered_set<int32_t> seen;
  for (int32_t current = subject; current != 0 && seen.insert(current).second;) {
    if (current == root) return true;
    if (seen.size() > static_cast<size_t>(MAX_SUBJECT_DEPTH)) break;
    const std::optional<int32_t> parent = ParentOf(dm, current);
    if (!parent) break;
    current = *parent;
  }
  return false;
}

int32_t InsertSubject(TDM& dm, const QString& title, int32_t parent) {
  const int32_t order = NextItemOrder(dm, parent);
  dm.tbSubject->Insert();
  dm.tbSubject->FieldByName("Title")->SetAsString(ToEngineText(NormalizeLetterForms(title)));
  dm.tbSubject->FieldByName("Parent")->SetAsInteger(parent);
  dm.tbSubject->FieldByName("ItemOrder")->SetAsInteger(order);
  dm.tbSubject->Post();
  return dm.tbSubject->FieldByName("SubID")->AsInteger();
}

TSubjectMove MoveSubject(TDM& dm, int32_t newParent) {
  TNORVIKTable& subjects = *dm.tbSubject;
  const int32_t subID = subjects.FieldByName("SubID")->AsInteger();
  const int32_t oldParent = subjects.FieldByName("Parent")->AsInteger();
  const int32_t oldOrder = subjects.FieldByName("ItemOrder")->AsInteger();
  if (newParent != 0 && IsInBranchOf(dm, newParent, subID)) return TSubjectMove::Refused;
  if (newParent == oldParent) return TSubjectMove::Unchanged;
  dm.Database->StartTransaction({SUBJECT_TABLE});
  try {
    const int32_t order = NextItemOrder(dm, newParent);
    subjects.Edit();
    subjects.FieldByName("Parent")->SetAsInteger(newParent);
    subjects.FieldByName("ItemOrder")->SetAsInteger(order);
    subjects.Post();
    ExecSQL(dm,
            "UPDATE Subject\r\nSET ItemOrder = ItemOrder - 1\r\n"
            "WHERE (Parent = :Parent) AND (ItemOrder > :ItemOrder)",
            {{"Parent", oldParent}, {"ItemOrder", oldOrder}});
    dm.Database->Commit();
  } catch (...) {
    if (subjects.State() != dsBrowse) subjects.Cancel();
    dm.Database->Rollback();
    subjects.Refresh();
    throw;
  }
  subjects.Refresh();
  subjects.Locate("SubID", subID, {});
  if (dm.SubHTable->Active()) dm.SubHTable->Refresh();
  return TSubjectMove::Moved;
}

std::vector<int32_t> FindSubjects(TDM& dm, const QString& text) {
  TNORVIKQuery& query = *dm.QryTreeSearch;
  query.Close();
  query.SetSQLText("SELECT SubID FROM Subject\r\nWHERE Title LIKE :Title ESCAPE '\\'");
  query.ParamByName("Title")->SetAsString(
      ToEngineText(ContainsPattern(NormalizeLetterForms(text))));
  query.Open();
  std::vector<int32_t> found;
  for (query.First(); !query.GetEOF(); query.Next()) {
    found.push_back(query.FieldByName("SubID")->AsInteger());
  }
  query.Close();
  return found;
}

}  // namespace norvik

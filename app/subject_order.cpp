/*
 * Keeps ItemOrder in step when subjects are added or moved. A move looks the subject up through
 * SubHTable, reads the affected siblings into a vector and writes their numbers back inside a
 * transaction. Queries here share QryDefult: each helper closes it before and after use and copies
 * its results out, so one helper can follow another but must not run while another is still
 * reading rows.
 */
#include "app/subject_order.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "app/data_module.h"
#include "app/qa_schema.h"
#include "app/subject_path.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

// The SubIDs under Parent in their order.
std::vector<int32_t> Siblings(TDM& dm, int32_t parent) {
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  // SubID breaks ties, so siblings with equal numbers still come in a fixed order.
  query.SetSQLText(
      "SELECT SubID, ItemOrder FROM Subject\r\nWHERE Parent = :Parent\r\nORDER BY ItemOrder, "
      "SubID");
  query.ParamByName("Parent")->SetAsInteger(parent);
  query.Open();
  std::vector<int32_t> ids;
  for (; !query.GetEOF(); query.Next()) ids.push_back(query.FieldByName("SubID")->AsInteger());
  query.Close();
  return ids;
}

void Exec(TDM& dm, const std::string& sql,
          std::initializer_list<std::pair<const char*, int32_t>> params) {
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  query.SetSQLText(sql);
  for (const auto& [name, value] : params) query.ParamByName(name)->SetAsInteger(value);
  query.ExecSQL();
  query.Close();
}

// Numbers by position from 1: ids 7, 3, 9 get 1, 2, 3. There is one UPDATE per subject, so it runs
// inside InTransaction; otherwise a failure halfway would leave mixed numbers.
void Renumber(TDM& dm, const std::vector<int32_t>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    Exec(dm, "UPDATE Subject\r\nSET ItemOrder = :ItemOrder\r\nWHERE SubID = :SubID",
         {{"ItemOrder", static_cast<int32_t>(i + 1)}, {"SubID", ids[i]}});
  }
}

// Runs Change in a transaction on the subjects; what it raises rolls it back.
template <typename TChange>
void InTransaction(TDM& dm, TChange change) {
  dm.Database->StartTransaction({SUBJECT_TABLE});
  try {
    change();
    // Inside the try, so a Commit that raises is rolled back as well.
    dm.Database->Commit();
  } catch (...) {
    dm.Database->Rollback();
    throw;
  }
}

struct TSubjectRow {
  int32_t Parent = 0;
};

// Lookup gives a clear value both for a missing subject and for one whose Parent is null. Locate
// tells them apart, and a null Parent counts as the root, 0.
std::optional<TSubjectRow> FindSubject(TDM& dm, int32_t subID) {
  if (!dm.SubHTable->Active()) dm.SubHTable->Open();
  const TVariant parent = dm.SubHTable->Lookup("SubID", subID, "Parent");
  if (parent.IsClear() && !dm.SubHTable->Locate("SubID", subID, {})) return std::nullopt;
  return TSubjectRow{parent.IsClear() ? 0 : parent.AsInteger()};
}

// Swaps places in the list, not the stored numbers, then renumbers all the siblings. With subjects
// 4, 7, 9 numbered 1, 1, 5, moving 9 up gives 4, 9, 7 numbered 1, 2, 3.
bool Swap(TDM& dm, int32_t subID, int step) {
  const std::optional<TSubjectRow> row = FindSubject(dm, subID);
  if (!row) return false;
  std::vector<int32_t> ids = Siblings(dm, row->Parent);
  const auto at = std::find(ids.begin(), ids.end(), subID);
  if (at == ids.end()) return false;
  const auto index = at - ids.begin();
  if (index + step < 0 || index + step >= static_cast<ptrdiff_t>(ids.size())) return false;
  std::swap(ids[index], ids[index + step]);
  InTransaction(dm, [&] { Renumber(dm, ids); });
  return true;
}

}  // namespace

int32_t NextItemOrder(TDM& dm, int32_t parent) {
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  query.SetSQLText("SELECT MAX(ItemOrder) AS Last FROM Subject\r\nWHERE Parent = :Parent");
  query.ParamByName("Parent")->SetAsInteger(parent);
  query.Open();
  TField* last = query.FieldByName("Last");
  // MAX over no rows is null, so the first child gets 1.
  const int32_t next = last->IsNull() ? 1 : last->AsInteger() + 1;
  query.Close();
  return next;
}

bool MoveSubjectUp(TDM& dm, int32_t subID) {
  return Swap(dm, subID, -1);
}

bool MoveSubjectDown(TDM& dm, int32_t subID) {
  return Swap(dm, subID, +1);
}

// A candidate of 0 gives false at once for a real subject, which lets MoveSubjectTo accept the
// root as a target.
bool IsSubjectOrDescendant(TDM& dm, int32_t subID, int32_t candidate) {
  // Walks up from the candidate; a damaged chain (cycle, missing parent) ends the walk.
  std::unordered_set<int32_t> seen;
  for (int32_t id = candidate; id != 0 && seen.size() <= MAX_SUBJECT_DEPTH;) {
    if (id == subID) return true;
    if (!seen.insert(id).second) return false;
    const std::optional<TSubjectRow> row = FindSubject(dm, id);
    if (!row) return false;
    id = row->Parent;
  }
  return false;
}

bool MoveSubjectTo(TDM& dm, int32_t subID, int32_t newParent) {
  const std::optional<TSubjectRow> row = FindSubject(dm, subID);
  if (!row) throw std::invalid_argument("No such subject");
  if (newParent != 0 && !FindSubject(dm, newParent)) {
    throw std::invalid_argument("No such parent subject");
  }
  // Without this check the branch would hang from itself and no longer lead up to the root.
  if (IsSubjectOrDescendant(dm, subID, newParent)) {
    throw std::invalid_argument("A subject cannot move under itself or its descendants");
  }
  if (row->Parent == newParent) return false;
  InTransaction(dm, [&] {
    // Read while the subject is still listed under its old parent, hence the erase. Renumbering
    // the rest closes the gap: if the second of three leaves, the others become 1 and 2.
    std::vector<int32_t> old = Siblings(dm, row->Parent);
    std::erase(old, subID);
    const int32_t last = NextItemOrder(dm, newParent);
    Exec(dm,
         "UPDATE Subject\r\nSET Parent = :Parent, ItemOrder = :ItemOrder\r\nWHERE SubID = :SubID",
         {{"Parent", newParent}, {"ItemOrder", last}, {"SubID", subID}});
    Renumber(dm, old);
  });
  return true;
}

}  // namespace norvik

/*
 * Adds a row to Subject through tbSubject, with the number NextItemOrder gives for the parent.
 */
#include "app/subject_edits.h"

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/subject_order.h"
#include "engine/components/table_component.h"

namespace norvik {

int32_t InsertSubject(TDM& dm, const QString& title, int32_t parent) {
  const int32_t order = NextItemOrder(dm, parent);
  TNORVIKTable& subjects = *dm.tbSubject;
  subjects.Insert();
  subjects.FieldByName("Title")->SetAsString(ToEngineText(NormalizeLetterForms(title)));
  subjects.FieldByName("Parent")->SetAsInteger(parent);
  subjects.FieldByName("ItemOrder")->SetAsInteger(order);
  subjects.Post();
  // SubID is not assigned here, so it is read back from the row only after Post.
  return subjects.FieldByName("SubID")->AsInteger();
}

}  // namespace norvik

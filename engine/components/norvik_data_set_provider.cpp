// TNORVIKDataSet: the update object and the provider interface.
#include "engine/components/norvik_data_set.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"

namespace norvik {

// Ties the dataset to its update object and answers the provider's calls to reset, to describe an
// error and to update a record. The tie has two sides, FUpdateObject here and the dataset held by
// the object, and a change releases the old partners on both before joining the new ones.
void TNORVIKDataSet::SetUpdateObject(TNORVIKDataSetUpdateObject* value) {
  if (value == FUpdateObject) return;
  if (TNORVIKDataSetUpdateObject* old = FUpdateObject) {
    // Cleared before old is told, so a call back in with null returns at the first check.
    FUpdateObject = nullptr;
    RemoveFreeNotification(old);
    if (old->GetDataSet() == this) old->SetDataSet(nullptr);
  }
  if (!value) return;
  if (TNORVIKDataSet* other = value->GetDataSet(); other && other != this) {
    other->SetUpdateObject(nullptr);
  }
  FUpdateObject = value;
  FreeNotification(value);
  value->SetDataSet(this);
}

void TNORVIKDataSet::Notification(TComponent* component, TOperation operation) {
  TNORVIKBaseDataSet::Notification(component, operation);
  // The object is half destroyed: forget it without calling it.
  if (operation == TOperation::opRemove && component == FUpdateObject) FUpdateObject = nullptr;
}

void TNORVIKDataSet::PSReset() {
  TNORVIKBaseDataSet::PSReset();
  if (FHandle) FHandle->Refresh();
}

EUpdateError TNORVIKDataSet::PSGetUpdateException(const std::exception_ptr& error,
                                                  const EUpdateError* prev) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const ENORVIKEngineError& e) {
      // Keeps the engine's code and that of the previous error, or 0 without one.
      return EUpdateError(e.Message(), {}, static_cast<int>(e.ErrorCode()),
                          prev ? prev->ErrorCode() : 0, error);
    } catch (...) {
      // Anything else is the framework's to describe.
    }
  }
  return TNORVIKBaseDataSet::PSGetUpdateException(error, prev);
}

bool TNORVIKDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet& delta) {
  if (!OnUpdateRecord) return false;
  // A handler that leaves the action alone thus counts as not having applied the record.
  TUpdateAction action = uaFail;
  OnUpdateRecord(delta, updateKind, action);
  return action == uaApplied;
}

}  // namespace norvik

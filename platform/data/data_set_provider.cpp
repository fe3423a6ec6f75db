// TDataSet: the defaults of the provider interface.
#include "platform/data/data_set.h"
#include "platform/data/index_defs.h"

namespace norvik {

// Rethrows the stored exception to find out its type. Only a newly built error takes its previous
// code from prev, or 0 without one.
EUpdateError TDataSet::PSGetUpdateException(const std::exception_ptr& error,
                                            const EUpdateError* prev) {
  const int previous = prev ? prev->ErrorCode() : 0;
  if (!error) return EUpdateError({}, {}, 0, previous, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (const EUpdateError& e) {
    // Handled ahead of std::exception, so an update error keeps its own code and previous code.
    return e;
  } catch (const std::exception& e) {
    return EUpdateError(e.what(), {}, 0, previous, error);
  } catch (...) {
    return EUpdateError({}, {}, 0, previous, error);
  }
}

std::unique_ptr<TIndexDef> TDataSet::PSGetDefaultOrder() {
  return nullptr;
}

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions) {
  return nullptr;
}

}  // namespace norvik

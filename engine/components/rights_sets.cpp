/*
 * Masks bits in both directions, so a bit that stands for no right neither enters a set nor
 * reaches an engine word.
 */
#include "engine/components/rights_sets.h"

namespace norvik {

namespace {

// drRestore is 10, so this is (1 << 11) - 1 = 0x7FF, bits 0 to 10.
constexpr uint64_t kDatabaseRightsMask = (uint64_t{1} << (drRestore + 1)) - 1;

}  // namespace

TDatabaseRights InternalToDatabaseRightsType(int32_t rights) {
  return TDatabaseRights::FromBits(static_cast<uint32_t>(rights) & kDatabaseRightsMask);
}

int32_t DatabaseRightsTypeToInternal(TDatabaseRights rights) {
  return static_cast<int32_t>(rights.Bits() & kDatabaseRightsMask);
}

TProcedureRights InternalToProcedureRightsType(int32_t rights) {
  return (rights & 1) != 0 ? TProcedureRights{prExecute} : TProcedureRights{};
}

int32_t ProcedureRightsTypeToInternal(TProcedureRights rights) {
  return rights.Contains(prExecute) ? 1 : 0;
}

}  // namespace norvik

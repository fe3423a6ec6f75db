// The rights of a server user as sets (database rights, procedure rights), and their
// conversion from and to the engine's rights words, in which bit i is right i.
#pragma once

#include <cstdint>

#include "platform/data/enum_set.h"

namespace norvik {

enum TDatabaseRightType : uint8_t {
  drRead,
  drInsert,
  drUpdate,
  drDelete,
  drCreate,
  drAlter,
  drDrop,
  drRename,
  drMaintain,
  drBackup,
  drRestore,
};
using TDatabaseRights = TEnumSet<TDatabaseRightType>;

enum TProcedureRightType : uint8_t { prExecute };
using TProcedureRights = TEnumSet<TProcedureRightType>;

// Bits 0 to 10 only; other bits of a word are not rights.
TDatabaseRights InternalToDatabaseRightsType(int32_t rights);
int32_t DatabaseRightsTypeToInternal(TDatabaseRights rights);
TProcedureRights InternalToProcedureRightsType(int32_t rights);
int32_t ProcedureRightsTypeToInternal(TProcedureRights rights);

}  // namespace norvik

// Test fixture of the storage tests that work through sessions: a directory of its own and a
// session of the engine (initialised once) for each test, closed after it.
#pragma once

#include "engine/storage/data_session.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik::testing {

class TSessionTest : public TTestDirectory {
 protected:
  void SetUp() override;
  void TearDown() override;

  TDataSession* FSession = nullptr;
};

}  // namespace norvik::testing

/*
 * Gives each test a fresh directory and an open session, in that order, and undoes both in
 * reverse.
 */
#include "engine/storage/session_testutil.h"

#include <string>

#include "engine/storage/data_engine.h"
#include "engine/storage/engine_instance.h"

namespace norvik::testing {

void TSessionTest::SetUp() {
  TTestDirectory::SetUp();
  if (!DataEngine().FInitialized) DataEngine().Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  FSession = DataEngine().StartDataSession();
}

void TSessionTest::TearDown() {
  // Closed first, while the directory still exists.
  DataEngine().CloseDataSession(FSession);
  TTestDirectory::TearDown();
}

}  // namespace norvik::testing

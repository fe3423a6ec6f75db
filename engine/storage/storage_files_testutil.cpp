/*
 * Sets up and removes a directory per test, and turns a raised engine error into values a test can
 * compare.
 */
#include "engine/storage/storage_files_testutil.h"

#include <unistd.h>

#include "engine/library/engine_errors.h"

namespace norvik::testing {

void TTestDirectory::SetUp() {
  FDirectory = std::filesystem::temp_directory_path() /
               ("norvik-storage-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A run that ended before TearDown may have left files under the same name.
  std::filesystem::remove_all(FDirectory);
  std::filesystem::create_directories(FDirectory);
}

void TTestDirectory::TearDown() {
  std::filesystem::remove_all(FDirectory);
}

TErrorCode RaisedCode(const std::function<void()>& call, std::string* tableName,
                      int32_t* osErrorCode) {
  try {
    call();
  } catch (const ENORVIKEngineError& e) {
    // Written only when an engine error is caught; other exceptions pass through.
    if (tableName) *tableName = e.ErrorTableName();
    if (osErrorCode) *osErrorCode = e.OSErrorCode();
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace norvik::testing

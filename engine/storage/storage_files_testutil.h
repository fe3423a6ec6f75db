// Test helpers for the storage tests that work on files: a fresh directory per test and a
// check of the engine error that a call raises.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/library/error_codes.h"

namespace norvik::testing {

// A directory of its own for each test, removed after it.
class TTestDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The full name of a file in the directory.
  std::string Name(const std::string& file) const { return (FDirectory / file).string(); }
  // The directory with a trailing "/".
  std::string Path() const { return FDirectory.string() + "/"; }

  std::filesystem::path FDirectory;
};

// The engine error code raised by the call, or 0 when it raises nothing; the table name of
// the error goes to tableName when asked.
TErrorCode RaisedCode(const std::function<void()>& call, std::string* tableName = nullptr,
                      int32_t* osErrorCode = nullptr);

}  // namespace norvik::testing

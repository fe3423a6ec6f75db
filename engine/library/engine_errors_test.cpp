#include "engine/library/engine_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace norvik {
namespace {

TEST(EngineErrors, MessageNamesTheContextInPlaceholderOrder) {
  try {
    RaiseError(NORVIK_KEYVIOL, {.TableName = "Customer", .IndexName = "ByName"});
    FAIL() << "RaiseError returned";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_KEYVIOL);
    EXPECT_STREQ(e.what(),
                 "NORVIK Engine Error # 9729 Duplicate key found in the index 'ByName' of the "
                 "table 'Customer'");
  }
}

TEST(EngineErrors, LongMessagesAreCutTo254Characters) {
  TErrorContext context;
  context.Args.TableName = std::string(300, 'x');
  EXPECT_EQ(FormatErrorString(NORVIK_BOF, context).size(), 254u);
}

TEST(EngineErrors, OtherExceptionsConvertToTheUnknownOSCode) {
  EXPECT_EQ(ConvertExceptionToCode(std::runtime_error("x")), NORVIK_OSUNKNOWN);
}

}  // namespace
}  // namespace norvik

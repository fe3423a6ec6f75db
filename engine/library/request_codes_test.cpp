/*
 * Checks TranslateRequestConstant on sample codes, with and without a name, then counts the named
 * codes over a whole range.
 */
#include "engine/library/request_codes.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

TEST(RequestCodes, Names) {
  EXPECT_EQ(TranslateRequestConstant(REQUEST_CONNECTPARAMS), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(TranslateRequestConstant(1), "REQUEST_PING");
  EXPECT_EQ(TranslateRequestConstant(780), "REQUEST_CALLBACKRESPONSE");
  EXPECT_EQ(TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
  EXPECT_EQ(TranslateRequestConstant(REQUEST_MODIFYUSERPASSWORD), "");
  EXPECT_EQ(TranslateRequestConstant(2), "");
  EXPECT_EQ(TranslateRequestConstant(1361), "");

  // The samples above would miss a name gained or lost at another code; the sweep from 0 to 65535
  // shows it as a changed total.
  int named = 0;
  for (int code = 0; code <= 65535; ++code) {
    if (!TranslateRequestConstant(static_cast<TRequestCode>(code)).empty()) ++named;
  }
  EXPECT_EQ(named, 153);
}

}  // namespace
}  // namespace norvik

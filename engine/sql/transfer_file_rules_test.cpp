/*
 * One table of names, each with the kind it must be given, drives both tests. The first checks the
 * classification itself; the second derives from the same kind whether each mix of session and
 * database may use the name, so a row added to the table is checked by both.
 */
#include "engine/sql/transfer_file_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace norvik {
namespace {

struct TNameCase {
  std::string Name;
  TTransferFileName Kind;
};

// Doubled separators must not count as a step: "a//..//..//out.txt" goes to depth 1, 0, then -1
// and leaves, while counting the empty steps would give 1, 2, 1, 2, 1 and pass it as inside.
const TNameCase kNameCases[] = {
    {"out.txt", TTransferFileName::tfInside},
    {"sub/out.txt", TTransferFileName::tfInside},
    {"sub\\out.txt", TTransferFileName::tfInside},
    {"./out.txt", TTransferFileName::tfInside},
    {"sub/../out.txt", TTransferFileName::tfInside},
    {"a/b/../../out.txt", TTransferFileName::tfInside},
    {"..x/out.txt", TTransferFileName::tfInside},
    {"out..txt", TTransferFileName::tfInside},
    {"", TTransferFileName::tfEmpty},
    {"/etc/passwd", TTransferFileName::tfAbsolute},
    {"\\etc\\passwd", TTransferFileName::tfAbsolute},
    {"C:\\data\\out.txt", TTransferFileName::tfAbsolute},
    {"c:out.txt", TTransferFileName::tfAbsolute},
    {"../out.txt", TTransferFileName::tfOutside},
    {"..\\out.txt", TTransferFileName::tfOutside},
    {"..", TTransferFileName::tfOutside},
    {"sub/../../out.txt", TTransferFileName::tfOutside},
    {"a/./../..\\out.txt", TTransferFileName::tfOutside},
    {"a//..//..//out.txt", TTransferFileName::tfOutside},
};

TEST(TransferFileRules, ClassifiesNames) {
  for (const TNameCase& c : kNameCases) {
    EXPECT_EQ(ClassifyTransferFileName(c.Name), c.Kind) << c.Name;
  }
}

TEST(TransferFileRules, RemoteSessionsKeepInsideTheDirectory) {
  for (const TNameCase& c : kNameCases) {
    const bool inside = c.Kind == TTransferFileName::tfInside;
    // Absolute names and names that leave the directory are expected to be allowed here.
    const bool named = c.Kind != TTransferFileName::tfEmpty;
    EXPECT_EQ(TransferFileNameAllowed(c.Name, true, false), inside) << c.Name;
    EXPECT_EQ(TransferFileNameAllowed(c.Name, false, false), named) << c.Name;
    // The in-memory database has no directory of its own to keep a remote session in.
    EXPECT_FALSE(TransferFileNameAllowed(c.Name, true, true)) << c.Name;
    EXPECT_EQ(TransferFileNameAllowed(c.Name, false, true), named) << c.Name;
  }
}

}  // namespace
}  // namespace norvik

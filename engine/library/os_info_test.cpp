/*
 * Checks the machine and process information, partly against a fake system with chosen values and
 * partly against the real one. The fake is put in place by a TScopedOSSystem inside a single test,
 * so the other tests see the real machine. Locale identifiers are checked while compiling.
 */
#include "engine/library/os_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <thread>

#include "engine/library/os_system.h"

namespace norvik {
namespace {

// A system with a settable clock and host name.
class TFakeMachine : public TOSSystem {
 public:
  int64_t Milliseconds = 0;
  std::string HostName;
  int64_t MonotonicMilliseconds() override { return Milliseconds; }
  int GetHostName(std::string& name) override {
    name = HostName;
    return 0;
  }
};

TEST(OSInfo, TickCountWrapsAndElapsedTimeSurvivesTheWrap) {
  TFakeMachine machine;
  TScopedOSSystem use(machine);
  // 16 milliseconds before the wrap. Adding 48 passes 2^32 by 32, so the count reads 32, and 32 -
  // 0xFFFFFFF0 modulo 2^32 is 48 again.
  machine.Milliseconds = (int64_t{1} << 32) - 16;
  const uint32_t start = OSGetTickCount();
  EXPECT_EQ(start, 0xFFFFFFF0u);
  machine.Milliseconds += 48;
  const uint32_t finish = OSGetTickCount();
  EXPECT_EQ(finish, 32u);
  EXPECT_EQ(OSCalcElapsedTime(start, finish), 48u);
  EXPECT_EQ(OSCalcElapsedTime(5, 5), 0u);
}

TEST(OSInfo, ComputerNameIsTheHostNameCutTo15Characters) {
  TFakeMachine machine;
  TScopedOSSystem use(machine);
  // In turn: no dot, a cut at the dot, a cut at the length limit, and a dot just behind the
  // limit's reach.
  const std::pair<std::string, std::string> cases[] = {
      {"pc1", "pc1"},
      {"pc1.example.org", "pc1"},
      {"a-very-long-host-name", "a-very-long-hos"},
      {"exactly15chars.", "exactly15chars"},
  };
  for (const auto& [host, expected] : cases) {
    machine.HostName = host;
    EXPECT_EQ(OSGetComputerName(), expected);
  }
}

TEST(OSInfo, RealComputerNameFits) {
  EXPECT_LE(OSGetComputerName().size(), 15u);
}

TEST(OSInfo, GUIDsHaveTheirTextForm) {
  const std::string a = OSCreateGUIDString();
  const std::string b = OSCreateGUIDString();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 38u);
  EXPECT_EQ(a.front(), '{');
  EXPECT_EQ(a.back(), '}');
  // Positions 0 and 36 + 1 are the braces; the dashes stand after 8, 4, 4 and 4 digits.
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      EXPECT_EQ(a[i], '-') << i;
    } else {
      // isxdigit accepts lower-case letters too, so these are excluded separately.
      EXPECT_TRUE(std::isxdigit(a[i]) && !std::islower(a[i])) << a;
    }
  }
  // The first digit of the third group holds the version.
  EXPECT_EQ(a[15], '4');  // a random GUID
}

TEST(OSInfo, UTCDateTimeCountsDaysFrom1899) {
  const double now = OSUTCDateTime();
  const double expected = 25569.0 + std::time(nullptr) / 86400.0;
  // time() counts whole seconds and is read after the value under test, so two seconds of
  // difference are allowed.
  EXPECT_NEAR(now, expected, 2.0 / 86400);
}

TEST(OSInfo, IdentifiersAndVersion) {
  // This call also fills the cache before the fork, without which the child's check would prove
  // nothing.
  EXPECT_EQ(OSGetProcessID(), static_cast<uint32_t>(::getpid()));
  // A forked child is told its own identifier, not the one its parent asked before the fork.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once, without running the exit handlers it inherited from the test
  // program.
  if (child == 0) _exit(OSGetProcessID() == static_cast<uint32_t>(::getpid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(OSGetProcessID(), static_cast<uint32_t>(::getpid()));
  const uint32_t mine = OSGetThreadID();
  uint32_t other = mine;
  // The join makes the other thread's write visible here, while this thread still lives and keeps
  // its own identifier.
  std::thread([&] { other = OSGetThreadID(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_GE(OSGetVersion(), 30000);  // at least 3.0
  EXPECT_EQ(OSGetPlatform(), 2);
  EXPECT_EQ(OSGetTempDirectory().back(), '/');
  EXPECT_FALSE(OSGetCurrentDirectory().empty());
}

TEST(OSInfo, LocaleIdentifierLayout) {
  static_assert(OSLanguageID(0x07, 0x01) == 0x0407);
  static_assert(OSLocaleID(0x0407, 1) == 0x10407);
  // 0x0C0A is sub-language 3 shifted left by ten bits (0x0C00) plus primary language 0x0A.
  static_assert(OSPrimaryLanguageID(0x0C0A) == 0x0A);
  static_assert(OSSubLanguageID(0x0C0A) == 0x03);
}

}  // namespace
}  // namespace norvik

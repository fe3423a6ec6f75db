/*
 * Runs real signals and real children (/bin/sh, /bin/sleep) through the process layer. The stop
 * signals are raised only while a TOSStopSignals blocks them, as they would otherwise end the test
 * program.
 */
#include "engine/library/os_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <sstream>

#include "engine/library/os_info.h"

namespace norvik {
namespace {

TEST(OSProcess, StopSignalsArriveOnlyThroughWait) {
  TOSStopSignals signals;
  EXPECT_EQ(signals.Wait(0), 0);
  // Blocked, the signal waits for Wait instead of ending the process.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(signals.Wait(1000), SIGTERM);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(signals.Wait(1000), SIGINT);
  EXPECT_EQ(signals.Wait(10), 0);
}

TEST(OSProcess, ChildExitStatusOutputAndSignals) {
  // Process identifier and random number keep the names of parallel runs apart.
  const std::string output = OSGetTempDirectory() + "os_process_" +
                             std::to_string(OSGetProcessID()) + "_" + std::to_string(::random());
  {
    TOSChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "echo out $NORVIK_TEST_VALUE; echo err >&2; exit 3"},
                            output, {"NORVIK_TEST_VALUE=42"}));
    int status = -1;
    ASSERT_TRUE(child.Wait(10000, status));
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(child.Running());
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    // Shows the added variable, and both streams in one file in the order written.
    EXPECT_EQ(text.str(), "out 42\nerr\n");
  }
  {
    // Started from a thread that blocks the stop signals, the child still gets them.
    TOSStopSignals blocked;
    TOSChildProcess child;
    ASSERT_TRUE(child.Start("/bin/sleep", {"30"}, output));
    int status = -1;
    // The time runs out while the child sleeps, and the child stays held for the signal that
    // follows.
    EXPECT_FALSE(child.Wait(50, status));
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.Wait(10000, status));
    EXPECT_EQ(status, 128 + SIGTERM);
    // Wait has reaped the child, so there is nothing left to signal.
    EXPECT_FALSE(child.Signal(SIGTERM));
  }
  TOSChildProcess missing;
  EXPECT_FALSE(missing.Start("/nonexistent/program", {}, output));
  ::unlink(output.c_str());
}

TEST(OSProcess, EnvironmentVariables) {
  ::setenv("NORVIK_OS_PROCESS_TEST", "value", 1);
  EXPECT_EQ(OSGetEnvironmentVariable("NORVIK_OS_PROCESS_TEST"), "value");
  ::unsetenv("NORVIK_OS_PROCESS_TEST");
  // An unset variable is distinct from one set to an empty text.
  EXPECT_EQ(OSGetEnvironmentVariable("NORVIK_OS_PROCESS_TEST"), std::nullopt);
}

}  // namespace
}  // namespace norvik

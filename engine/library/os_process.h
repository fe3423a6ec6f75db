// The process in the operating-system layer: the signals that ask it to stop, its environment
// and terminal, and child processes.
//
// Stop signals (SIGINT, SIGTERM) are never handled asynchronously: TOSStopSignals blocks them
// in the thread that makes it (before any other thread starts, so that every thread inherits
// the mask), and the program takes them with Wait, in its own time, from ordinary code.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvik {

class TOSStopSignals {
 public:
  // Blocks SIGINT and SIGTERM in the calling thread (and the threads it makes later).
  TOSStopSignals();
  // Gives the thread its previous mask back (a signal still pending then acts as usual).
  ~TOSStopSignals();
  TOSStopSignals(const TOSStopSignals&) = delete;
  TOSStopSignals& operator=(const TOSStopSignals&) = delete;

  // Waits up to Milliseconds (OS_INFINITE: for ever) for a stop signal and takes it: its
  // number, or 0 when none came in time.
  int Wait(uint32_t milliseconds);

 private:
  sigset_t FPrevious;
};

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> OSGetEnvironmentVariable(const std::string& name);

// True when the standard input is a terminal.
bool OSStdInIsTerminal();
// One line of the standard input without its line end; at a terminal it is not echoed, and
// Prompt goes to the standard error first. Nothing at the end of the input.
std::optional<std::string> OSReadSecretLine(const std::string& prompt);

// A child process. The destructor kills (SIGKILL) and reaps a child that still runs.
class TOSChildProcess {
 public:
  TOSChildProcess() = default;
  ~TOSChildProcess();
  TOSChildProcess(const TOSChildProcess&) = delete;
  TOSChildProcess& operator=(const TOSChildProcess&) = delete;

  // Starts Program (a path) with Arguments (without the program's own name); its standard
  // input reads nothing, its standard output and error go to OutputFile (made anew) or,
  // when that is empty, stay the caller's. Environment, when given, is added to the
  // caller's ("NAME=value" each). False when it could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& outputFile, const std::vector<std::string>& environment = {});
  bool Running() const { return FChild > 0; }
  pid_t GetProcessID() const { return FChild; }
  // Sends Signal; false when the child has ended or the signal could not be sent.
  bool Signal(int signal);
  // Waits up to Milliseconds for the child to end. True when it ended, with its exit status
  // (the shell's form: 128 + the signal for a child that a signal ended).
  bool Wait(uint32_t milliseconds, int& exitStatus);

 private:
  pid_t FChild = -1;
};

}  // namespace norvik

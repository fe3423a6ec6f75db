// The database server as a program (norvik_server): its command line, the making of a first
// configuration, and a run from start to a clean stop.
//
//   norvik_server --init --config FILE [--admin NAME]
//                 [--admin-password-file FILE | --admin-password-env NAME]
//                 [--allow PATTERN]... [--database NAME=DIR]... [--temp DIR]
//   norvik_server --config FILE [--address ADDRESS] [--port N] [--admin-address ADDRESS]
//                 [--admin-port N] [--name NAME] [--log FILE]
//                 [--encryption-password-file FILE | --encryption-password-env NAME]
//                 [--encrypted-only] [--plain-logins never|loopback|anywhere]
//   both:         [--config-password-file FILE | --config-password-env NAME] [--iterations N]
//
// --init makes the configuration file and ends: one administrator (NAME, "admin" unless
// given) whose password comes from the first line of a file, from an environment variable, or
// typed twice at the terminal; nothing is built in. Clients may connect from the addresses
// the --allow patterns match (the loopback addresses unless given). Secrets never travel on
// the command line, where other users of the machine could read them.
//
// A run reads the configuration (a missing or damaged file is an error that names it and its
// backup), listens (port 0: a port the system chooses, logged as "Main server listening on
// port N"), logs every entry to the log file (the configuration's name with ".log", unless
// given) and to the standard error, and on SIGTERM or SIGINT stops: listening ends, every
// connection is closed, every session ends with its transactions rolled back, the
// configuration is saved and the log written out. Exit status: 0 after a clean stop, 1 when
// the server could not start or its configuration not be saved, 2 for a wrong command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace norvik {

class TDataServer;

// Runs the program with Arguments (without the program's name). OnStarted, when given, runs
// once the server listens, before the program waits for a stop signal.
int RunServerProgram(const std::vector<std::string>& arguments,
                     const std::function<void(TDataServer&)>& onStarted = {});

}  // namespace norvik

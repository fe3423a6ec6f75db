// server_test_host: norvik_server with one addition for the server program's tests:
//
//   server_test_host --test-writes DIR N <norvik_server's arguments>
//
// Once 2 N sessions are logged in, the first N each start a transaction on the table "HeldI"
// of DIR (I = 1 .. N) and append a record to it, leaving the transaction open, and the next N
// each append a record to the table "Written" outside a transaction. Then it logs
// "Test writes done" and the program waits for its stop signal as always.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/os_sockets.h"
#include "engine/library/os_sync.h"
#include "engine/remote/data_server.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"
#include "tools/server_program.h"

namespace {

using namespace norvik;

constexpr int64_t kLoginWaitMilliseconds = 60000;

// The logged-in sessions, once there are Count of them.
std::vector<uint32_t> LoggedInSessions(TDataServer& server, size_t count) {
  const int64_t deadline = OSDeadlineAfter(kLoginWaitMilliseconds);
  for (;;) {
    std::vector<uint32_t> loggedIn;
    for (uint32_t handle : server.GetServerSessionHandles()) {
      server.WithServerSession(handle, [&](TServerSession& session) {
        if (!session.FUserName.empty()) loggedIn.push_back(handle);
      });
    }
    if (loggedIn.size() >= count) return loggedIn;
    if (OSNowMilliseconds() >= deadline) throw std::runtime_error("the clients did not log in");
    OSSleep(20);
  }
}

void Write(TDataServer& server, uint32_t handle, const std::string& directory,
           const std::string& table, bool inTransaction) {
  server.WithServerSession(handle, [&](TServerSession& session) {
    TDataDirectory* database =
        session.DataSession().OpenDataDirectory("Db", directory, false, false, false);
    if (inTransaction) database->StartTransaction(true, {table});
    auto* cursor = new TDataCursor(database);  // freed with the session's database
    cursor->SetTableName(table);
    cursor->OpenCursor();
    std::vector<uint8_t> record(cursor->RecordSize(), 0);
    cursor->AppendRecord(record.data(), false);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() < 3 || arguments[0] != "--test-writes") return 2;
  const std::string directory = arguments[1];
  const size_t writers = static_cast<size_t>(std::atoi(arguments[2].c_str()));
  arguments.erase(arguments.begin(), arguments.begin() + 3);
  return RunServerProgram(arguments, [&](TDataServer& server) {
    const std::vector<uint32_t> sessions = LoggedInSessions(server, 2 * writers);
    for (size_t i = 0; i < writers; ++i) {
      Write(server, sessions[i], directory, "Held" + std::to_string(i + 1), true);
      Write(server, sessions[writers + i], directory, "Written", false);
    }
    server.LogEvent(lcInformation, leNone, "Test writes done");
  });
}

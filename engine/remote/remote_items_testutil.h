// A fixture of the end-to-end tests of remote cursors: a table "Items" (N, an integer, and S, a
// text; the automatic primary index and the non-unique index "ByN" on N) of 40 records, a local
// cursor on it, and a server on 127.0.0.1 whose database "Db" is the table's folder, with a
// remote cursor on the same table in a session logged in to the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/remote/server_testutil.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_session.h"

namespace norvik::testing {

class TRemoteItemsTest : public TServerTest {
 protected:
  void SetUp() override {
    TServerTest::SetUp();
    TTableStructure structure = Structure({Field("N", TYPE_INT32), Field("S", TYPE_ZSTRING, 20)});
    AddIndex(structure, "ByN", {1});
    Create("Items", structure);
    {
      std::unique_ptr<TDataCursor> writer(NewCursor("Items", false));
      writer->OpenCursor();
      // 40 records in an order that differs from N's.
      for (int32_t i = 1; i <= 40; ++i) Append(*writer, (i * 17) % 41);
    }
    FLocal.reset(NewCursor("Items", false));
    FLocal->OpenCursor();
  }
  void TearDown() override {
    FRemote.reset();
    FLocal.reset();
    TServerTest::TearDown();
  }

  // Starts the server (Adjust may change it) and opens the remote cursor as User.
  void StartWith(const TServerAdjust& adjust = {}, const std::string& user = kUser,
                 const std::string& password = kUserPassword) {
    StartServer([&](TServerSettings& settings, TConfigurationData& data) {
      data.Databases = {TestDatabase(Path())};
      if (adjust) adjust(settings, data);
    });
    FRemoteSession = RemoteSession(user, password);
    FRemote = OpenRemote(*FRemoteSession);
  }

  static std::unique_ptr<TDataCursor> OpenRemote(TDataSession& session) {
    auto cursor =
        std::make_unique<TDataCursor>(session.OpenDataDirectory("Db", "", false, false, false));
    cursor->SetTableName("Items");
    cursor->OpenCursor();
    return cursor;
  }

  static std::vector<uint8_t> Row(TDataCursor& cursor, int32_t n, const std::string& s) {
    std::vector<uint8_t> record = EmptyRecord(cursor);
    PutInteger(cursor, record, 1, n);
    PutText(cursor, record, 2, s);
    return record;
  }
  static void Append(TDataCursor& cursor, int32_t n) {
    std::vector<uint8_t> record = Row(cursor, n, "s" + std::to_string(n));
    cursor.AppendRecord(record.data(), true);
  }
  // The current record's N (-1 without one).
  static int32_t CurrentN(TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    if (cursor.GetCurrentRecord(record.data(), false) != NORVIK_NONE) return -1;
    return GetInteger(cursor, record.data(), 1);
  }

  std::unique_ptr<TDataCursor> FLocal;
  std::unique_ptr<TDataCursor> FRemote;
  TDataSession* FRemoteSession = nullptr;
};

}  // namespace norvik::testing

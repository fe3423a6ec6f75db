// Finds, locates, index switches and record-block updates and refreshes of a remote cursor
// through a real server on 127.0.0.1 give what the same calls give on a local cursor, and a
// user who may only read gets 11288 for every write that reaches the server while every read
// still works.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/stored_bytes.h"
#include "engine/remote/remote_items_testutil.h"
#include "engine/remote/server_configuration.h"
#include "engine/storage/record_layout.h"

namespace norvik {
namespace {

using testing::GetInteger;
using testing::RaisedCode;

// What a find or locate gives and where it leaves the cursor.
struct TFound {
  bool Found = false;
  int32_t N = 0;
  int32_t RecordNumber = 0;
  bool BOF = false;
  bool EOF_ = false;
  friend bool operator==(const TFound&, const TFound&) = default;
};

std::ostream& operator<<(std::ostream& out, const TFound& f) {
  return out << "{found " << f.Found << ", N " << f.N << ", number " << f.RecordNumber << ", bof "
             << f.BOF << ", eof " << f.EOF_ << "}";
}

class RemoteCursorEndToEnd : public testing::TRemoteItemsTest {
 protected:
  static TFound After(TDataCursor& cursor, bool found, const std::vector<uint8_t>& record) {
    return {found, GetInteger(cursor, record.data(), 1), cursor.GetRecordNumber(), cursor.IsBOF(),
            cursor.IsEOF()};
  }

  // The parameter buffer of a record-block write: N and S given.
  static std::vector<uint8_t> Params(TDataCursor& cursor, int32_t n, const std::string& s) {
    std::vector<uint8_t> params;
    for (const TFieldDefinition& field : cursor.FieldDefinitions()) {
      std::vector<uint8_t> entry(1 + field.DataSize, 0);
      entry[0] = 1;
      if (field.FieldNum == 1) {
        PutInt32(entry.data() + 1, n);
      } else {
        std::memcpy(entry.data() + 1, s.data(), s.size());
      }
      params.insert(params.end(), entry.begin(), entry.end());
    }
    return params;
  }
};

TEST_F(RemoteCursorEndToEnd, FindsAndLocatesMatchALocalCursor) {
  StartWith();
  struct TFindCase {
    int32_t N;
    bool SoftSeek;
  };
  // Present, absent below, between and above every key, each exact and soft.
  const TFindCase finds[] = {{10, false}, {10, true}, {0, false},  {0, true},
                             {41, false}, {41, true}, {40, false}, {1, true}};
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->SetIndexName("ByN");
  for (const TFindCase& c : finds) {
    SCOPED_TRACE("find " + std::to_string(c.N) + (c.SoftSeek ? " soft" : ""));
    std::vector<TFound> results;
    for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
      cursor->SetToRecordNumber(20);
      const std::vector<uint8_t> key = Row(*cursor, c.N, "");
      std::vector<uint8_t> record(cursor->RecordSize());
      const bool found = cursor->Find(false, key.data(), 1, c.SoftSeek, 0, record.data());
      // The record the cursor stands on afterwards, read again.
      cursor->GetCurrentRecord(record.data(), false);
      results.push_back(After(*cursor, found, record));
    }
    EXPECT_EQ(results[1], results[0]);
  }

  struct TLocateCase {
    uint16_t Field;
    int32_t N;
    const char* S;
    bool CaseInsensitive;
    uint16_t Partial;
  };
  // Through the index on N and record by record on S: exact, any case, a prefix, and absent.
  const TLocateCase locates[] = {{1, 12, "", false, 0},   {1, 77, "", false, 0},
                                 {2, 0, "s12", false, 0}, {2, 0, "S12", false, 0},
                                 {2, 0, "S12", true, 0},  {2, 0, "s3", false, 2},
                                 {2, 0, "zz", false, 0}};
  {
    for (const TLocateCase& c : locates) {
      SCOPED_TRACE("locate field " + std::to_string(c.Field) + " " + std::to_string(c.N) + " " +
                   c.S);
      std::vector<TFound> results;
      for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) {
        cursor->SetToBegin();
        cursor->SetToRecordNumber(5);
        const std::vector<uint8_t> values = Row(*cursor, c.N, c.S);
        std::vector<uint8_t> record(cursor->RecordSize());
        const bool found =
            cursor->Locate(1, &c.Field, values.data(), c.CaseInsensitive, c.Partial, record.data());
        cursor->GetCurrentRecord(record.data(), false);
        results.push_back(After(*cursor, found, record));
      }
      EXPECT_EQ(results[1], results[0]);
    }
  }
}

// A switch of index by slot goes to the server by the index's name: the cursor stays on its
// record and walks the new order there, as a local cursor does.
TEST_F(RemoteCursorEndToEnd, SwitchingTheIndexBySlotGoesThroughTheServer) {
  StartWith();
  FLocal->SetIndexName("ByN");
  const uint8_t byN = FLocal->IndexPos();
  const auto place = [](TDataCursor& cursor) {
    std::vector<uint8_t> record(cursor.RecordSize());
    const bool found = cursor.GetCurrentRecord(record.data(), false) == NORVIK_NONE;
    std::vector<TFound> places{After(cursor, found, record)};
    const bool next = cursor.GetNextRecord(record.data()) == NORVIK_NONE;
    places.push_back(After(cursor, next, record));
    return places;
  };
  FRemote->SetIndexName("ByN");
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->SetToRecordNumber(20);
  for (const uint8_t slot : {uint8_t{0}, byN, uint8_t{0}}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->SetIndexPos(slot);
    EXPECT_EQ(FRemote->IndexPos(), slot);
    EXPECT_EQ(place(*FRemote), place(*FLocal));
  }
  // Physical order is not asked of the server: the cursor keeps its index and place.
  EXPECT_EQ(RaisedCode([&] { FRemote->SetIndexPos(PHYSICAL_INDEX_POS); }), NORVIK_INVALIDINDEXNAME);
  EXPECT_EQ(FRemote->IndexPos(), 0);
  FLocal->GetPriorRecord(nullptr);
  FRemote->GetPriorRecord(nullptr);
  EXPECT_EQ(place(*FRemote), place(*FLocal));
}

TEST_F(RemoteCursorEndToEnd, BlocksAreUpdatedAndRefreshedThroughTheServer) {
  StartWith();
  for (TDataCursor* cursor : {FLocal.get(), FRemote.get()}) cursor->SetIndexName("ByN");
  const int32_t size = FRemote->RecordSize(), markSize = FRemote->GetBookmarkSize();
  // The first three rows on each cursor.
  struct TRows {
    std::vector<uint8_t> Records, Bookmarks;
  };
  const auto firstThree = [&](TDataCursor& cursor) {
    TRows rows{std::vector<uint8_t>(3 * size), std::vector<uint8_t>(3 * markSize)};
    int32_t count = 3;
    cursor.SetToBegin();
    EXPECT_EQ(cursor.ReadFirstRecordBlock(count, rows.Records.data(), rows.Bookmarks.data()), 0);
    EXPECT_EQ(count, 3);
    return rows;
  };
  TRows remote = firstThree(*FRemote), local = firstThree(*FLocal);
  ASSERT_EQ(remote.Records, local.Records);
  ASSERT_EQ(remote.Bookmarks, local.Bookmarks);

  // Another user changes the second row and deletes the third.
  std::vector<uint8_t> record(size);
  FLocal->SetToRecordNumber(2);
  ASSERT_EQ(FLocal->GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(FLocal->GetCurrentRecord(record.data(), true), 0);
  testing::PutText(*FLocal, record, 2, "changed");
  FLocal->ModifyRecord(record.data(), true, true);
  FLocal->SetToRecordNumber(3);
  ASSERT_EQ(FLocal->GetCurrentRecord(record.data(), false), 0);
  FLocal->DeleteRecord(record.data(), true);
  // A refresh reads the rows again: the same outcome and bytes on both. (Without strict change
  // detection the server's table takes in another process's writes at a refresh or a lock.)
  FRemote->Refresh();
  FRemote->RefreshRecordBlock(3, remote.Records.data(), remote.Bookmarks.data());
  FLocal->RefreshRecordBlock(3, local.Records.data(), local.Bookmarks.data());
  EXPECT_EQ(remote.Records, local.Records);
  EXPECT_EQ(remote.Bookmarks, local.Bookmarks);
  EXPECT_EQ(testing::GetText(*FRemote, remote.Records.data() + size, 2), "changed");
  EXPECT_EQ(remote.Records[2 * static_cast<size_t>(size)], RECORD_DELETED);
  EXPECT_EQ(GetInt32(remote.Records.data() + 2 * size + 1), NORVIK_KEYORRECDELETED);

  // An update at the first row's bookmark reaches the table; one at the deleted row's finds
  // nothing.
  int32_t updated = 0;
  std::vector<uint8_t> row(remote.Records.begin(), remote.Records.begin() + size);
  FRemote->UpdateRecordBlock(updated, Params(*FRemote, 90, "updated").data(), {}, row.data(),
                             remote.Bookmarks.data());
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(row[0], RECORD_VALID);
  EXPECT_EQ(GetInteger(*FRemote, row.data(), 1), 90);
  EXPECT_EQ(testing::GetText(*FRemote, row.data(), 2), "updated");
  std::vector<uint8_t> gone(remote.Records.begin() + 2 * size, remote.Records.end());
  FRemote->UpdateRecordBlock(updated, Params(*FRemote, 91, "x").data(), {}, gone.data(),
                             remote.Bookmarks.data() + 2 * markSize);
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(gone[0], RECORD_DELETED);
  EXPECT_EQ(GetInt32(gone.data() + 1), NORVIK_KEYORRECDELETED);

  FLocal.reset(NewCursor("Items", false));
  FLocal->OpenCursor();
  FLocal->SetIndexName("ByN");
  FLocal->SetToEnd();
  ASSERT_EQ(FLocal->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(GetInteger(*FLocal, record.data(), 1), 90);
  EXPECT_EQ(testing::GetText(*FLocal, record.data(), 2), "updated");
  EXPECT_EQ(FLocal->GetRecordCount(), 39);
}

TEST_F(RemoteCursorEndToEnd, AUserWhoMayOnlyReadGets11288ForEveryWrite) {
  StartWith([](TServerSettings&, TConfigurationData& data) {
    data.Databases = {testing::TestDatabase(data.Databases[0].Path, 1 << READ_RIGHT)};
  });
  FRemote->SetIndexName("ByN");
  // Reads work: moves, records, blocks, counts.
  FRemote->SetToRecordNumber(4);
  EXPECT_EQ(CurrentN(*FRemote), 4);
  std::vector<uint8_t> records(2 * FRemote->RecordSize()), marks(2 * FRemote->GetBookmarkSize());
  int32_t rows = 2;
  EXPECT_EQ(FRemote->ReadFirstRecordBlock(rows, records.data(), marks.data()), 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(FRemote->GetRecordCount(), 40);

  // The server gave the cursor as read-only: the client refuses record writes before
  // sending them.
  EXPECT_TRUE(FRemote->IsReadOnly());
  std::vector<uint8_t> record = Row(*FRemote, 70, "x");
  EXPECT_NE(RaisedCode([&] { FRemote->AppendRecord(record.data(), true); }), 0);

  // Every write that goes to the server is refused there.
  std::vector<uint8_t> first(records.begin(), records.begin() + FRemote->RecordSize());
  const std::vector<uint8_t> params = Params(*FRemote, 70, "x");
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"edit", [&] { FRemote->GetCurrentRecord(record.data(), true); }},
      {"lock table", [&] { FRemote->LockTable(); }},
      {"semaphore", [&] { FRemote->LockSemaphore(2); }},
      {"add block",
       [&] {
         int32_t added = 0;
         FRemote->AddRecordBlock(added, params.data(), {}, record.data(), marks.data());
       }},
      {"update block",
       [&] {
         int32_t updated = 0;
         FRemote->UpdateRecordBlock(updated, params.data(), {}, first.data(), marks.data());
       }},
      {"delete block",
       [&] {
         int32_t deleted = 0;
         FRemote->DeleteRecordBlock(2, deleted, records.data(), marks.data());
       }},
  };
  for (const auto& [name, write] : writes) {
    EXPECT_EQ(RaisedCode(write), NORVIK_REMOTENOTAUTH) << name;
  }
  // Nothing changed, and reads still work.
  FLocal.reset(NewCursor("Items", false));
  FLocal->OpenCursor();
  EXPECT_EQ(FLocal->GetRecordCount(), 40);
  FRemote->SetToRecordNumber(9);
  EXPECT_EQ(CurrentN(*FRemote), 9);
}

}  // namespace
}  // namespace norvik

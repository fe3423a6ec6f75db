// The engine used as a library, start to end: a database directory, a table with a primary and
// two secondary indexes, records written in a transaction, a record found by a secondary index,
// a key range read in index order, and an engine error (a duplicate key) caught and rolled
// back.
//
//   table_basics [database directory]      (default: ./norvik-example)
//
// The table is made anew on every run. The program exits with 0 when every step did what it
// should, 1 otherwise.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "engine/library/error_codes.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/engine_instance.h"

using namespace norvik;

namespace {

// Field numbers of the table Contacts (positions from 1).
constexpr uint16_t FIELD_ID = 1;
constexpr uint16_t FIELD_NAME = 2;
constexpr uint16_t FIELD_CITY = 3;

TFieldDefinition Field(uint16_t number, const char* name, uint8_t type, uint16_t length,
                       uint8_t subType = 0) {
  TFieldDefinition field;
  field.FieldNum = number;
  field.FieldName = name;
  field.DataType = type;
  field.Length = length;
  field.SubType = subType;
  return field;
}

// Id (an autoincrement integer, the primary index), Name (unique index ByName) and City
// (index ByCity, which allows duplicates).
TTableStructure ContactsStructure() {
  TTableStructure structure;
  structure.FieldDefinitions = {
      Field(FIELD_ID, "Id", TYPE_INT32, 0, SUBTYPE_AUTOINC),
      Field(FIELD_NAME, "Name", TYPE_ZSTRING, 40),
      Field(FIELD_CITY, "City", TYPE_ZSTRING, 30),
  };
  structure.IndexDefinitions[0].KeyFields[0] = FIELD_ID;
  structure.NumberOfIndexes = 2;
  structure.IndexDefinitions[1].IndexName = "ByName";
  structure.IndexDefinitions[1].KeyUnique = true;
  structure.IndexDefinitions[1].KeyFields[0] = FIELD_NAME;
  structure.IndexDefinitions[2].IndexName = "ByCity";
  structure.IndexDefinitions[2].KeyFields[0] = FIELD_CITY;
  return structure;
}

// Field values travel in their stored form: strings zero-terminated in the process code page,
// integers little-endian.
void PutText(TDataCursor& cursor, std::vector<uint8_t>& record, uint16_t field,
             const std::string& text) {
  cursor.PutField(field, record.data(), reinterpret_cast<const uint8_t*>(text.c_str()));
}

std::string GetText(TDataCursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  std::vector<uint8_t> value(cursor.GetFieldDefinitionByNumber(field).DataSize + 1, 0);
  bool isNull = false;
  cursor.GetField(field, record.data(), value.data(), isNull);
  return isNull ? std::string() : std::string(reinterpret_cast<const char*>(value.data()));
}

int32_t GetInteger(TDataCursor& cursor, const std::vector<uint8_t>& record, uint16_t field) {
  uint8_t value[4] = {};
  bool isNull = false;
  cursor.GetField(field, record.data(), value, isNull);
  return isNull ? 0 : GetInt32(value);
}

void AddContact(TDataCursor& cursor, const std::string& name, const std::string& city) {
  std::vector<uint8_t> record(cursor.RecordSize());
  cursor.InitRecord(record.data());  // defaults; the autoincrement Id is given at the insert
  PutText(cursor, record, FIELD_NAME, name);
  PutText(cursor, record, FIELD_CITY, city);
  cursor.AppendRecord(record.data(), true);
}

void PrintContact(TDataCursor& cursor, const std::vector<uint8_t>& record) {
  std::printf("  %d  %-10s %s\n", GetInteger(cursor, record, FIELD_ID),
              GetText(cursor, record, FIELD_NAME).c_str(),
              GetText(cursor, record, FIELD_CITY).c_str());
}

bool Check(bool condition, const char* what) {
  if (!condition) std::printf("FAILED: %s\n", what);
  return condition;
}

bool Run(const std::string& path) {
  TDataEngine& engine = DataEngine();
  if (!engine.FInitialized) engine.Initialize(std::string(DEFAULT_LOCK_FILE_NAME));
  TDataSession* session = engine.StartDataSession();
  // The directory object belongs to the session, the cursors register with the directory.
  TDataDirectory* database = session->OpenDataDirectory("Example", path, false, false, false);
  bool ok = true;
  {
    // Creating needs a cursor that asks for the table exclusively.
    TDataCursor creator(database);
    creator.SetTableName("Contacts");
    creator.SetExclusive(true);
    TTableStructure structure = ContactsStructure();
    creator.CreateTable(structure, /*overwriteExisting=*/true, /*leaveOpen=*/false);
  }

  {
    // A cursor leaves its directory when destroyed; the directory frees the cursors still
    // registered when it closes, so a cursor must go before its session does.
    TDataCursor contacts(database);
    contacts.SetTableName("Contacts");
    contacts.OpenCursor();

    // Written together: the records reach the files at the commit, or not at all.
    database->StartTransaction(false, {});
    AddContact(contacts, "Laleh", "Tabriz");
    AddContact(contacts, "Kaveh", "Shiraz");
    AddContact(contacts, "Nasrin", "Tabriz");
    AddContact(contacts, "Babak", "Yazd");
    database->CommitTransaction(/*forceFlush=*/false, /*releaseLocks=*/true, false);
    std::printf("Contacts holds %d records.\n", contacts.GetRecordCount());
    ok &= Check(contacts.GetRecordCount() == 4, "four records after the commit");

    // Find by a secondary index: the key is built from a record buffer's Name field.
    std::vector<uint8_t> key(contacts.RecordSize(), 0);
    std::vector<uint8_t> found(contacts.RecordSize(), 0);
    contacts.SetIndexName("ByName");
    PutText(contacts, key, FIELD_NAME, "Nasrin");
    const bool hasNasrin = contacts.Find(false, key.data(), 0, false, 0, found.data());
    std::printf("Find Name = Nasrin:\n");
    if (hasNasrin) PrintContact(contacts, found);
    ok &= Check(hasNasrin && GetText(contacts, found, FIELD_CITY) == "Tabriz", "Nasrin found");

    // A range of the City index, read in index order.
    contacts.SetIndexName("ByCity");
    std::vector<uint8_t> low(contacts.RecordSize(), 0);
    std::vector<uint8_t> high(contacts.RecordSize(), 0);
    PutText(contacts, low, FIELD_CITY, "Tabriz");
    PutText(contacts, high, FIELD_CITY, "Tabriz");
    contacts.SetRange(false, low.data(), 1, high.data(), 1);
    contacts.SetToBegin();
    std::printf("City = Tabriz:\n");
    int inRange = 0;
    while (contacts.GetNextRecord(found.data()) == 0) {
      PrintContact(contacts, found);
      ++inRange;
    }
    ok &= Check(inRange == 2, "two contacts in Tabriz");
    contacts.CancelRange();

    // Engine failures are ENORVIKEngineError: a code, a message and the names involved. A
    // second "Kaveh" breaks the unique index ByName; rolling back drops the whole transaction,
    // the insert of Dariush with it.
    database->StartTransaction(false, {});
    try {
      AddContact(contacts, "Dariush", "Tehran");
      AddContact(contacts, "Kaveh", "Tehran");
      database->CommitTransaction(false, true, false);
      ok &= Check(false, "the duplicate name is refused");
    } catch (const ENORVIKEngineError& error) {
      std::printf("Refused: %s (code %u, index %s)\n", error.what(),
                  static_cast<unsigned>(error.ErrorCode()), error.ErrorIndexName().c_str());
      database->RollbackTransaction(false);
      ok &= Check(error.ErrorCode() == NORVIK_KEYVIOL, "a key violation");
    }
    contacts.SetToBegin();
    std::printf("After the rollback Contacts holds %d records.\n", contacts.GetRecordCount());
    ok &= Check(contacts.GetRecordCount() == 4, "four records after the rollback");
  }
  engine.CloseDataSession(session);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "norvik-example";
  std::filesystem::create_directories(path);
  // Database paths end in a separator.
  if (path.back() != '/') path += '/';
  try {
    return Run(path) ? 0 : 1;
  } catch (const ENORVIKEngineError& error) {
    std::printf("Engine error %u: %s\n", static_cast<unsigned>(error.ErrorCode()), error.what());
  } catch (const std::exception& error) {
    std::printf("Error: %s\n", error.what());
  }
  return 1;
}

/*
 * Holds the structure of the database as constant data and turns it into tables. CreateQATables
 * walks kTables and passes each entry, with one shared set of encryption settings, to CreateTable,
 * which copies the entry into field and index definitions and has the engine make the table. A
 * change of structure is therefore a change of kTables, not of the code below it.
 */
#include "app/qa_schema.h"

#include <initializer_list>

#include "engine/components/database_component.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

// Size is the length of a ftString field and 0 for the other types used here.
struct TFieldSpec {
  const char* Name;
  TFieldType Type;
  uint16_t Size;
};

// Fields names the key fields in order, separated by semicolons when there are several.
struct TIndexSpec {
  const char* Name;
  const char* Fields;
  TIndexOptions Options;
  TIndexCompression Compression;
};

// The initializer lists merely point at their elements. Those live as long as kTables because it
// is initialised in place at namespace scope; a spec built inside a function and returned would be
// left with dangling lists.
struct TTableSpec {
  const char* Name;
  std::initializer_list<TFieldSpec> Fields;
  std::initializer_list<TIndexSpec> Indexes;
};

const TIndexOptions kPrimary{ixPrimary, ixUnique};

// ByUserName is unique and ignores case, so "Admin" and "admin" cannot both be stored. Q2 has the
// same length in the staging table as in the questions table, so an excerpt fits both.
const TTableSpec kTables[] = {
    {SUBJECT_TABLE,
     {{"SubID", ftAutoInc, 0},
      {"Title", ftString, 250},
      {"Parent", ftInteger, 0},
      {"ItemOrder", ftInteger, 0}},
     {{"BySubID", "SubID", kPrimary, icNone},
      {"ByParent", SUBJECT_TREE_ORDER, {}, icNone},
      {"ByTitle", "Title", {}, icFull}}},
    {MAIN_TABLE,
     {{"QID", ftAutoInc, 0},
      {"P", ftInteger, 0},
      {"Q", ftMemo, 0},
      {"A", ftMemo, 0},
      {"Q2", ftString, 500},
      {"Lang", ftString, 10},
      {"Mazhab", ftString, 20}},
     {{"ByQID", "QID", kPrimary, icNone}, {"ByP", "P", {}, icNone}, {"ByQ2", "Q2", {}, icFull}}},
    {USERS_TABLE,
     {{"UserID", ftAutoInc, 0}, {"UserName", ftString, 100}, {"Password", ftString, 200}},
     {{"ByUserID", "UserID", kPrimary, icNone},
      {"ByUserName", "UserName", {ixUnique, ixCaseInsensitive}, icNone}}},
    {PICTURE_TABLE,
     {{"Main", ftBlob, 0},
      {"NullPage", ftBlob, 0},
      {"About", ftBlob, 0},
      {"Login", ftBlob, 0},
      {"Logo1", ftBlob, 0},
      {"Logo2", ftBlob, 0},
      {"TreeColor", ftString, 20},
      {"MainColor", ftString, 20},
      {"LoginColor", ftString, 20}},
     {}},
    {STAGING_TABLE,
     {{"RecID", ftAutoInc, 0}, {"Q2", ftString, 500}, {"Q", ftMemo, 0}, {"A", ftMemo, 0}},
     {{"ByRecID", "RecID", kPrimary, icNone}}},
};

void CreateTable(TNORVIKDatabase& database, const TTableSpec& spec,
                 const TTableCreateSettings& settings) {
  TNORVIKTable table;
  table.SetSessionName(database.GetSessionName());
  table.SetDatabaseName(database.GetDatabaseName());
  table.SetTableName(spec.Name);
  for (const TFieldSpec& field : spec.Fields) {
    TDecodedField values;
    values.Name = field.Name;
    values.DataType = field.Type;
    values.Size = field.Size;
    table.FieldDefs().Add(values);
  }
  for (const TIndexSpec& index : spec.Indexes) {
    TDecodedIndex values;
    values.Name = index.Name;
    values.Fields = index.Fields;
    values.Options = index.Options;
    values.Compression = index.Compression;
    table.IndexDefs().Add(values);
  }
  // The definitions have to be complete by now, since the table is made from them.
  table.CreateTable(settings);
}

}  // namespace

void CreateQATables(TNORVIKDatabase& database, const std::string& tablePassword) {
  TTableCreateSettings settings;
  settings.Encrypted = true;
  settings.Password = tablePassword;
  // Tables are made in the order of kTables, and an error ends the loop at the table that raised
  // it.
  for (const TTableSpec& spec : kTables) CreateTable(database, spec, settings);
}

}  // namespace norvik

// Import, export and streams through the table component, open and closed, with their
// progress events; the dataset's own transfers are abstract.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/components/components_testutil.h"
#include "engine/components/query_params.h"
#include "engine/components/table_component.h"
#include "engine/cursor/data_cursor.h"
#include "engine/library/engine_errors.h"
#include "platform/data/stream.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;

class TableTransferTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    for (const char* name : {"People", "Others"}) {
      TTableStructure structure = testing::Structure(
          {testing::Field("ID", TYPE_INT32), testing::Field("Name", TYPE_ZSTRING, 20)});
      testing::AddIndex(structure, "ByID", {1}, true);
      CreateTable(*database, name, std::move(structure));
    }
    InsertPerson(*database, "People", 2, "bob");
    InsertPerson(*database, "People", 1, "ava");
  }

  std::unique_ptr<TNORVIKTable> Table(const std::string& name) {
    auto table = std::make_unique<TNORVIKTable>(&form);
    table->SetDatabaseName("Db");
    table->SetTableName(name);
    table->SetIndexName("ByID");
    return table;
  }
  std::string Read(const std::string& file) const {
    std::ifstream in(Path() + "/" + file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(Path() + "/" + file, std::ios::binary) << text;
  }
  static std::vector<std::string> Rows(TNORVIKTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.GetEOF(); table.Next()) {
      rows.push_back(table.FieldByName("ID")->AsString() + ":" +
                     table.FieldByName("Name")->AsString());
    }
    return rows;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(TableTransferTest, ExportWritesTheNamedFieldsOrAllOfThemInIndexOrder) {
  auto people = Table("People");
  std::vector<uint16_t> progress;
  people->OnExportProgress = [&](TNORVIKDataSet&, uint16_t percent) { progress.push_back(percent); };
  // Closed: a temporary cursor in the table's own order.
  people->ExportTable("all.txt", ',', true, nullptr, "", "", '.');
  EXPECT_EQ(Read("all.txt"), "ID,Name\r\n2,\"bob\"\r\n1,\"ava\"\r\n");
  EXPECT_FALSE(progress.empty());

  people->Open();
  people->Last();
  const std::vector<std::string> names{"Name"};
  people->ExportTable("names.txt", ';', false, &names, "", "", '.');
  EXPECT_EQ(Read("names.txt"), "\"ava\"\r\n\"bob\"\r\n");  // open: its index order
  EXPECT_EQ(people->FieldByName("ID")->AsInteger(), 2);  // the dataset stays where it was

  // An unknown name fails before anything is written.
  const std::vector<std::string> unknown{"Name", "Nope"};
  try {
    people->ExportTable("bad.txt", ',', true, &unknown, "", "", '.');
    ADD_FAILURE() << "exported an unknown field";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_OUTOFRANGE);
  }
  EXPECT_FALSE(std::filesystem::exists(Path() + "/bad.txt"));
}

TEST_F(TableTransferTest, ImportTakesFieldsFromTheListTheHeaderOrTheTable) {
  auto others = Table("Others");
  others->Open();
  EXPECT_TRUE(others->IsEmpty());
  int progress = 0;
  others->OnImportProgress = [&](TNORVIKDataSet&, uint16_t) { ++progress; };

  struct TCase {
    std::string Text;
    bool Headers;
    std::vector<std::string> Fields;
    bool GiveList;
    std::vector<std::string> Rows;  // after the import, in ID order
  };
  const std::vector<TCase> cases = {
      // No list, no header: every field in number order.
      {"1,\"ava\"\r\n", false, {}, false, {"1:ava"}},
      // A name the table lacks drops its column.
      {"x,2,\"bob\"\r\n", false, {"Missing", "ID", "Name"}, true, {"1:ava", "2:bob"}},
      // With a header line any list is ignored.
      {"Name,ID\r\n\"cy\",3\r\n", true, {"Nope"}, true, {"1:ava", "2:bob", "3:cy"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Write("in.txt", c.Text);
    others->ImportTable("in.txt", ',', c.Headers, c.GiveList ? &c.Fields : nullptr, "", "", '.');
    // The open dataset shows the new records at once.
    EXPECT_EQ(Rows(*others), c.Rows);
  }
  EXPECT_GT(progress, 0);
  const std::vector<std::string> none;
  EXPECT_NE(ErrorOf([&] { others->ImportTable("in.txt", ',', false, &none, "", "", '.'); })
                .find("No fields specified"),
            std::string::npos);
  // A list longer than the cursor's field list is refused, not cut short.
  const std::vector<std::string> tooMany(1025, "ID");
  EXPECT_EQ(ErrorOf([&] { others->ImportTable("in.txt", ',', false, &tooMany, "", "", '.'); }),
            "Too many fields in the field list");
  EXPECT_EQ(ErrorOf([&] { others->ExportTable("out.txt", ',', false, &tooMany, "", "", '.'); }),
            "Too many fields in the field list");
  EXPECT_EQ(RecordCount(*database, "Others"), 3);
}

TEST_F(TableTransferTest, StreamsCarryTheRecordsFromOneTableToAnother) {
  auto people = Table("People");
  TMemoryStream stream;
  stream.Write("stale bytes that the save replaces", 34);
  int saveProgress = 0;
  people->OnSaveToStreamProgress = [&](TNORVIKDataSet&, uint16_t) { ++saveProgress; };
  people->SaveToStream(stream);
  EXPECT_GT(saveProgress, 0);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());

  auto others = Table("Others");
  others->Open();
  int loadProgress = 0;
  others->OnLoadFromStreamProgress = [&](TNORVIKDataSet&, uint16_t) { ++loadProgress; };
  stream.SetPosition(5);  // the whole stream is read whatever the position
  others->LoadFromStream(stream);
  EXPECT_GT(loadProgress, 0);
  EXPECT_EQ(Rows(*others), (std::vector<std::string>{"1:ava", "2:bob"}));

  // A damaged stream is refused as a whole.
  std::vector<uint8_t> bytes = stream.Bytes();
  bytes.resize(bytes.size() - 3);
  TMemoryStream shortStream(bytes);
  try {
    others->LoadFromStream(shortStream);
    ADD_FAILURE() << "loaded a short stream";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_LOADSTREAMERROR);
  }
  EXPECT_EQ(Rows(*others).size(), 2u);
}

// A query parameter carries a table's stream form: assigned from one table, into another.
TEST_F(TableTransferTest, AParameterCarriesATableAsItsStreamForm) {
  auto people = Table("People");
  TMemoryStream saved;
  people->SaveToStream(saved);

  TNORVIKParams params;
  TNORVIKParam* p = params.AddParam();
  p->Assign(*people);
  EXPECT_EQ(p->DataType(), ftBlob);
  EXPECT_EQ(p->AsBlob(), std::string(saved.Bytes().begin(), saved.Bytes().end()));

  auto others = Table("Others");
  others->Open();
  p->AssignTo(*others);
  EXPECT_EQ(Rows(*others), (std::vector<std::string>{"1:ava", "2:bob"}));

  // A value that is not a table's stream form is refused.
  p->SetAsBlob("not a table");
  try {
    p->AssignTo(*others);
    ADD_FAILURE() << "loaded a value that is no table";
  } catch (const ENORVIKEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), NORVIK_LOADSTREAMERROR);
  }
  EXPECT_EQ(Rows(*others).size(), 2u);
}

TEST_F(TableTransferTest, TheDataSetOwnTransfersAreAbstract) {
  testing::TTableDataSet plain("People", &form);
  TMemoryStream stream;
  EXPECT_THROW(plain.ImportTable("x", ',', false, nullptr, "", "", '.'), EAbstractError);
  EXPECT_THROW(plain.ExportTable("x", ',', false, nullptr, "", "", '.'), EAbstractError);
  EXPECT_THROW(plain.LoadFromStream(stream), EAbstractError);
  EXPECT_THROW(plain.SaveToStream(stream), EAbstractError);
}

}  // namespace
}  // namespace norvik

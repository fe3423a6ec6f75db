// Custom functions declared through the engine instance, called from a dataset filter and
// from SQL, and the declarations' own rules.

#include "engine/components/norvik_functions.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_instance_component.h"
#include "engine/components/query_component.h"
#include "engine/components/query_params.h"
#include "engine/library/native_types.h"
#include "platform/data/field.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// Declares two functions while the engine is stopped, then opens a database with five people, so
// each test starts with the engine running. The handler records the names it is called with in
// calls.
class CustomFunctionTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    TNORVIKEngineInstance& instance = EngineInstance();
    // Functions can be declared only while the engine is stopped. For the same reason the
    // declarations come before OpenDatabase, after which the engine is active.
    instance.SetActive(false);
    TNORVIKFunctions& functions = instance.Functions();
    functions.CreateFunction(ftInteger, "Twice")->Params().CreateFunctionParam(ftInteger);
    TNORVIKFunction* label = functions.CreateFunction(ftString, "Label");
    label->Params().CreateFunctionParam(ftString);
    label->Params().CreateFunctionParam(ftInteger);
    instance.SetOnCustomFunction([this](TNORVIKEngineInstance&, const std::string& name,
                                        TNORVIKParams& params, TVariant& result) {
      calls.push_back(name);
      // The handler gets the name in capitals although it was declared as "Twice", so it must
      // compare with the capital form.
      if (name == "TWICE") {
        // For a null argument the result is left as it was passed in.
        if (!params.Items(0)->IsNull()) result = TVariant(params.Items(0)->AsInteger() * 2);
      } else if (name == "LABEL") {
        result = TVariant(params.Items(0)->AsString() + "#" +
                          std::to_string(params.Items(1)->AsInteger()));
      }
    });
    database = OpenDatabase(form);
    CreatePeople(*database, "People");
    for (int id = 1; id <= 5; ++id) InsertPerson(*database, "People", id, "p" + std::to_string(id));
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
  std::vector<std::string> calls;
};

TEST_F(CustomFunctionTest, AFilterCallsTheFunction) {
  TTableDataSet people("People", &form);
  people.SetDatabaseName("Db");
  people.SetIndexName("ByID");
  // IDs 1 to 5 give 2, 4, 6, 8 and 10, so only 4 and 5 pass the filter.
  people.SetFilterText("Twice(ID) > 6");
  people.SetFiltered(true);
  people.Open();
  std::vector<int> ids;
  for (; !people.GetEOF(); people.Next()) ids.push_back(people.FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{4, 5}));
  // How often the filter calls the function is not fixed here, only that it does and under which
  // name.
  EXPECT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "TWICE");
}

TEST_F(CustomFunctionTest, SQLCallsTheFunctionWithParametersAndResultTypes) {
  TNORVIKQuery query(&form);
  query.SetDatabaseName("Db");
  // With t set to 6 only ID 3 remains, since 3 * 2 = 6. Its row then shows both kinds of result:
  // the integer 6 and the string "p3#3", built from two arguments.
  query.SetSQLText(
      "SELECT ID, Twice(ID) AS T, Label(Name, ID) AS L FROM People WHERE Twice(ID) = :t");
  query.ParamByName("t")->SetAsInteger(6);
  query.Open();
  ASSERT_EQ(query.GetRecordCount(), 1);
  EXPECT_EQ(query.FieldByName("ID")->AsInteger(), 3);
  EXPECT_EQ(query.FieldByName("T")->AsInteger(), 6);
  EXPECT_EQ(query.FieldByName("L")->AsString(), "p3#3");
}

TEST_F(CustomFunctionTest, DeclarationsAreFixedWhileTheEngineRuns) {
  TNORVIKFunctions& functions = EngineInstance().Functions();
  // The engine and its instance component share one list, so a declaration made through either is
  // seen by both.
  EXPECT_EQ(&Engine().Functions(), &functions);
  EXPECT_EQ(ErrorOf([&] { functions.CreateFunction(ftInteger, "More"); }),
            "Cannot perform this operation when the engine is active");
  EXPECT_EQ(ErrorOf([&] { functions.Items(0)->SetName("Other"); }),
            "Cannot perform this operation when the engine is active");
  // From here on the declarations may change again; the local list further down needs this too, as
  // its setters make the same engine check.
  EngineInstance().SetActive(false);
  // Two functions of one name resolve to the first.
  TNORVIKFunction* again = functions.CreateFunction(ftFloat, "TWICE");
  EXPECT_EQ(again->FunctionRef(), functions.Items(0));
  // Position 2 holds the second "TWICE", yet Items returns the function at position 0.
  EXPECT_EQ(functions.Items(2), functions.Items(0));
  EXPECT_EQ(functions.FunctionByName("label"), functions.Items(1));
  EXPECT_EQ(ErrorOf([&] { functions.FunctionByName("none"); }), "Function 'none' not found");

  std::vector<TFunctionDefinition> definitions;
  functions.GetNativeBuffer(definitions, 1023);
  // A repeated name still yields a definition of its own, so three declarations give three
  // entries.
  ASSERT_EQ(definitions.size(), 3u);
  EXPECT_EQ(definitions[1].FunctionName, "Label");
  EXPECT_EQ(definitions[1].ResultType, TYPE_ZSTRING);
  EXPECT_EQ(definitions[1].ParamCount, 2);
  EXPECT_EQ(definitions[1].ParamDefinitions[1].DataType, TYPE_INT32);

  TNORVIKFunctions local;
  local.CreateFunction(ftMemo, "Memo")->Params().CreateFunctionParam(ftGraphic);
  // The vector still holds the three earlier definitions. GetNativeBuffer clears it first, so
  // entry 0 is now "Memo".
  local.GetNativeBuffer(definitions, 1023);
  EXPECT_EQ(definitions[0].ResultType, TYPE_BLOB);
  EXPECT_EQ(definitions[0].ResultSubType, SUBTYPE_MEMO);
  EXPECT_EQ(definitions[0].ParamDefinitions[0].SubType, SUBTYPE_GRAPHIC);
  // An unknown type is accepted when the function is declared and refused only when the
  // definitions are built.
  local.CreateFunction(ftUnknown, "NoType");
  EXPECT_EQ(ErrorOf([&] { local.GetNativeBuffer(definitions, 1023); }),
            "No function result type for function 'NoType'");
  // With a valid result type the function passes the first check, so the next error must come from
  // its parameter.
  local.Items(1)->SetResultType(ftInteger);
  local.Items(1)->Params().CreateFunctionParam(ftUnknown);
  EXPECT_EQ(ErrorOf([&] { local.GetNativeBuffer(definitions, 1023); }),
            "Function parameter data type missing for function 'NoType'");
}

}  // namespace
}  // namespace norvik

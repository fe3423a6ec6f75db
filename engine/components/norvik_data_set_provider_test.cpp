// The engine dataset's update object and provider interface: the update object's link in both
// directions, record updates through OnUpdateRecord, update errors made from engine errors, and
// provider transactions on the database in use.

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/components/norvik_data_set.h"
#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

// An update object that only remembers the dataset it serves.
class TTestUpdateObject : public TNORVIKDataSetUpdateObject {
 public:
  using TNORVIKDataSetUpdateObject::TNORVIKDataSetUpdateObject;
  TNORVIKDataSet* GetDataSet() const override { return FDataSet; }
  void SetDataSet(TNORVIKDataSet* value) override { FDataSet = value; }
  void Apply(TUpdateKind) override {}

 private:
  TNORVIKDataSet* FDataSet = nullptr;
};

class DataSetProviderTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    CreatePeople(*database, "People");
  }

  std::unique_ptr<TTableDataSet> MakeDataSet() {
    auto dataSet = std::make_unique<TTableDataSet>("People", &form);
    dataSet->SetDatabaseName("Db");
    return dataSet;
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(DataSetProviderTest, AnUpdateObjectServesOneDataSetAndForgetsAGoingOne) {
  auto first = MakeDataSet();
  auto second = MakeDataSet();
  auto object = std::make_unique<TTestUpdateObject>();
  first->SetUpdateObject(object.get());
  EXPECT_EQ(first->UpdateObject(), object.get());
  EXPECT_EQ(object->GetDataSet(), first.get());

  // Attaching it elsewhere takes it from the first dataset.
  second->SetUpdateObject(object.get());
  EXPECT_EQ(first->UpdateObject(), nullptr);
  EXPECT_EQ(second->UpdateObject(), object.get());
  EXPECT_EQ(object->GetDataSet(), second.get());

  // A replaced object no longer serves the dataset.
  auto other = std::make_unique<TTestUpdateObject>();
  second->SetUpdateObject(other.get());
  EXPECT_EQ(object->GetDataSet(), nullptr);
  EXPECT_EQ(other->GetDataSet(), second.get());

  // A dataset that goes detaches its object; an object that goes leaves no dangling link.
  second.reset();
  EXPECT_EQ(other->GetDataSet(), nullptr);
  first->SetUpdateObject(object.get());
  object.reset();
  EXPECT_EQ(first->UpdateObject(), nullptr);
  first->SetUpdateObject(other.get());
  EXPECT_EQ(other->GetDataSet(), first.get());
}

TEST_F(DataSetProviderTest, RecordUpdatesCountAsAppliedOnlyWhenTheHandlerSaysSo) {
  InsertPerson(*database, "People", 1, "Ava");
  auto people = MakeDataSet();
  people->Open();
  auto delta = MakeDataSet();
  delta->Open();
  EXPECT_FALSE(people->PSUpdateRecord(ukModify, *delta));

  struct TCase {
    TUpdateAction Answer;
    bool Applied;
  };
  for (const TCase& item : {TCase{uaApplied, true}, TCase{uaSkip, false}, TCase{uaFail, false},
                            TCase{uaAbort, false}, TCase{uaRetry, false}}) {
    std::vector<std::string> seen;
    people->OnUpdateRecord = [&](TDataSet& dataSet, TUpdateKind kind, TUpdateAction& action) {
      EXPECT_EQ(&dataSet, delta.get());
      EXPECT_EQ(action, uaFail);
      seen.push_back(std::to_string(kind) + dataSet.FieldByName("Name")->AsString());
      action = item.Answer;
    };
    EXPECT_EQ(people->PSUpdateRecord(ukDelete, *delta), item.Applied);
    EXPECT_EQ(seen, std::vector<std::string>{"2Ava"});
  }
  EXPECT_TRUE(people->PSIsSQLSupported());
  EXPECT_FALSE(people->PSIsSQLBased());
  EXPECT_EQ(people->PSGetQuoteChar(), "\"");
}

TEST_F(DataSetProviderTest, UpdateErrorsKeepTheEngineCodeAndThePreviousOne) {
  InsertPerson(*database, "People", 1, "Ava");
  auto people = MakeDataSet();
  people->Open();
  people->Append();
  people->FieldByName("ID")->SetAsInteger(1);
  std::exception_ptr violation;
  try {
    people->Post();
  } catch (const ENORVIKEngineError&) {
    violation = std::current_exception();
  }
  ASSERT_TRUE(violation);
  people->Cancel();

  const EUpdateError first = people->PSGetUpdateException(violation, nullptr);
  EXPECT_EQ(first.ErrorCode(), NORVIK_KEYVIOL);
  EXPECT_EQ(first.PreviousError(), 0);
  EXPECT_NE(std::string(first.what()).find("Engine Error # 9729"), std::string::npos);
  EXPECT_EQ(first.OriginalException(), violation);
  const EUpdateError second = people->PSGetUpdateException(violation, &first);
  EXPECT_EQ(second.PreviousError(), NORVIK_KEYVIOL);

  // Other failures are the framework's: no code, the previous code kept.
  const auto plain = std::make_exception_ptr(std::runtime_error("disk on fire"));
  const EUpdateError third = people->PSGetUpdateException(plain, &first);
  EXPECT_STREQ(third.what(), "disk on fire");
  EXPECT_EQ(third.ErrorCode(), 0);
  EXPECT_EQ(third.PreviousError(), NORVIK_KEYVIOL);
  // An update error stays what it is.
  const EUpdateError again = people->PSGetUpdateException(std::make_exception_ptr(second), nullptr);
  EXPECT_EQ(again.ErrorCode(), NORVIK_KEYVIOL);
  EXPECT_EQ(again.PreviousError(), NORVIK_KEYVIOL);
}

TEST_F(DataSetProviderTest, ProviderTransactionsHoldTheDatabaseUntilTheyEnd) {
  auto people = MakeDataSet();
  EXPECT_FALSE(people->PSInTransaction());
  people->PSStartTransaction();
  EXPECT_TRUE(people->PSInTransaction());
  EXPECT_EQ(people->Database(), database);
  people->Open();
  people->Append();
  people->FieldByName("ID")->SetAsInteger(7);
  people->Post();
  people->Close();
  // The provider's transaction keeps the database in use after the dataset closed.
  EXPECT_EQ(people->Database(), database);
  people->PSEndTransaction(false);
  EXPECT_FALSE(people->PSInTransaction());
  EXPECT_EQ(people->Database(), nullptr);
  EXPECT_EQ(RecordCount(*database, "People"), 0);

  people->PSStartTransaction();
  InsertPerson(*database, "People", 8, "Kept");
  people->PSEndTransaction(true);
  EXPECT_EQ(RecordCount(*database, "People"), 1);

  // A second start fails and leaves the first transaction holding the database.
  people->PSStartTransaction();
  EXPECT_NE(ErrorOf([&] { people->PSStartTransaction(); }), "");
  EXPECT_EQ(people->Database(), database);
  EXPECT_TRUE(people->PSInTransaction());
  people->PSEndTransaction(false);
  EXPECT_EQ(people->Database(), nullptr);
  // Ending a transaction nobody started fails and still gives the database back.
  EXPECT_NE(ErrorOf([&] { people->PSEndTransaction(true); }), "");
  EXPECT_EQ(people->Database(), nullptr);
  // A start that fails gives it back too.
  database->StartTransaction();
  EXPECT_NE(ErrorOf([&] { people->PSStartTransaction(); }), "");
  EXPECT_EQ(people->Database(), nullptr);
  database->Rollback();
}

TEST_F(DataSetProviderTest, ADatabaseNamingALateSessionMovesThereWhenADataSetNeedsIt) {
  auto* late = new TNORVIKDatabase(&form);
  late->SetDatabaseName("Late");
  late->SetDirectory(Path());
  late->SetSessionName("S2");  // no such session yet: it stays in the default one
  EXPECT_EQ(late->Session(), &DefaultNORVIKSession());
  auto* session = new TNORVIKSession(&form);
  session->SetSessionName("S2");
  auto people = std::make_unique<TTableDataSet>("People", &form);
  people->SetSessionName("S2");
  people->SetDatabaseName("Late");
  people->Open();
  EXPECT_EQ(people->Database(), late);
  EXPECT_EQ(late->Session(), session);
  EXPECT_TRUE(people->IsEmpty());
}

}  // namespace
}  // namespace norvik

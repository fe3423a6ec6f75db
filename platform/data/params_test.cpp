/*
 * Checks how parameters get their type, how lists look them up and copy them by name, and how a
 * parameter takes over a dataset field. The first two tests need only parameter lists; the last
 * opens an in-memory dataset so that a real TField supplies the data.
 */
#include "platform/data/params.h"

#include <gtest/gtest.h>

#include "platform/data/component.h"
#include "platform/data/data_errors.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

TEST(ParamsTest, ValuesGiveUntypedParametersTheirType) {
  TParams params;
  TParam* p = params.AddParam();
  p->SetName("Parent");
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  p->SetValue(7);
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_TRUE(p->Bound());
  EXPECT_EQ(p->AsString(), "7");
  p->SetAsString("x");  // typed setters set the type
  EXPECT_EQ(p->DataType(), ftString);
  // Clear drops the value but leaves Bound set, so a parameter can be null and still count as
  // given.
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Bound());
  p->SetDataType(ftFloat);
  EXPECT_TRUE(p->IsNull());

  struct Case {
    TVariant value;
    TFieldType type;
  };
  // A plain 1 would make an integer variant, so the smallint, currency, date and word kinds come
  // from factory functions. The last case is an unassigned variant, which has no field type.
  const Case cases[] = {{TVariant::FromSmallint(1), ftSmallint},
                        {TVariant(1.5), ftFloat},
                        {TVariant::FromCurrency(1), ftBCD},
                        {TVariant::FromDateTime(1), ftDateTime},
                        {TVariant("s"), ftString},
                        {TVariant(true), ftBoolean},
                        {TVariant::FromWord(1), ftWord},
                        {TVariant(int64_t{1}), ftLargeint},
                        {TVariant(), ftUnknown}};
  for (const Case& c : cases) EXPECT_EQ(TParam::TypeOfValue(c.value), c.type);
}

TEST(ParamsTest, LookupByNameAndAssigningValues) {
  TComponent owner;
  owner.SetName("Query1");
  TParams params(&owner);
  params.CreateParam(ftInteger, "Parent")->SetAsInteger(1);
  // Left without a value, so that the text found later can only have come from AssignValues.
  params.CreateParam(ftString, "Title");
  EXPECT_EQ(params.FindParam("parent"), params.Items(0));
  try {
    params.ParamByName("Nope");
    // Reached only if ParamByName returns instead of throwing.
    FAIL() << "found a missing parameter";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Query1: Parameter 'Nope' not found");
  }
  TParams other;
  other.CreateParam(ftString, "TITLE")->SetAsString("Faith");
  // Has no counterpart in params, so it is skipped and the count stays 2.
  other.CreateParam(ftString, "Unknown")->SetAsString("ignored");
  params.AssignValues(other);
  EXPECT_EQ(params.ParamByName("Title")->AsString(), "Faith");
  EXPECT_EQ(params.Count(), 2);
  // The other list has no "Parent", so the earlier 1 survives.
  EXPECT_EQ(params.ParamByName("Parent")->AsInteger(), 1);

  TParams copy;
  // Assigning the whole list creates the items, unlike AssignValues, which only fills existing
  // ones.
  copy.Assign(params);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(1)->Value(), TVariant("Faith"));
}

TEST(ParamsTest, AssignFieldTakesNameTypeAndValue) {
  TMemoryDataSet ds;
  ds.FieldDefs().Add("SubID", ftInteger);
  ds.Open();
  // The posted row is the current record, so the field reads 42 from it.
  ds.AppendValues({42});
  TParams params;
  TParam* p = params.AddParam();
  p->AssignField(*ds.FieldByName("SubID"));
  EXPECT_EQ(p->Name(), "SubID");
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_EQ(p->AsInteger(), 42);
  EXPECT_TRUE(p->Bound());
}

}  // namespace
}  // namespace norvik

/*
 * Exercises the definition collections against an in-memory dataset: numbering, lookup by name,
 * the out-of-date mark, copying between datasets, making fields, and the choice of an index for a
 * list of key fields. The tests build their own dataset and don't open it, so the collections hold
 * just what the test adds. Refusals are checked by their exact message where programs see the
 * text.
 */
#include "platform/data/field_defs.h"

#include <gtest/gtest.h>

#include "platform/data/data_errors.h"
#include "platform/data/index_defs.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

TEST(FieldDefsTest, AddNumbersFindsAndMarksOutOfDate) {
  TMemoryDataSet ds;
  TFieldDefs& defs = ds.FieldDefs();
  defs.Add("A", ftInteger);
  TFieldDef* b = defs.Add("B", ftString, 12, true);
  EXPECT_EQ(b->FieldNo(), 2);
  EXPECT_TRUE(b->Required());
  EXPECT_EQ(b->Size(), 12);
  EXPECT_EQ(defs.Find("b"), b);
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  EXPECT_TRUE(defs.Updated());
  // A new size is a change by the program, so the mark that Update set just before has to drop
  // again.
  b->SetSize(14);
  EXPECT_FALSE(defs.Updated());
  try {
    defs.Find("C");
    FAIL() << "found a missing definition";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'C' not found");
  }
  // A refused Add must leave no nameless definition behind, so the count below is still 2.
  EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);
  EXPECT_EQ(defs.Count(), 2);
  std::vector<std::string> names;
  defs.GetItemNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));

  TMemoryDataSet copy;
  copy.FieldDefs().Assign(defs);
  ASSERT_EQ(copy.FieldDefs().Count(), 2);
  EXPECT_EQ(copy.FieldDefs().Items(1)->Size(), 14);
  EXPECT_EQ(copy.FieldDefs().Items(1)->DataType(), ftString);
  delete copy.FieldDefs().Items(0);  // freeing an item takes it out
  EXPECT_EQ(copy.FieldDefs().Count(), 1);
  EXPECT_EQ(copy.FieldDefs().Items(0)->Name(), "B");
}

TEST(FieldDefsTest, CreateFieldUsesTheDataSetsClass) {
  TMemoryDataSet ds;
  TFieldDef* def = ds.FieldDefs().Add("Weird", ftCursor);
  try {
    def->CreateField(&ds);
    FAIL() << "made a field of a type without class";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Weird' is of an unknown type");
  }
  TFieldDef* text = ds.FieldDefs().Add("Text", ftString, 5, true);
  // Required is itself an attribute, so adding to the present set keeps it; assigning just
  // faReadonly would lose it.
  text->SetAttributes(text->Attributes() + TFieldAttributes{faReadonly});
  TField* field = text->CreateField(&ds);
  EXPECT_EQ(field->DataSet(), &ds);
  EXPECT_EQ(field->Size(), 5);
  EXPECT_TRUE(field->Required());
  EXPECT_TRUE(field->ReadOnly());
}

TEST(IndexDefsTest, FindsIndexesByNameAndFields) {
  TMemoryDataSet ds;
  TIndexDefs defs(&ds, nullptr);
  TIndexDef* ab = defs.Add("ByAB", "A;B", {});
  TIndexDef* a = defs.Add("ByA", "A", {});
  TIndexDef* aCase = defs.Add("ByACase", "a", {ixCaseInsensitive});
  defs.Add("ByBDesc", "B", {ixDescending});
  defs.Add("ByAB2", "AB", {});
  // Names ignore case, so "bya" collides with "ByA" although its key field differs.
  EXPECT_THROW(defs.Add("bya", "C", {}), EDatabaseError);
  EXPECT_EQ(defs.Find("byab"), ab);
  EXPECT_THROW(defs.Find("nosuch"), EDatabaseError);
  // Exact field lists first, then a prefix ending at ";"; AB is not A.
  EXPECT_EQ(defs.GetIndexForFields("A", false), a);
  EXPECT_EQ(defs.GetIndexForFields("a;b", false), ab);
  EXPECT_EQ(defs.GetIndexForFields("A", true), aCase);
  EXPECT_EQ(defs.GetIndexForFields("B", false), nullptr);  // only a descending one
  // With both exact matches for A gone, "A;B" fits as a prefix because the character after the A
  // is a semicolon; "AB" still doesn't.
  delete a;
  delete aCase;
  EXPECT_EQ(defs.GetIndexForFields("A", false), ab);
  try {
    defs.FindIndexForFields("C");
    FAIL() << "found an index for C";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "No index for fields 'C'");
  }
  TIndexDef* primary = defs.AddIndexDef();
  primary->SetOptions({ixPrimary});
  EXPECT_EQ(primary->GetDisplayName(), "<Primary>");
  // Naming descending fields turns the descending option on without a call of SetOptions.
  primary->SetDescFields("X");
  EXPECT_TRUE(primary->Options().Contains(ixDescending));
}

}  // namespace
}  // namespace norvik

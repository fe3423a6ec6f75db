/*
 * Checks the engine's field and index definitions, first on collections without a dataset and then
 * on ones tied to a real table. The first group covers size checks, copying and conversion to
 * engine definitions; the second covers making fields that join the dataset and bringing its
 * definitions up to date. The fixture supplies the open database, the People table and the form
 * that owns what the tests create.
 */
#include "engine/components/field_index_defs.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/library/database_error.h"
#include "platform/data/data_fields.h"

namespace norvik {
namespace {

using testing::ErrorOf;

// Sets only the name, type and size; everything else keeps its default, and tests that need more
// fill it in before adding.
TDecodedField Values(const std::string& name, TFieldType type, uint16_t size) {
  TDecodedField values;
  values.Name = name;
  values.DataType = type;
  values.Size = size;
  return values;
}

TEST(StructureDefsTest, FieldDefinitionsCheckSizesWhenAddedNotWhenRetyped) {
  TNORVIKFieldDefs defs(nullptr, nullptr);
  EXPECT_EQ(ErrorOf([&] { defs.Add(Values("Name", ftString, 0)); }), "Invalid field size");
  EXPECT_EQ(ErrorOf([&] { defs.Add(Values("", ftInteger, 0)); }), "Field name missing");
  // Both refused definitions left nothing behind, because the checks run before an item is made.
  EXPECT_EQ(defs.Count(), 0);
  TDecodedField values = Values("Name", ftString, 30);
  values.FieldNo = 2;
  values.Required = true;
  values.Description = "The name";
  values.Compression = 6;
  TNORVIKFieldDef* name = defs.Add(values);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->Size(), 30);
  TNORVIKFieldDef* id = defs.Add(Values("ID", ftInteger, 0));
  id->SetFieldNo(1);
  id->SetDataType(ftString);  // the type's default size, unchecked
  EXPECT_EQ(id->Size(), 20);
  // The same kind of field took its default size unchecked one step earlier; a size given
  // explicitly is checked.
  EXPECT_EQ(ErrorOf([&] { id->SetSize(600); }), "Invalid field size");
  EXPECT_EQ(id->Size(), 600);  // a refused size stays
  // Added as "Name" and found as "name", so the lookup ignores case.
  EXPECT_EQ(defs.FieldNumberOf("name"), 2);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Nope"); }), "Field 'Nope' not found");

  // Its values encode into an engine definition.
  TFieldDefinition definition;
  // Goes through the decoded values, the form in which a definition reaches the engine.
  EncodeFieldDefinition(definition, name->Values());
  EXPECT_EQ(definition.FieldNum, 2);
  EXPECT_EQ(definition.Length, 30);
  EXPECT_EQ(definition.Description, "The name");
  EXPECT_EQ(definition.Compression, 6);
  EXPECT_TRUE(definition.Required);

  // Copies: between engine definitions everything, with a framework definition the basics.
  TNORVIKFieldDefs copies(nullptr, nullptr);
  auto* copy = static_cast<TNORVIKFieldDef*>(copies.Add(Values("X", ftInteger, 0)));
  // The copy began as an integer field named X; the name and description must both come from the
  // source.
  copy->Assign(*name);
  EXPECT_EQ(copy->Name(), "Name");
  EXPECT_EQ(copy->Description, "The name");
  TFieldDefs platformDefs(nullptr);
  TFieldDef* platform = platformDefs.AddFieldDef();
  name->AssignTo(*platform);
  EXPECT_EQ(platform->DataType(), ftString);
  EXPECT_EQ(platform->Size(), 30);
  EXPECT_EQ(platform->FieldNo(), 2);
  EXPECT_TRUE(platform->Required());
  // The framework definition carries no description, so this text must survive the assignment that
  // follows.
  copy->Description = "kept?";
  copy->Assign(*platform);
  EXPECT_EQ(copy->Description, "kept?");
}

TEST(StructureDefsTest, IndexDefinitionsCarryCompressionAndStatistics) {
  TNORVIKIndexDefs defs(nullptr, nullptr);
  TDecodedIndex values;
  values.Name = "ByName";
  values.Fields = "Name;ID";
  values.DescFields = "ID";
  // Compression and the statistics flag are set away from their defaults, so that the later reset
  // to icNone and false can be told from values never set.
  values.Compression = icDuplicateByte;
  values.NoKeyStats = true;
  TNORVIKIndexDef* def = defs.Add(values);
  EXPECT_TRUE(def->Options().Contains(ixDescending));  // descending fields make it so
  EXPECT_EQ(def->Compression, icDuplicateByte);
  EXPECT_TRUE(def->NoKeyStatistics);
  // The name is already taken by the first Add, so the same values are refused the second time.
  EXPECT_EQ(ErrorOf([&] { defs.Add(values); }), "Duplicate index name 'ByName'");
  const TDecodedIndex back = def->Values();
  EXPECT_EQ(back.Fields, "Name;ID");
  EXPECT_EQ(back.DescFields, "ID");
  EXPECT_TRUE(back.NoKeyStats);

  TIndexDefs platformDefs(nullptr, nullptr);
  TIndexDef* platform = platformDefs.Add("P", "ID", TIndexOptions{ixPrimary});
  // The source is a plain framework definition, which knows neither compression nor key
  // statistics.
  def->Assign(*platform);
  EXPECT_EQ(def->Compression, icNone);
  EXPECT_FALSE(def->NoKeyStatistics);
  EXPECT_EQ(def->GetDisplayName(), "P");
  // With its name gone, the index is shown as "<Primary>". The primary option came from the
  // assigned definition, so this also shows that the options were copied.
  def->SetName("");
  EXPECT_EQ(def->GetDisplayName(), "<Primary>");
}

// Adds an open database with a People table and a dataset on it, for the tests in which
// definitions must reach a dataset through their collection.
class StructureDefsDataSetTest : public testing::TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    CreatePeople(*OpenDatabase(form), "People");
    people = std::make_unique<testing::TTableDataSet>("People", &form);
    people->SetDatabaseName("Db");
  }

  // Members are destroyed in reverse order, so the dataset goes before the form that was given as
  // its owner.
  TComponent form;
  std::unique_ptr<testing::TTableDataSet> people;
};

TEST_F(StructureDefsDataSetTest, FieldsMadeFromDefinitionsJoinTheOwningDataSet) {
  TNORVIKFieldDefs defs(people.get(), people.get());
  TDecodedField code = Values("Code", ftFixedChar, 8);
  defs.Add(code)->SetAttributes(TFieldAttributes{faReadonly, faRequired});
  // Fixed by its attribute although its type is ftString, whereas Code is fixed by its type alone;
  // the two cover both ways a text field becomes fixed.
  TNORVIKFieldDef* padded = defs.Add(Values("Padded", ftString, 5));
  padded->SetAttributes(TFieldAttributes{faFixed});
  defs.Add(Values("Plain", ftString, 5));
  // An unknown type is accepted when added; it fails later, when a field is to be made from it.
  defs.Add(Values("Odd", ftUnknown, 0));
  // Insert puts the definition where it is asked to go.
  EXPECT_EQ(defs.Insert(0, Values("First", ftInteger, 0))->Index(), 0);
  // Code was first and has moved up by one to make room for the inserted definition.
  EXPECT_EQ(defs.Items(1)->Name(), "Code");

  // One field to make: the definition, the name asked for (empty keeps the definition's own), and
  // the name and flags expected.
  struct TCase {
    const char* Name;
    const char* FieldName;
    const char* Expected;
    bool Fixed, ReadOnly, Required;
  };
  // Code is used twice, the second time under another name, so one definition can give several
  // fields of the same dataset.
  for (const TCase& item : {TCase{"Code", "", "Code", true, true, true},
                            TCase{"Code", "Renamed", "Renamed", true, true, true},
                            TCase{"Padded", "", "Padded", true, false, false},
                            TCase{"Plain", "", "Plain", false, false, false}}) {
    TField* field = defs.Find(item.Name)->CreateField(&form, item.FieldName);
    auto* text = dynamic_cast<TStringField*>(field);
    ASSERT_NE(text, nullptr) << item.Name;
    EXPECT_EQ(field->FieldName(), item.Expected);
    EXPECT_EQ(field->DataSet(), people.get());
    EXPECT_EQ(field->Size(), defs.Find(item.Name)->Size());
    EXPECT_EQ(text->FixedChar(), item.Fixed) << item.Name;
    EXPECT_EQ(field->ReadOnly(), item.ReadOnly) << item.Name;
    EXPECT_EQ(field->Required(), item.Required) << item.Name;
  }
  // The four fields made in the loop: Code, Renamed, Padded and Plain. First is made only
  // afterwards.
  EXPECT_EQ(people->FieldCount(), 4);
  EXPECT_EQ(defs.Find("First")->CreateField(&form)->DataType(), ftInteger);

  // No class for the type: nothing is made.
  const int components = form.ComponentCount();
  EXPECT_EQ(ErrorOf([&] { defs.Find("Odd")->CreateField(&form); }),
            "Field 'Odd' is of an unknown type");
  // An unchanged count shows that no field was left with its owner after the failure.
  EXPECT_EQ(form.ComponentCount(), components);
  // Without a dataset there is no class either.
  TNORVIKFieldDefs loose(nullptr, nullptr);
  TNORVIKFieldDef* alone = loose.Add(Values("Alone", ftInteger, 0));
  EXPECT_EQ(alone->GetFieldClass(), nullptr);
  EXPECT_EQ(ErrorOf([&] { alone->CreateField(&form); }), "Field 'Alone' is of an unknown type");
}

TEST_F(StructureDefsDataSetTest, UpdateBringsTheDataSetsDefinitionsUpToDate) {
  TNORVIKFieldDefs defs(people.get(), people.get());
  // A new collection starts out of date, so the first Update has work to do.
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  EXPECT_TRUE(defs.Updated());
  // The definitions were read without opening the dataset.
  EXPECT_FALSE(people->Active());
  ASSERT_EQ(people->FieldDefs().Count(), 2);
  EXPECT_EQ(people->FieldDefs().Items(1)->Name(), "Name");
  // An up-to-date collection leaves the dataset's definitions alone.
  people->FieldDefs().Clear();
  // The list is emptied but marked as up to date. Reading it again would bring back two
  // definitions, so a count of 0 after Update proves that nothing was read.
  people->FieldDefs().SetUpdated(true);
  defs.Update();
  EXPECT_EQ(people->FieldDefs().Count(), 0);
  // Without a dataset there is nothing to update.
  TNORVIKFieldDefs loose(nullptr, nullptr);
  loose.Update();
  // Update returns at once without a dataset, so the collection still counts as out of date.
  EXPECT_FALSE(loose.Updated());
}

}  // namespace
}  // namespace norvik

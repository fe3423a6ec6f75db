/*
 * Checks how the field and index definition collections accept, refuse, copy and hand back their
 * values, with both built on null owners so that no table is needed. Each test fills a decoded
 * value record, adds it to a collection and reads the resulting definition, while ErrorOf gives
 * the text of the error a call raises. The steps of a test build on one another: later
 * expectations use the definitions and values left by earlier ones.
 */
#include "engine/components/structure_defs.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/library/database_error.h"

namespace norvik {
namespace {

using testing::ErrorOf;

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
  // A refused Add must leave nothing behind, whether the size or the name was at fault.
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
  EXPECT_EQ(ErrorOf([&] { id->SetSize(600); }), "Invalid field size");
  EXPECT_EQ(id->Size(), 600);  // a refused size stays
  // The field was added as "Name", so this lookup also shows that letter case does not matter.
  EXPECT_EQ(defs.FieldNumberOf("name"), 2);
  EXPECT_EQ(ErrorOf([&] { defs.Find("Nope"); }), "Field 'Nope' not found");

  // Its values encode into an engine definition.
  TFieldDefinition definition;
  EncodeFieldDefinition(definition, name->Values());
  EXPECT_EQ(definition.FieldNum, 2);
  EXPECT_EQ(definition.Length, 30);
  EXPECT_EQ(definition.Description, "The name");
  EXPECT_EQ(definition.Compression, 6);
  EXPECT_TRUE(definition.Required);

  // Copies: between engine definitions everything, with a framework definition the basics.
  TNORVIKFieldDefs copies(nullptr, nullptr);
  auto* copy = static_cast<TNORVIKFieldDef*>(copies.Add(Values("X", ftInteger, 0)));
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
  // The marker text shows that a copy from a framework definition leaves Description as it was
  // instead of emptying it.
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
  values.Compression = icDuplicateByte;
  values.NoKeyStats = true;
  TNORVIKIndexDef* def = defs.Add(values);
  EXPECT_TRUE(def->Options().Contains(ixDescending));  // descending fields make it so
  EXPECT_EQ(def->Compression, icDuplicateByte);
  EXPECT_TRUE(def->NoKeyStatistics);
  EXPECT_EQ(ErrorOf([&] { defs.Add(values); }), "Duplicate index name 'ByName'");
  const TDecodedIndex back = def->Values();
  EXPECT_EQ(back.Fields, "Name;ID");
  EXPECT_EQ(back.DescFields, "ID");
  EXPECT_TRUE(back.NoKeyStats);

  TIndexDefs platformDefs(nullptr, nullptr);
  TIndexDef* platform = platformDefs.Add("P", "ID", TIndexOptions{ixPrimary});
  // Unlike the field copy above, this one resets the engine settings: Compression goes from
  // icDuplicateByte to icNone and NoKeyStatistics from true to false.
  def->Assign(*platform);
  EXPECT_EQ(def->Compression, icNone);
  EXPECT_FALSE(def->NoKeyStatistics);
  EXPECT_EQ(def->GetDisplayName(), "P");
  // With no name left, the display name falls back on ixPrimary, which came in with the assigned
  // platform index.
  def->SetName("");
  EXPECT_EQ(def->GetDisplayName(), "<Primary>");
}

}  // namespace
}  // namespace norvik

/*
 * Pins down the path routines with literal names and expected results, mixing "/" and "\" because
 * both count as separators. The cases sit on the edges: dots in directory names, empty parts,
 * blanks and repeated separators.
 */
#include "engine/library/path_helpers.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

TEST(PathHelpers, ExtensionsCutOnlyAfterTheLastSeparator) {
  EXPECT_EQ(ExtractFileRoot("data/customer.dat", ""), "data/customer");
  // The only dot is in the directory part, so nothing is cut; the next line repeats this with a
  // backslash.
  EXPECT_EQ(ExtractFileRoot("data.d/customer", ""), "data.d/customer");
  EXPECT_EQ(ExtractFileRoot("data.d\\customer", ""), "data.d\\customer");
  EXPECT_EQ(ExtractFileRoot("customer.DAT", ".dat"), "customer");  // ignoring case
  EXPECT_EQ(ExtractFileRoot("customer.idx", ".dat"), "customer.idx");
  // Only the last extension goes, even when an earlier dot remains.
  EXPECT_EQ(ExtractFileRoot("a.b.c", ""), "a.b");
  EXPECT_EQ(StripFilePathAndExtension("/db/x/orders.dat", ".dat"), "orders");
  // The directory is dropped, but ".tmp" stays because it is not the extension asked for.
  EXPECT_EQ(StripFilePathAndExtension("db\\orders.tmp", ".dat"), "orders.tmp");
}

TEST(PathHelpers, NameAndDirectorySplitAtTheLastSeparator) {
  struct TCase {
    const char* Name;
    const char* Path;
    const char* File;
  };
  // In each row Path and File joined give Name again, including the rows where one or both are
  // empty.
  for (const TCase& c :
       {TCase{"/db/x/orders.dat", "/db/x/", "orders.dat"}, TCase{"db\\orders", "db\\", "orders"},
        TCase{"a/b\\c", "a/b\\", "c"}, TCase{"orders", "", "orders"}, TCase{"dir/", "dir/", ""},
        TCase{"", "", ""}}) {
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path) << c.Name;
    EXPECT_EQ(ExtractFileName(c.Name), c.File) << c.Name;
  }
}

TEST(PathHelpers, EnsureFileExtReplacesOnlyTheOldExtension) {
  EXPECT_EQ(EnsureFileExt(" customer ", ".dat", ".idx"), "customer.idx");
  EXPECT_EQ(EnsureFileExt("customer.Dat", ".dat", ".idx"), "customer.idx");
  // An extension other than the old one is treated as part of the name.
  EXPECT_EQ(EnsureFileExt("customer.old", ".dat", ".idx"), "customer.old.idx");
  EXPECT_EQ(EnsureFileExt("v1.0/customer", ".dat", ".blb"), "v1.0/customer.blb");
}

TEST(PathHelpers, SeparatorsAtTheEnds) {
  EXPECT_EQ(AddBS(" /data "), "/data/");
  EXPECT_EQ(AddBS("/data/"), "/data/");
  // A closing backslash already counts as a separator, so no "/" is added.
  EXPECT_EQ(AddBS("c:\\data\\"), "c:\\data\\");
  EXPECT_EQ(AddBS("  "), "");
  // The blanks must go first, or the last character would be a space and no separator would be
  // removed.
  EXPECT_EQ(RemoveBS(" /data// "), "/data/");
  EXPECT_EQ(RemoveLeadingBS("//data"), "/data");
  // Mixed separators are removed in one run, while the one at the other end stays.
  EXPECT_EQ(RemoveAllLeadingBS("/\\data/"), "data/");
  EXPECT_EQ(RemoveAllTrailingBS("/data/\\/"), "/data");
  EXPECT_EQ(RemoveAllBS("\\\\main\\"), "main");
  EXPECT_EQ(ConvertSlashes("dir\\sub\\table"), "dir/sub/table");
  EXPECT_TRUE(ContainsDirectory("dir\\table"));
  EXPECT_TRUE(ContainsDirectory("dir/table"));
  EXPECT_FALSE(ContainsDirectory("table"));
}

TEST(PathHelpers, TheInMemoryDatabase) {
  EXPECT_TRUE(MemoryDirectory("\\memory\\"));
  EXPECT_TRUE(MemoryDirectory("MEMORY"));
  EXPECT_TRUE(MemoryDirectory("/Memory/"));
  // The whole name has to match, not just its beginning.
  EXPECT_FALSE(MemoryDirectory("Memory2"));
  EXPECT_FALSE(MemoryDirectory("data/Memory"));
}

}  // namespace
}  // namespace norvik

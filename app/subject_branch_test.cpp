// The subjects of a branch: a tree in pre-order, a leaf, and cycles of Parent links, which
// the walk passes once instead of looping.
#include "app/subject_branch.h"

#include <gtest/gtest.h>

namespace norvik {
namespace {

TEST(SubjectBranch, CollectsTheBranchInPreOrderAndStopsOnCycles) {
  struct TCase {
    const char* Name;
    TSubjectChildren Children;
    int32_t Root;
    std::vector<int32_t> Branch;
  };
  const TSubjectChildren tree{{0, {1, 9}}, {1, {2, 5}}, {2, {3, 4}}, {5, {6}}};
  for (const TCase& c : {
           TCase{"whole branch", tree, 1, {1, 2, 3, 4, 5, 6}},
           TCase{"sub-branch", tree, 2, {2, 3, 4}},
           TCase{"leaf", tree, 6, {6}},
           TCase{"unknown subject", tree, 77, {77}},
           TCase{"cycle through the root", {{1, {2}}, {2, {3}}, {3, {1}}}, 1, {1, 2, 3}},
           TCase{"self-parent", {{4, {4, 5}}}, 4, {4, 5}},
           TCase{"two parents", {{1, {2, 3}}, {2, {4}}, {3, {4}}}, 1, {1, 2, 4, 3}},
       }) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CollectBranch(c.Root, c.Children), c.Branch);
  }
}

}  // namespace
}  // namespace norvik

// The walk up the subject tree on sound and damaged data.
#include "app/subject_path.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

// SubID -> (title, parent).
using TTree = std::map<int32_t, TSubjectLink>;

// Adapts a map to the lookup callback that WalkToRoot takes; an absent id answers nullopt, and
// lookups, when given, counts the calls so that a test can bound them.
TSubjectWalk Walk(const TTree& tree, int32_t subID, int* lookups = nullptr) {
  return WalkToRoot(subID, [&](int32_t id) -> std::optional<TSubjectLink> {
    if (lookups) ++*lookups;
    const auto found = tree.find(id);
    if (found == tree.end()) return std::nullopt;
    return found->second;
  });
}

TEST(SubjectPathTest, WalksFromTheRootDownToTheSubject) {
  // Parent 0 marks the top: from 3 the walk climbs 3, 2, 1, and the titles come out in the reverse
  // order, root first.
  const TTree tree{{1, {"علوم", 0}}, {2, {"فیزیک", 1}}, {3, {"نور", 2}}};
  const TSubjectWalk walk = Walk(tree, 3);
  EXPECT_EQ(walk.End, TSubjectWalkEnd::Root);
  EXPECT_EQ(SubjectPathText(walk), QStringLiteral("علوم/فیزیک/نور"));
  EXPECT_EQ(SubjectPathText(Walk(tree, 1)), QStringLiteral("علوم"));
  // A missing start gives NotFound; a parent missing further up is the separate MissingParent.
  EXPECT_EQ(Walk(tree, 9).End, TSubjectWalkEnd::NotFound);
}

TEST(SubjectPathTest, StopsAtACycleOrAMissingParentAndSaysSo) {
  struct TCase {
    TTree Tree;
    int32_t Start;
    TSubjectWalkEnd End;
    QString Titles;
  };
  const TCase cases[] = {
      // 2 -> 3 -> 2
      {{{2, {"b", 3}}, {3, {"c", 2}}}, 2, TSubjectWalkEnd::Cycle, "c/b"},
      // its own parent
      {{{5, {"e", 5}}}, 5, TSubjectWalkEnd::Cycle, "e"},
      // 4's parent 7 does not exist
      {{{4, {"d", 7}}, {6, {"f", 4}}}, 6, TSubjectWalkEnd::MissingParent, "d/f"},
  };
  for (const TCase& c : cases) {
    int lookups = 0;
    const TSubjectWalk walk = Walk(c.Tree, c.Start, &lookups);
    EXPECT_EQ(walk.End, c.End) << c.Start;
    EXPECT_EQ(walk.Titles.join('/'), c.Titles);
    // The missing-parent case takes all three lookups: 6, 4, then the absent 7.
    EXPECT_LE(lookups, 3);
    EXPECT_TRUE(SubjectPathText(walk).endsWith(c.Titles));
    // An incomplete walk must show in the text: something opening with "(" stands ahead of the
    // titles.
    EXPECT_TRUE(SubjectPathText(walk).startsWith('(')) << SubjectPathText(walk).toStdString();
  }
}

TEST(SubjectPathTest, AChainLongerThanAnyTreeCountsAsACycle) {
  // A lookup that makes up a new parent every time: the depth bound ends the walk.
  int lookups = 0;
  const TSubjectWalk walk = WalkToRoot(1, [&](int32_t id) -> std::optional<TSubjectLink> {
    ++lookups;
    // No id repeats here, so a check for revisited ids could not stop this walk.
    return TSubjectLink{"x", id + 1};
  });
  EXPECT_EQ(walk.End, TSubjectWalkEnd::Cycle);
  EXPECT_EQ(lookups, MAX_SUBJECT_DEPTH);
}

}  // namespace
}  // namespace norvik

// Made-up content: lengths, the question mark, the tree's shape, and the same result from
// the same seed.
#include "app/qa_content.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

TEST(QAContentTest, QuestionsAndAnswersHaveRealisticLengths) {
  TQAContent content(5);
  for (int i = 0; i < 20; ++i) {
    const QString question = content.Question();
    // Follows from Question's loop: at least 340 characters are there before the closing sentence
    // is added.
    EXPECT_GE(question.size(), 340);
    EXPECT_LE(question.size(), 520);
    EXPECT_TRUE(question.endsWith(QChar(u'؟')));
    const QString answer = content.Answer();
    EXPECT_GE(answer.size(), 1500);
    EXPECT_LE(answer.size(), 1900);
    EXPECT_GE(answer.count('\n'), 1);
    EXPECT_FALSE(content.Title().isEmpty());
  }
}

TEST(QAContentTest, TheSameSeedGivesTheSameContentAndTree) {
  TQAContent a(42), b(42), c(43);
  const QString first = a.Question();
  EXPECT_EQ(first, b.Question());
  EXPECT_NE(first, c.Question());
  // Holds because both objects made the same calls before: one Question each. An extra draw on
  // either side would shift its sequence.
  EXPECT_EQ(a.Answer(), b.Answer());
  EXPECT_EQ(SubjectTreeShape(500, 6, 1), SubjectTreeShape(500, 6, 1));
  EXPECT_NE(SubjectTreeShape(500, 6, 1), SubjectTreeShape(500, 6, 2));
}

TEST(QAContentTest, TheTreeKeepsParentsFirstAndStaysWithinItsDepth) {
  // A large tree, a small one, a flat one, and a single subject that cannot use the depth it is
  // allowed.
  for (const auto& [count, depth] : {std::pair{1000, 6}, {13, 3}, {5, 1}, {1, 4}}) {
    const std::vector<int> parents = SubjectTreeShape(count, depth, 3);
    ASSERT_EQ(parents.size(), size_t(count));
    std::vector<int> levels;
    int deepest = 0;
    for (int i = 0; i < count; ++i) {
      const int parent = parents[size_t(i)];
      // Stops the test before the next line would read a level that is not there yet.
      ASSERT_LT(parent, i);
      levels.push_back(parent < 0 ? 1 : levels[size_t(parent)] + 1);
      deepest = std::max(deepest, levels.back());
    }
    EXPECT_LE(deepest, depth);
    // Only the large tree has enough subjects to be expected to reach the full depth.
    if (count == 1000) {
      EXPECT_EQ(deepest, depth);
    }
    EXPECT_EQ(parents[0], -1);
  }
}

}  // namespace
}  // namespace norvik

// Texts between the windows and the tables: the code page at the boundary, the stored letter
// forms and the question excerpt.
#include "app/app_text.h"

#include <gtest/gtest.h>

#include "platform/ui/ui_testutil.h"

namespace norvik {
namespace {

TEST(AppTextTest, LetterFormsAreTheStoredOnes) {
  // ى (U+0649) and ک (U+06A9) become ي and ك; the Persian yeh ی (U+06CC) stays.
  EXPECT_EQ(NormalizeLetterForms(QStringLiteral("کتاب ى ی")), QStringLiteral("كتاب ي ی"));
  EXPECT_EQ(NormalizeLetterForms(QStringLiteral("abc")), QStringLiteral("abc"));
}

TEST(AppTextTest, PersianTextCrossesTheCodePage) {
  // windows-1256: پ 0x81, ك 0xDF, ي 0xED; the Persian yeh is stored as the Arabic one.
  EXPECT_EQ(ToEngineText(QStringLiteral("پك")), std::string("\x81\xDF"));
  EXPECT_EQ(ToEngineText(QStringLiteral("ی")), std::string("\xED"));
  const QString text = QStringLiteral("پرسش و پاسخ: 'quoted' گل");
  EXPECT_EQ(FromEngineText(ToEngineText(text)), text);
}

TEST(AppTextTest, TheExcerptIsTheFirst500CharactersOfTheTrimmedQuestion) {
  const QString body = QString(600, QChar(u'س'));
  EXPECT_EQ(QuestionExcerpt("  \n" + body + "  "), body.left(500));
  EXPECT_EQ(QuestionExcerpt(QStringLiteral(" کوتاه ")), QStringLiteral("کوتاه"));
}

}  // namespace
}  // namespace norvik

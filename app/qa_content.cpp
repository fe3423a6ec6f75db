/*
 * Makes up Persian text and subject trees from a seed. Random choices go through Below, which
 * advances the object's single state, so a result depends on the seed and on the calls made before
 * it. Adding, dropping or reordering a draw therefore changes whatever is generated afterwards.
 * Words are joined into sentences, and sentences into questions and answers, while titles draw on
 * a list of their own. SubjectTreeShape runs a separate generator and leaves a caller's sequence
 * alone.
 */
#include "app/qa_content.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace norvik {
namespace {

// Words of everyday written Persian, in the forms the sentences use them.
const QStringList& Words() {
  // Words are picked by index, so changing the list or its order changes the text that every seed
  // gives.
  static const QStringList words =
      QStringLiteral(
          "آیا چگونه چرا کدام چه وقتی اگر برای درباره میان پس از پیش از همچنین اما زیرا بنابراین "
          "انسان جامعه خانواده کودک دانش علم کتاب نوشته سخن پرسش پاسخ موضوع شاخه دلیل نتیجه راه "
          "روش کار زندگی آینده گذشته تاریخ فرهنگ زبان ادبیات شعر هنر دانشمند پژوهش آزمایش طبیعت "
          "آب زمین آسمان خورشید ماه ستاره دریا کوه شهر روستا خانه مدرسه دانشگاه استاد شاگرد "
          "درس آموزش یادگیری اندیشه باور رفتار اخلاق مهربانی دوستی همسایه مردم حقیقت نیکی درستی "
          "سلامت بیماری درمان پزشک دارو غذا ورزش خواب آرامش شادی اندوه امید ترس صبر تلاش "
          "می‌شود می‌کند می‌توان می‌گویند می‌دانیم است بود نیست داشت دارد خواهد شد "
          "کرد "
          "گفت "
          "بزرگ کوچک خوب بد نو کهن روشن تاریک آسان دشوار مهم ساده درست بسیار کمی همه هر "
          "این آن چنین دیگر نخستین آخرین تنها گاهی همیشه هرگز امروز فردا دیروز اکنون")
          .split(' ', Qt::SkipEmptyParts);
  return words;
}

const QStringList& TitleWords() {
  static const QStringList words =
      QStringLiteral(
          "تاریخ ادبیات فیزیک شیمی زیست‌شناسی ریاضی نجوم جغرافیا هنر موسیقی "
          "معماری "
          "پزشکی "
          "تغذیه ورزش اقتصاد حقوق فلسفه منطق زبان دستور شعر داستان آموزش خانواده محیط زیست "
          "فناوری رایانه ایران جهان باستان معاصر کاربردی پایه عمومی")
          .split(' ', Qt::SkipEmptyParts);
  return words;
}

}  // namespace

uint32_t TQAContent::Below(uint32_t bound) {
  // splitmix64: the same sequence on every machine and standard library.
  uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
  // The mixing works on the copy z; FState keeps only the added constant.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Scales the upper 32 bits to the range by multiplication: for a bound of 10, an upper half of
  // 0x80000000 gives 5. Both factors are below 2^32, so the product fits in 64 bits.
  return static_cast<uint32_t>(((z >> 32) * bound) >> 32);
}

QString TQAContent::Word() {
  const QStringList& words = Words();
  return words[static_cast<qsizetype>(Below(static_cast<uint32_t>(words.size())))];
}

QString TQAContent::Sentence(QChar end) {
  // 6 to 15 words.
  const int count = 6 + static_cast<int>(Below(10));
  QStringList words;
  for (int i = 0; i < count; ++i) words << Word();
  return words.join(' ') + end;
}

// The loop stops within 60 characters of the target to leave room for the closing sentence: for
// 400 it ends at 340 or more. A length of 60 or less gives that one sentence alone.
QString TQAContent::Question(int length) {
  QString text;
  while (text.size() < length - 60) text += Sentence(QChar(u'.')) + ' ';
  return text + Sentence(QChar(u'؟'));
}

QString TQAContent::Answer(int length) {
  QStringList paragraphs;
  int size = 0;
  while (size < length) {
    QString paragraph;
    const int sentences = 3 + static_cast<int>(Below(4));
    // The second condition ends a paragraph early once the target is reached, so the answer
    // overshoots by no more than about a sentence. It holds on the first pass, so no paragraph is
    // empty.
    for (int i = 0; i < sentences && size + paragraph.size() < length; ++i) {
      if (!paragraph.isEmpty()) paragraph += ' ';
      paragraph += Sentence(QChar(u'.'));
    }
    size += paragraph.size() + 1;
    paragraphs << paragraph;
  }
  return paragraphs.join('\n');
}

QString TQAContent::Title() {
  const QStringList& words = TitleWords();
  QStringList title;
  const int count = 1 + static_cast<int>(Below(3));
  for (int i = 0; i < count; ++i) {
    title << words[static_cast<qsizetype>(Below(static_cast<uint32_t>(words.size())))];
  }
  return title.join(' ');
}

std::vector<int> SubjectTreeShape(int count, int depth, uint64_t seed) {
  TQAContent random(seed);
  depth = std::max(depth, 1);
  // For 1000 subjects and depth 6 the root is 3.16, so 3 subjects sit at the root; depth 1 gives
  // all of them. The inner max keeps the clamp's upper bound at 1 or more when the count is 0.
  const int roots =
      std::clamp(static_cast<int>(std::lround(std::pow(static_cast<double>(count), 1.0 / depth))),
                 1, std::max(count, 1));
  std::vector<int> parents;
  std::vector<int> levels;
  std::vector<int> open;  // subjects that may still have children
  parents.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int parent = -1;
    int level = 1;
    if (i >= roots && !open.empty()) {
      parent = open[random.Below(static_cast<uint32_t>(open.size()))];
      level = levels[static_cast<size_t>(parent)] + 1;
    }
    parents.push_back(parent);
    levels.push_back(level);
    // Added only after its own parent was drawn, so a subject cannot become its own parent and
    // every parent has a lower index.
    if (level < depth) open.push_back(i);
  }
  return parents;
}

}  // namespace norvik

/*
 * Walks two rich-text documents in step, paragraph by paragraph and item by item, and reports the
 * first difference as a googletest result. Both public functions run the same comparison: without
 * sheets it compares style numbers, and with them the looks that the numbers stand for, each
 * number looked up in its own document's sheet. The sheets are passed both or neither, because
 * only the actual one is tested for null.
 */
#include "platform/ui/rich_document_testutil.h"

namespace norvik::testing {

namespace {

::testing::AssertionResult Compare(const TRichDocument& expected,
                                   const TRichStyleSheet* expectedStyles,
                                   const TRichDocument& actual,
                                   const TRichStyleSheet* actualStyles) {
  const auto& want = expected.Paragraphs();
  const auto& got = actual.Paragraphs();
  // Equal counts are established first, so that one index is valid in both lists below; the item
  // counts are treated the same way.
  if (want.size() != got.size()) {
    return ::testing::AssertionFailure()
           << want.size() << " paragraphs expected, " << got.size() << " found";
  }
  for (size_t p = 0; p < want.size(); ++p) {
    const bool sameParagraph = actualStyles == nullptr
                                   ? want[p].ParaNo == got[p].ParaNo
                                   : expectedStyles->ParaStyle(want[p].ParaNo)
                                         .SameLook(actualStyles->ParaStyle(got[p].ParaNo));
    if (!sameParagraph) return ::testing::AssertionFailure() << "paragraph " << p << " style";
    if (want[p].Items.size() != got[p].Items.size()) {
      return ::testing::AssertionFailure() << "paragraph " << p << ": " << want[p].Items.size()
                                           << " items expected, " << got[p].Items.size();
    }
    for (size_t i = 0; i < want[p].Items.size(); ++i) {
      const TRichItem& a = want[p].Items[i];
      const TRichItem& b = got[p].Items[i];
      // A picture is compared by style number even when sheets are given; only text is compared by
      // look.
      const bool sameStyle =
          a.Kind == TRichItem::TKind::Picture || actualStyles == nullptr
              ? a.StyleNo == b.StyleNo
              : expectedStyles->TextStyle(a.StyleNo).SameLook(actualStyles->TextStyle(b.StyleNo));
      // The choice above looks at the expected item's kind alone, so a text matched with a picture
      // is caught here, whatever the styles gave.
      if (a.Kind != b.Kind || a.Text != b.Text || !sameStyle || a.Picture.Data != b.Picture.Data ||
          a.Picture.Format != b.Picture.Format || a.Picture.Size != b.Picture.Size) {
        return ::testing::AssertionFailure()
               << "paragraph " << p << " item " << i << ": \"" << a.Text.toStdString()
               << "\" style " << a.StyleNo << " expected, \"" << b.Text.toStdString() << "\" style "
               << b.StyleNo << " found";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SameDocument(const TRichDocument& expected,
                                        const TRichDocument& actual) {
  return Compare(expected, nullptr, actual, nullptr);
}

::testing::AssertionResult SameLook(const TRichDocument& expected,
                                    const TRichStyleSheet& expectedStyles,
                                    const TRichDocument& actual,
                                    const TRichStyleSheet& actualStyles) {
  return Compare(expected, &expectedStyles, actual, &actualStyles);
}

}  // namespace norvik::testing

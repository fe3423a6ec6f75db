// Comparing rich-text documents in tests, item by item.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/rich_document.h"
#include "platform/ui/rich_styles.h"

namespace norvik::testing {

// Equal paragraphs, paragraph numbers, items, style numbers, texts and pictures.
::testing::AssertionResult SameDocument(const TRichDocument& expected, const TRichDocument& actual);

// Equal texts and pictures, with styles of the same look in the two sheets.
::testing::AssertionResult SameLook(const TRichDocument& expected,
                                    const TRichStyleSheet& expectedStyles,
                                    const TRichDocument& actual,
                                    const TRichStyleSheet& actualStyles);

}  // namespace norvik::testing

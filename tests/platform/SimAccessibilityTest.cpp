#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

using namespace tamblor;

// The simulated tree answers in UTF-16 units like the real service, so the text layer's tests
// exercise the same arithmetic.
TEST(SimAccessibility, AnswersInUtf16Units)
{
    SimAccessibility accessibility;
    auto field = SimAccessibility::textField(1, u"a\U0001F600b", {3, 0});
    accessibility.setApplicationFocus(1, field);
    const ElementRef app = accessibility.application(1);
    EXPECT_EQ(accessibility.focusedElement(app).element, field);
    EXPECT_EQ(accessibility.stringForRange(field, {1, 2}), "\U0001F600");
    EXPECT_EQ(accessibility.stringForRange(field, {3, 10}), "b");
    EXPECT_EQ(accessibility.stringForRange(field, {5, 1}), std::nullopt);
    EXPECT_TRUE(accessibility.setSelectedTextRange(field, {0, 3}));
    EXPECT_EQ(accessibility.selectedText(field), "a\U0001F600");
    EXPECT_EQ(accessibility.focusedElement(accessibility.application(2)).status, Accessibility::cannotComplete);
}

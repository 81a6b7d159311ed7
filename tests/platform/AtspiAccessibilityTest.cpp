#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/linux/AtspiSupport.h"

#include <gtest/gtest.h>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

class AtspiAccessibilityTest : public test::LiveDesktopTest {
protected:
    ElementRef focused()
    {
        return live->accessibility.focusedElement(live->accessibility.application(fixture->pid())).element;
    }
};

} // namespace

TEST_F(AtspiAccessibilityTest, ReadsTextAndCaretInUtf16Units)
{
    Accessibility& accessibility = live->accessibility;
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("ab\U0001F600cd Grüße")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    // After the emoji: 2 + 2 UTF-16 units (AT-SPI says 3 characters).
    ASSERT_EQ(fixture->command("select line 4 0"), "ok");
    const ElementRef field = focused();
    ASSERT_TRUE(field);
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_EQ(accessibility.selectedTextRange(field), (TextRange{4, 0}));
    EXPECT_EQ(accessibility.stringForRange(field, {0, 4}), "ab\U0001F600");
    EXPECT_EQ(accessibility.stringForRange(field, {4, 40}), "cd Grüße"); // cut at the end
    EXPECT_EQ(accessibility.stringForRange(field, {3, 1}), std::nullopt); // half an emoji
    EXPECT_EQ(accessibility.value(field), "ab\U0001F600cd Grüße");
    EXPECT_EQ(accessibility.isValueSettable(field), true);
    EXPECT_EQ(accessibility.subrole(field), std::nullopt);

    ASSERT_TRUE(accessibility.setSelectedTextRange(field, {2, 2}));
    EXPECT_EQ(accessibility.selectedTextRange(field), (TextRange{2, 2}));
    EXPECT_EQ(accessibility.selectedText(field), "\U0001F600");

    const auto caret = accessibility.boundsForRange(field, {4, 0});
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->height, 4);
    EXPECT_NE(caret->x, 0);
}

TEST_F(AtspiAccessibilityTest, FindsTheFocusOfTheFrontmostApplication)
{
    Accessibility& accessibility = live->accessibility;
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const auto system = accessibility.focusedElement();
    ASSERT_TRUE(system.element);
    EXPECT_EQ(accessibility.role(system.element), "AXTextArea");
    EXPECT_EQ(accessibility.processId(system.element), fixture->pid());

    ASSERT_TRUE(live->focus(*fixture, "button", "AXButton"));
    const ElementRef button = focused();
    EXPECT_EQ(accessibility.isValueSettable(button), false);
    EXPECT_EQ(accessibility.selectedTextRange(button), std::nullopt);
}

TEST_F(AtspiAccessibilityTest, NeverReadsAPasswordField)
{
    Accessibility& accessibility = live->accessibility;
    ASSERT_EQ(fixture->command("set password " + FixtureProcess::quoted("hunter2")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "password", "AXTextField"));
    const ElementRef field = focused();
    EXPECT_EQ(accessibility.subrole(field), Accessibility::secureTextFieldSubrole);
    EXPECT_EQ(accessibility.value(field), std::nullopt);
    EXPECT_EQ(accessibility.stringForRange(field, {0, 3}), std::nullopt);
    EXPECT_EQ(accessibility.selectedText(field), std::nullopt);
}

// Toolkits other than Qt count characters (code points); positions go out and come back in
// UTF-16 units.
TEST(AtspiSupport, ConvertsOffsetsAtTheEdge)
{
    const char* text = "a\U0001F600b\u00FC";
    EXPECT_EQ(AtspiSupport::unitsOf(text, 2), 3);
    EXPECT_EQ(AtspiSupport::unitsOf(text, 4), 5);
    EXPECT_EQ(AtspiSupport::charsOf(text, 3), 2);
    EXPECT_EQ(AtspiSupport::charsOf(text, 2), std::nullopt); // inside the emoji
    EXPECT_EQ(AtspiSupport::charsOf(text, 6), std::nullopt); // past the end
    EXPECT_EQ(AtspiSupport::appOffset(text, 4, false), 3);
    EXPECT_EQ(AtspiSupport::appOffset(text, 4, true), 4);
    EXPECT_EQ(AtspiSupport::appOffset(text, 2, true), std::nullopt);
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 3, false), 4);
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 4, true), 4);
}

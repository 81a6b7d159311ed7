// The context around the caret read from real applications started the way a user starts them:
// no accessibility flags, default preferences, a fresh profile. Each shows a local page with a
// textarea, an input and a contenteditable; the page's address says which one has the focus and
// where the caret stands.
#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplications.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

using namespace tamblor;
using tamblor::test::Browser;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

std::string describe(const std::optional<InsertionContext>& context)
{
    if (!context)
        return "no context";
    std::ostringstream out;
    out << '"' << context->before << "\" | \"" << context->after << '"';
    return out.str();
}

class RealApplicationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        windowManager = std::make_unique<test::WindowManager>();
        ASSERT_TRUE(test::WindowManager::manages());
        live = std::make_unique<LiveDesktop>();
        desktop.accessibility = &live->accessibility;
        desktop.workspace = &live->workspace;
    }

    // Waits until the application is in front and the context reads as expected (the program
    // reads it as it does at the start of a dictation: once per try).
    void expectContext(Browser& browser, const InsertionContext& expected)
    {
        ASSERT_TRUE(browser.isRunning()) << browser.name() << " did not start";
        ASSERT_TRUE(FixtureProcess::waitFor(
            [&] {
                const auto front = live->workspace.frontmostApplication();
                return front && front->pid == browser.pid();
            },
            std::chrono::seconds(30)))
            << browser.name() << " did not come to the front";
        std::optional<InsertionContext> context;
        FixtureProcess::waitFor(
            [&] {
                context = InsertionContext::capture(desktop);
                return context == expected;
            },
            std::chrono::seconds(20));
        EXPECT_EQ(describe(context), describe(expected));
    }

    std::unique_ptr<test::WindowManager> windowManager;
    std::unique_ptr<LiveDesktop> live;
    TextDesktop desktop;
};

} // namespace

// Chromium started without --force-renderer-accessibility shows only its windows on the bus until
// it is switched on.
TEST_F(RealApplicationsTest, ReadsTheContextInAChromiumTextareaStartedWithoutFlags)
{
    Browser chromium = Browser::chromium("textarea", "Grüße 😀 world", 9);
    expectContext(chromium, {"Grüße 😀 ", "world"});
}

// A contenteditable is a section without the editable-text interface: it is still a text field.
TEST_F(RealApplicationsTest, ReadsTheContextInAChromiumContenteditable)
{
    Browser chromium = Browser::chromium("editor", "Dear team, see you", 11);
    expectContext(chromium, {"Dear team, ", "see you"});
}

TEST_F(RealApplicationsTest, ReadsTheContextInAChromiumInput)
{
    Browser chromium = Browser::chromium("input", "find me", 5);
    expectContext(chromium, {"find ", "me"});
}

// Firefox's accessible text holds a U+FEFF after each emoji that is not in the field.
TEST_F(RealApplicationsTest, ReadsTheContextAfterAnEmojiInFirefox)
{
    Browser firefox = Browser::firefox("textarea", "Grüße 😀 world 😀 end", 8);
    expectContext(firefox, {"Grüße 😀", " world 😀 end"});
}

TEST_F(RealApplicationsTest, ReadsTheContextInAFirefoxContenteditable)
{
    Browser firefox = Browser::firefox("editor", "Hi 😀 there", 6);
    expectContext(firefox, {"Hi 😀 ", "there"});
}

// The context around the caret read from real applications started the way a user starts them (no
// accessibility flags, default preferences, a fresh profile), and whether their menus are open. A
// browser shows a local page with a textarea, an input and a contenteditable; the page's address
// says which one has the focus and where the caret stands.
#include "CommandOutput.h"
#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/WindowManager.h"
#include "platform/linux/X11OpenMenus.h"
#include "text/FocusedElement.h"
#include "text/InsertionContext.h"
#include "text/TextDesktop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;
using tamblor::test::RealApplication;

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
    void expectContext(RealApplication& application, const InsertionContext& expected)
    {
        ASSERT_TRUE(application.isRunning()) << application.name() << " did not start";
        const auto inFront = [&] {
            const auto front = live->workspace.frontmostApplication();
            return front && front->pid == application.pid();
        };
        if (!FixtureProcess::waitFor(inFront, std::chrono::seconds(20))) {
            // A window that came up behind another is clicked, as a user would: the window
            // manager may keep the focus where the last keys went.
            const std::string seen = frontAndWindowsOf(application.pid());
            std::printf(
                "%s not in front after 20 s (%s): activating its window\n", application.name().c_str(), seen.c_str());
            activateWindowOf(application.pid());
            ASSERT_TRUE(FixtureProcess::waitFor(inFront, std::chrono::seconds(20)))
                << application.name() << " did not come to the front: " << seen << "; now "
                << frontAndWindowsOf(application.pid()) << "; it printed:\n"
                << application.output();
        }
        std::optional<InsertionContext> context;
        FixtureProcess::waitFor(
            [&] {
                context = InsertionContext::capture(desktop);
                return context == expected;
            },
            std::chrono::seconds(20));
        EXPECT_EQ(describe(context), describe(expected));
    }

    // What is in front and the visible windows of the process, for a failure's message.
    std::string frontAndWindowsOf(pid_t pid)
    {
        const auto front = live->workspace.frontmostApplication();
        return "front " + (front ? std::to_string(front->pid) + " " + front->localizedName : std::string("none"))
            + ", its windows ["
            + test::commandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " | tr '\\n' ' '")
            + "]";
    }

    static void activateWindowOf(pid_t pid)
    {
        test::commandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid)
            + " | head -n 1 | xargs -r xdotool windowactivate --sync");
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
    RealApplication chromium = RealApplication::chromium("textarea", "Grüße 😀 world", 9);
    expectContext(chromium, {"Grüße 😀 ", "world"});
}

// A contenteditable is a section without the editable-text interface: it is still a text field.
TEST_F(RealApplicationsTest, ReadsTheContextInAChromiumContenteditable)
{
    RealApplication chromium = RealApplication::chromium("editor", "Dear team, see you", 11);
    expectContext(chromium, {"Dear team, ", "see you"});
}

TEST_F(RealApplicationsTest, ReadsTheContextInAChromiumInput)
{
    RealApplication chromium = RealApplication::chromium("input", "find me", 5);
    expectContext(chromium, {"find ", "me"});
}

// Firefox's accessible text holds a U+FEFF after each emoji that is not in the field.
TEST_F(RealApplicationsTest, ReadsTheContextAfterAnEmojiInFirefox)
{
    RealApplication firefox = RealApplication::firefox("textarea", "Grüße 😀 world 😀 end", 8);
    expectContext(firefox, {"Grüße 😀", " world 😀 end"});
}

TEST_F(RealApplicationsTest, ReadsTheContextInAFirefoxContenteditable)
{
    RealApplication firefox = RealApplication::firefox("editor", "Hi 😀 there", 6);
    expectContext(firefox, {"Hi 😀 ", "there"});
}

// A GTK editor: the caret is put where the test wants it through accessibility, as the program
// selects text.
TEST_F(RealApplicationsTest, ReadsTheContextInAMousepadDocument)
{
    RealApplication mousepad = RealApplication::mousepad("First line.\nGrüße 😀 world");
    ASSERT_TRUE(FixtureProcess::waitFor(
        [&] {
            const auto front = live->workspace.frontmostApplication();
            if (!front || front->pid != mousepad.pid())
                return false;
            const ElementRef field = FocusedElement::currentTextField(desktop);
            return field && live->accessibility.setSelectedTextRange(field, {21, 0});
        },
        std::chrono::seconds(30)))
        << "no document to put the caret in";
    expectContext(mousepad, {"First line.\nGrüße 😀 ", "world"});
}

// A KDE editor (Qt 5) started after the desktop's accessibility switch is on: several of its objects
// report the focused state, and the document sits deep in its window. Qt counts offsets in UTF-16
// units.
TEST_F(RealApplicationsTest, ReadsTheContextInAKWriteDocument)
{
    RealApplication kwrite = RealApplication::kwrite(
        "First line.\nGrüße 😀 world", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_TRUE(FixtureProcess::waitFor(
        [&] {
            const auto front = live->workspace.frontmostApplication();
            if (!front || front->pid != kwrite.pid())
                return false;
            const ElementRef field = FocusedElement::currentTextField(desktop);
            return field && live->accessibility.setSelectedTextRange(field, {21, 0});
        },
        std::chrono::seconds(30)))
        << "no document to put the caret in";
    expectContext(kwrite, {"First line.\nGrüße 😀 ", "world"});
}

// gedit's main menu (F10) is a GTK 3 popover: no window of its own, its items are buttons under
// the menu button, and the focus in it says it is open. Its context menu (Shift+F10) has a window
// of its own over the document (and GTK reports no focus in it): that one is seen on the display.
TEST_F(RealApplicationsTest, TellsTheFocusInAGeditPopoverMenuFromItsDocument)
{
    RealApplication gedit = RealApplication::gedit("Hello world. ");
    X11OpenMenus menus(::getpid());
    const auto documentFocused = [&] {
        const auto front = live->workspace.frontmostApplication();
        return front && front->pid == gedit.pid() && FocusedElement::currentTextField(desktop) != nullptr;
    };
    ASSERT_TRUE(FixtureProcess::waitFor(documentFocused, std::chrono::seconds(30)))
        << "gedit's document never had the focus:\n"
        << gedit.output();
    EXPECT_FALSE(FocusedElement::isInMenu(desktop));
    EXPECT_FALSE(menus.overFocusedWindow());

    test::commandOutput("xdotool key F10");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return FocusedElement::isInMenu(desktop); }, std::chrono::seconds(10)))
        << "the popover's focus wasn't seen; the focus: " <<
        [&] {
            const ElementRef focus = FocusedElement::current(desktop);
            const ElementRef app = live->accessibility.application(gedit.pid());
            const Accessibility::Answer inApp = app ? live->accessibility.focusedElement(app) : Accessibility::Answer{};
            return (focus ? live->accessibility.roleName(focus).value_or("?") : std::string("none")) + ", in gedit "
                + (inApp.element ? live->accessibility.roleName(inApp.element).value_or("?") : std::string("none"))
                + ", X focus " + test::commandOutput("xdotool getwindowfocus getwindowname 2>&1");
        }();
    EXPECT_FALSE(menus.overFocusedWindow()) << "a popover has no window of its own";
    test::commandOutput("xdotool key Escape");
    EXPECT_TRUE(FixtureProcess::waitFor(
        [&] { return documentFocused() && !FocusedElement::isInMenu(desktop); }, std::chrono::seconds(10)))
        << "the document didn't get the focus back";

    test::commandOutput("xdotool key shift+F10");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return menus.overFocusedWindow(); }, std::chrono::seconds(10)))
        << "the context menu wasn't seen over the document";
    test::commandOutput("xdotool key Escape");
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return !menus.overFocusedWindow(); }, std::chrono::seconds(10)));
}

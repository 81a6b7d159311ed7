#include "fixtures/text-fixture/LiveDesktop.h"

#include "platform/linux/A11yStatus.h"
#include "platform/linux/AtspiSupport.h"
#include "platform/linux/AtspiThread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;

namespace {

// Against the Qt fixture (offsets in UTF-16 units) and the GTK one (offsets in characters).
class AtspiAccessibilityTest : public test::EachToolkitTest {
protected:
    ElementRef focused()
    {
        return live->accessibility.focusedElement(live->accessibility.application(fixture->pid())).element;
    }
};

INSTANTIATE_TEST_SUITE_P(Toolkits, AtspiAccessibilityTest, test::bothToolkits, test::toolkitName);

// Runs the process's default GLib context on a thread of its own, as the program's Qt main loop
// does, until the end of the scope.
class DefaultContextLoop {
public:
    DefaultContextLoop()
        : m_thread([this] {
            GMainContext* context = g_main_context_default();
            g_main_context_acquire(context);
            while (!m_stop)
                g_main_context_iteration(context, TRUE);
            g_main_context_release(context);
        })
    {
    }
    ~DefaultContextLoop()
    {
        m_stop = true;
        g_main_context_wakeup(g_main_context_default());
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST_P(AtspiAccessibilityTest, ReadsTextAndCaretInUtf16Units)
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
    // A range is read as the whole characters inside it: an end inside the emoji moves in.
    EXPECT_EQ(accessibility.stringForRange(field, {0, 3}), "ab");
    EXPECT_EQ(accessibility.stringForRange(field, {3, 3}), "cd");
    EXPECT_EQ(accessibility.stringForRange(field, {3, 1}), ""); // half an emoji: no whole character
    EXPECT_EQ(accessibility.stringForRange(field, {40, 1}), std::nullopt); // past the end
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

TEST_P(AtspiAccessibilityTest, FindsTheFocusOfTheFrontmostApplication)
{
    Accessibility& accessibility = live->accessibility;
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const auto system = accessibility.focusedElement();
    ASSERT_TRUE(system.element);
    EXPECT_EQ(accessibility.role(system.element), "AXTextArea");
    // The log's words are the desktop's, never the program's own names.
    const auto words = accessibility.roleName(system.element);
    ASSERT_TRUE(words);
    EXPECT_FALSE(words->starts_with("AX")) << *words;
    EXPECT_EQ(accessibility.processId(system.element), fixture->pid());

    ASSERT_TRUE(live->focus(*fixture, "button", "AXButton"));
    const ElementRef button = focused();
    EXPECT_EQ(accessibility.isValueSettable(button), false);
    EXPECT_EQ(accessibility.selectedTextRange(button), std::nullopt);
}

// Qt 5 applications leave the focused state on several elements (a menu item among them, which
// may also have sent the last focus event) while the keyboard focus sits in an editor many levels
// down: the focus is the deepest focused element that takes text.
TEST(AtspiFocus, FindsTheEditorAmongElementsThatOnlySeemFocused)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    LiveDesktop live;
    FixtureProcess fixture({"TEXT_FIXTURE_STUCK_FOCUS=1"});
    Accessibility& accessibility = live.accessibility;
    ASSERT_EQ(fixture.command("set deep " + FixtureProcess::quoted("Dear team, see you")), "ok");
    ASSERT_EQ(fixture.command("focus deep"), "ok");
    ASSERT_EQ(fixture.command("select deep 11 0"), "ok");
    ASSERT_EQ(fixture.command("stale-focus"), "ok");
    const auto readsTheEditor = [&](const ElementRef& element) {
        return element && accessibility.role(element) == "AXTextArea"
            && accessibility.value(element) == "Dear team, see you"
            && accessibility.selectedTextRange(element) == TextRange{11, 0};
    };
    EXPECT_TRUE(FixtureProcess::waitFor([&] {
        return readsTheEditor(accessibility.focusedElement(accessibility.application(fixture.pid())).element);
    })) << "in the application";
    EXPECT_TRUE(FixtureProcess::waitFor([&] {
        const auto front = live.workspace.frontmostApplication();
        return front && front->pid == fixture.pid() && readsTheEditor(accessibility.focusedElement().element);
    })) << "on the desktop";
}

// A field asked for twice, through the desktop's focus and through its application, is the same
// element; another field of the same window is not.
TEST_P(AtspiAccessibilityTest, KnowsAFieldAgainByItsPlaceOnTheBus)
{
    Accessibility& accessibility = live->accessibility;
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    const ElementRef first = focused();
    const ElementRef again = accessibility.focusedElement().element;
    ASSERT_TRUE(first);
    ASSERT_TRUE(again);
    EXPECT_TRUE(accessibility.isSameElement(first, again));
    EXPECT_TRUE(accessibility.isSameElement(again, first));

    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    const ElementRef other = focused();
    ASSERT_TRUE(other);
    EXPECT_FALSE(accessibility.isSameElement(first, other));
    EXPECT_FALSE(accessibility.isSameElement(first, accessibility.application(fixture->pid())));
    EXPECT_FALSE(accessibility.isSameElement(first, nullptr));
}

TEST_P(AtspiAccessibilityTest, NeverReadsAPasswordField)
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

// GTK applications answer over a private connection of their own. Its replies must reach the
// accessibility thread even while another thread runs the default GLib context (the program's
// Qt main loop does), or questions stall for the message time limit and often come back empty.
TEST_P(AtspiAccessibilityTest, AnswersEveryQuestionWhileTheMainLoopRuns)
{
    Accessibility& accessibility = live->accessibility;
    const std::string text = "Context words \U0001F600 and more";
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted(text)), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 16 0"), "ok"); // after the emoji
    const DefaultContextLoop mainLoop;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const ElementRef field = accessibility.focusedElement().element;
        ASSERT_TRUE(field);
        ASSERT_EQ(accessibility.selectedTextRange(field), (TextRange{16, 0}));
        ASSERT_EQ(accessibility.stringForRange(field, {0, 16}), "Context words \U0001F600");
        ASSERT_EQ(accessibility.value(field), text);
    }
}

// Right after a desktop session starts, the accessibility switch may still be off (the program
// turns it on at its own start, perhaps not done yet) and the thread still connecting: the
// first question of a fresh start is answered as trusted all the same, so the first dictation
// reads the text around the caret.
TEST(AtspiAccessibilityStart, TrustedFromTheFirstQuestionAfterAStart)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                          "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                          "variant:boolean:false >/dev/null"),
        0);
    ASSERT_EQ(A11yStatus::read(A11yStatus::startLimit), false);
    X11Workspace workspace;
    AtspiAccessibility accessibility(workspace);
    EXPECT_TRUE(accessibility.isTrusted());
    EXPECT_EQ(A11yStatus::read(A11yStatus::startLimit), true) << "the switch is on again";
}

TEST(AtspiThread, AFreshThreadIsWaitedForUntilItHasConnected)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    AtspiThread thread;
    EXPECT_TRUE(thread.waitUntilConnected(std::chrono::seconds(10)));
    EXPECT_TRUE(thread.isConnected());
    EXPECT_TRUE(thread.call([] { return true; }));
}

// A question held up by a slow application is given up at its limit, a question whose caller
// has given up is never asked, and the thread goes on answering.
TEST(AtspiThread, GivesUpAQuestionAtItsLimitAndGoesOn)
{
    if (!test::inDesktopSession())
        GTEST_SKIP() << "needs tests/desktop/session";
    AtspiThread thread(std::chrono::milliseconds(100));
    ASSERT_TRUE(FixtureProcess::waitFor([&] { return thread.call([] { return true; }); }));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> abandonedRan{false};
    EXPECT_EQ(thread.call([released] {
        released.wait();
        return 1;
    }),
        0);
    EXPECT_EQ(thread.call([&abandonedRan] {
        abandonedRan = true;
        return 2;
    }),
        0);
    release.set_value();
    // The thread answers again once the released question has ended; how soon that is depends on
    // the machine's load, so the next question may still find it busy and be given up too.
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return thread.call([] { return 3; }) == 3; }));
    EXPECT_FALSE(abandonedRan);
}

// Toolkits other than Qt count characters (code points); positions go out and come back in
// UTF-16 units.
TEST(AtspiSupport, ConvertsOffsetsAtTheEdge)
{
    const char* text = "a\U0001F600b\u00FC";
    EXPECT_EQ(AtspiSupport::charsOf(text, 3), 2);
    EXPECT_EQ(AtspiSupport::charsOf(text, 2), std::nullopt); // inside the emoji
    EXPECT_EQ(AtspiSupport::charsOf(text, 6), std::nullopt); // past the end
    EXPECT_EQ(AtspiSupport::appOffset(text, 4, false), 3);
    EXPECT_EQ(AtspiSupport::appOffset(text, 4, true), 4);
    EXPECT_EQ(AtspiSupport::appOffset(text, 2, true), std::nullopt);
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 3, false), 4);
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 4, true), 4);

    // Ranges in UTF-16 units as the whole characters inside them.
    using Chars = std::optional<std::pair<std::int64_t, std::int64_t>>;
    const std::vector<std::pair<TextRange, Chars>> ranges{
        {{0, 5}, Chars{{0, 4}}}, // everything
        {{0, 2}, Chars{{0, 1}}}, // the end inside the emoji moves back
        {{2, 3}, Chars{{2, 4}}}, // the start inside the emoji moves on
        {{2, 1}, Chars{{2, 2}}}, // half an emoji: nothing
        {{3, 40}, Chars{{2, 4}}}, // cut at the end
        {{5, 0}, Chars{{4, 4}}}, // at the end
        {{6, 1}, std::nullopt}, // past the end
        {{-1, 2}, std::nullopt},
    };
    for (const auto& [range, chars] : ranges) {
        SCOPED_TRACE(testing::Message() << range.location << "+" << range.length);
        EXPECT_EQ(AtspiSupport::wholeCharacters(text, range), chars);
    }
}

// Firefox puts a U+FEFF after each emoji in its accessible text; it is not in the field. Offsets
// it reports count it, ours don't.
TEST(AtspiSupport, LeavesOutWhatTheApplicationAddedToTheText)
{
    const char* text = "Gr\u00FC\u00DFe \U0001F600\uFEFF world";
    EXPECT_EQ(AtspiSupport::withoutAdded(text), "Gr\u00FC\u00DFe \U0001F600 world");
    // The caret right after the emoji, as Firefox reports it (after the U+FEFF).
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 8, false), 8);
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 9, false), 9);
    // Our positions go back to Firefox after the U+FEFF.
    EXPECT_EQ(AtspiSupport::appOffset(text, 8, false), 8);
    EXPECT_EQ(AtspiSupport::appOffset(text, 9, false), 9);
    // A range over the emoji and the space after it holds no U+FEFF either.
    const auto chars = AtspiSupport::wholeCharacters(text, {6, 3});
    ASSERT_TRUE(chars);
    EXPECT_EQ(*chars, (std::pair<std::int64_t, std::int64_t>{6, 9}));
    // Qt counts UTF-16 units: the same text with the same offsets there.
    EXPECT_EQ(AtspiSupport::unitsFromApp(text, 9, true), 8);
    EXPECT_EQ(AtspiSupport::appOffset(text, 8, true), 9);
}

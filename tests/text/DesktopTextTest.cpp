// The text layer against real windows under Xvfb with the accessibility bus: the Qt and the GTK
// fixture applications, and xterm.
#include "ProgramSide.h"
#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/Xterm.h"

#include "text/FixLearner.h"
#include "text/InsertionContext.h"
#include "text/ScratchCommandSelection.h"
#include "text/SelectedText.h"
#include "text/TextDesktop.h"
#include "text/TextInserter.h"
#include "text/TextTarget.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;
using tamblor::test::ProgramSide;
using tamblor::test::Xterm;

namespace {

Config::Output output(std::string method, bool restore)
{
    Config::Output out;
    out.method = std::move(method);
    out.restoreClipboard = restore;
    out.restoreDelayMs = 400;
    return out;
}

// Every test against the Qt and the GTK fixture.
class DesktopTextTest : public test::EachToolkitTest {
protected:
    void SetUp() override
    {
        EachToolkitTest::SetUp();
        if (live)
            program = std::make_unique<ProgramSide>(*live);
    }

    void TearDown() override
    {
        fixture.reset();
        program.reset();
    }

    template <typename T>
    T run(Task<T> task)
    {
        return program->run(std::move(task));
    }
    template <typename F>
    auto blocking(F fn) -> decltype(fn())
    {
        return program->blocking(std::move(fn));
    }

    std::unique_ptr<ProgramSide> program;
};

INSTANTIATE_TEST_SUITE_P(Toolkits, DesktopTextTest, test::bothToolkits, test::toolkitName);

} // namespace

TEST_P(DesktopTextTest, ReadsTheContextAroundTheCaretExactly)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("I think 😀 and then")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 11 0"), "ok"); // after "I think 😀 "
    const auto context = blocking([this] { return InsertionContext::capture(program->desktop); });
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (InsertionContext{"I think 😀 ", "and then"}));
    EXPECT_EQ(blocking([this] { return TextTarget::check(program->desktop); }), TextTarget::textField);
}

// The 40 units read after the caret end inside an emoji: the context keeps the whole characters
// before it instead of shrinking to nothing.
TEST_P(DesktopTextTest, ReadsTheContextWhenItsLimitFallsInsideAnEmoji)
{
    std::string emoji;
    for (int i = 0; i < 25; ++i)
        emoji += "😀";
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Note a" + emoji)), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 5 0"), "ok"); // after "Note "
    const auto context = blocking([this] { return InsertionContext::capture(program->desktop); });
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (InsertionContext{"Note ", "a" + emoji.substr(0, 19 * 4)}));
}

TEST_P(DesktopTextTest, PastesExactlyAndPutsTheClipboardBack)
{
    program->pasteboard->setString("the user's clipboard");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    EXPECT_EQ(program->insert("Grüße 😀 日本", output("paste", true)), "inserted");
    expectField("line", "Grüße 😀 日本");
    EXPECT_EQ(program->clipboardText(), "the user's clipboard");
}

TEST_P(DesktopTextTest, TypesExactly)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    EXPECT_EQ(program->insert("Grüße 😀 日本", output("type", false)), "inserted");
    expectField("multi", "Grüße 😀 日本");
}

// The user moves to another window while a long dictation is being typed: typing stops, nothing
// lands in the other window, and the part not typed waits on the clipboard.
TEST_P(DesktopTextTest, TypingStopsWhenTheFocusMovesToAnotherWindow)
{
    FixtureProcess other;
    ASSERT_TRUE(live->focus(other, "line", "AXTextField"));
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    std::string text;
    for (int i = 0; text.size() < 600; ++i)
        text += "word" + std::to_string(i) + " ";
    bool moved = false;
    const std::string result = program->insert(text, output("type", true), [&] {
        if (!moved && LiveDesktop::text(*fixture, "line").size() > 8)
            moved = other.command("focus line") == "ok";
    });
    ASSERT_TRUE(moved);
    EXPECT_EQ(result, "The window changed while typing: the rest of the text is on the clipboard");
    EXPECT_EQ(LiveDesktop::text(other, "line"), "\"\"");
    const auto rest = program->clipboardText();
    ASSERT_TRUE(rest);
    EXPECT_TRUE(text.ends_with(*rest));
    // The keys typed before the move may still be on their way through the application's queue.
    const std::string typed = FixtureProcess::quoted(text.substr(0, text.size() - rest->size()));
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return LiveDesktop::text(*fixture, "line") == typed; }))
        << LiveDesktop::text(*fixture, "line") << " vs " << typed;
}

TEST_P(DesktopTextTest, ScratchSelectsThePreviousDictationAndDeleteRemovesOnlyIt)
{
    ASSERT_EQ(fixture->command("set line " + FixtureProcess::quoted("Hello there. Meet at five 😀")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "line", "AXTextField"));
    ASSERT_EQ(fixture->command("select line 28 0"), "ok"); // the end
    const auto selection
        = blocking([this] { return ScratchCommand::selectPreviousIn(program->desktop, "Meet at five 😀 "); });
    ASSERT_TRUE(selection.selected);
    ASSERT_TRUE(selection.application);
    EXPECT_TRUE(blocking([&] { return TextInserter::pressDeleteIn(program->desktop, *selection.application); }));
    expectField("line", "Hello there. ");
}

TEST_P(DesktopTextTest, ReadsTheSelection)
{
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Keep this 😀 part\nand not this")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 5 12"), "ok");
    EXPECT_EQ(run(SelectedText::read(program->desktop)), "this 😀 part");
}

TEST_P(DesktopTextTest, PasswordFieldsYieldNothing)
{
    ASSERT_EQ(fixture->command("set password " + FixtureProcess::quoted("hunter2 secret")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "password", "AXTextField"));
    ASSERT_EQ(fixture->command("select password 0 7"), "ok");
    program->pasteboard->setString("untouched");
    const std::int64_t changes = program->pasteboard->changeCount();
    const TextDesktop& desktop = program->desktop;
    EXPECT_FALSE(blocking([&] { return InsertionContext::capture(desktop); }));
    EXPECT_EQ(run(SelectedText::read(desktop)), std::nullopt);
    EXPECT_FALSE(blocking([&] { return FixLearner::findInserted(desktop, "secret"); }));
    EXPECT_FALSE(blocking([&] { return ScratchCommand::selectPreviousIn(desktop, "secret").selected; }));
    EXPECT_EQ(program->pasteboard->changeCount(), changes);
    EXPECT_EQ(LiveDesktop::text(*fixture, "password"), FixtureProcess::quoted("hunter2 secret"));
}

TEST_P(DesktopTextTest, AButtonInFrontIsNoTextField)
{
    ASSERT_TRUE(live->focus(*fixture, "button", "AXButton"));
    EXPECT_EQ(blocking([this] { return TextTarget::check(program->desktop); }), TextTarget::noTextField);
}

// An application too busy to answer in time tells nothing about its focus: its field is not
// taken for missing (which would send the dictation to the Inbox), and once it answers again
// the field is found as before.
TEST_P(DesktopTextTest, AnApplicationThatDoesntAnswerInTimeLeavesItsFieldUnknownNotMissing)
{
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(::kill(fixture->pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{fixture->pid()};
    Accessibility& accessibility = live->accessibility;
    EXPECT_EQ(accessibility.focusedElement().status, Accessibility::cannotComplete);
    if (const ElementRef app = accessibility.application(fixture->pid())) {
        EXPECT_EQ(accessibility.focusedElement(app).status, Accessibility::cannotComplete);
    }
    EXPECT_EQ(blocking([this] { return TextTarget::check(program->desktop); }), TextTarget::unknown);

    ASSERT_EQ(::kill(fixture->pid(), SIGCONT), 0);
    EXPECT_TRUE(FixtureProcess::waitFor(
        [this] { return blocking([this] { return TextTarget::check(program->desktop); }) == TextTarget::textField; }));
}

TEST_P(DesktopTextTest, FindsTheInsertedDictationForLearning)
{
    ASSERT_EQ(fixture->command("set multi " + FixtureProcess::quoted("Notes: deploy on Kubernetis")), "ok");
    ASSERT_TRUE(live->focus(*fixture, "multi", "AXTextArea"));
    ASSERT_EQ(fixture->command("select multi 27 0"), "ok");
    const auto inserted
        = blocking([this] { return FixLearner::findInserted(program->desktop, "deploy on Kubernetis "); });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->range, (TextRange{7, 20}));
    EXPECT_FALSE(inserted->field.web);
}

namespace {

class XtermTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        live = std::make_unique<LiveDesktop>();
        program = std::make_unique<ProgramSide>(*live);
    }

    std::unique_ptr<LiveDesktop> live;
    std::unique_ptr<ProgramSide> program;
};

} // namespace

// xterm has no key that pastes the clipboard: Ctrl+Shift+V reached its shell as ^V, nothing was
// pasted, and the clipboard was put back, so the dictation was lost. It is typed instead, its
// line break as a space so that nothing runs; in typing mode each line break went as Return,
// which ran the line.
TEST_F(XtermTextTest, ADictationReachesXterm)
{
    for (const std::string method : {"paste", "type"}) {
        SCOPED_TRACE(method);
        Xterm xterm;
        ASSERT_TRUE(FixtureProcess::waitFor([&] { return xterm.ready(); }));
        ASSERT_TRUE(xterm.focus());
        ASSERT_TRUE(FixtureProcess::waitFor([&] {
            const auto front = live->workspace.frontmostApplication();
            return front && front->pid == xterm.pid();
        }));
        program->pasteboard->setString("the user's clipboard");
        EXPECT_EQ(program->insert("ls -l\nGrüße 😀 ok", output(method, true)), "inserted");
        EXPECT_TRUE(FixtureProcess::waitFor([&] { return xterm.received() == "ls -l Grüße 😀 ok"; }))
            << xterm.received();
        EXPECT_EQ(program->clipboardText(), "the user's clipboard");
    }
}

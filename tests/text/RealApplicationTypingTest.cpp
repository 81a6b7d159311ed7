// Typing into real applications started the way a user starts them (no accessibility flags,
// default preferences, a fresh profile), through the text layer as a dictation inserts its text.
#include "ProgramSide.h"
#include "fixtures/text-fixture/LiveDesktop.h"
#include "fixtures/text-fixture/RealApplication.h"
#include "fixtures/text-fixture/WindowManager.h"
#include "text/FocusedElement.h"
#include "text/InsertionContext.h"
#include "text/TextCursor.h"
#include "text/TextDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

using namespace tamblor;
using tamblor::test::FixtureProcess;
using tamblor::test::LiveDesktop;
using tamblor::test::ProgramSide;
using tamblor::test::RealApplication;

namespace {

std::string describe(const std::optional<InsertionContext>& context)
{
    if (!context)
        return "no context";
    return '"' + context->before + "\" | \"" + context->after + '"';
}

Config::Output typing()
{
    Config::Output output;
    output.method = "type";
    output.restoreClipboard = true;
    output.restoreDelayMs = 400;
    return output;
}

class RealApplicationTypingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::inDesktopSession())
            GTEST_SKIP() << "needs tests/desktop/session";
        windowManager = std::make_unique<test::WindowManager>();
        ASSERT_TRUE(test::WindowManager::manages());
        live = std::make_unique<LiveDesktop>();
        program = std::make_unique<ProgramSide>(*live);
    }
    void TearDown() override { program.reset(); }

    const TextDesktop& desktop() const { return program->desktop; }

    // Waits until the application is in front and the caret context reads as expected.
    std::string contextOnce(RealApplication& application, const InsertionContext& expected)
    {
        if (!FixtureProcess::waitFor(
                [&] {
                    const auto front = live->workspace.frontmostApplication();
                    return front && front->pid == application.pid();
                },
                std::chrono::seconds(60)))
            return application.name() + " not in front";
        std::optional<InsertionContext> context;
        FixtureProcess::waitFor(
            [&] {
                context = InsertionContext::capture(desktop());
                return context == expected;
            },
            std::chrono::seconds(20));
        return describe(context);
    }

    // The caret's rectangle with the caret put at `offset`, asked off the main thread as the
    // program does.
    std::optional<ScreenRect> caretIn(const ElementRef& field, std::int64_t offset)
    {
        return program->blocking([&] {
            live->accessibility.setSelectedTextRange(field, {offset, 0});
            std::optional<ScreenRect> rect;
            FixtureProcess::waitFor([&] {
                rect = TextCursor::screenRect(desktop());
                const auto caret = live->accessibility.selectedTextRange(field);
                return rect && caret && caret->location == offset;
            });
            return rect;
        });
    }

    std::unique_ptr<test::WindowManager> windowManager;
    std::unique_ptr<LiveDesktop> live;
    std::unique_ptr<ProgramSide> program;
};

} // namespace

// A Return typed into a web page's single-line input may send its form: the line breaks go in as
// spaces, as Firefox pastes them there.
TEST_F(RealApplicationTypingTest, LineBreaksTypedIntoAFirefoxInputBecomeSpaces)
{
    RealApplication firefox = RealApplication::firefox("input", "Re: ", 4);
    ASSERT_EQ(contextOnce(firefox, {"Re: ", ""}), describe(InsertionContext{"Re: ", ""})) << "Firefox not ready";
    EXPECT_EQ(program->insert("one\ntwo\r\nthree", typing()), "inserted");
    const InsertionContext typed{"Re: one two three", ""};
    EXPECT_EQ(contextOnce(firefox, typed), describe(typed));
}

// KDE's editor drops emoji that arrive as keys (its line edits don't): the dictation is pasted
// there, and the user's clipboard comes back.
TEST_F(RealApplicationTypingTest, EmojiTypedIntoKWriteArrive)
{
    RealApplication kwrite
        = RealApplication::kwrite("", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_EQ(contextOnce(kwrite, {"", ""}), describe(InsertionContext{"", ""})) << "KWrite not ready";
    program->pasteboard->setString("the user's clipboard");
    EXPECT_EQ(program->insert("Done 😀 and 🎉 too, Grüße ", typing()), "inserted");
    const InsertionContext typed{"Done 😀 and 🎉 too, Grüße ", ""};
    EXPECT_EQ(contextOnce(kwrite, typed), describe(typed));
    EXPECT_TRUE(FixtureProcess::waitFor([&] { return program->clipboardText() == "the user's clipboard"; }));
}

// KWrite gives a character's position without its height: the caret is placed there, as high as
// its line, so that the pill sits right below it.
TEST_F(RealApplicationTypingTest, FindsTheCaretInKWrite)
{
    RealApplication kwrite = RealApplication::kwrite(
        "First line.\nSecond line\nthird", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_EQ(contextOnce(kwrite, {"", "First line.\nSecond line\nthird"}),
        describe(InsertionContext{"", "First line.\nSecond line\nthird"}))
        << "KWrite not ready";
    const ElementRef field = program->blocking([&] { return FocusedElement::currentTextField(desktop()); });
    ASSERT_TRUE(field);
    const auto caretAt = [&](std::int64_t offset) { return caretIn(field, offset); };
    const auto lineOne = caretAt(0);
    const auto lineTwo = caretAt(12);
    const auto inLineTwo = caretAt(18); // after "Second"
    const auto lastLine = caretAt(29); // at the end of the last line
    ASSERT_TRUE(lineOne && lineTwo && inLineTwo && lastLine);
    EXPECT_TRUE(TextCursor::plausible(*lineOne));
    EXPECT_NEAR(lineTwo->y - lineOne->y, lineOne->height, 1);
    EXPECT_NEAR(lastLine->y - lineTwo->y, lineOne->height, 1);
    EXPECT_EQ(lineTwo->x, lineOne->x);
    EXPECT_EQ(inLineTwo->y, lineTwo->y);
    EXPECT_GT(inLineTwo->x, lineTwo->x + 20);
    EXPECT_EQ(lastLine->height, lineOne->height);
}

// In a document of one line there is no other line to measure against: the caret is still placed,
// as high as its line at least, so that the pill sits below the line and never on it.
TEST_F(RealApplicationTypingTest, FindsTheCaretInAOneLineKWriteDocument)
{
    RealApplication kwrite = RealApplication::kwrite(
        "Hello world", [&](pid_t pid) { return live->accessibility.application(pid) != nullptr; });
    ASSERT_EQ(contextOnce(kwrite, {"", "Hello world"}), describe(InsertionContext{"", "Hello world"}))
        << "KWrite not ready";
    const ElementRef field = program->blocking([&] { return FocusedElement::currentTextField(desktop()); });
    ASSERT_TRUE(field);
    const auto start = caretIn(field, 0);
    const auto middle = caretIn(field, 6); // before "world"
    const auto end = caretIn(field, 11);
    ASSERT_TRUE(start && middle && end);
    EXPECT_TRUE(TextCursor::plausible(*start));
    EXPECT_EQ(middle->y, start->y);
    EXPECT_EQ(end->y, start->y);
    EXPECT_GT(middle->x, start->x + 20);
    EXPECT_GT(end->x, middle->x + 20);

    // The line's own height, measured once the document has a second line.
    EXPECT_EQ(program->insert("\nSecond line", typing()), "inserted");
    const InsertionContext typed{"Hello world\nSecond line", ""};
    ASSERT_EQ(contextOnce(kwrite, typed), describe(typed));
    const auto measured = caretIn(field, 0);
    ASSERT_TRUE(measured);
    EXPECT_EQ(measured->x, start->x);
    EXPECT_EQ(measured->y, start->y);
    EXPECT_GE(start->height, measured->height);
    EXPECT_LE(start->height, 2 * measured->height);
}

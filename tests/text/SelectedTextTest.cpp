/*
 * Checks how the text layer reads a selection, finds a phrase in web text and reselects the
 * previous dictation, on a simulated desktop with its own scheduler. The desktop tests first set
 * the focus, the clipboard and the answer to posted keys, then make the call and look at its
 * result and at what it left behind. The selection tests pin the order of trial: accessibility
 * first, then, where it can't tell, a Ctrl+C whose effect on the clipboard is undone. Ranges are a
 * start and a length in UTF-16 units.
 */
#include "DesktopFixture.h"

#include "platform/KnownApplications.h"
#include "text/ScratchCommand.h"
#include "text/ScratchCommandSelection.h"
#include "text/SelectedText.h"
#include "text/TextInserter.h"
#include "text/WebText.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace std::chrono_literals;
using SelectedText::AXAnswer;
using tamblor::test::runToEnd;
using tamblor::test::SimDesktop;

namespace {

PasteboardItem text(const std::string& value)
{
    return {{Pasteboard::plainTextType, value}};
}

// Has neither text nor a selection, so accessibility can only answer unknown, which sends a read
// on to the copy. The web cases add their text and range to it.
SimAccessibility::ElementPtr opaque()
{
    auto e = std::make_shared<SimAccessibility::Element>();
    e->pid = SimDesktop::appPid;
    e->role = "AXGroup";
    return e;
}

} // namespace

TEST(SelectedText, AccessibilityAnswersFirst)
{
    struct Case {
        const char* name;
        SimAccessibility::ElementPtr focused;
        AXAnswer expected;
    };
    auto password = SimAccessibility::textField(SimDesktop::appPid, u"secret", {0, 6});
    password->subrole = Accessibility::secureTextFieldSubrole;
    auto web = opaque();
    web->webText = u"a web editor";
    web->webSelection = TextRange{2, 3};
    auto webCaret = opaque();
    webCaret->webText = u"a web editor";
    webCaret->webSelection = TextRange{2, 0};
    auto webUnreadable = opaque();
    webUnreadable->webText = u"a web editor";
    webUnreadable->webSelection = TextRange{2, 3};
    // The range is known but its text isn't: the answer is nothing, not the unknown that leads to
    // a copy.
    webUnreadable->webSelectionTextReadable = false;
    // In the emoji case {5, 7} covers the emoji's two units and the five of " this".
    const std::vector<Case> cases{
        {"nothing focused", nullptr, {AXAnswer::unknown, {}}},
        {"selection", SimAccessibility::textField(SimDesktop::appPid, u"pick \U0001F600 this", {5, 7}),
            {AXAnswer::selected, "\U0001F600 this"}},
        {"plain caret", SimAccessibility::textField(SimDesktop::appPid, u"text", {2, 0}), {AXAnswer::nothing, {}}},
        {"password", password, {AXAnswer::nothing, {}}},
        {"web editor", web, {AXAnswer::selected, "web"}},
        {"web caret", webCaret, {AXAnswer::nothing, {}}},
        {"web text unreadable", webUnreadable, {AXAnswer::nothing, {}}},
        {"opaque", opaque(), {AXAnswer::unknown, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktop sim;
        if (c.focused)
            sim.focus(c.focused);
        EXPECT_EQ(SelectedText::readThroughAccessibility(sim.desktop()), c.expected);
    }
}

TEST(SelectedText, PasswordFieldGetsNoCopyAndAPlainCaretLeavesTheClipboardAlone)
{
    SimDesktop sim;
    auto password = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"secret", {0, 6}));
    password->subrole = Accessibility::secureTextFieldSubrole;
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), std::nullopt);
    sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"text", {2, 0}));
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), std::nullopt);
    // A copy would replace the user's clipboard. The count still at 0 shows that nothing was
    // written, not even a restore.
    EXPECT_TRUE(sim.keys.posted().empty());
    EXPECT_EQ(sim.pasteboard.changeCount(), 0);
}

TEST(SelectedText, CopiesWhenAccessibilityCannotTellAndRestoresTheClipboard)
{
    SimDesktop sim;
    sim.focus(opaque());
    sim.pasteboard.copyFromOtherApp({text("the user's clipboard")});
    // The application answers Ctrl+C after 0.3 s.
    sim.keys.onPost = [&](const std::string& event) {
        // Until the answer comes the clipboard still holds the user's text, which the read must
        // not take for the selection.
        if (event == "ctrl+c")
            sim.scheduler.schedule(300ms, [&] { sim.pasteboard.copyFromOtherApp({text("copied words")}); });
    };
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), "copied words");
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+c"}));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("the user's clipboard")}));
    // The restore is a clipboard change too, and has to be recognised as the program's own.
    EXPECT_TRUE(TextInserter::isOwnChange(sim.pasteboard.changeCount()));
}

// The accessibility bus answering too late, or not at all: the selection can't be read through it,
// and Ctrl+C, which needs no accessibility here, copies it.
TEST(SelectedText, CopiesWhenTheAccessibilityBusAnswersTooLate)
{
    SimDesktop sim;
    sim.accessibility.setTrusted(false);
    sim.pasteboard.copyFromOtherApp({text("the user's clipboard")});
    sim.keys.onPost = [&](const std::string& event) {
        if (event == "ctrl+c")
            sim.scheduler.post([&] { sim.pasteboard.copyFromOtherApp({text("copied words")}); });
    };
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), "copied words");
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+c"}));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("the user's clipboard")}));
}

TEST(SelectedText, CodeEditorsWholeLineCopyIsNoSelection)
{
    SimDesktop sim;
    sim.focus(opaque());
    sim.pasteboard.copyFromOtherApp({text("mine")});
    // The clipboard changes while the key is being posted, so a change count taken only afterwards
    // would miss it. The marker beside the text makes the read drop the line, yet the clipboard is
    // still restored.
    sim.keys.onPost = [&](const std::string&) {
        sim.pasteboard.copyFromOtherApp({{{Pasteboard::plainTextType, "whole line\n"},
            {std::string(KnownApplications::codeEditorClipboardType),
                R"({"isFromEmptySelection":true,"mode":"cpp"})"}}});
    };
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), std::nullopt);
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("mine")}));
}

TEST(SelectedText, GivesUpAfterTwoUnansweredCopiesAndUndoesALateOne)
{
    SimDesktop sim;
    sim.focus(opaque());
    sim.pasteboard.copyFromOtherApp({text("mine")});
    const auto start = sim.scheduler.now();
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), std::nullopt);
    // Both tries together take 1.6 s of simulated time.
    EXPECT_EQ(sim.scheduler.now() - start, 80 * 20ms);
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+c", "ctrl+c"}));

    // The copy arrives late: the user's clipboard comes back.
    sim.pasteboard.copyFromOtherApp({text("late copy")});
    // The read has already returned, so the undoing hangs on work left on the scheduler, which
    // runs only as time advances.
    sim.scheduler.advance(100ms);
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("mine")}));
    EXPECT_TRUE(TextInserter::isOwnChange(sim.pasteboard.changeCount()));
}

TEST(SelectedText, TerminalsGetNoCopyButThePrimarySelectionIsRead)
{
    SimDesktop sim;
    sim.focus(opaque());
    // In a terminal Ctrl+C interrupts the running program instead of copying.
    sim.workspace.setFrontmost(SimDesktop::application("xterm"));
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), std::nullopt);
    EXPECT_TRUE(sim.keys.posted().empty());

    sim.workspace.setPrimarySelection("highlighted words");
    EXPECT_EQ(runToEnd(sim.scheduler, SelectedText::read(sim.desktop())), "highlighted words");
    EXPECT_TRUE(sim.keys.posted().empty());
}

TEST(SelectedText, ReadsTheCodeEditorsMarker)
{
    EXPECT_TRUE(SelectedText::isEmptySelectionMarker(R"({"isFromEmptySelection": true})"));
    // Only the JSON boolean true counts, not the string "true", and malformed data is simply no
    // marker.
    for (const char* data :
        {R"({"isFromEmptySelection": false})", R"({"isFromEmptySelection": "true"})", "[true]", "not json", "{}"})
        EXPECT_FALSE(SelectedText::isEmptySelectionMarker(data)) << data;
}

TEST(WebText, LocatesAPhraseNearTheCaret)
{
    const std::string twice = "hello world and hello world";
    // The phrase stands at 0 and at 16; the caret at 27 picks the second, and two spaces match
    // one.
    EXPECT_EQ(WebText::locate("hello  world", twice, 27), (TextRange{16, 11}));
    // Blanks may lie between the match, which ends at 27, and the caret at 29.
    EXPECT_EQ(WebText::locate("hello  world", twice + "  ", 29), (TextRange{16, 11}));
    // The caret is inside the first occurrence, so none ends before it.
    EXPECT_EQ(WebText::locate("hello world", twice, 5), std::nullopt);
    // The length is that of the text found, 5 + 3 + 5 = 13, not the phrase's 11.
    EXPECT_EQ(WebText::locate("hello\nworld", "say hello   world", std::nullopt), (TextRange{4, 13}));
    EXPECT_EQ(WebText::locate("   ", twice, 27), std::nullopt);
    EXPECT_EQ(WebText::locate("a", std::string(100001, 'a'), std::nullopt), std::nullopt);
    // The parenthesis is matched literally; the emoji's two units and the space put it at 3.
    EXPECT_EQ(WebText::locate("(x", "\U0001F600 (x", std::nullopt), (TextRange{3, 2}));
}

TEST(ScratchCommand, SelectsThePreviousDictationBeforeTheCaret)
{
    struct Case {
        const char* name;
        std::u16string field;
        TextRange selection;
        std::string previous;
        bool selected;
        TextRange after;
    };
    // A match ends at the caret: 16 - 12 = 4 gives {4, 12}, also when the phrase has a trailing
    // space the field lacks. With the emoji, 2 + 6 = 8 units start at 11 - 8 = 3. A refusal leaves
    // the selection as it was.
    const std::vector<Case> cases{
        {"exact", u"Hi. Meet at five", {16, 0}, "Meet at five", true, {4, 12}},
        {"trailing space trimmed by the app", u"Hi. Meet at five", {16, 0}, "Meet at five ", true, {4, 12}},
        {"emoji", u"Hi \U0001F600 there", {11, 0}, "\U0001F600 there", true, {3, 8}},
        {"selection instead of a caret", u"Hi. Meet at five", {4, 12}, "Meet at five", false, {4, 12}},
        {"caret too close to the start", u"five", {4, 0}, "Meet at five", false, {4, 0}},
        {"other text before the caret", u"Hi. Meet at six", {15, 0}, "Meet at five", false, {15, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktop sim;
        auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, c.field, c.selection));
        // The call below takes no desktop and works on the installed one, so each case installs
        // its own first.
        TextDesktop::install(sim.desktop());
        EXPECT_EQ(ScratchCommand::selectPrevious(c.previous), c.selected);
        EXPECT_EQ(field->selection, c.after);
    }
}

TEST(ScratchCommand, LeavesPasswordFieldsAlone)
{
    SimDesktop sim;
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"secret", {6, 0}));
    // The text before the caret equals the phrase, so only this subrole can cause the refusal.
    field->subrole = Accessibility::secureTextFieldSubrole;
    const auto result = ScratchCommand::selectPreviousIn(sim.desktop(), "secret");
    EXPECT_FALSE(result.selected);
    EXPECT_EQ(field->selection, (TextRange{6, 0}));
}

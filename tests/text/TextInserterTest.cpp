#include "DesktopFixture.h"

#include "TestPaths.h"
#include "platform/KnownApplications.h"
#include "settings/Log.h"
#include "settings/Paths.h"
#include "support/Files.h"
#include "support/Text.h"
#include "text/TextInserter.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace tamblor;
using namespace std::chrono_literals;
using tamblor::test::runToEnd;
using tamblor::test::SimDesktop;

namespace {

// The log of this test process lives in a folder of its own, set before anything computes its
// path, and removed at exit.
struct TestHome {
    std::filesystem::path folder
        = std::filesystem::path(tamblor::testBinaryDir()) / "test-home" / ("text-inserter-" + std::to_string(getpid()));

    TestHome() { setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1); }
    ~TestHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};
const TestHome testHome;

std::size_t logLinesContaining(std::string_view line)
{
    Log::detail::waitForWrites();
    const auto log = Files::readIfPresent(Paths::logFile()).value_or("");
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++count;
    return count;
}

Config::Output pasting(bool restore, std::int64_t delayMs = 400)
{
    Config::Output output;
    output.method = "paste";
    output.restoreClipboard = restore;
    output.restoreDelayMs = delayMs;
    return output;
}

PasteboardItem text(const std::string& value)
{
    return {{Pasteboard::plainTextType, value}};
}

// The clipboard's plain text.
std::optional<std::string> plainText(const SimPasteboard& pasteboard)
{
    for (const PasteboardItem& item : pasteboard.contents()) {
        if (const auto text = item.find(Pasteboard::plainTextType); text != item.end())
            return text->second;
    }
    return std::nullopt;
}

// A focused field that takes what a paste shortcut pastes, as a real one does; `atPaste` gets
// the clipboard as it was at that moment.
SimAccessibility::ElementPtr pastingField(SimDesktop& sim, std::vector<PasteboardItem>* atPaste = nullptr)
{
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}));
    sim.keys.onPost = [&sim, field, atPaste](const std::string& event) {
        if (event != "ctrl+v" && event != "ctrl+shift+v")
            return;
        if (atPaste)
            *atPaste = sim.pasteboard.contents();
        const std::u16string pasted = Text::toUtf16(plainText(sim.pasteboard).value_or(""));
        const auto caret = static_cast<std::size_t>(field->selection->location);
        field->text->insert(caret, pasted);
        field->selection = TextRange{static_cast<std::int64_t>(caret + pasted.size()), 0};
    };
    return field;
}

// The insertion's error message, or none when it succeeded.
Task<std::optional<std::string>> failure(Task<void> insertion)
{
    try {
        co_await std::move(insertion);
    } catch (const TextInserter::InsertionError& error) {
        co_return error.description();
    }
    co_return std::nullopt;
}

} // namespace

TEST(TextInserter, CutsTypedTextIntoChunksWithoutSplittingPairs)
{
    const std::u16string sixteen(16, u'x');
    EXPECT_EQ(TextInserter::chunks(sixteen), (std::vector<std::u16string>{sixteen}));
    // 17 units whose 16th is the first half of a surrogate pair: 15 + 2.
    const std::u16string seventeen = std::u16string(15, u'x') + u"\U0001F600";
    EXPECT_EQ(TextInserter::chunks(seventeen), (std::vector<std::u16string>{std::u16string(15, u'x'), u"\U0001F600"}));
    EXPECT_TRUE(TextInserter::chunks(u"").empty());
    EXPECT_EQ(TextInserter::chunks(std::u16string(33, u'y')).size(), 3u);
}

TEST(TextInserter, ClampsTheRestoreDelayAndReadsTheMethod)
{
    const std::vector<std::pair<std::int64_t, std::chrono::milliseconds>> delays{
        {0, 50ms}, {-5, 50ms}, {49, 50ms}, {50, 50ms}, {400, 400ms}};
    for (const auto& [setting, expected] : delays)
        EXPECT_EQ(TextInserter::restoreDelay(pasting(true, setting)), expected) << setting;
    for (const auto& [method, types] : std::vector<std::pair<std::string, bool>>{
             {"type", true}, {"Type", true}, {"TYPE", true}, {"paste", false}, {"", false}, {"typing", false}}) {
        Config::Output output;
        output.method = method;
        EXPECT_EQ(TextInserter::typesText(output), types) << method;
    }
}

TEST(TextInserter, PastesAndPutsTheUsersClipboardBack)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("the user's clipboard")});
    std::vector<PasteboardItem> atPaste;
    const auto field = pastingField(sim, &atPaste);

    EXPECT_EQ(runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "Grüße 😀 日本", pasting(true)))),
        std::nullopt);
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+v"}));
    ASSERT_EQ(atPaste.size(), 1u);
    EXPECT_EQ(atPaste[0].at(Pasteboard::plainTextType), "Grüße 😀 日本");
    EXPECT_TRUE(atPaste[0].contains(std::string(KnownApplications::transientClipboardType)));
    EXPECT_EQ(field->text, u"Grüße 😀 日本");
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("the user's clipboard")}));
    // Both writes are ours: the paste and the restore.
    EXPECT_TRUE(TextInserter::isOwnChange(sim.pasteboard.changeCount()));
    EXPECT_TRUE(TextInserter::isOwnChange(sim.pasteboard.changeCount() - 1));
}

TEST(TextInserter, KeepsACopyMadeDuringTheRestoreDelay)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("old")});
    sim.keys.onPost = [&](const std::string&) {
        sim.scheduler.post([&] { sim.pasteboard.copyFromOtherApp({text("copied meanwhile")}); });
    };
    runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "dictated", pasting(true)));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("copied meanwhile")}));
}

// A paste that cannot be seen to have landed (a terminal, an application whose text can't be
// read, a paste the application ignored) keeps the text on the clipboard: putting the old
// clipboard back would lose the dictation.
TEST(TextInserter, KeepsTheTextOnTheClipboardWhenThePasteIsNotSeen)
{
    for (const bool focusedField : {true, false}) {
        SCOPED_TRACE(focusedField);
        SimDesktop sim;
        sim.pasteboard.copyFromOtherApp({text("old")});
        if (focusedField)
            sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"nothing pasted", {14, 0}));
        EXPECT_EQ(runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "dictated", pasting(true)))),
            std::nullopt);
        EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+v"}));
        EXPECT_EQ(plainText(sim.pasteboard), "dictated");
    }
}

TEST(TextInserter, LeavesTheTextWithoutRestore)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("old")});
    EXPECT_EQ(runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "dictated", pasting(false)))),
        std::nullopt);
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("dictated")}));
    EXPECT_EQ(sim.scheduler.timerCount(), 0u);
}

// Keys go out without the accessibility bus, which only tells what the field is: a bus that
// answers too late (or not at all, as AtspiAccessibility then reads it) stops no paste, no typing
// and no pasting of copied items; the field just counts as unknown.
TEST(TextInserter, InsertsWhenTheAccessibilityBusAnswersTooLate)
{
    for (const std::string method : {"paste", "type"}) {
        SCOPED_TRACE(method);
        SimDesktop sim;
        sim.pasteboard.copyFromOtherApp({text("old")});
        sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}));
        sim.accessibility.setTrusted(false);
        Config::Output output = pasting(false);
        output.method = method;
        EXPECT_EQ(
            runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "dictated", output))), std::nullopt);
        if (method == "paste") {
            EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+v"}));
            EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("dictated")}));
        } else {
            EXPECT_EQ(sim.keys.typed(), "dictated");
            EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("old")}));
        }
        EXPECT_EQ(logLinesContaining("Accessibility not granted"), 0u);
    }

    SimDesktop sim;
    sim.accessibility.setTrusted(false);
    runToEnd(sim.scheduler, TextInserter::paste(sim.desktop(), {{{{"image/png", "PNG"}}}}, pasting(false)));
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+v"}));
}

// Only a desktop that takes no synthetic keys at all (no display, no XTest) leaves the text on the
// clipboard, and says so.
TEST(TextInserter, ADesktopThatTakesNoKeysLeavesTheTextOnTheClipboard)
{
    for (const std::string method : {"paste", "type"}) {
        SCOPED_TRACE(method);
        SimDesktop sim;
        sim.pasteboard.copyFromOtherApp({text("old")});
        sim.keys.refuse(KeyPoster::Result::unavailable);
        Config::Output output = pasting(true);
        output.method = method;
        const auto error = runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "dictated", output)));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "Keys can't be sent to the desktop: the text is on the clipboard");
        EXPECT_TRUE(sim.keys.posted().empty());
        EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("dictated")}));
        EXPECT_EQ(TextInserter::ownChanges().back(), sim.pasteboard.changeCount());
    }
}

TEST(TextInserter, PastesIntoATerminalWithShift)
{
    SimDesktop sim;
    sim.workspace.setFrontmost(SimDesktop::application("org.gnome.Terminal"));
    runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "ls", pasting(false)));
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+shift+v"}));

    SimDesktop other;
    auto terminal = other.focus(SimAccessibility::textField(SimDesktop::appPid, u"$ ", {2, 0}, "AXTextArea"));
    terminal->subrole = Accessibility::terminalSubrole;
    runToEnd(other.scheduler, TextInserter::insert(other.desktop(), "ls", pasting(false)));
    EXPECT_EQ(other.keys.posted(), (std::vector<std::string>{"ctrl+shift+v"}));
}

TEST(TextInserter, TypesInChunksWithoutTouchingTheClipboard)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("old")});
    Config::Output output;
    output.method = "Type";
    const std::string dictated = "Grüße 😀 日本 and some more words";
    EXPECT_EQ(runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), dictated, output))), std::nullopt);
    EXPECT_EQ(sim.keys.typed(), dictated);
    EXPECT_EQ(sim.keys.posted().size(), 2u); // two chunks, in one run that pauses after each
    EXPECT_EQ(sim.keys.typingPauses(), (std::vector<std::chrono::milliseconds>{TextInserter::chunkPause}));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("old")}));

    sim.keys.clear();
    runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "", output));
    EXPECT_TRUE(sim.keys.posted().empty());
}

// xterm and rxvt have no key that pastes the clipboard (Ctrl+Shift+V reaches the shell as ^V
// and the dictation would be lost): the text is typed, with its line breaks as spaces, so that
// nothing runs.
TEST(TextInserter, TypesIntoTerminalsThatCannotPasteTheClipboard)
{
    SimDesktop sim;
    RunningApplication xterm = SimDesktop::application("XTerm");
    xterm.windowInstance = "xterm";
    sim.workspace.setFrontmost(xterm);
    sim.pasteboard.copyFromOtherApp({text("old")});
    const std::int64_t changes = sim.pasteboard.changeCount();
    EXPECT_EQ(
        runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "git status\nand more", pasting(true)))),
        std::nullopt);
    EXPECT_EQ(sim.keys.typed(), "git status and more");
    EXPECT_EQ(sim.keys.posted().size(), 2u); // two chunks, no paste
    EXPECT_EQ(sim.pasteboard.changeCount(), changes);
}

// The user switched windows while the text was being typed, held a modifier longer than typing
// waits for it, or another window held the whole keyboard that long: typing stops there, and the
// part not typed waits on the clipboard.
TEST(TextInserter, StopsTypingPartWayAndLeavesTheRestOnTheClipboard)
{
    const std::vector<std::pair<KeyPoster::Result, std::string>> stops{
        {KeyPoster::Result::focusChanged, "The window changed while typing: the rest of the text is on the clipboard"},
        {KeyPoster::Result::modifiersHeld,
            "A key was held down while typing: the rest of the text is on the clipboard"},
        {KeyPoster::Result::keyboardHeld,
            "Another window held the keyboard while typing: the rest of the text is on the clipboard"},
    };
    for (const auto& [reason, message] : stops) {
        SCOPED_TRACE(message);
        SimDesktop sim;
        sim.keys.stopTypingAfter(6, reason);
        Config::Output output;
        output.method = "type";
        const auto error
            = runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "Hello wonderful 😀 world", output)));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, message);
        EXPECT_EQ(sim.keys.typed(), "Hello ");
        EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("wonderful 😀 world")}));
        EXPECT_TRUE(TextInserter::isOwnChange(sim.pasteboard.changeCount()));
    }
}

// The program quits while the text is being typed: the key poster stops where it is. The log says
// at once how much of the text was typed (from the poster's thread: the main thread may be ending),
// and the failure says why it stopped.
TEST(TextInserter, AQuitMidTypingSaysHowMuchWasTyped)
{
    SimDesktop sim;
    sim.keys.stopTypingAfter(6, KeyPoster::Result::stopped);
    Config::Output output;
    output.method = "type";
    const std::size_t before = logLinesContaining("Quit while typing");
    const auto error
        = runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "Hello wonderful 😀 world", output)));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "The program quit while typing: the rest of the text is on the clipboard");
    EXPECT_EQ(sim.keys.typed(), "Hello ");
    EXPECT_EQ(logLinesContaining("[INFO] Quit while typing: 6 of 23 characters typed"), before + 1);
}

// A line break is Return: in a terminal it runs the line, however the text goes in, and typed
// into a single-line field (a web page's input) it may send the form. There they become spaces,
// as browsers paste them into a single-line input; a paste into such a field is left to the
// application, and a multi-line field gets its line breaks. A field whose kind can't be read (its
// answer missed the time limit, or no focused element answered at all) may be a web page's
// input: typed, its line breaks are spaces too, and the log says so once per text.
TEST(TextInserter, LineBreaksBecomeSpacesInTerminalsAndWhenTypedIntoSingleLineFields)
{
    struct Case {
        const char* name;
        const char* application;
        std::optional<bool> singleLine;
        const char* subrole;
        const char* method;
        std::vector<std::string> posted;
        std::optional<std::string> clipboard;
        bool focused = true; // a focused element answers
        std::size_t unknownKind = 0; // lines saying the field's kind can't be read
    };
    const std::vector<Case> cases{
        {"terminal, typed", "org.gnome.Terminal", std::nullopt, nullptr, "type", {"type:ls -l and more"}, "old"},
        {"terminal, pasted", "org.gnome.Terminal", std::nullopt, nullptr, "paste", {"ctrl+shift+v"}, "ls -l and more"},
        {"terminal by its role, typed", "org.example.Editor", std::nullopt, Accessibility::terminalSubrole, "type",
            {"type:ls -l and more"}, "old"},
        {"single-line field, typed", "org.example.Editor", true, nullptr, "type", {"type:ls -l and more"}, "old"},
        {"single-line field, pasted", "org.example.Editor", true, nullptr, "paste", {"ctrl+v"}, "ls -l\r\nand\nmore"},
        {"multi-line field, typed", "org.example.Editor", false, nullptr, "type", {"type:ls -l\r\nand\nmore"}, "old"},
        {"field that doesn't say, typed", "org.example.Editor", std::nullopt, nullptr, "type", {"type:ls -l and more"},
            "old", true, 1},
        {"no element answers, typed", "org.example.Browser", std::nullopt, nullptr, "type", {"type:ls -l and more"},
            "old", false, 1},
        {"field that doesn't say, pasted", "org.example.Editor", std::nullopt, nullptr, "paste", {"ctrl+v"},
            "ls -l\r\nand\nmore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDesktop sim;
        sim.workspace.setFrontmost(SimDesktop::application(c.application));
        if (c.focused) {
            auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}, "AXTextArea"));
            field->singleLine = c.singleLine;
            if (c.subrole)
                field->subrole = c.subrole;
        }
        sim.pasteboard.copyFromOtherApp({text("old")});
        Config::Output output = pasting(false);
        output.method = c.method;
        const std::size_t before = logLinesContaining("The field's kind can't be read");
        runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "ls -l\r\nand\nmore", output));
        EXPECT_EQ(sim.keys.posted(), c.posted);
        EXPECT_EQ(plainText(sim.pasteboard), c.clipboard);
        EXPECT_EQ(logLinesContaining("[INFO] The field's kind can't be read: its line breaks are typed as spaces, as "
                                     "Return could send a form"),
            before + c.unknownKind);
    }
    // A text without line breaks is typed as it is, and nothing is said.
    SimDesktop sim;
    sim.workspace.setFrontmost(SimDesktop::application("org.example.Browser"));
    Config::Output output = pasting(false);
    output.method = "type";
    const std::size_t before = logLinesContaining("The field's kind can't be read");
    runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "one line", output));
    EXPECT_EQ(sim.keys.posted(), std::vector<std::string>{"type:one line"});
    EXPECT_EQ(logLinesContaining("The field's kind can't be read"), before);
}

// The field's kind was found while the speech was transcribed, and its answer missed the time
// limit then (a busy desktop): it is asked once more before a text with line breaks is typed, and
// a multi-line field gets them as typed.
TEST(TextInserter, AFieldWhoseKindWasUnknownIsAskedAgainBeforeLineBreaksAreTyped)
{
    SimDesktop sim;
    sim.workspace.setFrontmost(SimDesktop::application("org.example.Editor"));
    auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}, "AXTextArea"));
    const TextInserter::Destination found = TextInserter::findDestination(sim.desktop());
    ASSERT_FALSE(found.singleLine);
    field->singleLine = false;
    Config::Output output = pasting(false);
    output.method = "type";
    const std::size_t before = logLinesContaining("The field's kind can't be read");
    runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "first\nsecond", output, found));
    EXPECT_EQ(sim.keys.posted(), std::vector<std::string>{"type:first\nsecond"});
    EXPECT_EQ(logLinesContaining("The field's kind can't be read"), before);
}

TEST(TextInserter, TurnsEveryKindOfLineBreakIntoOneSpace)
{
    EXPECT_EQ(TextInserter::withoutLineBreaks("a\nb\r\nc\rd\u2028e\u2029f\u0085g\vh\fi"), "a b c d e f g h i");
    EXPECT_EQ(TextInserter::withoutLineBreaks("end\r\n\r\n"), "end  ");
    EXPECT_EQ(TextInserter::withoutLineBreaks("Grüße 😀"), "Grüße 😀");
}

// KDE's editors drop emoji that arrive as keys: a text that holds them is pasted there (and the
// user's clipboard put back); other texts are still typed.
TEST(TextInserter, PastesEmojiIntoAnEditorThatDropsThemWhenTyped)
{
    for (const std::string application : {"org.kde.kwrite", "kate"}) {
        SCOPED_TRACE(application);
        SimDesktop sim;
        sim.workspace.setFrontmost(SimDesktop::application(application));
        sim.pasteboard.copyFromOtherApp({text("the user's clipboard")});
        const auto field = pastingField(sim);
        Config::Output output = pasting(true);
        output.method = "type";
        runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "Done 😀 ", output));
        EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"ctrl+v"}));
        EXPECT_EQ(field->text, u"Done 😀 ");
        EXPECT_EQ(plainText(sim.pasteboard), "the user's clipboard");

        sim.keys.clear();
        runToEnd(sim.scheduler, TextInserter::insert(sim.desktop(), "Grüße 日本", output));
        EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"type:Grüße 日本"}));
    }
}

// The keys of a typing run can all go out and some still not become text (an editor that drops
// them): the log says the text was typed only when the field shows it, and doesn't call a field
// that shows something else a loss (it may be busy, or have changed what was typed).
TEST(TextInserter, TheLogSaysTypedTextArrivedOnlyWhenTheFieldShowsIt)
{
    for (const bool dropsEmoji : {false, true}) {
        SCOPED_TRACE(dropsEmoji);
        SimDesktop sim;
        const auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}, "AXTextArea"));
        sim.keys.onPost = [&sim, field, dropsEmoji](const std::string& event) {
            std::u32string typed = Text::toCodePoints(event.substr(5));
            if (dropsEmoji)
                std::erase_if(typed, [](char32_t c) { return c > 0xFFFF; });
            const std::u16string units = Text::toUtf16(Text::toUtf8(typed));
            sim.scheduler.post([field, units] {
                field->text->append(units);
                field->selection = TextRange{static_cast<std::int64_t>(field->text->size()), 0};
            });
        };
        const std::size_t errors = logLinesContaining("[ERROR] Typed 9 characters");
        const std::size_t unseen
            = logLinesContaining("[INFO] Typed 9 characters; the field doesn't show them as typed");
        const std::size_t shown = logLinesContaining("[INFO] Typed 9 characters; the field shows them");
        Config::Output output;
        output.method = "type";
        EXPECT_EQ(
            runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "Done 😀 ok", output))), std::nullopt);
        EXPECT_EQ(logLinesContaining("[ERROR] Typed 9 characters"), errors);
        EXPECT_EQ(logLinesContaining("[INFO] Typed 9 characters; the field doesn't show them as typed"),
            unseen + (dropsEmoji ? 1 : 0));
        EXPECT_EQ(logLinesContaining("[INFO] Typed 9 characters; the field shows them"), shown + (dropsEmoji ? 0 : 1));
    }
}

// A field that changes what is typed (auto-correct, closing brackets, a length limit) never shows
// the typed text: the insertion looks for it for a few hundred milliseconds only, so the
// dictations queued behind it aren't held, and says nothing of a loss.
TEST(TextInserter, AFieldThatChangesTypedTextHoldsTheInsertionAFewHundredMillisecondsAtMost)
{
    SimDesktop sim;
    const auto field = sim.focus(SimAccessibility::textField(SimDesktop::appPid, u"", {0, 0}, "AXTextArea"));
    sim.keys.onPost = [&sim, field](const std::string& event) {
        const std::u16string units = Text::toUtf16(Text::uppercased(event.substr(5)));
        sim.scheduler.post([field, units] {
            field->text->append(units);
            field->selection = TextRange{static_cast<std::int64_t>(field->text->size()), 0};
        });
    };
    const std::size_t errors = logLinesContaining("[ERROR]");
    const std::string notShown = "[INFO] Typed 7 characters; the field doesn't show them as typed yet";
    const std::size_t before = logLinesContaining(notShown);
    Config::Output output;
    output.method = "type";
    const auto start = sim.scheduler.now();
    EXPECT_EQ(runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "teh end", output))), std::nullopt);
    EXPECT_EQ(field->text, u"TEH END");
    EXPECT_LE(sim.scheduler.now() - start, 300ms);
    EXPECT_EQ(logLinesContaining("[ERROR]"), errors);
    EXPECT_EQ(logLinesContaining(notShown), before + 1);
}

namespace {

// A key poster whose typing runs go on a thread the test controls: it notes where each run was
// asked for and keeps its end until the test hands it over.
class ThreadedTyping final : public KeyPoster {
public:
    Result postShortcut(Shortcut) override { return Result::posted; }
    void postReturn() override {}
    void postDelete() override {}
    void waitUntilPosted() override {}
    void typeThen(const std::vector<std::string>& chunks,
        std::chrono::milliseconds,
        bool,
        std::function<void(Typing)> done) override
    {
        std::lock_guard lock(mutex);
        askedOn = std::this_thread::get_id();
        characters = 0;
        for (const std::string& chunk : chunks)
            characters += Text::codePointCount(chunk);
        this->done = std::move(done);
    }

    std::mutex mutex;
    std::optional<std::thread::id> askedOn;
    std::size_t characters = 0;
    std::function<void(Typing)> done;
};

} // namespace

// A typing run holds no worker thread while it goes on: it is asked for on the main thread and
// ends on the poster's own, and the insertion goes on from there on the main thread.
TEST(TextInserter, TypingHoldsNoWorkerWhileItRuns)
{
    SimDesktop sim;
    ThreadedTyping keys;
    TextDesktop desktop = sim.desktop();
    desktop.keys = &keys;
    Config::Output output;
    output.method = "type";
    auto inserted = std::make_shared<std::optional<bool>>();
    [](TextDesktop desktop, Config::Output output, std::shared_ptr<std::optional<bool>> out) -> Task<void> {
        co_await TextInserter::insert(desktop, "typed here", output);
        out->emplace(true);
    }(desktop, output, inserted)
                                                                                                    .detach();
    ASSERT_TRUE(sim.scheduler.waitUntil([&] {
        std::lock_guard lock(keys.mutex);
        return keys.done != nullptr;
    }));
    // Asked for on the main thread: no worker waits for the run.
    EXPECT_EQ(keys.askedOn, std::this_thread::get_id());
    std::thread poster([&keys] { keys.done({KeyPoster::Result::posted, keys.characters}); });
    poster.join();
    // Nothing of the insertion ran on the poster's thread.
    EXPECT_FALSE(inserted->has_value());
    while (!inserted->has_value()) {
        ASSERT_TRUE(sim.scheduler.waitUntil([&] { return inserted->has_value() || sim.scheduler.timerCount() > 0; }));
        if (!inserted->has_value())
            sim.scheduler.advanceToNextTimer();
    }
    EXPECT_EQ(*inserted, true);
}

// With Control still held a paste becomes another chord and typing sends shortcuts: nothing is
// sent, the insertion fails, and the text stays on the clipboard (no restore, no transient mark).
TEST(TextInserter, ModifiersStillHeldLeaveTheTextOnTheClipboard)
{
    for (const std::string method : {"paste", "type"}) {
        SCOPED_TRACE(method);
        SimDesktop sim;
        sim.pasteboard.copyFromOtherApp({text("old")});
        sim.keys.refuse(KeyPoster::Result::modifiersHeld);
        Config::Output output = pasting(true);
        output.method = method;
        const auto error = runToEnd(sim.scheduler, failure(TextInserter::insert(sim.desktop(), "dictated", output)));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "A key was still held down: the text is on the clipboard, not inserted");
        EXPECT_TRUE(sim.keys.posted().empty());
        EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("dictated")}));
        EXPECT_EQ(sim.scheduler.timerCount(), 0u);
    }
}

TEST(TextInserter, PastesSeveralContentsAndRestoresOnce)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("mine")});
    std::vector<std::vector<PasteboardItem>> seen;
    sim.keys.onPost = [&](const std::string&) { seen.push_back(sim.pasteboard.contents()); };
    const std::vector<TextInserter::PasteboardContent> contents{
        {{{"image/png", "PNG"}}},
        {{{Pasteboard::uriListType, "file:///a"}}, {{Pasteboard::uriListType, "file:///b"}}},
    };
    const auto start = sim.scheduler.now();
    runToEnd(sim.scheduler, TextInserter::paste(sim.desktop(), contents, pasting(true)));
    EXPECT_EQ(seen, (std::vector<std::vector<PasteboardItem>>{contents[0], contents[1]}));
    EXPECT_EQ(sim.scheduler.now() - start, 2 * (60ms + 350ms));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("mine")}));
}

TEST(TextInserter, PasteOfContentsKeepsAClipboardChangedMeanwhile)
{
    SimDesktop sim;
    sim.pasteboard.copyFromOtherApp({text("mine")});
    sim.keys.onPost = [&](const std::string&) {
        sim.scheduler.post([&] { sim.pasteboard.copyFromOtherApp({text("user copy")}); });
    };
    runToEnd(sim.scheduler, TextInserter::paste(sim.desktop(), {{text("one")}}, pasting(true)));
    EXPECT_EQ(sim.pasteboard.contents(), (std::vector<PasteboardItem>{text("user copy")}));
}

TEST(TextInserter, KeepsTheLastTwentyOwnWrites)
{
    SimPasteboard pasteboard;
    for (int i = 0; i < 25; ++i) {
        pasteboard.setString("write " + std::to_string(i));
        TextInserter::markOwnChange(pasteboard);
    }
    const auto& changes = TextInserter::ownChanges();
    ASSERT_EQ(changes.size(), 20u);
    EXPECT_EQ(changes.front(), pasteboard.changeCount() - 19);
    EXPECT_EQ(changes.back(), pasteboard.changeCount());
}

TEST(TextInserter, PressesDeleteOnlyInTheSameApplication)
{
    SimDesktop sim;
    const RunningApplication editor = *sim.workspace.frontmostApplication();
    EXPECT_TRUE(TextInserter::pressDeleteIn(sim.desktop(), editor));
    sim.workspace.setFrontmost(SimDesktop::application("org.example.Other", 99));
    EXPECT_FALSE(TextInserter::pressDeleteIn(sim.desktop(), editor));
    EXPECT_EQ(sim.keys.posted(), (std::vector<std::string>{"BackSpace"}));
    TextInserter::pressReturn(sim.desktop());
    EXPECT_EQ(sim.keys.posted().back(), "Return");
}

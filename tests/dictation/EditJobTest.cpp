// Edit by voice, polish and draft by voice from key events to the field, on the virtual clock: the
// real keyboard monitor, transcription service (remote engine against a stand-in), cleaner
// (against a language-model stand-in), statistics and history, and a simulated focused field.
#include "dictation/DraftByVoice.h"
#include "dictation/EditByVoice.h"
#include "dictation/JobFixture.h"

#include "settings/WritingStats.h"
#include "support/Text.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace tamblor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Control held around the dictation key while speaking for `seconds` from `at`; Control goes up
// 0.1 s after the key.
std::vector<KeyStep> spokenEdit(double at, double seconds = 1.0)
{
    // With at = 0 the key is down from 0.1 to 1.1 and Control goes up at 1.2. The rows below
    // therefore expect most results at 1.22, just after Control is released.
    return {{at, "ctrl down"}, {at + 0.1, "hotkey down"}, {at + 0.1, "speak " + std::to_string(seconds)},
        {at + 0.1 + seconds, "hotkey up"}, {at + 0.2 + seconds, "ctrl up"}};
}

// A tap of the dictation key with Control held.
std::vector<KeyStep> polishTap(double at)
{
    // Nothing is spoken, and the key is down for only 0.1 s. From 0.0 it goes up at 0.2 and
    // Control at 0.3; the outcome is expected at 0.70.
    return {{at, "ctrl down"}, {at + 0.1, "hotkey down"}, {at + 0.2, "hotkey up"}, {at + 0.3, "ctrl up"}};
}

// All-time totals can be compared with exact numbers because each scenario builds its own fixture.
WritingStats::Summary counted(const JobFixture& f)
{
    return f.stats->current.allTime();
}

// Returns the first item that has plain text. An empty result can also mean that no item has any.
std::string clipboardText(JobFixture& f)
{
    for (const PasteboardItem& item : f.pasteboard.contents()) {
        if (const auto text = item.find(Pasteboard::plainTextType); text != item.end()) {
            return text->second;
        }
    }
    return {};
}

const std::u16string note = u"Note: thanks for the help guys! Bye";
// Start and length in UTF-16 units: "Note: " takes 0 to 5, and the selection ends before " Bye",
// so a paste over too much or too little shows in the field.
const TextRange helpGuys{6, 25}; // "thanks for the help guys!"
// The percentage compares lengths: 28 against the 25 selected characters is +12 %. The polished
// answer in the table has 26, hence +4 %.
const std::string formal = "Thank you for the help, all!"; // 28 characters: +12 %

// Starts each test with part of the note selected. Starting the jobs is left to the test, so that
// it can first change the environment or the field.
class EditJobTest : public JobTest {
protected:
    void SetUp() override { setField(note, helpGuys); }
};

// What a scenario must leave behind once everything has run. The zeros matter as much as the rest:
// they show that a path ended before asking an engine or a model, or without counting anything.
struct Outcome {
    std::string field;
    // Each entry is the virtual time and the keys, such as "1.22 ctrl+v"; an empty list means
    // nothing was pasted.
    std::vector<std::string> keys;
    std::string pill; // the last phase shown
    std::size_t transcriptions = 0;
    std::size_t requests = 0; // at the language-model stand-in
    std::int64_t edits = 0;
    std::int64_t polishes = 0;
    std::int64_t drafts = 0;
    // Part of a log line that must turn up exactly once.
    std::string logLine; // logged (empty: nothing checked)
};

struct Scenario {
    std::string name;
    // Free to change the field, the environment, the scripted replies and the config, all of which
    // must be in place when the jobs start.
    std::function<void(JobFixture&, Config&)> before; // before the controller is made
    std::vector<KeyStep> keys;
    Outcome expected;
};

// Two bracketed gaps, which is where "2 gaps to fill" comes from. The blank lines check that a
// draft of several paragraphs arrives unchanged.
const std::string draft = "Dear colleagues,\n\nthank you for all your help this week. See you on [Date]!\n\n[Name]";

// Times on the pill show how far a path got. An edit without a model ends at 1.10, on the key's
// release; those that need the instruction end at 1.22, after Control is up; a polish tap ends at
// 0.70.
const std::vector<Scenario> scenarios = {
    {"an answer that differs only in spaces and tabs: nothing pasted or counted",
        [](JobFixture& f, Config&) {
            f.hear("Make it formal.");
            // A doubled space, a tab and a final line break are the only differences from the
            // selection. The request is still made, hence one request but no paste.
            f.llm.answer("thanks  for the\thelp guys!\n");
        },
        spokenEdit(0.0),
        {"Note: thanks for the help guys! Bye", {}, "1.22 message: No change · be more specific", 1, 1, 0, 0, 0,
            "Edit: the AI returned the selection unchanged; nothing pasted"}},
    {"no language model: ends at once, nothing transcribed",
        [](JobFixture& f, Config&) { f.env.values.erase("OPENROUTER_API_KEY"); }, spokenEdit(0.0),
        {"Note: thanks for the help guys! Bye", {}, "1.10 error: Editing needs an AI model", 0, 0, 0, 0, 0,
            "Edit: no AI provider (API key, Ollama or Apple Intelligence) available"}},
    {"the instruction's transcription fails", [](JobFixture& f, Config&) { f.env.values.erase("GROQ_API_KEY"); },
        spokenEdit(0.0),
        {"Note: thanks for the help guys! Bye", {}, "1.22 error: API key missing · nothing changed", 0, 0, 0, 0, 0,
            "Edit failed: "}},
    {"polish tapped with nothing selected: no request",
        [](JobFixture& f, Config&) {
            // The field has text, but a range of length 0 is only a caret, so there is nothing to
            // polish.
            f.setField(u"plain text", {3, 0});
        },
        polishTap(0.0),
        {"plain text", {}, "0.70 message: Select text to polish first", 0, 0, 0, 0, 0, "Polish in Editor"}},
    {"polish: the fixed instruction, counted as a polish",
        [](JobFixture& f, Config&) { f.llm.answer("Thanks for the help, guys!"); }, polishTap(0.0),
        {"Note: Thanks for the help, guys! Bye", {"0.70 ctrl+v"}, "0.70 compare: Polished · +4% [sparkles]", 0, 1, 0, 1,
            0, "Edit result: Polished · +4%"}},
    {"polish: an unchanged answer", [](JobFixture& f, Config&) { f.llm.answer("thanks for the help guys!"); },
        polishTap(0.0),
        {"Note: thanks for the help guys! Bye", {}, "0.70 message: Already reads well · no change", 0, 1, 0, 0, 0,
            "Edit: the AI returned the selection unchanged; nothing pasted"}},
    {"nothing said with polish on tap: the selection is polished",
        [](JobFixture& f, Config&) {
            // An empty transcript with text selected turns the edit into a polish: one
            // transcription, one model request, and the result counts as a polish rather than an
            // edit.
            f.hear("");
            f.llm.answer("Thanks for the help, guys!");
        },
        spokenEdit(0.0),
        {"Note: Thanks for the help, guys! Bye", {"1.22 ctrl+v"}, "1.22 compare: Polished · +4% [sparkles]", 1, 1, 0, 1,
            0, "Nothing said: polishing the selection instead"}},
    {"nothing said without polish on tap",
        [](JobFixture& f, Config& config) {
            // The same silence with the setting off ends after the transcription, and the model is
            // not asked.
            config.output.polishOnTap = false;
            f.hear("");
        },
        spokenEdit(0.0),
        {"Note: thanks for the help guys! Bye", {}, "1.22 message: No speech heard", 1, 0, 0, 0, 0, ""}},
    {"nothing selected with draft by voice off",
        [](JobFixture& f, Config& config) {
            // The request is one that produces a draft in a later row, so the setting alone
            // decides here. The instruction is still transcribed before the edit ends.
            config.output.draftByVoice = false;
            f.setField(u"", {0, 0});
            f.hear("write a short thank-you note to my colleagues");
        },
        spokenEdit(0.0), {"", {}, "1.22 message: Select text to edit first", 1, 0, 0, 0, 0, ""}},
    {"nothing selected, a request that reads like an edit",
        [](JobFixture& f, Config&) {
            f.setField(u"", {0, 0});
            // Draft by voice is on, but these words ask for a change to text that isn't there, so
            // no request goes out. The log gives the length, 24 characters, and not the words.
            f.hear("Make it shorter, please.");
        },
        spokenEdit(0.0),
        {"", {}, "1.22 message: Select text to edit first", 1, 0, 0, 0, 0,
            "Draft by voice: the instruction reads like an edit (24 chars) and nothing is selected"}},
    {"nothing selected: a draft written at the caret",
        [](JobFixture& f, Config&) {
            // The caret is at the end of the 8 units, so the draft must follow the greeting
            // without replacing it.
            f.setField(u"Hi all, ", {8, 0});
            f.hear("write a short thank-you note to my colleagues");
            f.llm.answer(draft);
        },
        spokenEdit(0.0),
        {"Hi all, " + draft, {"1.22 ctrl+v"}, "1.22 compare: Written · 2 gaps to fill [square.and.pencil]", 1, 1, 0, 0,
            1, "Draft pasted: Written · 2 gaps to fill"}},
    {"a draft answer that is only a gap: nothing written or counted",
        [](JobFixture& f, Config&) {
            f.setField(u"", {0, 0});
            f.hear("write a reply");
            // The whole answer is one bracketed gap. The request has been made by then, but
            // pasting it would put the model's question into the user's field.
            f.llm.answer("[Paste the message you want me to answer]");
        },
        spokenEdit(0.0),
        {"", {}, "1.22 message: Select text to edit first", 1, 1, 0, 0, 0,
            "Draft by voice: the AI asked for text to work on (an edit with nothing selected); nothing written"}},
    {"the draft request fails",
        [](JobFixture& f, Config&) {
            f.setField(u"", {0, 0});
            f.hear("write a reply");
            // One request is expected in all, so a server error is not tried again. The message
            // says "nothing written" where a failed edit says "nothing changed".
            f.llm.then(StandinReply::with(500, R"({"error":{"message":"overloaded"}})"));
        },
        spokenEdit(0.0),
        {"", {}, "1.22 error: OpenRouter is having problems · nothing written", 1, 1, 0, 0, 0, "Draft failed: "}},
};

TEST(EditJobScenarios, EachRow)
{
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new fixture for each row starts the clock, the counters and the log afresh, which the
        // absolute times and counts rely on.
        JobFixture f;
        f.setField(note, helpGuys);
        Config config = JobFixture::jobDefaults();
        // Calling an empty std::function would throw, so a row may leave this step out.
        if (scenario.before) {
            scenario.before(f, config);
        }
        // Comes after the row's changes, because the config is handed over here.
        f.startJobs(config);
        // Running to 8 s leaves time for the last message to disappear, so the pill can be checked
        // as hidden below.
        f.runAll({scenario.keys}, 8.0);
        const Outcome& expected = scenario.expected;
        EXPECT_EQ(f.fieldText(), expected.field);
        EXPECT_THAT(f.keysPosted(), ElementsAreArray(expected.keys));
        EXPECT_EQ(f.pill->lastShown(), expected.pill);
        EXPECT_EQ(f.pill->current(), "hidden");
        EXPECT_EQ(f.transcriptions(), expected.transcriptions);
        EXPECT_EQ(f.cleanups(), expected.requests);
        const WritingStats::Summary stats = counted(f);
        EXPECT_EQ(stats.edits, expected.edits);
        EXPECT_EQ(stats.polishes, expected.polishes);
        EXPECT_EQ(stats.drafts, expected.drafts);
        if (!expected.logLine.empty()) {
            EXPECT_THAT(f.logged(expected.logLine), SizeIs(1));
        }
        EXPECT_EQ(f.controller->state(), DictationController::State::idle());
    }
}

// Ctrl+C in a terminal is SIGINT to the program running there: a window that is or may be a
// terminal gets none, and with nothing read the edit ends as one with nothing selected. Where the
// window is known to be something else, Ctrl+C still asks for the selection.
TEST(EditJobScenarios, NoCtrlCWhereTheWindowIsOrMayBeATerminal)
{
    struct Case {
        std::string name;
        // Empty stands for a desktop where no front window is known, which is treated like a
        // possible terminal.
        std::optional<RunningApplication> front;
        bool terminalRole = false; // the accessibility bus calls the focused element a terminal
        bool polish = false;
        // Whether Ctrl+C may be sent to ask for the selection.
        bool copies = false;
        std::string pill;
    };
    // Fills the name fields from one identifier, so a row is recognised by that identifier or,
    // where given, by its program file.
    const auto app = [](std::string identifier, std::string executable = {}) {
        return RunningApplication{JobFixture::editorPid, identifier, identifier, Text::lowercased(identifier),
            identifier, std::move(executable)};
    };
    const std::vector<Case> cases{
        {"xterm, by its class", app("XTerm"), false, false, false, "1.22 message: Select text to edit first"},
        {"polish in GNOME Terminal", app("org.gnome.Terminal"), false, true, false,
            "0.70 message: Select text to polish first"},
        {"a terminal by its accessibility role", app("org.example.Shell"), true, false, false,
            "1.22 message: Select text to edit first"},
        {"a terminal by its name's shape", app("Eterm"), false, false, false,
            "1.22 message: Select text to edit first"},
        {"a terminal by its program file", app("Main", "/opt/retro/bin/cool-retro-term"), false, true, false,
            "0.70 message: Select text to polish first"},
        {"no window known in front", std::nullopt, false, false, false, "1.22 message: Select text to edit first"},
        {"a window nothing names", RunningApplication{JobFixture::editorPid, "", "", "", "", ""}, false, true, false,
            "0.70 message: Select text to polish first"},
        {"an editor: Ctrl+C asks, nothing comes", app("org.example.Editor"), false, true, true,
            "2.30 message: Select text to polish first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        // With drafts on, a spoken request with nothing selected could go on to the model;
        // switched off, each row ends in the "select text" message.
        config.output.draftByVoice = false;
        f.hear("Make it formal.");
        f.startJobs(config);
        // A focused element with a role but no text or selection of its own, so that Ctrl+C is the
        // only way left to get at a selection.
        auto element = std::make_shared<SimAccessibility::Element>();
        element->pid = JobFixture::editorPid;
        element->role = "AXGroup";
        if (c.terminalRole) {
            element->subrole = Accessibility::terminalSubrole;
        }
        f.focus(element);
        f.workspace.setFrontmost(c.front);
        f.runAll({c.polish ? polishTap(0.0) : spokenEdit(0.0)}, 8.0);
        const std::vector<std::string> posted = f.keyPoster.posted();
        // The editor is asked twice before the job gives up, which is why its message comes at
        // 2.30 and not at 0.70. For the other rows even one Ctrl+C is a failure.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), "ctrl+c"), c.copies ? 2 : 0);
        EXPECT_EQ(f.pill->lastShown(), c.pill);
        EXPECT_EQ(f.cleanups(), 0u);
        EXPECT_EQ(f.controller->state(), DictationController::State::idle());
    }
}

TEST_F(EditJobTest, PastesTheAnswerOverTheSelection)
{
    startJobs();
    hear("Make it formal.");
    llm.answer(formal);
    runAll({spokenEdit(0.0)}, 6.0);

    EXPECT_EQ(fieldText(), "Note: Thank you for the help, all! Bye");
    EXPECT_THAT(keysPosted(), ElementsAre("1.22 ctrl+v"));
    // The model gets the selected part alone, without "Note: " or "Bye", and the instruction as
    // transcribed, each in its own tags.
    EXPECT_EQ(cleanupRequest(0),
        "<selection>\nthanks for the help guys!\n</selection>\n\n<instruction>\nMake it formal.\n</instruction>");
    // The full list of phases, so an extra or repeated one fails too. The result stays for 3.5 s,
    // from 1.22 to 4.72.
    EXPECT_THAT(pill->timeline(),
        ElementsAre(
            "0.10 listening(hold)", "1.10 transcribing", "1.22 compare: Edited · +12% [pencil]", "4.72 hidden"));
    EXPECT_EQ(counted(*this).edits, 1);
    EXPECT_THAT(logged("Edit result: "), ElementsAre(HasSubstr("Edit result: Edited · +12%")));
}

} // namespace
} // namespace tamblor::test

namespace tamblor::test {
namespace {

// Counts how often the simulated accessibility was asked exactly this question, which shows when
// the selection is read and that it isn't read twice.
std::size_t asked(const SimAccessibility& accessibility, const std::string& question)
{
    const std::vector<std::string> questions = accessibility.questions();
    return static_cast<std::size_t>(std::count(questions.begin(), questions.end(), question));
}

// The answer is held at the stand-in until the other application has come to the front.
TEST(EditJobScenarios, CopiesTheResultWhenTheAppChangedDuringTheCall)
{
    struct Case {
        std::string name;
        std::u16string field;
        TextRange selection;
        std::string heard;
        std::string answer;
        std::string message;
        std::int64_t edits;
        std::int64_t drafts;
    };
    const std::vector<Case> cases{
        {"edit", note, helpGuys, "Make it formal.", formal, "App changed · edit copied", 1, 0},
        {"draft", u"", {0, 0}, "write a short thank-you note to my colleagues", draft, "App changed · draft copied", 0,
            1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.setField(c.field, c.selection);
        f.startJobs();
        f.hear(c.heard);
        const auto gate = std::make_shared<StandinGate>();
        f.llm.then(StandinReply::with(200, LanguageModelStandin::chatBody(c.answer)).heldBy(gate));
        // The held answer keeps a request open while the virtual clock moves on.
        f.poolBusy = true;
        f.leftControl(true);
        f.advanceTo(0.1);
        f.pressHotkeyAndSpeak(1.0);
        f.advanceTo(1.1);
        f.hotkey(false);
        f.leftControl(false);
        f.advanceTo(1.2);
        // The request travels in real time while the virtual clock stands still. Waiting for it
        // makes sure the application changes during the call and not before it.
        ASSERT_TRUE(f.scheduler.waitUntil([&f] { return f.cleanups() == 1; }));
        f.switchToOtherApp();
        f.releaseAll(gate);
        f.advanceTo(5.0);

        EXPECT_EQ(f.fieldText(), Text::toUtf8(c.field));
        // Neither field may change: the answer belongs to the first application, and the second
        // one must not receive it.
        EXPECT_EQ(f.otherText(), "");
        EXPECT_THAT(f.keysPosted(), IsEmpty());
        EXPECT_EQ(clipboardText(f), c.answer);
        EXPECT_THAT(f.pill->lastShown(), HasSubstr("message: " + c.message));
        // A result that is only copied still counts, since the user has it on the clipboard.
        EXPECT_EQ(counted(f).edits, c.edits);
        EXPECT_EQ(counted(f).drafts, c.drafts);
        if (c.drafts == 1) {
            // The draft is also kept in the history, so it can be found again after the clipboard
            // has moved on.
            ASSERT_THAT(f.history->entries(), SizeIs(1));
            EXPECT_EQ(f.history->entries()[0].text, draft);
        }
    }
}

// The instruction is transcribed while the user still holds Control; the selection is read once
// Control is up, and the model is asked as soon as both are there.
TEST_F(EditJobTest, TranscribesWhileControlIsStillHeld)
{
    startJobs();
    const auto gate = hearLater("Make it formal.");
    llm.answer(formal);
    leftControl(true);
    advanceTo(0.1);
    pressHotkeyAndSpeak(1.0);
    advanceTo(1.1);
    hotkey(false);
    // The transcription has been asked for at 1.1 although Control is still down.
    ASSERT_TRUE(scheduler.waitUntil([this] { return transcriptions() == 1; }));
    advanceTo(2.09);
    // Nearly a second later the selection has not been read, because Control is still held.
    EXPECT_EQ(asked(accessibility, "selectedText"), 0u);
    leftControl(false); // 1.0 s after the key
    advanceTo(2.1);
    releaseAll(gate); // the transcription took 1.0 s
    advanceTo(2.12);
    // One read and one model request: the two halves meet once, whichever is ready last.
    EXPECT_EQ(asked(accessibility, "selectedText"), 1u);
    EXPECT_EQ(cleanups(), 1u);
    advanceTo(6.0);
    EXPECT_EQ(fieldText(), "Note: Thank you for the help, all! Bye");
    EXPECT_THAT(keysPosted(), ElementsAre("2.10 ctrl+v"));
}

TEST_F(EditJobTest, EscapeEndsTheEditWithoutAWord)
{
    startJobs();
    hear("Make it formal.");
    const auto gate = std::make_shared<StandinGate>();
    llm.then(StandinReply::with(200, LanguageModelStandin::chatBody(formal)).heldBy(gate));
    poolBusy = true;
    leftControl(true);
    advanceTo(0.1);
    pressHotkeyAndSpeak(1.0);
    advanceTo(1.1);
    hotkey(false);
    leftControl(false);
    advanceTo(1.2);
    ASSERT_TRUE(scheduler.waitUntil([this] { return cleanups() == 1; }));
    advanceTo(1.5);
    escape();
    // The answer comes only after the cancel. It must be dropped, with no paste, no count and no
    // new phase on the pill.
    releaseAll(gate);
    advanceTo(5.0);

    EXPECT_EQ(fieldText(), "Note: thanks for the help guys! Bye");
    EXPECT_THAT(keysPosted(), IsEmpty());
    EXPECT_THAT(pill->timeline(),
        ElementsAre("0.10 listening(hold)", "1.10 transcribing", "1.50 message: Cancelled", "2.40 hidden"));
    EXPECT_EQ(counted(*this).edits, 0);
    // Cancelling is the user's choice and is not logged as a failure.
    EXPECT_THAT(logged("Edit failed"), IsEmpty());
}

// An edit that ends at once (no language model) while a dictation still runs: the dictation keeps
// the controller busy and the next dictation still waits for it.
TEST_F(EditJobTest, AnEditEndingAtOnceLeavesTheQueueInOrder)
{
    env.values.erase("OPENROUTER_API_KEY"); // dictations go in as heard
    setField(u"", {0, 0});
    startJobs();
    // Replies are used in order. The edit ends without a transcription, so "second one" is left
    // for the second dictation.
    const auto gate = hearLater("first one");
    hear("second one");
    pressHotkeyAndSpeak(0.5);
    advanceTo(0.5);
    hotkey(false);
    advanceTo(1.0);
    leftControl(true);
    advanceTo(1.1);
    pressHotkeyAndSpeak(0.5);
    advanceTo(1.6);
    hotkey(false);
    leftControl(false);
    EXPECT_EQ(pill->current(), "error: Editing needs an AI model");
    // The edit's error is on the pill, but the first dictation still waits for its words, so the
    // controller must not report idle.
    EXPECT_EQ(controller->state(), DictationController::State::processing());
    advanceTo(2.0);
    pressHotkeyAndSpeak(0.5);
    advanceTo(2.5);
    hotkey(false);
    advanceTo(3.0);
    // Both dictations are recorded by now. The second must still go in after the first, although
    // the first was held back for so long.
    releaseAll(gate);
    advanceTo(6.0);

    EXPECT_EQ(fieldText(), "first one second one ");
    EXPECT_EQ(transcriptions(), 2u);
    EXPECT_EQ(controller->state(), DictationController::State::idle());
}

// A draft is found in its field 250 ms after the paste; a spoken edit with nothing selected
// within 120 s changes it, wherever the user's typing moved it.
TEST_F(EditJobTest, ASpokenEditChangesTheLastDraft)
{
    setField(u"Hi all, ", {8, 0});
    startJobs();
    hear("write a short thank-you note to my colleagues");
    llm.answer(draft);
    // The paste is at 1.22 and the look for the draft at 1.47, so 1.46 is just before it and 1.5
    // just after.
    runAll({spokenEdit(0.0)}, 1.46);
    EXPECT_FALSE(runner->edits().lastDraft());
    advanceTo(1.5);
    ASSERT_TRUE(runner->edits().lastDraft());
    // The draft starts after the 8 units of "Hi all, ", and its length is counted in UTF-16 units,
    // as the field counts.
    EXPECT_EQ(runner->edits().lastDraft()->range, (TextRange{8, static_cast<std::int64_t>(Text::utf16Length(draft))}));

    // The user types before the draft.
    setField(u"Hello! Hi all, " + Text::toUtf16(draft), {0, 0});
    const std::string shorter = "Thanks for your help this week, all!\n\n[Name]";
    hear("Make it shorter.");
    llm.answer(shorter);
    // About 98 s after the draft was found, so still a follow-up. "Hello! " has moved its start
    // from 8 to 15.
    runAll({spokenEdit(100.0)}, 106.0);
    EXPECT_EQ(fieldText(), "Hello! Hi all, " + shorter);
    EXPECT_EQ(cleanupRequest(1),
        "<selection>\n" + draft + "\n</selection>\n\n<instruction>\nMake it shorter.\n</instruction>");
    EXPECT_THAT(pill->lastShown(), HasSubstr("compare: Draft changed · \u2212"));
    // A changed draft shows the pencil of an edit, not the draft's own symbol, and it counts as an
    // edit below.
    EXPECT_THAT(pill->lastShown(), HasSubstr("% · 1 gap to fill [pencil]"));
    EXPECT_THAT(logged("Draft by voice: changing the last draft ("), SizeIs(1));
    EXPECT_EQ(counted(*this).edits, 1);
    // Found again after the change.
    ASSERT_TRUE(runner->edits().lastDraft());

    // 120 s after it was found it is no follow-up: a new draft is asked for instead.
    setField(u"Hello! Hi all, " + Text::toUtf16(shorter), {0, 0});
    hear("Make it even shorter.");
    // The changed draft was found at about 101.47, so its time ends near 221.47. The key goes down
    // at 221.4, just inside, but the instruction ends at 222.4, which is too late.
    runAll({spokenEdit(221.3)}, 226.0);
    EXPECT_THAT(pill->lastShown(), HasSubstr("message: Select text to edit first"));
    EXPECT_THAT(logged("Draft by voice: changing the last draft ("), SizeIs(1));
    // The age alone ends it: the field is not searched for the old draft, and no third request is
    // made.
    EXPECT_THAT(logged("isn't in this field any more"), IsEmpty());
    EXPECT_EQ(cleanups(), 2u);
}

TEST_F(EditJobTest, FindsTheDraftOnTheSecondLookOrSaysTheAppKeepsItsText)
{
    setField(u"", {0, 0});
    startJobs();
    hear("write a short thank-you note to my colleagues");
    llm.answer(draft);
    auto button = std::make_shared<SimAccessibility::Element>();
    button->pid = editorPid;
    button->role = "AXButton";
    runAll({spokenEdit(0.0)}, 1.3);
    // Moving the focus at 1.3 is late enough for the paste at 1.22 to have landed and early enough
    // for the look at 1.47 to miss the field.
    focus(button); // the first look, 250 ms after the paste, finds no text field
    advanceTo(1.6);
    focus(field);
    // The second look comes at 2.07, so nothing may be known yet at 2.05 even though the field has
    // had the focus since 1.6.
    advanceTo(2.05);
    EXPECT_FALSE(runner->edits().lastDraft());
    advanceTo(2.1); // 850 ms after the paste
    EXPECT_TRUE(runner->edits().lastDraft());

    // Not found at all.
    hear("write a short thank-you note to my colleagues");
    llm.answer(draft);
    setField(u"", {0, 0});
    runAll({spokenEdit(10.0)}, 11.3);
    // The first draft is forgotten once the new one is pasted, although its 120 s are not over. A
    // follow-up must not change the older text.
    EXPECT_FALSE(runner->edits().lastDraft());
    // The button keeps the focus through both looks, at 11.47 and 12.07.
    focus(button);
    advanceTo(14.0);
    EXPECT_FALSE(runner->edits().lastDraft());
    // Logged once for both drafts: the first was found on the second look, so a single miss is not
    // reported.
    EXPECT_THAT(
        logged("Draft by voice: the app doesn't share the text; a follow-up needs the draft selected"), SizeIs(1));
}

} // namespace
} // namespace tamblor::test

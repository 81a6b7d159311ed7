// The dictation job from key events to the field or the inbox, on the virtual clock: the real
// keyboard monitor, transcription service (remote engine against a stand-in), cleaner (against a
// language-model stand-in), inbox, history and statistics stores.
#include "dictation/JobFixture.h"
#include "dictation/NoteRecordings.h"

#include "cleanup/LLMCleaner.h"
#include "platform/sim/MemorySecretStore.h"
#include "settings/Env.h"
#include "settings/KeyStore.h"
#include "settings/WritingStats.h"
#include "support/Files.h"
#include "input/CopyWatcher.h"
#include "Polling.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// What a row expects once its keys have played.
struct Outcome {
    // The editor's text at the end of the row. The other application's field isn't compared, so a
    // row that writes there checks it in its own play function.
    std::string field;
    // Time and key of each post, such as "1.12 Return". The list is compared whole and in order,
    // so a key too many fails the row as much as one that did not come.
    std::vector<std::string> keys;
    // Compared whole as well, with the times. A row therefore also fixes how long a message stays:
    // an error shown at 1.00 and hidden at 4.00 stays for 3 s.
    std::vector<std::string> pill; // from the first transcribing phase on
    std::vector<std::string> inbox; // "caught Editor: text", "note: text"
    std::vector<std::string> history; // the saved history, newest first
    std::int64_t words = 0; // counted in the statistics
    std::size_t cleanups = 0; // requests at the language-model stand-in
    // A part of a log line is enough; the row passes if at least one logged line contains it.
    std::string logLine; // logged (empty: nothing checked)
    std::size_t kept = 0; // recordings still kept (their text waits for an inbox that couldn't be written)
};

struct Scenario {
    // Shown as the trace of a failing row, so it should say which behaviour the row stands for.
    std::string name;
    // May be null when the defaults will do. It runs on a fixture that already has its simulated
    // desktop but no controller, and the changes it makes to the Config are the ones the
    // controller is started with.
    std::function<void(JobFixture&, Config&)> before; // before the controller is made
    // Runs after the controller has started and has to move the clock far enough for the last pill
    // phase to end, since the outcome is compared right after it returns.
    std::function<void(JobFixture&)> play;
    Outcome expected;
};

// Turns each entry into one line that carries its kind, its application if it was caught, and its
// text, so that a row can compare the whole inbox with plain strings. The application is left out
// for notes.
std::vector<std::string> inboxLines(const Inbox& inbox)
{
    std::vector<std::string> lines;
    for (const InboxEntry& entry : inbox.entries()) {
        lines.push_back(
            entry.kind == InboxEntry::Kind::note ? "note: " + entry.text : "caught " + entry.app + ": " + entry.text);
    }
    return lines;
}

std::vector<std::string> historyLines(const DictationHistory& history)
{
    std::vector<std::string> lines;
    for (const SavedDictation& entry : history.entries()) {
        lines.push_back(entry.text);
    }
    return lines;
}

// Drops what the pill showed before the first transcription, mainly the first recording's own
// phases. Later recordings stay in: a row with two dictations still sees "3.00 listening(hold)".
// Without a transcribing phase the search ends at the end of the timeline and the result is empty.
std::vector<std::string> fromTranscribing(const std::vector<std::string>& timeline)
{
    const auto first = std::find_if(
        timeline.begin(), timeline.end(), [](const std::string& line) { return line.ends_with("transcribing"); });
    return {first, timeline.end()};
}

// One plain dictation: the answer is queued first, then the key is held from 0.0 to 1.0 s and the
// clock runs on to 6.0. That covers the longest message after a prompt delivery, the before/after
// card hidden at 4.50. Rows that wait for the keyboard have to run longer than this.
void dictate(JobFixture& f, std::string heard, std::string language = "english")
{
    f.hear(std::move(heard), std::move(language));
    f.runAll({JobFixture::dictation(0.0, 1.0)}, 6.0);
}

// The word counts differ on purpose of the comparison: the heard sentence has nine words and the
// cleaned one eight, so a row's words value tells which of the two texts was counted. The two
// texts about the report both have seven.
const std::string sentence = "so this is the first test of the dictation";
const std::string cleaned = "This is the first test of the dictation.";
const std::string toTeam = "send the report to the whole team";
const std::string toTeamCleaned = "Send the report to the whole team.";

// An element that isn't a text field, for rows where a dictation has nowhere to go. It belongs to
// the editor unless another process is given, so the application in front stays the same while the
// focus moves to the button.
SimAccessibility::ElementPtr button(std::int32_t pid = JobFixture::editorPid)
{
    auto element = std::make_shared<SimAccessibility::Element>();
    element->pid = pid;
    element->role = "AXButton";
    return element;
}

// Three dictations while the first one's transcription is held.
void threeQuickDictations(JobFixture& f)
{
    // The gate holds the first answer alone; the second and third are free to come back earlier.
    // The keys are down from 0.0 to 0.5, 1.0 to 1.5 and 2.0 to 2.5 s, and the gate opens at 3.0.
    // All three pastes are then expected at 3.00 in the order of recording, which shows that the
    // later texts waited for the first.
    const auto gate = f.hearLater("first one");
    f.hear("second one");
    f.hear("third one");
    for (const double at : {0.0, 1.0, 2.0}) {
        f.advanceTo(at);
        f.pressHotkeyAndSpeak(0.5);
        f.advanceTo(at + 0.5);
        f.hotkey(false);
    }
    f.advanceTo(3.0);
    f.releaseAll(gate);
    f.advanceTo(6.0);
}

std::filesystem::path script(JobFixture& f, const std::string& name, const std::string& body)
{
    const auto path = f.settingsFolder / name;
    Files::writeAtomically(path, "#!/bin/sh\n" + body + "\n");
    // The owner needs the execute permission, or the script couldn't be started as a program. The
    // body is run by /bin/sh, and its exit status is what the caller of the script sees.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// The local engine with a model file in place and this whisper-cli.
void localEngine(JobFixture& f, Config& config, const std::string& cli)
{
    // Everything the local engine looks for is put in place, so that a row can take away or break
    // one part and get the failure of that part alone. The model file holds just a word, which is
    // enough for scripts that don't read it. The speech runtime exists from the fixture's
    // constructor on, so this can run before the controller starts.
    config.transcription.engine = "local";
    config.transcription.languageMode = "english";
    config.transcription.whisperBinary = cli;
    std::filesystem::create_directories(f.speech->places.modelsDir);
    Files::writeAtomically(f.speech->places.modelsDir / "ggml-small.en-q8_0.bin", "model");
}

// One row for each way from a dictation to its end. The rows share no state, as each gets a
// fixture of its own, so they can be reordered or added to freely; what a row gives is its name,
// an optional preparation, the play and the full expected outcome.
const std::vector<Scenario> scenarios = {
    {"hold, speak, let go: cleaned, fitted to the caret, a trailing space",
        [](JobFixture& f, Config&) {
            f.setField(u"I think ", {8, 0});
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) { dictate(f, "um " + sentence); },
        {"I think this is the first test of the dictation. ", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {},
            {"this is the first test of the dictation."}, 8, 1, "Fitted to cursor (mid-sentence)"}},
    {"cleanup fails: the heard text, and why",
        [](JobFixture& f, Config&) { f.llm.then(StandinReply::with(500, R"({"error":{"message":"overloaded"}})")); },
        [](JobFixture& f) { dictate(f, sentence); },
        {sentence + " ", {"1.00 ctrl+v"},
            {"1.00 transcribing", "1.00 error: OpenRouter is having problems · typed as heard", "4.00 hidden"}, {},
            {sentence}, 9, 1, "Cleanup via openrouter failed"}},
    {"the accessibility bus answering too late: pasted all the same, without the caret's context, and Return",
        [](JobFixture& f, Config&) {
            f.setField(u"I think ", {8, 0});
            f.accessibility.setTrusted(false);
            f.llm.answer(toTeamCleaned);
        },
        [](JobFixture& f) { dictate(f, toTeam + " send message"); },
        {"I think " + toTeamCleaned, {"1.00 ctrl+v", "1.12 Return"}, {"1.00 transcribing", "1.12 hidden"}, {},
            {toTeamCleaned}, 7, 1, "Send command heard: will press Return after pasting"}},
    {"a desktop that takes no keys: left on the clipboard, no Return",
        [](JobFixture& f, Config&) {
            // The poster refuses every key as unavailable. The text still counts as a dictation:
            // seven words and a history entry. Return is held back along with the paste, as it
            // would send something that has no text in it.
            f.keyPoster.refuse(KeyPoster::Result::unavailable);
            f.llm.answer(toTeamCleaned);
        },
        [](JobFixture& f) { dictate(f, toTeam + " send message"); },
        {"", {}, {"1.00 transcribing", "1.00 error: Couldn't paste · text copied", "4.00 hidden"}, {}, {toTeamCleaned},
            7, 1, "Nothing inserted: keys can't be sent to the desktop; transcript left on clipboard"}},
    {"typed, and the user switched windows part way: the rest waits on the clipboard",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            f.llm.answer(cleaned);
            // Twelve characters are "This is the " with its last space, which is just what the
            // field and the posted keys show. The history and the word count still take the whole
            // text, since the rest is on the clipboard for the user to paste.
            f.keyPoster.stopTypingAfter(12);
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"This is the ", {"1.00 type:This is the "},
            {"1.00 transcribing", "1.00 error: Window changed · rest copied", "4.00 hidden"}, {}, {cleaned}, 8, 1,
            "Typing stopped: the keyboard focus left the window; the rest of the transcript left on clipboard"}},
    {"typed, and another window held the keyboard past the wait part way: the rest waits on the clipboard, and the "
     "pill says why",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            f.llm.answer(cleaned);
            // Stops at the same twelve characters as the row before but for another reason. Only
            // the pill's message and the log line differ, so this row guards the way from the
            // poster's result to the words the user reads.
            f.keyPoster.stopTypingAfter(12, KeyPoster::Result::keyboardHeld);
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"This is the ", {"1.00 type:This is the "},
            {"1.00 transcribing", "1.00 error: Keyboard busy · rest copied", "4.00 hidden"}, {}, {cleaned}, 8, 1,
            "Typing stopped: another window held the keyboard; the rest of the transcript left on clipboard"}},
    {"typed, and the program quit part way: how far it went stays with the recording, and the retry types only the "
     "rest of the same text (at a real quit the job is cancelled first and shows nothing)",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            f.llm.answer(cleaned);
            // The text is 40 characters and a space, 41 in all. After 12 of them 29 are left, and
            // the retry is expected to type those as pieces of 16 and 13: "first test of th" and
            // "e dictation. ".
            f.keyPoster.stopTypingAfter(12, KeyPoster::Result::stopped);
        },
        [](JobFixture& f) {
            dictate(f, sentence);
            // A text that went in only in part leaves its recording kept, as the retry needs it.
            // Without this the second half of the row would have nothing to continue.
            ASSERT_THAT(f.controller->retryRecordings().kept(), ElementsAreArray({f.controller->lastRecordingID()}));
            // Lifts the limit, or the retry's typing would be stopped as well.
            f.keyPoster.stopTypingAfter(std::nullopt);
            // Transcribed again, the speech would give another text: the rest is the typed text's.
            f.hear("so this was the first test of a dictation");
            CopiedItems nothing(f.scheduler);
            // Completed with nothing in it, so the retried job has no copied items to wait for or
            // to add.
            nothing.succeed({});
            f.runner->process(*f.controller->lastRecording(), std::nullopt, nothing);
            f.advanceTo(9.0);
            // The answer queued above stays unused. One transcription in all shows that the retry
            // took the rest from the text it had typed before and didn't ask for a new one.
            EXPECT_EQ(f.transcriptions(), 1u);
        },
        {cleaned + " ", {"1.00 type:This is the ", "6.00 type:first test of th", "6.00 type:e dictation. "},
            {"1.00 transcribing", "1.00 error: Couldn't paste · text copied", "4.00 hidden", "6.00 transcribing",
                "6.10 notice: Typed the rest · 29 characters [checkmark.circle.fill]", "7.70 hidden"},
            {}, {cleaned}, 8, 1,
            "Its text went in only in part before the quit (12 of 41 characters): typing the rest (29), nothing "
            "transcribed again"}},
    {"send phrase: Return 0.12 s after the paste", [](JobFixture& f, Config&) { f.llm.answer(toTeamCleaned); },
        [](JobFixture& f) { dictate(f, toTeam + ", send message."); },
        {toTeamCleaned + " ", {"1.00 ctrl+v", "1.12 Return"}, {"1.00 transcribing", "1.12 hidden"}, {}, {toTeamCleaned},
            7, 1, "Send command heard: will press Return after pasting"}},
    {"send phrase alone: nothing pasted, Return", nullptr, [](JobFixture& f) { dictate(f, "Press enter."); },
        {"", {"1.12 Return"}, {"1.00 transcribing", "1.12 hidden"}, {}, {}, 0, 0,
            "Send command heard: will press Return after pasting"}},
    {"Return pressed during transcription", [](JobFixture& f, Config&) { f.llm.answer(toTeamCleaned); },
        [](JobFixture& f) {
            // The answer is held so that there is a time in which Return can be pressed. The
            // recording ends at 1.0, Return is tapped at 1.5 and the answer comes at 2.0: the
            // paste follows at 2.00 and Return, now sent by the program, 0.12 s after it.
            const auto gate = f.hearLater(toTeam);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(1.0);
            f.hotkey(false);
            f.advanceTo(1.5);
            f.tapKey(KeyCodes::returnKey);
            f.advanceTo(2.0);
            f.releaseAll(gate);
            f.advanceTo(6.0);
        },
        {toTeamCleaned + " ", {"2.00 ctrl+v", "2.12 Return"}, {"1.00 transcribing", "2.12 hidden"}, {}, {toTeamCleaned},
            7, 1, "Enter to send: fired (Return pressed after the paste)"}},
    {"\"scratch that\" alone in the same application: Delete", nullptr,
        [](JobFixture& f) {
            // Answers are used in the order they were queued, so the second recording hears the
            // scratch phrase. It is expected to press BackSpace once at 4.00 on the selected text.
            // The history entry and the three words of the removed dictation stay.
            f.hear("meet at five");
            f.hear("Scratch that.");
            f.runAll({JobFixture::dictation(0.0, 1.0), JobFixture::dictation(3.0, 1.0)}, 8.0);
        },
        {"", {"1.00 ctrl+v", "4.00 BackSpace"},
            {"1.00 transcribing", "1.00 hidden", "3.00 listening(hold)", "4.00 transcribing", "4.00 message: Removed",
                "5.40 hidden"},
            {}, {"Meet at five"}, 3, 0, "Scratch: previous dictation selected"}},
    {"\"scratch that\" with more words from another application", nullptr,
        [](JobFixture& f) {
            f.hear("meet at five");
            f.hear("scratch that, meet at six");
            f.runAll({JobFixture::dictation(0.0, 1.0)}, 2.0);
            // The switch comes after the first text went in at 1.00 and before the second
            // recording at 3.0. The earlier text is in a window that is no longer in front, so it
            // must stay, and the new words go to the other application.
            f.switchToOtherApp();
            f.runAll({JobFixture::dictation(3.0, 1.0)}, 8.0);
            // Checked here because the row's outcome compares the editor's field alone.
            EXPECT_EQ(f.otherText(), "Meet at six ");
        },
        {"Meet at five ", {"1.00 ctrl+v", "4.00 ctrl+v"},
            {"1.00 transcribing", "1.00 hidden", "3.00 listening(hold)", "4.00 transcribing",
                "4.00 message: Previous text not removed", "5.40 hidden"},
            {}, {"Meet at six", "Meet at five"}, 6, 0,
            "Scratch: couldn't confirm the previous dictation; nothing removed"}},
    {"scratch at the end: nothing pasted, saved or counted", nullptr,
        [](JobFixture& f) { dictate(f, "meet at five, scratch that"); },
        {"", {}, {"1.00 transcribing", "1.00 message: Scratched", "2.40 hidden"}, {}, {}, 0, 0,
            "Scratch at the end: this dictation was discarded"}},
    {"scratch at the end after a note phrase", nullptr,
        [](JobFixture& f) { dictate(f, "Note to self, buy milk. Scratch that."); },
        {"", {}, {"1.00 transcribing", "1.00 message: Scratched", "2.40 hidden"}, {}, {}, 0, 0,
            "Scratch at the end: this dictation was discarded"}},
    {"note phrase: a note in the standard style, untranslated, without the app's name",
        [](JobFixture& f, Config& config) {
            // A style for this application and a language for the output are set so that they
            // could show up in the request. The note must carry neither, and the checks below
            // would find either of them.
            config.cleanup.appStyles = {{"org.example.Editor", "casual"}};
            config.cleanup.outputLanguage = "German";
            f.llm.answer("Call the bank about the loan tomorrow morning.");
        },
        [](JobFixture& f) {
            dictate(f, "Note to self: call the bank about the loan tomorrow morning");
            // The expected request is built from the running settings with the style and language
            // a note uses, so the check follows a change of the prompt's wording and doesn't need
            // the text written out here.
            Config::Cleanup standard = f.controller->config().cleanup;
            standard.style = "standard";
            standard.outputLanguage.clear();
            LLMCleaner expected = f.runner->makeCleaner(standard, std::nullopt);
            // The two prompts are compared whole, so this cleaner needs the same scratch phrases
            // as the job's own.
            expected.scratchPhrases = f.controller->config().output.scratchCommands;
            const nlohmann::json request = f.llm.body(0);
            EXPECT_EQ(request["messages"][0]["content"], expected.systemPrompt());
            EXPECT_THAT(request.dump(), ::testing::Not(HasSubstr("Editor")));
            EXPECT_THAT(request.dump(), ::testing::Not(HasSubstr("German")));
        },
        {"", {}, {"1.00 transcribing", "1.00 notice: Note saved [pin.fill]", "2.60 hidden"},
            {"note: Call the bank about the loan tomorrow morning."},
            {"Call the bank about the loan tomorrow morning."}, 8, 1, "Note phrase heard: saving to the Inbox"}},
    {"a button in front, the inbox on: a caught entry", [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            f.focus(button());
            dictate(f, sentence);
        },
        {"", {}, {"1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]", "2.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "No text field in Editor: saved to the Inbox instead of pasting"}},
    {"a button in front, the inbox off: pasted all the same",
        [](JobFixture& f, Config& config) {
            // With the inbox off a button in front doesn't stop the paste: the keys go out at
            // 1.00. The editor's field stays empty, because it is the button that has the focus.
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) {
            f.focus(button());
            dictate(f, sentence);
        },
        {"", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {}, {cleaned}, 8, 1, ""}},
    {"the file manager in front, the inbox off: caught all the same",
        [](JobFixture& f, Config& config) {
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
            // Both the desktop entry and the running application are named "Files", the name the
            // caught entry and the log line show. The inbox is switched off here, and the row
            // expects the dictation to be kept there in spite of it.
            f.applications.add(DesktopEntry{"org.gnome.Nautilus", "Files", "", "org.gnome.Nautilus", "", {}});
            f.workspace.setFrontmost(RunningApplication{
                JobFixture::editorPid, "org.gnome.Nautilus", "org.gnome.Nautilus", "nautilus", "Files", ""});
        },
        [](JobFixture& f) {
            f.focus(button());
            dictate(f, sentence);
        },
        {"", {}, {"1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]", "2.60 hidden"},
            {"caught Files: " + cleaned}, {cleaned}, 8, 1, "No text field in Files"}},
    {"nothing but the desktop in front, the inbox off: caught all the same",
        [](JobFixture& f, Config& config) {
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
            // Showing the desktop is not the same as an unknown owner, the row after this one:
            // here the text is caught under "Unknown app", there it is pasted.
            f.workspace.showDesktop();
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"", {}, {"1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]", "2.60 hidden"},
            {"caught Unknown app: " + cleaned}, {cleaned}, 8, 1,
            "No text field in Unknown app: saved to the Inbox instead of pasting"}},
    {"a window of an unknown owner in front, the inbox on: pasted as into a field",
        [](JobFixture& f, Config&) {
            f.llm.answer(cleaned);
            // A window is in front, but nobody knows whose. The text is pasted in that case, even
            // with the inbox on, since there may well be a field to take it.
            f.workspace.setFrontmost(std::nullopt);
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {cleaned + " ", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {}, {cleaned}, 8, 1, ""}},
    {"another window takes the keyboard while the user speaks (an open menu): pasted once it lets go, the Escape "
     "that closed it no cancel",
        [](JobFixture& f, Config&) {
            f.setField(u"I think ", {8, 0});
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) {
            f.hear(sentence);
            // The keyboard is taken at 0.5 s, during the recording, so the grab can't be the
            // focused window's own from before. The run stops at 3.45, with the job still waiting
            // for the keyboard.
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 3.45);
            f.keyboardGrab.setHeldElsewhere(false);
            // The keyboard is free by now, but the job notices it only at 3.50. An Escape in
            // between belongs to the window that was just closed and must not cancel the waiting
            // dictation. The wait from 1.00 to 3.50 is the 2.5 s in the log line.
            f.tapKey(KeyCodes::escape);
            f.advanceTo(8.0);
            EXPECT_THAT(f.logged("Esc went to the window that holds the keyboard"), Not(IsEmpty()));
        },
        {"I think this is the first test of the dictation. ", {"3.50 ctrl+v"},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "3.50 transcribing", "3.50 hidden"}, {},
            {"this is the first test of the dictation."}, 8, 1, "The keyboard is free again after 2.5s"}},
    {"the keyboard taken while the user speaks and held on, the inbox on: saved to the inbox",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            f.hear(sentence);
            // The wait begins when the key is let go at 1.00 and is given up at 11.00, 10 s later.
            // The notice is gone at 12.60, so the run has to go on to 14.0. Rows that end with an
            // error message, which stays for 3 s, run to 16.0.
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 14.0);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 notice: Keyboard busy · saved to Inbox [tray.and.arrow.down.fill]", "12.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: saved to the Inbox instead of typing"}},
    {"the keyboard taken while the user speaks and held on, the inbox off: on the clipboard, and counted as a text "
     "the typing left there is",
        [](JobFixture& f, Config& config) {
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) {
            f.hear(sentence);
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 16.0);
            // The size is asserted before front() is used, as front() on an empty list is
            // undefined.
            ASSERT_EQ(f.pasteboard.contents().size(), 1u);
            // The clipboard gets the text without the space that a paste puts after it, so that it
            // is the same as the last transcript and the history entry.
            EXPECT_EQ(f.pasteboard.contents().front().at(Pasteboard::plainTextType), cleaned);
            EXPECT_EQ(f.controller->lastTranscript(), cleaned);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 error: Keyboard busy · text copied", "14.00 hidden"},
            {}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: the dictation was left on the clipboard, not typed"}},
    {"the keyboard taken while the user speaks and held on, the inbox not saved: in the inbox to be written later, "
     "on the clipboard, counted, its recording kept until the inbox is written, and the pill says so",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            // inbox.json can't be written: a folder stands in its place.
            std::filesystem::create_directories(f.settingsFolder / "inbox.json");
            f.hear(sentence);
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 16.0);
            // Three places hold the text at once: the clipboard, the last transcript and the inbox
            // in memory. The final 1 in this row's outcome is the recording that stays kept as
            // well, because none of the three would outlast the program.
            EXPECT_THAT(
                f.pasteboard.contents(), ElementsAreArray({PasteboardItem{{Pasteboard::plainTextType, cleaned}}}));
            EXPECT_EQ(f.controller->lastTranscript(), cleaned);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 error: Inbox not saved · text copied", "14.00 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "The keyboard was still held by another window and the Inbox couldn't be saved: the dictation was copied "
            "to the clipboard",
            1}},
    {"the send phrase alone while the keyboard is taken and held on: no Return into the other window", nullptr,
        [](JobFixture& f) {
            f.hear("Press enter.");
            // Return would go to whichever window holds the keyboard, so nothing may be pressed at
            // the end of the wait. There is no text either, hence no entry, no words and an error
            // that says the message was not sent.
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 16.0);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 error: Keyboard busy · not sent", "14.00 hidden"},
            {}, {}, 0, 0, "The keyboard was still held by another window: Return was not pressed"}},
    {"the focused application holds the keyboard from before the recording (a virtual machine's console): pasted "
     "at once",
        [](JobFixture& f, Config&) {
            f.llm.answer(cleaned);
            // Set before the recording starts, unlike in the rows above. A grab that was there at
            // the start and is still there with the same window focused is that window's own, and
            // the text goes in at 1.00 without a wait.
            f.keyboardGrab.setHeldElsewhere(true);
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {cleaned + " ", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {}, {cleaned}, 8, 1,
            "The focused window holds the keyboard itself, as it did when the recording started"}},
    {"the focused application holds the keyboard from before the recording, typing: typed into it at once",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            f.llm.answer(cleaned);
            f.keyboardGrab.setHeldElsewhere(true);
        },
        [](JobFixture& f) {
            dictate(f, sentence);
            // One typing run was made, and it was told to go on in spite of the grab. The 41
            // characters came in pieces of 16, 16 and 9, which is how they appear in the expected
            // keys.
            EXPECT_EQ(f.keyPoster.typingThroughGrabs(), std::vector<bool>{true});
        },
        {cleaned + " ", {"1.00 type:This is the firs", "1.00 type:t test of the di", "1.00 type:ctation. "},
            {"1.00 transcribing", "1.10 hidden"}, {}, {cleaned}, 8, 1, "The focused window holds the keyboard itself"}},
    {"a grab from before the recording, but the focus moved to another window meanwhile: waits, then kept",
        [](JobFixture& f, Config&) {
            f.llm.answer(cleaned);
            f.keyboardGrab.setHeldElsewhere(true);
        },
        [](JobFixture& f) {
            f.hear(sentence);
            f.advanceTo(0.0);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(0.5);
            // There is a grab from the beginning, as in the rows before, but the focus moves to
            // another window at 0.5 s. The grab can then no longer be explained by the window that
            // now has the focus, and the text has to wait the full 10 s. The steps are made by
            // hand because perform() has no step that moves this focus.
            f.keyboardGrab.setFocus(SimKeyboardGrab::editorWindow + 1);
            f.advanceTo(1.0);
            f.hotkey(false);
            f.advanceTo(14.0);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 notice: Keyboard busy · saved to Inbox [tray.and.arrow.down.fill]", "12.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: saved to the Inbox instead of typing"}},
    {"a menu opens over the focused window mid-sentence and stays open past the wait: kept in the inbox as said, "
     "not fitted to a caret it never reached",
        [](JobFixture& f, Config&) {
            f.setField(u"I think ", {8, 0});
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) {
            f.hear(sentence);
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "menu open"}}}, 14.0);
        },
        {"I think ", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 notice: Keyboard busy · saved to Inbox [tray.and.arrow.down.fill]", "12.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: saved to the Inbox instead of typing"}},
    {"a click elsewhere in the field while the speech is transcribed: fitted where the caret is then",
        [](JobFixture& f, Config& config) {
            config.cleanup.enabled = false;
            // The caret stands at 13, the end of "Hello world. ". A text fitted there would be a
            // sentence of its own, so the row can tell from the result which caret position was
            // used.
            f.setField(u"Hello world. ", {13, 0});
        },
        [](JobFixture& f) {
            const auto gate = f.hearLater("Second one.");
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(1.0);
            const auto textReads
                = [&] { return std::ranges::count(f.accessibility.questions(), std::string("stringForRange")); };
            // Counted before the key is let go, as the field may have been read earlier too. Only
            // a read above this number belongs to the release.
            const auto readBefore = textReads();
            f.hotkey(false);
            f.advanceTo(1.5);
            // The click comes after the field was read at the release (on a worker, which the
            // virtual clock doesn't wait for while the request is held).
            ASSERT_TRUE(f.scheduler.waitUntil([&] { return textReads() > readBefore; })) << "the field was never read";
            // The caret goes to 5, right after "Hello". The text is then expected as " second
            // one": a space before it, a small letter, and no full stop or space after it, as "
            // world. " follows. That gives "Hello second one world. ".
            f.field->selection = TextRange{5, 0};
            f.releaseAll(gate);
            f.advanceTo(6.0);
        },
        {"Hello second one world. ", {"1.50 ctrl+v"}, {"1.00 transcribing", "1.50 hidden"}, {}, {"second one"}, 2, 0,
            "The caret moved since the dictation began: the text is fitted where it lands"}},
    {"a menu opens over the focused window while the user speaks, holding no keyboard (Chromium's): pasted once it "
     "closes",
        [](JobFixture& f, Config&) {
            f.setField(u"I think ", {8, 0});
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) {
            f.hear(sentence);
            // The menu closes at 2.0 and the text goes in at 2.10, the next time the job looks.
            // Until then it waited just as it does for a grab, although no keyboard was held here.
            f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "menu open"}, {2.0, "menu closed"}}}, 8.0);
        },
        {"I think this is the first test of the dictation. ", {"2.10 ctrl+v"},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "2.10 transcribing", "2.10 hidden"}, {},
            {"this is the first test of the dictation."}, 8, 1, "A menu or pop-up is open over the focused window"}},
    {"another window takes the keyboard as the field is read and lets go soon after, the application saying "
     "nothing has the focus meanwhile (GTK's under another client's grab): read again once free, and pasted",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            f.hear(sentence);
            f.advanceTo(0.0);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(0.9);
            // The grab begins 0.1 s before the key is let go, so the reading of the field at 1.0
            // falls into it. The focus is emptied both for the whole system and for the
            // application, so neither question finds the field.
            f.keyboardGrab.setHeldElsewhere(true);
            f.accessibility.setSystemFocus(nullptr, Accessibility::noValue);
            f.accessibility.setApplicationFocus(JobFixture::editorPid, nullptr, Accessibility::noValue);
            f.advanceTo(1.0);
            f.hotkey(false);
            f.advanceTo(1.25);
            f.keyboardGrab.setHeldElsewhere(false);
            // The focus comes back together with the keyboard. The first reading said there was no
            // field; if it were believed, the text would be caught in the inbox and not pasted at
            // 1.30.
            f.focus(f.field);
            f.advanceTo(6.0);
        },
        {cleaned + " ", {"1.30 ctrl+v"},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "1.30 transcribing", "1.30 hidden"}, {}, {cleaned},
            8, 1, "The text target was read while another window held the keyboard"}},
    {"the application says nothing has the focus as the field is read, the keyboard free at both looks (another "
     "client's grab came and went between them), and shows its field again by the time the text is ready: read "
     "once more, and pasted",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            // Held so that the first reading of the field is over and the focus is back before
            // there is a text to deliver.
            const auto gate = f.hearLater(sentence);
            f.advanceTo(0.0);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(0.9);
            f.accessibility.setSystemFocus(nullptr, Accessibility::noValue);
            f.accessibility.setApplicationFocus(JobFixture::editorPid, nullptr, Accessibility::noValue);
            f.advanceTo(1.0);
            f.hotkey(false);
            // Waits for the log line that says the first reading found no field. Giving the focus
            // back earlier could let that reading find the field after all, and the row would pass
            // without a second one.
            EXPECT_TRUE(test::pollUntil(
                [&f] {
                    f.settle();
                    return !f.logged("Text target in Editor: noTextField").empty();
                },
                10s));
            f.focus(f.field);
            f.advanceTo(1.5);
            f.releaseAll(gate);
            f.advanceTo(6.0);
        },
        {cleaned + " ", {"1.50 ctrl+v"}, {"1.00 transcribing", "1.50 hidden"}, {}, {cleaned}, 8, 1,
            "Text target in Editor: textField"}},
    {"another window holds the keyboard as the field is read and on past the wait, the application saying nothing "
     "has the focus: kept once, after one wait",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            f.hear(sentence);
            f.advanceTo(0.0);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(0.9);
            f.keyboardGrab.setHeldElsewhere(true);
            f.accessibility.setSystemFocus(nullptr, Accessibility::noValue);
            f.accessibility.setApplicationFocus(JobFixture::editorPid, nullptr, Accessibility::noValue);
            f.advanceTo(1.0);
            f.hotkey(false);
            // Runs to 24.0 so that a second wait of 10 s, from 11.00 to 21.00, would show in the
            // pill's timeline. One log line about waiting confirms that there was a single wait.
            f.advanceTo(24.0);
            EXPECT_EQ(f.logged("the text waits for it").size(), 1u);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 notice: Keyboard busy · saved to Inbox [tray.and.arrow.down.fill]", "12.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: saved to the Inbox instead of typing"}},
    {"the focused application's menu open with its grab from before the recording to the text, typing, the inbox "
     "off: nothing typed into it, the text copied and counted",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
            // A grab from before the recording alone would count as the focused window's own, and
            // the text would be typed at once. The open menu overrules that, since typed letters
            // would pick entries in it.
            f.keyboardGrab.setHeldElsewhere(true);
            f.keyboardGrab.setMenuOpen(true);
        },
        [](JobFixture& f) {
            dictate(f, sentence);
            // dictate() ends at 6.0, in the middle of the wait. The text is copied at 11.00, and
            // the message is gone at 14.00.
            f.advanceTo(16.0);
            // The log must not say that the grab was taken for the window's own, or the right
            // result would have come about for the wrong reason.
            EXPECT_THAT(f.logged("The focused window holds the keyboard itself"), IsEmpty());
            ASSERT_EQ(f.pasteboard.contents().size(), 1u);
            EXPECT_EQ(f.pasteboard.contents().front().at(Pasteboard::plainTextType), cleaned);
        },
        {"", {},
            {"1.00 transcribing", "1.00 waiting for the keyboard", "11.00 transcribing",
                "11.00 error: Keyboard busy · text copied", "14.00 hidden"},
            {}, {cleaned}, 8, 1,
            "The keyboard was still held by another window: the dictation was left on the clipboard, not typed"}},
    {"the program's own panel open with its text field focused over an application's button: pasted into it at once",
        [](JobFixture& f, Config&) {
            f.llm.answer(cleaned);
            // The panel's own field takes the text, although the application below has just a
            // button in focus. The editor's field stays empty, and one paste goes out at 1.00.
            f.ownPopup.set(OwnPopup::Field{true, true});
        },
        [](JobFixture& f) {
            f.focus(button());
            dictate(f, sentence);
        },
        {"", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {}, {cleaned}, 8, 1,
            "Text target in the panel: textField (its text field has the focus)"}},
    {"the program's own panel open with a button focused over an application's field: saved to the inbox",
        [](JobFixture& f, Config&) {
            f.llm.answer(cleaned);
            // The reverse of the row before: the editor's field would take the text, but the panel
            // lies over it with no field in focus. What the panel says decides, so the text is
            // caught.
            f.ownPopup.set(OwnPopup::Field{false, false});
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"", {}, {"1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]", "2.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "Text target in the panel: noTextField (no text field has the focus)"}},
    {"the program's own panel open with a button focused, the inbox off, typing: saved to the inbox, no key "
     "pressed",
        [](JobFixture& f, Config& config) {
            config.output.method = "type";
            // With an application's button and the inbox off the text would be pasted. For the
            // panel it is kept in the inbox even so, and typing must send no key, as the focused
            // button could react to one.
            config.inbox.enabled = false;
            f.llm.answer(cleaned);
            f.ownPopup.set(OwnPopup::Field{false, false});
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"", {}, {"1.00 transcribing", "1.00 notice: Saved to Inbox [tray.and.arrow.down.fill]", "2.60 hidden"},
            {"caught Editor: " + cleaned}, {cleaned}, 8, 1,
            "No text field in the panel: saved to the Inbox instead of pasting"}},
    {"a snippet: typed exactly, no cleanup", nullptr,
        [](JobFixture& f) {
            // The dictionary is handed over through applySettings, so the current settings and
            // both hotkeys have to be passed along again. The keys are the ones the fixture uses
            // from the start.
            PersonalDictionary dictionary;
            dictionary.snippets.push_back({QUuid::createUuid(), "my address", "1 Main Street\nSpringfield"});
            f.controller->applySettings(f.controller->config(), f.controller->env(), dictionary,
                *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
            // The heard phrase differs from the snippet's name in its capital and full stop and
            // must match all the same. The snippet's text has 13 characters, a line break and 11
            // more, the 25 in the log line, and counts as four words.
            dictate(f, "My address.");
            // The snippet's name is the user's own words: it never goes into the log.
            EXPECT_THAT(f.logged("my address"), IsEmpty());
        },
        {"1 Main Street\nSpringfield ", {"1.00 ctrl+v"}, {"1.00 transcribing", "1.00 hidden"}, {},
            {"1 Main Street\nSpringfield"}, 4, 0, "Snippet: name heard, typing its text (25 chars)"}},
    {"translated, with the before/after card",
        [](JobFixture& f, Config& config) {
            config.cleanup.outputLanguage = "German";
            // With the card switched on, the translation is shown next to what was heard and stays
            // for 3.5 s, from 1.00 to 4.50. The next row has the same dictation without the card,
            // whose notice is gone after 1.6 s.
            config.ui.showBeforeAfter = true;
            f.llm.answer("Das ist der erste Test des Diktats.");
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"Das ist der erste Test des Diktats. ", {"1.00 ctrl+v"},
            {"1.00 transcribing", "1.00 compare: Translated into German [character.bubble.fill]", "4.50 hidden"}, {},
            {"Das ist der erste Test des Diktats."}, 7, 1, ""}},
    {"translated, as a notice",
        [](JobFixture& f, Config& config) {
            config.cleanup.outputLanguage = "German";
            config.ui.showBeforeAfter = false;
            f.llm.answer("Das ist der erste Test des Diktats.");
        },
        [](JobFixture& f) { dictate(f, sentence); },
        {"Das ist der erste Test des Diktats. ", {"1.00 ctrl+v"},
            {"1.00 transcribing", "1.00 notice: Translated into German [character.bubble.fill]", "2.60 hidden"}, {},
            {"Das ist der erste Test des Diktats."}, 7, 1, ""}},
    {"not translated",
        [](JobFixture& f, Config& config) {
            // German is asked for and the model answers with the English sentence. The row expects
            // that to be noticed and reported; the text goes in as spoken, so nothing of the
            // dictation is lost.
            config.cleanup.outputLanguage = "German";
            f.llm.answer(cleaned);
        },
        [](JobFixture& f) { dictate(f, "this is the first test of the dictation"); },
        {cleaned + " ", {"1.00 ctrl+v"},
            {"1.00 transcribing", "1.00 error: Not translated · AI unavailable", "4.00 hidden"}, {}, {cleaned}, 8, 1,
            "Not translated into German: typed as spoken"}},
    {"three quick dictations, in recording order", nullptr, threeQuickDictations,
        {"First one second one third one ", {"3.00 ctrl+v", "3.00 ctrl+v", "3.00 ctrl+v"},
            {"0.50 transcribing", "1.00 listening(hold)", "1.50 transcribing", "2.00 listening(hold)",
                "2.50 transcribing", "3.00 hidden"},
            {}, {"third one", "second one", "First one"}, 6, 0, "Earlier dictation finished"}},
    {"Escape while the first job runs and a second one records: only the recording is dropped",
        [](JobFixture& f, Config&) { f.llm.answer(cleaned); },
        [](JobFixture& f) {
            const auto gate = f.hearLater(sentence);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(1.0);
            f.hotkey(false);
            f.advanceTo(1.5);
            // The second recording starts while the first answer is held. Escape at 2.0 drops this
            // recording alone, and the pill goes back to the first job's transcribing phase.
            f.pressHotkeyAndSpeak(0.5);
            f.advanceTo(2.0);
            f.escape();
            f.advanceTo(2.5);
            f.hotkey(false);
            f.releaseAll(gate);
            f.advanceTo(6.0);
            // One request was made: the recording that Escape dropped never reached the service,
            // although its key was let go later.
            EXPECT_EQ(f.transcriptions(), 1u);
        },
        {cleaned + " ", {"2.50 ctrl+v"},
            {"1.00 transcribing", "1.50 listening(hold)", "2.00 transcribing", "2.50 hidden"}, {}, {cleaned}, 8, 1,
            "Esc: recording discarded; the earlier dictation carries on"}},
    {"Escape while a job runs: cancelled, nothing delivered", nullptr,
        [](JobFixture& f) {
            const auto gate = f.hearLater(sentence);
            f.pressHotkeyAndSpeak(1.0);
            f.advanceTo(1.0);
            f.hotkey(false);
            f.advanceTo(1.5);
            f.escape();
            // The answer arrives after Escape cancelled the job at 1.5. It must be thrown away: no
            // text, no keys, no history, and the controller stays idle.
            f.releaseAll(gate);
            f.advanceTo(6.0);
            EXPECT_EQ(f.controller->state(), DictationController::State::idle());
        },
        {"", {}, {"1.00 transcribing", "1.50 message: Cancelled", "2.40 hidden"}, {}, {}, 0, 0, ""}},
};

// Each way transcription fails: its short text, and the recording kept for the retry.
struct Failure {
    // Shown as the trace of a failing row.
    std::string name;
    std::function<void(JobFixture&, Config&)> before;
    // The part of the message that is special to this failure. The test adds the hint about the
    // retry itself.
    std::string message;
};

const std::vector<Failure> failures = {
    {"the service answers with an error",
        [](JobFixture& f, Config&) { f.hearReply(StandinReply::with(500, R"({"error":"busy"})")); }, "API error"},
    {"no key for the service", [](JobFixture& f, Config&) { f.env.values.erase("GROQ_API_KEY"); }, "API key missing"},
    {"the key is saved but the keyring was locked when the settings were read",
        [](JobFixture& f, Config&) {
            // The key is stored first and finding it is made to fail afterwards. The keyring can
            // then not be read, which is something else than a key nobody saved, and the pill has
            // to show the difference.
            MemorySecretStore keyring;
            ASSERT_TRUE(keyring.store(
                std::string(KeyStore::service), "GROQ_API_KEY", "Tamblor GROQ_API_KEY", "gsk_testkey0123456789"));
            keyring.failFind(SecretStore::Failure{-2, "Cannot read an item of a locked collection"});
            KeyStore keys(keyring, f.settingsFolder / ".env");
            f.env = Env::load(keys);
        },
        "Keyring couldn't be read"},
    {"the service's answer makes no sense",
        [](JobFixture& f, Config&) { f.hearReply(StandinReply::with(200, "<html>")); }, "Transcription failed"},
    {"no whisper-cli", [](JobFixture&, Config& config) { config.transcription.engine = "local"; },
        "whisper-cli missing"},
    {"no speech model",
        [](JobFixture& f, Config& config) {
            // The program is there and would even succeed. Only the model file is taken away
            // again, so the message can't come from another part of the local engine.
            localEngine(f, config, script(f, "whisper-cli", "exit 0").string());
            std::filesystem::remove(f.speech->places.modelsDir / "ggml-small.en-q8_0.bin");
        },
        "Speech model not downloaded"},
    {"whisper-cli fails",
        [](JobFixture& f, Config& config) {
            localEngine(f, config, script(f, "whisper-cli", "echo 'error: broken model' >&2; exit 1").string());
        },
        "Transcription failed"},
    {"whisper-cli takes too long",
        [](JobFixture& f, Config& config) {
            // The script creates this file as its first act, which lets the test wait until the
            // program really runs. With exec the sleep takes the place of the shell, so that there
            // is a single process to end at the time limit.
            const auto started = f.settingsFolder / "started";
            localEngine(
                f, config, script(f, "whisper-cli", "touch '" + started.string() + "'; exec sleep 600").string());
            // Forty seconds from the release at 1.0 end well before the 60.0 to which the test
            // moves the clock, while the sleep of 600 s would go on far beyond it.
            config.transcription.timeoutSeconds = 40;
        },
        "Timed out"},
};

TEST(DictationJob, EachTranscriptionFailureHasItsShortTextAndKeepsTheRecording)
{
    // Each kind of failure gets a fixture of its own and must end the same way: a short text on
    // the pill, nothing in the field or the history, and the whole recording kept.
    for (const Failure& row : failures) {
        SCOPED_TRACE(row.name);
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        row.before(f, config);
        f.startJobs(config);
        // A hung whisper-cli counts as the pool's work until its time limit: the fixture doesn't
        // wait for the pool meanwhile.
        f.poolBusy = true;
        f.pressHotkeyAndSpeak(1.0);
        f.advanceTo(1.0);
        f.hotkey(false);
        // Only the hanging program still needs the pool left alone. In the other rows settle() may
        // wait for it again, which brings their results in at the right time.
        f.poolBusy = row.message == "Timed out";
        if (f.poolBusy) {
            // The clock runs on only once whisper-cli really runs.
            ASSERT_TRUE(f.scheduler.waitUntil([&] { return std::filesystem::exists(f.settingsFolder / "started"); }));
        }
        f.advanceTo(60.0);
        // The time limit has passed, so the pool can become idle and is waited for once more. The
        // 5 s after that let the error, shown for 3 s, leave the pill before "hidden" is checked.
        f.poolBusy = false;
        f.settle();
        f.advanceTo(f.now() + 5.0);
        const std::string shown = row.message + " · retry from menu";
        EXPECT_THAT(f.pill->timeline(), ::testing::Contains(HasSubstr("error: " + shown)));
        EXPECT_EQ(f.pill->current(), "hidden");
        EXPECT_THAT(f.logged("Transcription failed: "), ::testing::SizeIs(1));
        EXPECT_EQ(f.fieldText(), "");
        EXPECT_THAT(historyLines(*f.history), IsEmpty());
        ASSERT_TRUE(f.controller->lastRecording().has_value());
        // One second at 16000 samples a second: the recording is kept whole, not cut at the
        // failure.
        EXPECT_EQ(f.controller->lastRecording()->size(), 16000u);
        EXPECT_THAT(f.controller->retryRecordings().kept(), ElementsAreArray({f.controller->lastRecordingID()}))
            << "kept for the next start too";
    }
}

// A transcription service that takes the request and never answers: the pill shows the dictation
// being transcribed until the request's time limit (60 s for a short recording), then the timeout's
// own text; with the local engine allowed to stand in, the dictation goes there at the limit
// without a word on the pill, and the log says why.
TEST(DictationJob, AServiceThatNeverAnswersTimesOut)
{
    // The same request hangs twice. Without the fallback the user is told; with it the local
    // engine has to take over without an error on the pill.
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "falling back to the local engine" : "no fallback");
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        config.transcription.languageMode = "english";
        config.cleanup.enabled = false;
        if (fallback) {
            localEngine(f, config, script(f, "whisper-cli", "printf ' Heard on this computer.'").string());
            // localEngine() has just chosen the local engine. The remote one is set again here,
            // which leaves the program and the model in place for the fallback.
            config.transcription.engine = "groq";
            config.transcription.fallbackToLocal = true;
        }
        const auto never = std::make_shared<StandinGate>();
        // The held reply would be a good answer. If it were used after the limit, "too late" would
        // end up in the field and fail the checks of both rounds.
        f.hearReply(StandinReply::with(200, R"({"text":"too late"})").heldBy(never));
        f.startJobs(config);
        // The request waits on a transfer thread of its own, counted as the pool's work until it
        // ends: the fixture doesn't wait for the pool meanwhile.
        f.poolBusy = true;
        f.pressHotkeyAndSpeak(1.0);
        f.advanceTo(1.0);
        f.hotkey(false);
        ASSERT_TRUE(f.scheduler.waitUntil([&] { return never->waiting() == 1; }));

        // The key is let go at 1.0, so the limit of 60 s ends at 61.0. The two looks at 60.9 and
        // 61.1 enclose it: still transcribing before, and something else after.
        f.advanceTo(60.9);
        EXPECT_EQ(f.pill->current(), "transcribing");
        f.advanceTo(61.1);
        ASSERT_TRUE(
            f.scheduler.waitUntil([&] { return f.pill->current() != "transcribing"; }, std::chrono::seconds(20)))
            << f.log.all();
        if (fallback) {
            EXPECT_THAT(f.logged("Remote transcription failed (Transcription timed out); falling back to local"),
                ::testing::SizeIs(1));
            // Compared as a part, because the text is fitted to the field and may get a space
            // around it.
            EXPECT_THAT(f.fieldText(), HasSubstr("Heard on this computer."));
            EXPECT_THAT(f.pill->timeline(), Not(Contains(HasSubstr("error"))));
            EXPECT_THAT(f.logged("Transcription failed"), IsEmpty());
        } else {
            EXPECT_EQ(f.pill->current(), "error: Timed out · retry from menu");
            EXPECT_THAT(f.logged("Transcription failed: Transcription timed out"), ::testing::SizeIs(1));
            EXPECT_EQ(f.fieldText(), "");
            EXPECT_TRUE(f.controller->lastRecording().has_value());
        }
        never->release();
        f.poolBusy = false;
        f.settle();
    }
}

TEST(DictationJob, FromKeysToTheFieldOrTheInbox)
{
    for (const Scenario& row : scenarios) {
        SCOPED_TRACE(row.name);
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        // Has to run before startJobs(), which makes the controller from this Config and the
        // fixture's environment.
        if (row.before) {
            row.before(f, config);
        }
        f.startJobs(config);
        row.play(f);
        const Outcome& want = row.expected;
        // The checks are expectations and not assertions, so one wrong row shows all its
        // differences at once and the rows after it still run.
        EXPECT_EQ(f.fieldText(), want.field);
        EXPECT_THAT(f.keysPosted(), ElementsAreArray(want.keys));
        EXPECT_THAT(fromTranscribing(f.pill->timeline()), ElementsAreArray(want.pill));
        EXPECT_THAT(inboxLines(*f.inbox), ElementsAreArray(want.inbox));
        EXPECT_THAT(historyLines(*f.history), ElementsAreArray(want.history));
        EXPECT_EQ(f.stats->current.allTime().words, want.words);
        EXPECT_EQ(f.cleanups(), want.cleanups);
        if (!want.logLine.empty()) {
            EXPECT_THAT(f.logged(want.logLine), ::testing::Not(IsEmpty())) << want.logLine;
        }
        // However the job ended, cancelled included, nothing of the user's speech stays kept but
        // what waits for the inbox to be written.
        EXPECT_EQ(f.controller->retryRecordings().kept().size(), want.kept);
    }
}

} // namespace
} // namespace tamblor::test

namespace tamblor::test {
namespace {

// A recording the menu's retry hands to the job again: no language check, nothing copied.
void retryLast(JobFixture& f)
{
    // There has to be a last recording, since it is taken from its optional unchecked. The copied
    // items are completed empty, so the job has none to wait for.
    CopiedItems nothing(f.scheduler);
    nothing.succeed({});
    f.runner->process(*f.controller->lastRecording(), std::nullopt, nothing);
    f.advanceTo(f.now() + 3.0);
}

TEST(DictationJob, CopiedTextIsAppendedAndAnImagePastedAfterIt)
{
    JobFixture f;
    Config config = JobFixture::jobDefaults();
    config.output.includeCopied = "always";
    f.startJobs(config);
    f.llm.answer(cleaned);
    f.hear(sentence);
    // The whole second of sound is handed over at 0.0, and the two copies fall within the hold at
    // 0.3 and 0.6 s. Copies made outside the recording would not belong to this dictation.
    f.hotkey(true);
    f.speak(1.0);
    f.advanceTo(0.3);
    f.pasteboard.copyFromOtherApp({{{Pasteboard::plainTextType, "let x = 1;"}}});
    f.advanceTo(0.6);
    f.pasteboard.copyFromOtherApp({{{"image/png", "PNG image"}}});
    f.advanceTo(1.0);
    f.hotkey(false);
    f.advanceTo(6.0);

    // The expected text comes from the same function the program uses, so the test fixes that the
    // text was appended but not how the two parts are joined.
    EXPECT_EQ(f.fieldText(), CopyWatcher::appending({"let x = 1;"}, cleaned + " "));
    // Text and image can't go in with one paste: the first one at 1.00 brings the dictation and
    // the copied text, the second one 0.06 s later the image.
    EXPECT_THAT(f.keysPosted(), ElementsAreArray({"1.00 ctrl+v", "1.06 ctrl+v"}));
    EXPECT_THAT(f.logged("Copied during dictation: 2 items added after the text (1 text, 1 image or file)"),
        ::testing::SizeIs(1));
}

TEST(DictationJob, ARetriedRecordingIsCountedOnce)
{
    JobFixture f;
    f.startJobs();
    f.hear(sentence);
    f.runAll({JobFixture::dictation(0.0, 1.0)}, 3.0);
    f.hear(sentence);
    retryLast(f);
    // The retry puts the text in again, as the user asked for it. Only the statistics know that it
    // is the same recording: nine words and one dictation, as before.
    EXPECT_EQ(f.fieldText(), sentence + " " + sentence + " ");
    EXPECT_EQ(f.stats->current.allTime().words, 9);
    EXPECT_EQ(f.stats->current.allTime().dictations, 1);

    // A retry after a failed transcription is counted, once.
    f.hearReply(StandinReply::with(500, "busy"));
    // The dictation fails and so adds nothing to the statistics. The first retry delivers its
    // three words, which makes 9 + 3 = 12 and a second dictation; the retry after that changes
    // nothing.
    f.runAll({JobFixture::dictation(f.now(), 1.0)}, f.now() + 3.0);
    f.hear("meet at five");
    retryLast(f);
    f.hear("meet at five");
    retryLast(f);
    EXPECT_EQ(f.stats->current.allTime().words, 12);
    EXPECT_EQ(f.stats->current.allTime().dictations, 2);
}

TEST(DictationJob, SwitchingOffMidRecordingDeliversNothing)
{
    JobFixture f;
    f.startJobs();
    f.hear(sentence);
    f.hotkey(true);
    f.speak(0.5);
    f.advanceTo(0.5);
    // Switched off and cancelled at 0.5 s with the key still down. The release at 1.0 then finds
    // no recording to end, so no request may be made and the pill must be gone.
    f.controller->setEnabled(false);
    f.controller->cancelEverything(false);
    f.advanceTo(1.0);
    f.hotkey(false);
    f.advanceTo(4.0);
    EXPECT_EQ(f.fieldText(), "");
    EXPECT_EQ(f.transcriptions(), 0u);
    EXPECT_EQ(f.controller->state(), DictationController::State::idle());
    EXPECT_EQ(f.pill->current(), "hidden");
}

TEST(DictationJob, DeliveriesCountInTheStatisticsEachRecordingOnce)
{
    // Calls the delivery record directly, without keys or transcription, so that the same
    // recording can be delivered several times with different texts.
    JobFixture f;
    f.startJobs();
    // Two recordings with fixed ids are used in several steps; the last step makes a new one. It
    // is the id and not the text that decides whether a delivery is counted.
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    struct Step {
        std::string text;
        double seconds;
        QUuid recording;
        // Totals after this step and not what it adds. A step that repeats the totals of the one
        // before it is a delivery that must not count.
        std::int64_t words; // all-time totals afterwards
        std::int64_t dictations;
    };
    const Step steps[] = {
        {"Meet me at five.", 1.5, first, 4, 1},
        {"Meet me at five.", 1.5, first, 4, 1}, // retried: not again
        {"... !", 0.5, second, 4, 1}, // no words: nothing, but the recording counts as counted
        {"Later words here.", 0.5, second, 4, 1},
        {"Later words here.", 2.0, QUuid::createUuid(), 7, 2},
    };
    for (const Step& step : steps) {
        f.runner->recordDelivery(step.text, step.text, "Editor", "editor", step.seconds, step.recording);
        f.settle();
        EXPECT_EQ(f.stats->current.allTime().words, step.words) << step.text;
        EXPECT_EQ(f.stats->current.allTime().dictations, step.dictations) << step.text;
    }
    // 1.5 s of the first recording and 2.0 s of the last. The 0.5 s of the one without words are
    // not in it.
    EXPECT_DOUBLE_EQ(f.stats->current.allTime().seconds, 3.5);
    // Read from the file by a second store, which shows that the totals were written and not just
    // kept in memory.
    const StatsStore reread(f.settingsFolder / "stats.json");
    EXPECT_EQ(reread.current, f.stats->current);
}

// ---- Faults of the job as first written, each mended ----

TEST(DictationJob, AnEarlierFailedDictationIsShownAndKeptForRetryWhenALaterOneSucceeds)
{
    JobFixture f;
    f.startJobs();
    auto gate = std::make_shared<StandinGate>();
    // The first answer is an error and is held, so it becomes known only after the second
    // dictation has been recorded.
    f.hearReply(StandinReply::with(500, R"({"error":"busy"})").heldBy(gate));
    f.hear("meet at five");
    f.poolBusy = true;
    f.pressHotkeyAndSpeak(1.0);
    f.advanceTo(1.0);
    f.hotkey(false);
    // Remembered before the next recording starts and takes its place as the last one.
    const QUuid failedRecording = f.controller->lastRecordingID();
    f.advanceTo(1.5);
    // Recorded for 1.5 s against the 1.0 s of the first. The lengths differ, so the 16000 samples
    // checked below can only be those of the failed recording.
    f.pressHotkeyAndSpeak(1.5);
    f.advanceTo(3.0);
    f.hotkey(false);
    f.advanceTo(3.5);
    f.releaseAll(gate);
    f.advanceTo(8.0);

    // The failure doesn't stop the later text. Its message is shown once both are done, at 3.50,
    // when no recording is on the pill.
    EXPECT_EQ(f.fieldText(), "Meet at five ");
    EXPECT_THAT(f.logged("Earlier dictation finished: API error · retry from menu"), ::testing::SizeIs(1));
    EXPECT_THAT(fromTranscribing(f.pill->timeline()),
        ElementsAreArray({"1.00 transcribing", "1.50 listening(hold)", "3.00 transcribing",
            "3.50 error: API error · retry from menu", "6.50 hidden"}));
    // The failed recording, not the later one, is the one to retry.
    EXPECT_EQ(f.controller->lastRecordingID(), failedRecording);
    ASSERT_TRUE(f.controller->lastRecording().has_value());
    EXPECT_EQ(f.controller->lastRecording()->size(), 16000u);
    f.hear("call the bank");
    retryLast(f);
    // The retried text goes in behind the later one and is fitted to it, with a small letter at
    // its start and a space at its end.
    EXPECT_EQ(f.fieldText(), "Meet at five call the bank ");
}

TEST(DictationJob, ASelectionIsNeverDeletedOrPastedOverOnceItsApplicationLeftTheFront)
{
    // Both rows lose the front window at the same moment. With the phrase alone nothing may be
    // pressed; with new words those go to the window now in front, and the old text stays.
    struct Case {
        std::string name;
        std::string scratch;
        std::string editor; // the first application's field afterwards
        std::string other;
        std::vector<std::string> keys;
        std::string message;
    };
    const Case cases[] = {
        {"scratch alone", "Scratch that.", "Meet at five ", "", {"1.00 ctrl+v"}, "message: Nothing to scratch"},
        {"scratch with new words", "scratch that, meet at six", "Meet at five ", "Meet at six ",
            {"1.00 ctrl+v", "4.00 ctrl+v"}, "message: Previous text not removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.startJobs();
        f.hear("meet at five");
        f.runAll({JobFixture::dictation(0.0, 1.0)}, 2.0);
        // The user switches to another window right after the previous dictation was selected:
        // the text around the caret is read again then.
        auto switched = std::make_shared<std::atomic<bool>>(false);
        JobFixture* fixture = &f;
        // A plain pointer, since the function below is stored in this very element. A shared
        // pointer in it would make the element own itself, and it would never be freed.
        SimAccessibility::Element* editor = f.field.get();
        f.field->stringForRange = [fixture, editor, switched](TextRange range) -> std::optional<std::u16string> {
            // The first read with a selection is the one after the previous dictation was
            // selected. The exchange makes the switch happen once, also when the field is read
            // from more than one thread.
            if (editor->selection->length > 0 && !switched->exchange(true)) {
                fixture->workspace.setFrontmost(
                    RunningApplication{JobFixture::otherPid, "org.example.Other", "Other", "other", "Other", ""});
                fixture->focused = fixture->otherField; // (the accessibility tree is busy answering)
            }
            // A start behind the end of the text would make substr throw, so it is limited to the
            // text's length. Too great a length needs no care, as substr cuts it off itself.
            const auto start = std::min<std::size_t>(static_cast<std::size_t>(range.location), editor->text->size());
            return editor->text->substr(start, static_cast<std::size_t>(range.length));
        };
        f.hear(c.scratch);
        f.runAll({JobFixture::dictation(3.0, 1.0)}, 8.0);
        // Without this the row could pass although the application was never switched, and would
        // prove nothing.
        EXPECT_TRUE(switched->load());
        EXPECT_THAT(f.logged("Scratch: previous dictation selected"), ::testing::SizeIs(1));
        EXPECT_EQ(f.fieldText(), c.editor);
        EXPECT_EQ(f.otherText(), c.other);
        EXPECT_THAT(f.keysPosted(), ElementsAreArray(c.keys));
        EXPECT_THAT(f.pill->timeline(), ::testing::Contains(HasSubstr(c.message)));
    }
}

// Each way a dictation is caught in the inbox (no text field, another window holding the keyboard,
// a note phrase) while inbox.json can't be written: the text waits in memory and on the clipboard,
// and its recording stays kept until the inbox is written.
TEST(DictationJob, AnInboxThatCouldNotBeSavedIsReportedAndTheTextCopiedAndItsRecordingKept)
{
    // The rows differ in how the text comes to the inbox. The test then checks the same things for
    // all: the message, the entry in memory, the kept recording, and the save that works later.
    struct Case {
        std::string name;
        std::string heard;
        std::function<void(JobFixture&)> play;
        std::string message;
        std::string entry;
        std::function<void(JobFixture&)> before = nullptr; // while inbox.json can still be written
        bool copied = true; // on the clipboard too (a dictation's text; a note's never)
    };
    // The note key held for one second, with a second of sound at its start. perform() reads the
    // number with stod, so the "1.000000" that to_string gives is one second.
    const std::vector<KeyStep> noteKey = {{0.0, "note down"}, {0.0, "speak " + std::to_string(1.0)}, {1.0, "note up"}};
    const std::vector<Case> cases = {
        {"no text field", sentence,
            [](JobFixture& f) {
                f.focus(button());
                f.runAll({JobFixture::dictation(0.0, 1.0)}, 6.0);
            },
            "1.00 error: Inbox not saved · text copied", "caught Editor: " + cleaned},
        {"the keyboard held by another window", sentence,
            [](JobFixture& f) {
                // Runs to 16.0, because the inbox is tried only at the end of the 10 s wait for
                // the keyboard.
                f.runAll({JobFixture::dictation(0.0, 1.0), {{0.5, "keyboard held"}}}, 16.0);
            },
            "11.00 error: Inbox not saved · text copied", "caught Editor: " + cleaned},
        {"a note phrase", "Note to self: " + sentence,
            [](JobFixture& f) { f.runAll({JobFixture::dictation(0.0, 1.0)}, 6.0); },
            "1.00 error: Inbox not saved · text copied", "note: " + cleaned},
        {"the note key", sentence, [noteKey](JobFixture& f) { f.runAll({noteKey}, 6.0); },
            "1.00 error: Note not saved · Is a directory", "note: " + cleaned, nullptr, false},
        {"the note key, with a note open", sentence, [noteKey](JobFixture& f) { f.runAll({noteKey}, 6.0); },
            "1.00 error: Note not saved · Is a directory", "note: Shopping\n\n" + cleaned,
            [](JobFixture& f) {
                // Saved while the file can still be written. The new note is then added to this
                // one after an empty line, and the inbox still has a single entry.
                const QUuid open = f.inbox->addNote("Shopping", "Editor", "en");
                f.controller->openNoteProvider = [open] { return open; };
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobFixture f;
        f.startJobs();
        f.llm.answer(cleaned);
        if (c.before) {
            c.before(f);
        }
        // inbox.json can't be written: a folder stands in its place.
        std::filesystem::remove(f.settingsFolder / "inbox.json");
        std::filesystem::create_directories(f.settingsFolder / "inbox.json");
        f.hear(c.heard);
        c.play(f);

        // Compared with its time, so the failure has to be shown at once and not after a later try
        // to save.
        EXPECT_THAT(fromTranscribing(f.pill->timeline()), Contains(c.message));
        if (c.copied) {
            EXPECT_THAT(
                f.pasteboard.contents(), ElementsAreArray({PasteboardItem{{Pasteboard::plainTextType, cleaned}}}));
        } else {
            EXPECT_THAT(f.pasteboard.contents(), IsEmpty());
            // Why, in the log; the note is not said to be saved.
            EXPECT_THAT(f.logged("[ERROR] Note not saved: Couldn't write "), SizeIs(1)) << f.log.all();
            EXPECT_THAT(f.logged("Is a directory; the Inbox keeps it and writes it again by itself, and its "
                                 "recording stays until then"),
                SizeIs(1));
            // Only the open note, made before, was saved.
            EXPECT_THAT(f.logged("Note saved ("), SizeIs(c.before ? 1 : 0));
            EXPECT_FALSE(f.runner->notes().failedNote()) << "offered for a retry while the inbox holds it";
        }
        EXPECT_FALSE(std::filesystem::is_regular_file(f.settingsFolder / "inbox.json"));
        // Kept in memory: the next save that works writes it. Until then its recording stays kept.
        EXPECT_THAT(inboxLines(*f.inbox), ElementsAreArray({c.entry}));
        ASSERT_THAT(f.controller->retryRecordings().kept(), SizeIs(1));
        if (c.copied) {
            // Checked for dictations alone, as the retry in the menu is for them; a note's
            // recording is kept without being the last dictation.
            EXPECT_EQ(f.controller->retryRecordings().kept()[0], f.controller->lastRecordingID());
        }

        // Room again: a save that follows by itself (tried again 5, then 10 s after a failure)
        // writes it, and the recording goes.
        std::filesystem::remove(f.settingsFolder / "inbox.json");
        // After a failure at 1.00 the tries come at about 6.00 and 16.00. The run has reached 6.0
        // by then, and 16 s more bring it to 22.0, past the second of them. With the keyboard held
        // the times are 11.00, 16.00 and 26.00, and the clock goes to 32.0.
        f.advanceTo(f.now() + 16.0);
        EXPECT_TRUE(std::filesystem::is_regular_file(f.settingsFolder / "inbox.json"));
        // The recording goes as soon as the inbox is on the disk; kept any longer it would be
        // offered again although its text is no longer in danger.
        EXPECT_THAT(f.controller->retryRecordings().kept(), IsEmpty());
    }
}

} // namespace
} // namespace tamblor::test

namespace tamblor::test {
namespace {

// How the focused field takes a paste is found while the speech is transcribed: after the reply
// its kind is not asked again (only the text around the caret is read once more, where the keys
// land), only which application is in front. One that came to the front meanwhile is asked again,
// so a terminal gets its own paste key.
TEST(DictationJob, HowTheFieldTakesAPasteIsFoundWhileTheSpeechIsTranscribed)
{
    struct Case {
        const char* name;
        bool terminalComesToFront;
        std::string key;
    };
    // The key is searched as a part of the posted line. "ctrl+shift+v" doesn't contain "ctrl+v",
    // so the two rows can't be taken for each other.
    for (const Case& row : {Case{"the same application stays in front", false, "ctrl+v"},
             Case{"a terminal came to the front meanwhile", true, "ctrl+shift+v"}}) {
        SCOPED_TRACE(row.name);
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        // Nothing reads the field after the paste.
        config.cleanup.learnFromFixes = false;
        config.output.restoreClipboard = false;
        f.startJobs(config);
        f.llm.answer("Meet at five.");
        // The held answer divides the questions to the field into those asked during the
        // transcription and those asked after it.
        const auto gate = f.hearLater("meet at five");
        f.pressHotkeyAndSpeak(1.0);
        f.advanceTo(1.0);
        f.hotkey(false);
        f.advanceTo(1.5);
        // The field's reads run on a worker while the transcription holds another: they end with
        // how the field's application takes a paste (its focus and subrole asked once more).
        const auto subroles = [&] {
            const std::vector<std::string> asked = f.accessibility.questions();
            return std::count(asked.begin(), asked.end(), std::string("subrole"));
        };
        ASSERT_TRUE(test::pollUntil([&] { return subroles() >= 2; }, std::chrono::seconds(10)));
        // A copy of the questions so far. Its length marks the place from which the later ones are
        // taken below, which works because the list only grows at its end.
        const std::vector<std::string> whileTranscribing = f.accessibility.questions();
        EXPECT_THAT(whileTranscribing, Contains("single line"));
        if (row.terminalComesToFront) {
            f.workspace.setFrontmost(
                RunningApplication{JobFixture::otherPid, "org.gnome.Terminal", "Terminal", "terminal", "Terminal", ""});
            // The focus moves along with the front application, so that what is asked of the field
            // and what is known of the application agree.
            f.focus(f.otherField, JobFixture::otherPid);
        }
        f.releaseAll(gate);
        f.advanceTo(4.0);
        ASSERT_EQ(f.keysPosted().size(), 1u);
        EXPECT_THAT(f.keysPosted().front(), HasSubstr(row.key));
        const std::vector<std::string> all = f.accessibility.questions();
        // What was asked after the reply. Whether the field has a single line belongs to the
        // earlier part and must not come up again in either row.
        const std::vector<std::string> afterReply(
            all.begin() + static_cast<std::ptrdiff_t>(whileTranscribing.size()), all.end());
        EXPECT_THAT(afterReply, Not(Contains("single line")));
    }
}

// Live words run on a thread of their own, never on the worker pool: live runs that are slow to
// end (here still starting when Escape drops the first recording and when the next one ends)
// don't keep the next dictation's transcription waiting, even while other long work holds the
// rest of the pool.
TEST(DictationJob, LiveWordsThatAreSlowToEndNeverHoldUpTheNextTranscription)
{
    JobFixture f;
    f.speechAnalyzer.setSupported(true);
    f.speechAnalyzer.setInstalled("en-US");
    // Live runs stay in their start until released. All of this is set before startJobs(), so that
    // the first recording already meets it.
    f.speechAnalyzer.holdStart();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Releases everything in its destructor, so it happens too when an assertion leaves the test
    // early. It is declared after the fixture and the promise and is therefore destroyed before
    // them; the fixture's destructor waits for the pool and would not return while that work is
    // held.
    struct Releaser {
        JobFixture& fixture;
        std::promise<void>& work;
        ~Releaser()
        {
            fixture.speechAnalyzer.releaseStart();
            work.set_value();
            fixture.poolBusy = false;
        }
    } releaser{f, release};
    // Has to be set before the work below is given to the pool, or the next settle() would wait
    // for a thread that is held until the end of the test.
    f.poolBusy = true;
    f.pool.execute([released] { released.wait(); }); // other long work: one of the pool's three threads
    Config config = JobFixture::jobDefaults();
    config.ui.liveText = true;
    f.llm.answer(cleaned);
    f.startJobs(config);
    // Each recording ends only once its live run is starting on its thread: a run whose session
    // has already ended never starts, and then nothing would be slow to end.
    const auto liveRunsStarting = [&f](std::size_t count) {
        return f.scheduler.waitUntil([&f, count] { return f.speechAnalyzer.startCount() == count; }, 10s);
    };
    f.pressHotkeyAndSpeak(1.0);
    f.advanceTo(1.0);
    ASSERT_TRUE(liveRunsStarting(1));
    // Drops the first recording while its live run is still starting. That run keeps its thread,
    // so on the shared pool it would take up a second of the three threads.
    f.escape();
    f.hotkey(false);
    f.advanceTo(1.5);
    // One answer is enough, since the first recording is dropped before its speech is sent.
    f.hear(sentence);
    f.pressHotkeyAndSpeak(1.0);
    f.advanceTo(2.5);
    ASSERT_TRUE(liveRunsStarting(2));
    f.hotkey(false);
    // At this point two live runs and one long job are held. If live runs used the pool, all three
    // threads would be taken and the transcription could not start; the wait would end after 10 s
    // without a text.
    EXPECT_TRUE(f.scheduler.waitUntil([&] { return f.fieldText() == cleaned + " "; }, 10s))
        << "the transcription waited for a worker thread: " << f.fieldText();
    EXPECT_EQ(f.speechAnalyzer.startCount(), 2u);
}

} // namespace
} // namespace tamblor::test

namespace tamblor::test {
namespace {

// The user holds a modifier as keys are posted: the poster refuses them once its wait is over, as
// the real one does, and posts nothing.
void refuseKeysUnderModifiers(JobFixture& f)
{
    // Asks the generic flags, which modifier() keeps set as long as either side of a key is down.
    // It looks at them when keys are posted, so the answer follows the keys the test presses.
    f.keyPoster.modifierHeld = [&f] {
        return (f.keyState.flags() & (KeyFlags::option | KeyFlags::control | KeyFlags::shift | KeyFlags::command)) != 0;
    };
}

// The first dictation, from 0 to 0.5 s; its transcription answers only once the gate opens (a
// slow service).
std::shared_ptr<StandinGate> firstHeldBack(JobFixture& f)
{
    // Leaves the clock at 1.0 with the first dictation waiting for its answer. The answer for the
    // second is queued already, but won't be asked for until that recording has ended.
    const auto gate = f.hearLater("first one");
    f.hear("second one");
    f.pressHotkeyAndSpeak(0.5);
    f.advanceTo(0.5);
    f.hotkey(false);
    f.advanceTo(1.0);
    return gate;
}

// The key that starts the next recording goes down now, and the microphone hears it.
void nextRecording(JobFixture& f, const std::function<void(bool)>& key)
{
    // The number of openings tells the new stream from the one of the recording before. The empty
    // push then shows that this stream takes sound; without the wait the spoken half second could
    // go to the wrong recording or to none.
    const int opened = f.microphone.openCount();
    key(true);
    ASSERT_TRUE(f.scheduler.waitUntil([&] { return f.microphone.openCount() > opened && f.microphone.push({}); }));
    f.speak(0.5);
}

// The first text is ready at 1.5 s.
void firstTextReady(JobFixture& f, const std::shared_ptr<StandinGate>& gate)
{
    // The waits in the log lines below are counted from this moment: a key let go at 4.0 gives 2.5
    // s, one let go at 16.0 gives 14.5 s.
    f.advanceTo(1.5);
    f.releaseAll(gate);
}

struct HeldNext {
    std::string name;
    std::string method; // "paste" or "type"
    // From 1.0 s on; the first text is to be ready at 1.5 s (firstTextReady).
    std::function<void(JobFixture&, const std::shared_ptr<StandinGate>&)> play;
    // Compared whole with their times, which here show both that nothing went out during the hold
    // and in which order the texts followed.
    std::vector<std::string> keys;
    std::string field;
    std::vector<std::string> inbox;
    // Each has to be logged exactly once; a text that began its wait again would log it twice.
    std::vector<std::string> logLines;
};

void holdDictationKeyUntil(JobFixture& f, const std::shared_ptr<StandinGate>& gate, double until)
{
    // The key goes down at 1.0 and stays down while the first text gets ready at 1.5. The check
    // before the release is the heart of it: no key may have been posted until then.
    nextRecording(f, [&f](bool down) { f.hotkey(down); });
    firstTextReady(f, gate);
    f.advanceTo(until);
    EXPECT_TRUE(f.keysPosted().empty()) << "keys went out while the key was held";
    f.hotkey(false);
    f.advanceTo(until + 5.0);
}

// The user already holds the dictation key for the next dictation when the first one's text is
// ready (a slow service): held, it would join the paste (Right Alt + Ctrl+V) or every typed
// letter, and the keys were refused, the first text left on the clipboard for the second paste to
// replace. The text waits for the key's release, however long the hold (past the 2 s a user's
// modifier is waited for and the 10 s another window's keyboard is); then both texts go in, in
// recording order, each once. Without a key held (hands-free) nothing waits.
TEST(DictationJob, ATextReadyWhileTheKeyIsHeldForTheNextDictationWaitsForItsRelease)
{
    const std::vector<HeldNext> rows{
        {"pasted, the key held 3 s", "paste",
            [](JobFixture& f, const auto& gate) { holdDictationKeyUntil(f, gate, 4.0); },
            {"4.00 ctrl+v", "4.00 ctrl+v"}, "first one second one ", {},
            {"The dictation key is held for the next recording: the text waits for its release",
                "The dictation key was released after 2.5s: the text goes in now"}},
        {"pasted into an editor that takes the paste 0.8 s late: the second is fitted after the first, once it shows",
            "paste",
            [](JobFixture& f, const auto& gate) {
                // The field shows a paste only 0.8 s after the key. The second text has to wait
                // for that, from 4.00 to 4.80, because it is fitted to what stands before the
                // caret.
                f.pasteLag = std::chrono::milliseconds(800);
                holdDictationKeyUntil(f, gate, 4.0);
            },
            {"4.00 ctrl+v", "4.80 ctrl+v"}, "first one second one ", {}, {"Fitted to cursor (mid-sentence)"}},
        {"typed, the key held 15 s", "type",
            [](JobFixture& f, const auto& gate) { holdDictationKeyUntil(f, gate, 16.0); },
            {"16.00 type:first one ", "16.10 type:second one "}, "first one second one ", {},
            {"The dictation key was released after 14.5s: the text goes in now"}},
        {"the note key held for a note: the note goes to the inbox", "paste",
            [](JobFixture& f, const auto& gate) {
                nextRecording(f, [&f](bool down) { f.noteKey(down); });
                firstTextReady(f, gate);
                f.advanceTo(6.0);
                EXPECT_TRUE(f.keysPosted().empty());
                f.noteKey(false);
                f.advanceTo(11.0);
            },
            {"6.00 ctrl+v"}, "first one ", {"note: second one"},
            {"The note key is held for the next recording: the text waits for its release"}},
        {"Escape drops the held recording, the key kept down: the text still waits for its release", "paste",
            [](JobFixture& f, const auto& gate) {
                nextRecording(f, [&f](bool down) { f.hotkey(down); });
                firstTextReady(f, gate);
                f.advanceTo(3.0);
                // Escape ends the recording but not the hold. The modifier is still down, so a
                // paste at 3.0 would be refused; the text has to wait until 3.5, which is 2.0 s
                // after it was ready.
                f.escape();
                f.advanceTo(3.5);
                EXPECT_TRUE(f.keysPosted().empty()) << "keys went out under the key still down";
                f.hotkey(false);
                f.advanceTo(8.0);
                EXPECT_EQ(f.transcriptions(), 1u);
            },
            {"3.50 ctrl+v"}, "first one ", {}, {"The dictation key was released after 2.0s: the text goes in now"}},
        {"a hands-free recording holds no key: the text goes in at once", "paste",
            [](JobFixture& f, const auto& gate) {
                nextRecording(f, [&f](bool down) { f.hotkey(down); });
                // Down at 1.0, up at 1.1, down at 1.2 and up at 1.3: the two short taps make the
                // recording hands-free. The key is up when the text is ready at 1.5, so it goes in
                // at once, in the middle of the recording.
                f.advanceTo(1.1);
                f.hotkey(false);
                f.advanceTo(1.2);
                f.hotkey(true);
                f.advanceTo(1.3);
                f.hotkey(false);
                firstTextReady(f, gate);
                f.advanceTo(3.0);
                EXPECT_EQ(f.controller->state(), DictationController::State::recording(RecordingMode::handsFree));
                f.hotkey(true); // the tap that ends it
                f.hotkey(false);
                f.advanceTo(8.0);
            },
            {"1.50 ctrl+v", "3.00 ctrl+v"}, "first one second one ", {}, {}},
    };
    for (const HeldNext& row : rows) {
        SCOPED_TRACE(row.name);
        JobFixture f;
        Config config = JobFixture::jobDefaults();
        // Without cleanup the texts go in as heard, and the expected fields can be read straight
        // from the two phrases.
        config.cleanup.enabled = false;
        config.output.method = row.method;
        f.startJobs(config);
        refuseKeysUnderModifiers(f);
        const auto gate = firstHeldBack(f);
        row.play(f, gate);
        EXPECT_EQ(f.fieldText(), row.field);
        EXPECT_THAT(f.keysPosted(), ElementsAreArray(row.keys));
        EXPECT_THAT(inboxLines(*f.inbox), ElementsAreArray(row.inbox));
        // The log line of a refused paste. Its absence shows that no attempt was made under the
        // held key and lost.
        EXPECT_THAT(f.logged("Nothing inserted"), IsEmpty());
        for (const std::string& line : row.logLines)
            EXPECT_EQ(f.logged(line).size(), 1u) << line;
        // The poster heard of each hold of the key, and of its end.
        const std::vector<bool> told = f.keyPoster.hotkeyHeldCalls();
        // The list must not be empty either: a poster that was told nothing would leave its last
        // state looking right by chance.
        EXPECT_FALSE(told.empty() || told.back()) << "the poster still believes the key is held";
    }
}

// With Right Ctrl as the dictation key the user dictates, holds the key again before the text
// arrives, taps Escape (the new recording is dropped) and keeps the key down: the key is still the
// program's, and the earlier text waits for its release as it did before the Escape, the pill
// naming the key after 2 s. Keys posted under it would be refused after the poster's own wait for
// a modifier, and the text left on the clipboard.
TEST(DictationJob, AfterEscapeDropsTheNextRecordingTheKeyStillDownHoldsTheEarlierText)
{
    JobFixture f;
    Config config = JobFixture::jobDefaults();
    config.cleanup.enabled = false;
    f.startJobs(config, "right_control", std::nullopt);
    refuseKeysUnderModifiers(f);
    const auto gate = f.hearLater("first one");
    // Right Control is the note key in the other tests, so the fixture's method for it sends the
    // right key. Here it is the dictation key, and there is no note key.
    const auto rightControl = [&f](bool down) { f.noteKey(down); };
    nextRecording(f, rightControl);
    f.advanceTo(0.5);
    rightControl(false);
    f.advanceTo(1.0);
    nextRecording(f, rightControl);
    firstTextReady(f, gate);
    f.advanceTo(2.0);
    f.escape();
    f.advanceTo(5.0);
    EXPECT_TRUE(f.keysPosted().empty()) << "keys went out under the key still down";
    // The text was ready at 1.5, and after 2 s of waiting the pill names the key, at 3.50. Escape
    // at 2.0 doesn't start that time again.
    EXPECT_EQ(f.pill->current(), "waiting for Right Ctrl");
    rightControl(false);
    f.advanceTo(9.0);
    EXPECT_EQ(f.fieldText(), "first one ");
    EXPECT_THAT(f.keysPosted(), ElementsAreArray({"5.00 ctrl+v"}));
    EXPECT_THAT(fromTranscribing(f.pill->timeline()), Contains("3.50 waiting for Right Ctrl"));
    EXPECT_THAT(f.logged("Nothing inserted"), IsEmpty());
    // From 1.5 to the release at 5.0. The paste goes out at the same moment, and the one
    // transcription below shows that the dropped recording was not sent.
    EXPECT_EQ(f.logged("The dictation key was released after 3.5s: the text goes in now").size(), 1u);
    EXPECT_EQ(f.transcriptions(), 1u);
}

// The user holds the key for the next recording past the longest a recording may last (and the
// keyboard still says it is down): the earlier text stops waiting and goes to the clipboard, and
// a message names the key; the recording the key held ends at its limit and goes in at the key's
// release.
TEST(DictationJob, AKeyHeldPastTheRecordingLimitLeavesTheEarlierTextOnTheClipboard)
{
    JobFixture f;
    Config config = JobFixture::jobDefaults();
    config.cleanup.enabled = false;
    // The recording begins at 1.0, so it reaches its limit at 6.0, long before the key is let go
    // at 8.0.
    config.maxRecordingSeconds = 5;
    f.startJobs(config);
    refuseKeysUnderModifiers(f);
    const auto gate = firstHeldBack(f);
    nextRecording(f, [&f](bool down) { f.hotkey(down); });
    // More sound than the limit allows: with the half second before it 6.5 s against 5.
    f.speak(6.0);
    firstTextReady(f, gate);
    f.advanceTo(7.0);
    EXPECT_THAT(fromTranscribing(f.pill->timeline()), Contains("6.00 waiting for Right Alt"));
    EXPECT_EQ(f.logged("Right Alt was still down: the dictation was left on the clipboard, not typed").size(), 1u);
    // Asserted before front() is used. The clipboard holds the first text without a space at its
    // end, and the history has it too, though no key was posted.
    ASSERT_EQ(f.pasteboard.contents().size(), 1u);
    EXPECT_EQ(f.pasteboard.contents().front().at(Pasteboard::plainTextType), "first one");
    EXPECT_THAT(historyLines(*f.history), Contains("first one"));
    EXPECT_TRUE(f.keysPosted().empty());
    f.advanceTo(8.0);
    f.hotkey(false);
    f.advanceTo(12.0);
    EXPECT_THAT(f.keysPosted(), ElementsAreArray({"8.00 ctrl+v"}));
    // The field has the second text alone. The first was given up at 6.00 and must not come back
    // once the key is free, or the user who has pasted it by hand would get it twice.
    EXPECT_EQ(f.fieldText(), "second one ");
    EXPECT_THAT(f.logged("Nothing inserted"), IsEmpty());
    // Said once the dictation after it has ended, as any earlier dictation's failure is.
    EXPECT_THAT(fromTranscribing(f.pill->timeline()), Contains("8.00 error: Right Alt held · text copied"));
}

} // namespace
} // namespace tamblor::test

// The note key from key events to the inbox, on the virtual clock: the real keyboard monitor,
// transcription service (remote engine against a stand-in), cleaner and notes model (against a
// language-model stand-in) and the real inbox in a temporary settings folder.
#include "dictation/JobFixture.h"
#include "dictation/NoteRecordings.h"

#include "support/Files.h"
#include "support/FileSizeLimit.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const std::string notesModel = Config::NotesSettings{}.model;

std::vector<KeyStep> noteKeys(double at, double seconds = 1.0)
{
    return {{at, "note down"}, {at, "speak " + std::to_string(seconds)}, {at + seconds, "note up"}};
}

class NoteFixture : public JobFixture {
public:
    // Cleanup answers with the transcript as it was sent; the notes model with a list.
    void startNotes(Config config = jobDefaults())
    {
        startJobs(config);
        inbox->ai.emplace(config.notes, env, config.cleanup.spelling, llm.hosts(), pool);
        llm.setFallback([](const StandinRequest& request) {
            const nlohmann::json body = nlohmann::json::parse(request.body);
            if (body.at("model") == notesModel) {
                return StandinReply::with(200, LanguageModelStandin::chatBody("- the first point"));
            }
            std::string text = body.at("messages").back().at("content");
            const std::string open = "<transcript>\n";
            const std::string close = "\n</transcript>";
            if (text.starts_with(open) && text.ends_with(close)) {
                text = text.substr(open.size(), text.size() - open.size() - close.size());
            }
            return StandinReply::with(200, LanguageModelStandin::chatBody(text));
        });
    }

    // The transcripts that went to the cleanup, as sent.
    std::vector<std::string> cleaned() const
    {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < llm.requestCount(); ++i) {
            const nlohmann::json body = llm.body(i);
            if (body.at("model") != notesModel) {
                texts.push_back(body.at("messages").back().at("content"));
            }
        }
        return texts;
    }

    // A note recording while the worker pool is held busy: waits for the microphone itself.
    void pressNoteAndSpeak(double seconds)
    {
        noteKey(true);
        const bool open = scheduler.waitUntil([this] { return microphone.push({}); });
        ASSERT_TRUE(open) << "the microphone did not open";
        speak(seconds);
    }

    // A note for the open note "Shopping" whose transcription fails: the local engine has no
    // speech model. Returns the open note.
    QUuid failedNoteFor(Config config)
    {
        config.transcription.engine = "local";
        config.transcription.languageMode = "english";
        config.transcription.whisperBinary = "/bin/true";
        startNotes(config);
        const QUuid open = inbox->addNote("Shopping", "Editor", "en");
        controller->openNoteProvider = [open] { return open; };
        runAll({noteKeys(0.0)}, 4.0);
        return open;
    }

    std::size_t notesRequests() const { return llm.requestCount() - cleaned().size(); }

    std::vector<InboxEntry> saved() const { return InboxEntry::decodeList(Files::read(settingsFolder / "inbox.json")); }
};

class NoteJobTest : public ::testing::Test, public NoteFixture {};

TEST_F(NoteJobTest, SavesANewNoteAndAsksForItsFirstOutput)
{
    startNotes();
    hear("Remember to call the bank about the mortgage on Monday.");
    runAll({noteKeys(0.0)}, 4.0);

    ASSERT_THAT(inbox->entries(), SizeIs(1));
    const InboxEntry& entry = inbox->entries()[0];
    EXPECT_EQ(entry.kind, InboxEntry::Kind::note);
    EXPECT_EQ(entry.text, "Remember to call the bank about the mortgage on Monday.");
    EXPECT_EQ(entry.app, "Editor");
    ASSERT_THAT(entry.outputs, SizeIs(1));
    EXPECT_EQ(entry.outputs[0].actionKey, "structured");
    EXPECT_EQ(notesRequests(), 1u);
    ASSERT_THAT(saved(), SizeIs(1));
    EXPECT_EQ(saved()[0].text, entry.text);
    EXPECT_THAT(pill->timeline(),
        ElementsAre("0.00 listening(hold)", "1.00 transcribing", "1.00 notice: Note saved [note.text]", "2.60 hidden"));
    EXPECT_EQ(stats->current.allTime().words, 10);
    EXPECT_THAT(fieldText(), IsEmpty());
    EXPECT_THAT(keysPosted(), IsEmpty());
}

TEST(NoteJobScenarios, SpokenStyleWordsAndNotePhrases)
{
    struct Case {
        std::string heard;
        std::vector<std::string> cleaned; // what went to the cleanup
        std::string message;
        std::string action; // of the first output; empty: no note
    };
    const std::vector<Case> cases{
        {"Todo: call the bank, pay rent.", {"<transcript>\nCall the bank, pay rent.\n</transcript>"},
            "notice: Note saved [note.text]", "todo"},
        // "to do" is followed by a word, so the fourth row decides.
        {"to do list, eggs, milk and bread for the weekend",
            {"<transcript>\nEggs, milk and bread for the weekend\n</transcript>"}, "notice: Note saved [note.text]",
            "todo"},
        // Nothing would be left: no style, the word stays.
        {"brainstorm.", {}, "notice: Note saved [note.text]", "structured"},
        {"Note to self, buy milk and call the plumber about the leaking tap tomorrow morning.",
            {"<transcript>\nbuy milk and call the plumber about the leaking tap tomorrow morning.\n</transcript>"},
            "notice: Note saved [note.text]", "structured"},
        {"Note to self.", {}, "message: No speech heard", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        NoteFixture f;
        f.startNotes();
        f.hear(c.heard);
        f.runAll({noteKeys(0.0)}, 4.0);
        EXPECT_EQ(f.cleaned(), c.cleaned);
        EXPECT_THAT(f.pill->lastShown(), HasSubstr(c.message));
        if (c.action.empty()) {
            EXPECT_THAT(f.inbox->entries(), IsEmpty());
            continue;
        }
        ASSERT_THAT(f.inbox->entries(), SizeIs(1));
        ASSERT_THAT(f.inbox->entries()[0].outputs, SizeIs(1));
        EXPECT_EQ(f.inbox->entries()[0].outputs[0].actionKey, c.action);
    }
}

TEST_F(NoteJobTest, AddsToTheOpenNoteWithoutAStyleWord)
{
    startNotes();
    const QUuid open = inbox->addNote("Shopping", "Editor", "en");
    controller->openNoteProvider = [open] { return open; };
    hear("Todo: eggs and milk and bread and butter for the weekend.");
    runAll({noteKeys(1.0)}, 5.0);

    ASSERT_THAT(inbox->entries(), SizeIs(1));
    EXPECT_EQ(inbox->entries()[0].text, "Shopping\n\nTodo: eggs and milk and bread and butter for the weekend.");
    EXPECT_TRUE(inbox->entries()[0].outputsOutdated);
    EXPECT_EQ(pill->lastShown(), "2.00 notice: Added to note [text.append]");
    EXPECT_FALSE(controller->appendTarget());

    // Deleted while the job ran: a new note, again without a style word.
    const auto gate = hearLater("Todo: call the bank about the mortgage on Monday.");
    advanceTo(6.0);
    pressNoteAndSpeak(1.0);
    advanceTo(7.0);
    noteKey(false);
    inbox->deleteEntry(open);
    releaseAll(gate);
    advanceTo(10.0);
    ASSERT_THAT(inbox->entries(), SizeIs(1));
    EXPECT_EQ(inbox->entries()[0].text, "Todo: call the bank about the mortgage on Monday.");
    EXPECT_EQ(pill->lastShown(), "7.00 notice: Note saved [note.text]");
}

TEST_F(NoteJobTest, EscapeStoresNothing)
{
    startNotes();
    const auto gate = hearLater("Remember to call the bank about the mortgage on Monday.");
    noteKey(true);
    advanceTo(0.01);
    speak(1.0);
    advanceTo(1.0);
    noteKey(false);
    advanceTo(1.5);
    escape();
    releaseAll(gate);
    advanceTo(4.0);
    EXPECT_THAT(inbox->entries(), IsEmpty());
    EXPECT_EQ(pill->lastShown(), "1.50 message: Cancelled");
    EXPECT_FALSE(runner->notes().failedNote());
}

// inbox.json can't be written: the note is not reported as saved, and the pill says why; it stays in the inbox, and its
// recording stays kept (for the next start, should the program end first) until the next save that works writes it.
TEST_F(NoteJobTest, SaysWhenTheNoteCouldNotBeSaved)
{
    startNotes();
    hear("remember to call the bank about the mortgage on monday");
    // Held until the write is made to fail: the transcription's own file must still be written.
    const auto gate = std::make_shared<StandinGate>();
    llm.then(StandinReply::with(
        200, LanguageModelStandin::chatBody("Remember to call the bank about the mortgage on Monday."))
                 .heldBy(gate));
    poolBusy = true;
    pressNoteAndSpeak(1.0);
    advanceTo(1.0);
    noteKey(false);
    ASSERT_TRUE(scheduler.waitUntil([this] { return llm.requestCount() == 1; }));
    {
        const testing::FileSizeLimit limit(16);
        releaseAll(gate);
    }
    advanceTo(1.5);
    // (The log can't be written either while the limit holds: the inbox table of the dictation
    // job's tests reads its lines.)
    EXPECT_EQ(pill->lastShown(), "1.00 error: Note not saved · File too large");
    ASSERT_THAT(inbox->entries(), SizeIs(1));
    EXPECT_FALSE(std::filesystem::exists(settingsFolder / "inbox.json"));
    EXPECT_THAT(controller->retryRecordings().kept(), SizeIs(1));
    EXPECT_FALSE(runner->notes().failedNote());

    hear("And pay the rent before the end of the month, please.");
    runAll({noteKeys(3.0)}, 4.5);
    EXPECT_EQ(pill->lastShown(), "4.00 notice: Note saved [note.text]");
    EXPECT_THAT(saved(), SizeIs(2));
    EXPECT_THAT(controller->retryRecordings().kept(), IsEmpty());
}

TEST_F(NoteJobTest, KeepsAFailedNoteForOneRetry)
{
    Config config = jobDefaults();
    const QUuid open = failedNoteFor(config);
    EXPECT_EQ(pill->lastShown(), "1.00 error: Speech model not downloaded · retry from menu");
    ASSERT_TRUE(runner->notes().failedNote());
    EXPECT_EQ(runner->notes().failedNote()->appendTo, open);
    EXPECT_THAT(logged("Note recording kept for a retry (1s)"), SizeIs(1));

    // A later note that works leaves it.
    config = jobDefaults();
    controller->applySettings(
        config, env, PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    controller->openNoteProvider = {};
    hear("Remember to call the bank about the mortgage on Monday.");
    runAll({noteKeys(5.0)}, 8.0);
    EXPECT_TRUE(runner->notes().failedNote());

    // Not while something else runs.
    const auto gate = hearLater("Another dictation that is still being transcribed.");
    advanceTo(9.0);
    pressHotkeyAndSpeak(0.5);
    advanceTo(9.5);
    hotkey(false);
    runner->notes().retryFailedNote();
    EXPECT_TRUE(runner->notes().failedNote());
    releaseAll(gate);
    advanceTo(12.0);

    // The retry: the open note is gone, so a new note.
    inbox->deleteEntry(open);
    hear("Eggs, milk and bread for the weekend.");
    runner->notes().retryFailedNote();
    EXPECT_FALSE(runner->notes().failedNote());
    advanceTo(15.0);
    EXPECT_THAT(logged("Retrying the note that failed (1s)"), SizeIs(1));
    EXPECT_EQ(inbox->entries()[0].text, "Eggs, milk and bread for the weekend.");
    EXPECT_EQ(pill->lastShown(), "12.00 notice: Note saved [note.text]");
}

TEST_F(NoteJobTest, ARetryAddsToTheNoteThatWasOpen)
{
    const QUuid open = failedNoteFor(jobDefaults());
    ASSERT_TRUE(runner->notes().failedNote());
    ASSERT_EQ(runner->notes().failedNote()->appendTo, open);

    controller->applySettings(
        jobDefaults(), env, PersonalDictionary{}, *Hotkey::parse("right_option"), Hotkey::parse("right_control"));
    hear("Eggs, milk and bread for the weekend.");
    runner->notes().retryFailedNote();
    advanceTo(7.0);
    ASSERT_THAT(inbox->entries(), SizeIs(1));
    EXPECT_EQ(inbox->entries()[0].text, "Shopping\n\nEggs, milk and bread for the weekend.");
    EXPECT_EQ(pill->lastShown(), "4.00 notice: Added to note [text.append]");
}

} // namespace
} // namespace tamblor::test

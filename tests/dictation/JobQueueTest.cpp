// The job queue and the enter-to-send window, with small test jobs that transcribe on the virtual
// clock and paste through the real text inserter.
#include "dictation/DictationFixture.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// `transcribeSeconds` counts from the job's turn in the queue, not from the end of its recording.
// `message` is what the pill shows if the job is the last to end.
JobScript job(std::string text, double transcribeSeconds, std::optional<std::string> message = std::nullopt)
{
    JobScript script;
    script.text = std::move(text);
    script.transcribeSeconds = transcribeSeconds;
    script.message = std::move(message);
    return script;
}

// An edit whose job finds no language model and ends before it is queued.
JobScript editWithoutModel()
{
    JobScript edit;
    edit.noProvider = true;
    return edit;
}

// Gives the queue tests their key scripts. All times are virtual seconds from the start of the
// test, so the expected timelines below can be worked out by adding up recording, waiting and
// transcription times.
class JobQueueTest : public DictationTest {
protected:
    // An edit spoken from `at` (Control held around the dictation key) for half a second.
    std::vector<KeyStep> spokenEdit(double at)
    {
        // Control encloses the dictation key by 0.1 s on both sides. spokenEdit(1.2) therefore
        // records from 1.30 to 1.80, which are the times the pill and the state show, and lets
        // Control go at 1.90.
        return {{at, "ctrl down"}, {at + 0.1, "hotkey down"}, {at + 0.1, "speak 0.5"}, {at + 0.6, "hotkey up"},
            {at + 0.7, "ctrl up"}};
    }
    // A held dictation of `seconds` starting at `at`.
    std::vector<KeyStep> dictation(double at, double seconds)
    {
        return {{at, "hotkey down"}, {at, "speak " + std::to_string(seconds)}, {at + seconds, "hotkey up"}};
    }
    void runAll(std::vector<std::vector<KeyStep>> parts, double until)
    {
        std::vector<KeyStep> steps;
        for (auto& part : parts) {
            steps.insert(steps.end(), part.begin(), part.end());
        }
        // Parts may overlap and come in any order, so they are sorted by time. Steps at the same
        // time keep the order they were given in, which leaves "speak" after its "hotkey down".
        std::stable_sort(steps.begin(), steps.end(), [](const KeyStep& a, const KeyStep& b) { return a.at < b.at; });
        run(steps, until);
    }
};

TEST_F(JobQueueTest, ThreeRecordingsAreInsertedInRecordingOrder)
{
    start();
    // The first job is the slowest; each still waits for the one before it.
    jobs->script(job("one", 3.0, "first done"));
    jobs->script(job("two", 0.5, "second done"));
    jobs->script(job("three", 0.5, "third done"));
    runAll({dictation(0.0, 1.0), dictation(1.2, 0.8), dictation(2.2, 0.5)}, 7.0);

    // The second recording ends at 2.00 but its job starts only at 4.00, when the first has pasted
    // (1.00 + 3.0). Its own 0.5 s then lead to 4.50, and the third job follows to 5.00 in the same
    // way.
    EXPECT_THAT(*jobs->events,
        ElementsAreArray({"1.00 start one", "4.00 paste one", "4.00 start two", "4.50 paste two", "4.50 start three",
            "5.00 paste three"}));
    EXPECT_THAT(posted, ElementsAreArray({"4.00 ctrl+v", "4.50 ctrl+v", "5.00 ctrl+v"}));
    // Only the two jobs that end with a later one behind them are logged like this; the third is
    // the newest and shows its message on the pill.
    EXPECT_THAT(logged("Earlier dictation finished: "),
        ElementsAreArray({HasSubstr("Earlier dictation finished: first done"),
            HasSubstr("Earlier dictation finished: second done")}));
    // The pill keeps working until the last job, which alone shows its message.
    EXPECT_THAT(pill->timeline(),
        ElementsAreArray({"0.00 listening(hold)", "1.00 transcribing", "1.20 listening(hold)", "2.00 transcribing",
            "2.20 listening(hold)", "2.70 transcribing", "5.00 message: third done", "6.40 hidden"}));
    // A new recording takes the state back from processing to recording while earlier jobs go on.
    // Idle comes once, with the end of the last job.
    EXPECT_THAT(stateChanges,
        ElementsAreArray({"0.00 recording(hold)", "1.00 processing", "1.20 recording(hold)", "2.00 processing",
            "2.20 recording(hold)", "2.70 processing", "5.00 idle"}));
    // The first job runs until 4.00, so the press at 1.20 finds one live job and the press at 2.20
    // finds two.
    EXPECT_THAT(logged("New recording while 1 earlier one(s)"), SizeIs(1));
    EXPECT_THAT(logged("New recording while 2 earlier one(s)"), SizeIs(1));
}

TEST_F(JobQueueTest, AJobBegunWithNoEarlierJobLiveStartsAtOnce)
{
    start();
    const QUuid first = QUuid::createUuid();
    // begin() answers whether an earlier job is live and has to be waited for. The queue is driven
    // directly here, without a recording, so nothing calls finishJob for this id.
    EXPECT_FALSE(controller->queue().begin(first, DictationController::RecordingKind::dictation, false));
    // The body has nothing to await and no predecessor to wait for, so it runs to its end inside
    // launch().
    const JobHandle handle = controller->queue().launch(first, [](CancellationToken) -> Task<void> { co_return; });
    EXPECT_TRUE(handle.isFinished()) << "a job that finishes at once ends its handle";
    EXPECT_TRUE(controller->queue().begin(QUuid::createUuid(), DictationController::RecordingKind::dictation, false))
        << "the first job was never finished: it is still live and waited for";
}

TEST_F(JobQueueTest, CancellingEndsEveryJobSilentlyWithAFreshId)
{
    start();
    jobs->script(job("one", 3.0, "first done"));
    jobs->script(job("two", 1.0, "second done"));
    runAll({dictation(0.0, 1.0), dictation(1.2, 0.8)}, 2.5);
    // This is the second job's id, kept for the late finishJob call at the end. At 2.5 the first
    // job is still transcribing (until 4.00) and the second waits for it.
    const QUuid before = controller->queue().newestID();
    ASSERT_THAT(controller->queue().pending().live, SizeIs(2));

    run({{2.5, "escape"}}, 8.0);
    // The newest id changes with the cancel, so the old id no longer stands for the current job
    // when it turns up again.
    EXPECT_NE(controller->queue().newestID(), before);
    EXPECT_THAT(controller->queue().pending().live, IsEmpty());
    EXPECT_THAT(*jobs->events, ElementsAreArray({"1.00 start one", "2.50 cancelled one"}))
        << "the waiting job ends without starting";
    EXPECT_THAT(posted, IsEmpty());
    EXPECT_THAT(logged("Earlier dictation finished"), IsEmpty());
    EXPECT_THAT(pill->timeline(),
        ElementsAreArray({"0.00 listening(hold)", "1.00 transcribing", "1.20 listening(hold)", "2.00 transcribing",
            "2.50 message: Cancelled", "3.40 hidden"}));
    EXPECT_EQ(stateChanges.back(), "2.50 idle");

    // A late end for a cancelled job changes nothing.
    controller->finishJob(before, "late", true);
    // The pill had already hidden at 3.40, so a message shown for the old id would be seen here.
    EXPECT_EQ(controller->state(), DictationController::State::idle());
    EXPECT_EQ(pill->current(), "hidden");
}

// An edit that ends before it waits for anyone (no language model) must not leave the queue
// without a predecessor nor the controller idle while the earlier dictation still runs.
TEST_F(JobQueueTest, AJobEndingEarlyKeepsTheQueueAndTheStateOfTheOthers)
{
    start();
    jobs->script(job("one", 3.0, "first done"));
    jobs->script(editWithoutModel());
    jobs->script(job("three", 0.5, "third done"));
    // The edit ends at 1.80 without having waited, and the silent press from 2.0 to 2.5 uses up no
    // script. The third script therefore belongs to the dictation at 2.6, whose job waits for the
    // first until 4.00 and pastes at 4.50.
    runAll({dictation(0.0, 1.0), spokenEdit(1.2), {{2.0, "hotkey down"}, {2.0, "silence 0.5"}, {2.5, "hotkey up"}},
               dictation(2.6, 0.5)},
        6.0);

    // After the edit at 1.80 and the silent press at 2.50 the state falls back to processing,
    // because the first dictation is still live.
    EXPECT_THAT(stateChanges,
        ElementsAreArray({"0.00 recording(hold)", "1.00 processing", "1.30 recording(hold)", "1.80 processing",
            "2.00 recording(hold)", "2.50 processing", "2.60 recording(hold)", "3.10 processing", "4.50 idle"}))
        << "never idle while the first dictation runs";
    EXPECT_THAT(
        *jobs->events, ElementsAreArray({"1.00 start one", "4.00 paste one", "4.00 start three", "4.50 paste three"}))
        << "the third job waits for the first";
    EXPECT_THAT(pill->timeline(),
        ElementsAreArray({"0.00 listening(hold)", "1.00 transcribing", "1.30 listening(hold)", "1.80 transcribing",
            "1.80 error: Editing needs an AI model", "2.00 listening(hold)", "2.50 transcribing",
            "2.60 listening(hold)", "3.10 transcribing", "4.50 message: third done", "5.90 hidden"}));
    EXPECT_THAT(logged("Earlier dictation finished: first done"), SizeIs(1));
}

TEST_F(JobQueueTest, TheMessageOfAJobEndingBesideEarlierOnesGivesWayToTheirWorkingPill)
{
    start();
    jobs->script(job("one", 5.0, "first done"));
    jobs->script(editWithoutModel());
    // The edit's error appears at 1.80 and keeps its 3 s. At 4.80 the first job is still running
    // (1.00 + 5.0), so the pill returns to transcribing instead of hiding, and shows that job's
    // message at 6.00.
    runAll({dictation(0.0, 1.0), spokenEdit(1.2)}, 8.0);
    EXPECT_THAT(pill->timeline(),
        ElementsAreArray({"0.00 listening(hold)", "1.00 transcribing", "1.30 listening(hold)", "1.80 transcribing",
            "1.80 error: Editing needs an AI model", "4.80 transcribing", "6.00 message: first done", "7.40 hidden"}));
    EXPECT_THAT(stateChanges,
        ElementsAreArray(
            {"0.00 recording(hold)", "1.00 processing", "1.30 recording(hold)", "1.80 processing", "6.00 idle"}));
}

TEST_F(JobQueueTest, ReturnDuringTranscriptionIsPressedAfterThePaste)
{
    start();
    jobs->script(job("hello", 2.0));
    // Transcription lasts from 1.00 to 3.00, so the Return at 1.5 falls inside the window. It is
    // held back and pressed by the program 0.12 s after the paste.
    runAll({dictation(0.0, 1.0), {{1.5, "key 36"}}}, 4.0);
    EXPECT_THAT(posted, ElementsAreArray({"3.00 ctrl+v", "3.12 Return"}));
    EXPECT_THAT(logged("Enter to send: armed (Return after the paste)"), SizeIs(1));
    EXPECT_THAT(logged("Enter to send: fired (Return pressed after the paste)"), SizeIs(1));
    // Firing closes the window, and the text just sent no longer counts as the last insertion.
    EXPECT_FALSE(controller->queue().enterToSend().isOpen);
    EXPECT_FALSE(controller->lastInsertion());
    // Had the user's own Return got through at 1.5, the application would have received it before
    // the text.
    for (const KeyEvent& event : keyEvents.delivered()) {
        EXPECT_NE(event.keyCode, KeyCodes::returnKey) << "the user's Return was held back";
    }
}

TEST_F(JobQueueTest, AnArmedSendStaysWithItsJobWhenANewRecordingStarts)
{
    start();
    jobs->script(job("first", 3.0));
    jobs->script(job("second", 0.5));
    // The Return at 1.5 belongs to the first job, which pastes at 4.00 and presses it at 4.12. The
    // second job begins only after that, so its 0.5 s end at 4.62 and not at 4.50.
    runAll({dictation(0.0, 1.0), {{1.5, "key 36"}}, dictation(2.0, 1.0)}, 6.0);
    EXPECT_THAT(logged("Enter to send: stays armed for the earlier dictation"), SizeIs(1));
    EXPECT_THAT(posted, ElementsAreArray({"4.00 ctrl+v", "4.12 Return", "4.62 ctrl+v"}))
        << "Return after the first text only (which ends with it); the second job's window was fresh";
    EXPECT_FALSE(pill->model().sendArmed());
}

TEST_F(JobQueueTest, EscapeDisarmsTheWindowAndTheDictationCarriesOn)
{
    start();
    jobs->script(job("hello", 2.0));
    // Esc at 1.7 meets an armed window and takes back only the Return; the text still lands at
    // 3.00.
    runAll({dictation(0.0, 1.0), {{1.5, "key 36"}, {1.7, "escape"}}}, 4.0);
    EXPECT_THAT(logged("Enter to send: disarmed (Esc); the dictation carries on"), SizeIs(1));
    EXPECT_THAT(posted, ElementsAreArray({"3.00 ctrl+v"}));
    EXPECT_THAT(logged("Esc: cancelled"), IsEmpty());

    // Return again before the insertion arms it again.
    jobs->script(job("again", 2.0));
    // The second dictation transcribes from 6.00 to 8.00, and the three keys arm, disarm and arm
    // again within that time. `posted` still holds the paste of the first part.
    runAll({dictation(5.0, 1.0), {{6.5, "key 36"}, {6.6, "escape"}, {6.7, "key 36"}}}, 9.0);
    EXPECT_THAT(posted, ElementsAreArray({"3.00 ctrl+v", "8.00 ctrl+v", "8.12 Return"}));
}

TEST(EnterToSend, SkipReasons)
{
    // Empty text is the reason whatever the second argument says; whether the text was pasted
    // counts only when there is some.
    EXPECT_EQ(EnterToSend::skipReason("", true), "nothing to paste");
    EXPECT_EQ(EnterToSend::skipReason("", false), "nothing to paste");
    EXPECT_EQ(EnterToSend::skipReason("hello", false), "text was copied, not pasted");
    EXPECT_EQ(EnterToSend::skipReason("hello", true), std::nullopt);
}

TEST_F(JobQueueTest, AnOwedReturnIsSkippedWithItsReason)
{
    struct Row {
        std::string name;
        JobScript script;
        bool takesKeys;
        std::string logLine;
        std::vector<std::string> posted;
    };
    // With `deliver` off the job pastes nothing and ends with its message, and that message
    // becomes the logged reason instead of "nothing to paste".
    JobScript noSpeech = job("", 2.0, "No speech heard");
    noSpeech.deliver = false;
    // The send phrase asks for a Return of its own. The one owed from the key at 1.5 is logged as
    // skipped, so a single Return comes out at 3.12 and not two.
    JobScript sendOnly = job("", 2.0);
    sendOnly.sendPhrase = true;
    const std::vector<Row> rows{
        {"a dictation without text", noSpeech, true, "Enter to send: skipped (No speech heard)", {}},
        {"a desktop that takes no keys: the text waits on the clipboard", job("hello", 2.0), false,
            "Enter to send: skipped (text was copied, not pasted)", {}},
        {"a send phrase with nothing to paste: Return all the same", sendOnly, true,
            "Enter to send: skipped (nothing to paste)", {"3.12 Return"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fixture of its own, so the clock starts at zero and no key or script
        // carries over from the row before.
        DictationFixture f;
        if (!row.takesKeys)
            f.keyPoster.refuse(KeyPoster::Result::unavailable);
        f.start();
        f.jobs->script(row.script);
        f.run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {1.5, "key 36"}}, 4.0);
        EXPECT_THAT(f.log.containing(row.logLine), SizeIs(1));
        std::vector<std::string> keys;
        for (const auto& key : f.posted) {
            // Paste keys are left out: the rows differ in what becomes of the Return.
            if (key.find("Return") != std::string::npos) {
                keys.push_back(key);
            }
        }
        EXPECT_THAT(keys, ElementsAreArray(row.posted));
        EXPECT_THAT(f.log.containing("Enter to send: fired"), IsEmpty());
    }
}

TEST_F(JobQueueTest, WithEnterToSendOffReturnReachesTheApplication)
{
    Config config = defaults();
    config.output.enterToSend = false;
    start(config);
    jobs->script(job("hello", 2.0));
    // Forgets what was delivered so far, so that a Return found below comes from this script.
    keyEvents.clearDelivered();
    runAll({dictation(0.0, 1.0), {{1.5, "key 36"}}}, 4.0);
    EXPECT_THAT(posted, ElementsAreArray({"3.00 ctrl+v"}));
    // `posted` holds the keys the program presses, while the user's own keys appear among the
    // delivered events. Both are checked: the program adds no Return, and the user's passes
    // through.
    bool returnDelivered = false;
    for (const KeyEvent& event : keyEvents.delivered()) {
        returnDelivered = returnDelivered || event.keyCode == KeyCodes::returnKey;
    }
    EXPECT_TRUE(returnDelivered);
    EXPECT_THAT(logged("Enter to send"), IsEmpty());
}

TEST_F(JobQueueTest, MessagesShowForTheirTime)
{
    struct Row {
        std::optional<std::string> icon;
        std::optional<std::pair<std::string, std::string>> compare;
        bool isError;
        bool beforeAfter;
        std::string shown;
        double hideAfter;
    };
    // An error is shown as such for 3 s. Otherwise a comparison shows for 3.5 s if the setting
    // allows it, an icon alone makes a notice of 1.6 s, and plain text stays 1.4 s. The last row
    // has a comparison but the setting off, so it falls back to the notice.
    const std::vector<Row> rows{
        {std::nullopt, std::nullopt, true, true, "error: done", 3.0},
        {std::nullopt, std::nullopt, false, true, "message: done", 1.4},
        {"pin.fill", std::nullopt, false, true, "notice: done [pin.fill]", 1.6},
        {"pencil", std::pair{"a", "b"}, false, true, "compare: done [pencil]", 3.5},
        {"pencil", std::pair{"a", "b"}, false, false, "notice: done [pencil]", 1.6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        DictationFixture f;
        Config config = DictationFixture::defaults();
        config.ui.showBeforeAfter = row.beforeAfter;
        f.start(config);
        const QUuid id = QUuid::createUuid();
        static_cast<void>(f.controller->queue().begin(id, DictationController::RecordingKind::dictation, false));
        // No recording was made, so the state is set by hand; otherwise the return to idle checked
        // below would prove nothing.
        f.controller->setState(DictationController::State::processing());
        f.controller->finishJob(id, "done", row.isError, row.icon, row.compare);
        EXPECT_EQ(f.pill->current(), row.shown);
        // Exactly one hide may be scheduled, with the row's delay.
        EXPECT_THAT(f.pill->hidesScheduled, ElementsAreArray({row.hideAfter}));
        EXPECT_EQ(f.controller->state(), DictationController::State::idle());
    }
}

TEST_F(JobQueueTest, WithThePillOffNothingIsShownButTheStateReturnsToIdle)
{
    Config config = defaults();
    config.ui.showPill = false;
    start(config);
    jobs->script(job("hello", 1.0, "done"));
    runAll({dictation(0.0, 1.0)}, 3.0);
    EXPECT_THAT(pill->timeline(), IsEmpty());
    // The state doesn't depend on the pill: the recording ends at 1.00, the job takes 1.0 s, and
    // idle follows at 2.00.
    EXPECT_EQ(stateChanges.back(), "2.00 idle");
}

} // namespace
} // namespace tamblor::test

// What the rest of the program asks of the controller directly (cancel, paste again, a note
// from the panel, the locales of live words), and the pill fields the controller writes.
#include "dictation/DictationFixture.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Adds nothing to DictationTest; it only gives these tests a suite name of their own.
class ShellCommandsTest : public DictationTest {};

// The paste-again shortcut still held with its modifiers for 3 s: the text goes in 1.5 s after
// the press anyway.
TEST_F(ShellCommandsTest, PasteAgainWaitsAtMostOneAndAHalfSecondsForTheModifiers)
{
    start();
    // Sets the text directly, so no dictation has to run first and put its own paste into
    // `posted`.
    controller->setLastTranscript("hello again");
    // Ends at 0.0, so the keys are down and the clock hasn't moved when paste-again is pressed.
    // Step times count from the start of the test, not from each run.
    run({{0.0, "ctrl down"}, {0.0, "shift down"}}, 0.0);
    controller->pasteLastAgain();
    // The keys go up at 3.0, long after the paste at 1.50. Running on to 4.0 would show a second
    // paste if the release set one off.
    run({{3.0, "shift up"}, {3.0, "ctrl up"}}, 4.0);
    EXPECT_THAT(posted, ElementsAre("1.50 ctrl+v"));
    ASSERT_THAT(pasteboard.contents(), SizeIs(1));
    EXPECT_EQ(pasteboard.contents()[0].at(Pasteboard::plainTextType), "hello again");
    EXPECT_THAT(logged("Pasting the last dictation again"), SizeIs(1));
    EXPECT_THAT(pill->timeline(), IsEmpty()) << "no pill, no history for pasting again";
}

TEST_F(ShellCommandsTest, PasteAgainGoesInAsSoonAsTheModifiersAreLetGo)
{
    start();
    controller->setLastTranscript("hello again");
    run({{0.0, "ctrl down"}}, 0.0);
    controller->pasteLastAgain();
    run({{0.3, "ctrl up"}}, 1.0);
    EXPECT_THAT(posted, ElementsAre("0.32 ctrl+v")) << "at the first look after the release (every 20 ms)";
}

TEST_F(ShellCommandsTest, PasteAgainWithNothingToPasteSaysSo)
{
    start();
    // No transcript was set, so the press can only end in a message, which the timeline shows from
    // 0.00 to 1.40.
    controller->pasteLastAgain();
    run({}, 2.0);
    EXPECT_THAT(posted, IsEmpty());
    EXPECT_THAT(logged("Paste-again shortcut pressed, but there's no dictation yet"), SizeIs(1));
    EXPECT_THAT(pill->timeline(), ElementsAre("0.00 message: Nothing to paste yet", "1.40 hidden"));
}

TEST_F(ShellCommandsTest, PasteAgainDoesNothingUnlessIdleAndEnabled)
{
    start();
    controller->setLastTranscript("hello again");
    // Stops at 1.5, between the end of the recording at 1.0 and the paste at 2.00, so the press
    // below meets a running job.
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 1.5);
    controller->pasteLastAgain(); // transcribing
    // Switching off here leaves the running job alone: its paste is still expected at 2.00.
    // Stopping jobs too is what cancelEverything is for.
    controller->setEnabled(false);
    run({}, 3.0);
    controller->pasteLastAgain(); // switched off
    // Switched on again first, so that only the suspension can hold back the third press.
    controller->setEnabled(true);
    controller->setSuspended(true);
    controller->pasteLastAgain(); // capturing a hotkey
    run({}, 5.0);
    EXPECT_THAT(posted, ElementsAre("2.00 ctrl+v")) << "only the dictation's own paste";
    EXPECT_THAT(logged("Pasting the last dictation again"), IsEmpty());
}

TEST_F(ShellCommandsTest, ANoteFromThePanelIsHandsFreeAndAddsToItsNote)
{
    start();
    const QUuid note = QUuid::createUuid();
    // The id given here has to come out as `appendTo` of the job handed over at the end.
    controller->startNoteSession(note);
    run({}, 0.0);
    EXPECT_EQ(controller->state(), DictationController::State::recording(RecordingMode::handsFree));
    EXPECT_TRUE(pill->model().isNote());
    EXPECT_TRUE(pill->model().isAppending());
    EXPECT_EQ(pill->current(), "listening(handsFree)");
    EXPECT_THAT(logged("Hands-free note started from the panel"), SizeIs(1));
    // It ends like any hands-free note: a press of the note key.
    run({{0.0, "speak 2.0"}, {2.0, "note down"}, {2.1, "note up"}}, 4.0);
    // Has to be an ASSERT: the lines below read the first entry.
    ASSERT_THAT(jobs->handed, SizeIs(1));
    EXPECT_EQ(jobs->handed[0].what, "note");
    EXPECT_EQ(jobs->handed[0].appendTo, note);
    EXPECT_EQ(controller->state(), DictationController::State::idle());
}

TEST_F(ShellCommandsTest, ASilentNoteFromThePanelIsDroppedEvenRightAfterAnEdit)
{
    start();
    // The tap of ctrl during the hold turns this dictation into an edit, which the next line makes
    // sure of. Without that, the check of isEdit() below would prove nothing.
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {0.2, "ctrl down"}, {0.3, "ctrl up"}, {1.0, "hotkey up"}}, 3.0);
    ASSERT_EQ(jobs->handed.back().what, "edit");
    // No id: a new note, not an addition. Starting it must clear the edit left from the recording
    // before, or the note would be treated as one.
    controller->startNoteSession(std::nullopt);
    EXPECT_FALSE(controller->isEdit());
    run({{3.0, "silence 1.0"}, {4.0, "note down"}, {4.1, "note up"}}, 6.0);
    EXPECT_THAT(logged("Dropped: silent"), SizeIs(1));
    // The entry before the last, because the message is followed by "hidden".
    EXPECT_EQ(pill->timeline()[pill->timeline().size() - 2], "4.00 message: No speech heard");
    // The one entry is the earlier edit; the silent note never reached the jobs.
    EXPECT_THAT(jobs->handed, SizeIs(1));
}

TEST_F(ShellCommandsTest, ANoteFromThePanelOnlyStartsFromIdle)
{
    start();
    // The first of two refusals: the controller is switched off. The second comes during a held
    // recording, which has to stay a dictation in hold mode.
    controller->setEnabled(false);
    controller->startNoteSession(std::nullopt);
    controller->setEnabled(true);
    run({{0.0, "hotkey down"}}, 0.1);
    controller->startNoteSession(std::nullopt);
    EXPECT_EQ(controller->state(), DictationController::State::recording(RecordingMode::hold));
    EXPECT_EQ(controller->kind(), DictationController::RecordingKind::dictation);
    EXPECT_THAT(logged("Hands-free note started"), IsEmpty());
}

TEST_F(ShellCommandsTest, SwitchingDictationOffStopsEverythingWithoutAMessage)
{
    start();
    JobScript slow;
    // Long enough for the job to run from 1.0 to 6.0. The second recording starts at 1.5, so the
    // cancel at 2.0 meets a job and a recording together.
    slow.transcribeSeconds = 5;
    jobs->script(slow);
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}, {1.5, "hotkey down"}, {1.5, "speak 0.5"}}, 2.0);
    controller->cancelEverything(false);
    // Goes on past 6.0, when the job would have finished, so that a paste or message from a job
    // that survived would show up.
    run({}, 8.0);
    EXPECT_EQ(controller->state(), DictationController::State::idle());
    EXPECT_FALSE(controller->recorder().isRecording());
    EXPECT_EQ(pill->current(), "hidden");
    EXPECT_THAT(pill->timeline().back(), "2.00 hidden");
    EXPECT_THAT(posted, IsEmpty());
    EXPECT_THAT(logged("Cancelled"), IsEmpty());
}

// A problem with the program's own files waits for the pill to come to rest: it never covers a
// recording, a job or a message already there. Steps "problem TEXT" hand it to the controller.
TEST(DictationController, AStoreProblemShowsOnceThePillIsAtRest)
{
    const std::string history = "History couldn't be saved";
    const std::string stats = "Statistics couldn't be saved";
    // One row: the scripts for its jobs in the order they start, the steps, and all the pill is
    // expected to show.
    struct Row {
        std::string name;
        std::vector<JobScript> jobs;
        std::vector<KeyStep> steps;
        std::vector<std::string> timeline;
        bool showPill = true;
    };
    JobScript done;
    done.message = "done";
    // With `deliver` off, the test job ends with its error and pastes nothing.
    JobScript failed;
    failed.message = "Transcription failed · retry from menu";
    failed.isError = true;
    failed.deliver = false;
    JobScript silent; // pasted without a message
    const std::vector<KeyStep> dictation{{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}};
    const auto with = [](std::vector<KeyStep> steps, std::vector<KeyStep> more) {
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    // The expected times come from three spans: a job takes 1 s, a message stays 1.4 s and an
    // error 3 s. With two problems, "done" shows from 2.00 to 3.40, the first problem until 6.40
    // and the second until 9.40.
    const std::vector<Row> rows{
        {"at rest: at once, for an error's time", {}, {{0.5, "problem " + history}},
            {"0.50 error: " + history, "3.50 hidden"}},
        {"during a recording: after the job's own message", {done}, with(dictation, {{0.5, "problem " + history}}),
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 message: done", "3.40 hidden", "3.40 error: " + history,
                "6.40 hidden"}},
        {"during a job: after its error", {failed}, with(dictation, {{1.5, "problem " + history}}),
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 error: Transcription failed · retry from menu",
                "5.00 hidden", "5.00 error: " + history, "8.00 hidden"}},
        {"a job that ends without a message: as it ends", {silent}, with(dictation, {{1.5, "problem " + history}}),
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 hidden", "2.00 error: " + history, "5.00 hidden"}},
        {"another message on the pill: after it", {}, {{0.0, "paste again"}, {0.5, "problem " + history}},
            {"0.00 message: Nothing to paste yet", "1.40 hidden", "1.40 error: " + history, "4.40 hidden"}},
        {"two problems: one after the other, the same one once", {done},
            with(dictation, {{0.5, "problem " + history}, {0.6, "problem " + stats}, {0.7, "problem " + history}}),
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 message: done", "3.40 hidden", "3.40 error: " + history,
                "6.40 hidden", "6.40 error: " + stats, "9.40 hidden"}},
        {"a recording started before it shows: after that one", {done, done},
            with(
                dictation, {{0.5, "problem " + history}, {2.5, "hotkey down"}, {2.5, "speak 1.0"}, {3.5, "hotkey up"}}),
            {"0.00 listening(hold)", "1.00 transcribing", "2.00 message: done", "2.50 listening(hold)",
                "3.50 transcribing", "4.50 message: done", "5.90 hidden", "5.90 error: " + history, "8.90 hidden"}},
        {"the pill off: nothing", {done}, with(dictation, {{0.5, "problem " + history}}), {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DictationFixture f;
        Config config = DictationFixture::defaults();
        config.ui.showPill = row.showPill;
        f.start(config);
        // Queued before the first step, since a job takes its script when it starts. A row with
        // two recordings needs two scripts; after those run out, the default one is used.
        for (const JobScript& script : row.jobs)
            f.jobs->script(script);
        for (const KeyStep& step : row.steps) {
            f.advanceTo(step.at);
            // Problems and paste-again aren't keys, so they go to the controller directly and the
            // rest goes to the fixture. The 8 is the length of "problem " with its space.
            if (step.action.starts_with("problem "))
                f.controller->storeProblems().show(step.action.substr(8));
            else if (step.action == "paste again")
                f.controller->pasteLastAgain();
            else
                f.perform(step.action);
        }
        // Beyond the latest expected entry, 9.40, so each row has come to rest and anything extra
        // would be in the timeline.
        f.advanceTo(12.0);
        EXPECT_THAT(f.pill->timeline(), ElementsAreArray(row.timeline));
    }
}

TEST(DictationController, LiveLocalesFollowTheLanguageModeAndSpelling)
{
    struct Row {
        std::string mode;
        std::string spelling;
        std::vector<std::string> locales;
    };
    // The mode picks the languages and the spelling only the kind of English, so German ignores
    // it. Upper and lower case count the same, the automatic mode lists English before German, and
    // an unknown mode falls back to English.
    const std::vector<Row> rows{
        {"english", "american", {"en-US"}},
        {"english", "British", {"en-GB"}},
        {"german", "british", {"de-DE"}},
        {"Automatic", "british", {"en-GB", "de-DE"}},
        {"auto", "american", {"en-US", "de-DE"}},
        {"klingon", "american", {"en-US"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode + " " + row.spelling);
        DictationFixture f;
        Config config = DictationFixture::defaults();
        config.transcription.languageMode = row.mode;
        config.cleanup.spelling = row.spelling;
        f.start(config);
        EXPECT_EQ(f.controller->liveLocales(), row.locales);
    }
}

// Which pill fields the controller writes, and when (the pill itself writes the phase and
// resets the recording details on a fresh listening phase).
TEST_F(ShellCommandsTest, TheControllerWritesItsPillFields)
{
    Config config = defaults();
    config.ui.pillLook = "glass";
    config.ui.pillPosition = "top";
    config.output.includeCopied = "always";
    config.audio.holdSpaceToMute = true;
    start(config);
    EXPECT_EQ(pill->model().look(), "glass");
    EXPECT_EQ(pill->position(), "top");

    // Planted by hand, so that the empty detail checked below shows it was cleared and not merely
    // never set.
    pill->model().setDetail("left from an earlier edit");
    run({{0.0, "note down"}, {0.0, "speak 1.0"}}, 1.0);
    EXPECT_TRUE(pill->model().isNote());
    EXPECT_FALSE(pill->model().isEdit());
    EXPECT_EQ(pill->model().detail(), std::nullopt) << "cleared for a listening phase";
    EXPECT_EQ(pill->model().elapsed(), 1.0);
    EXPECT_EQ(pill->model().limit(), 1800);
    EXPECT_GT(pill->model().levels().back(), 0.5f) << "the recorder's levels";
    // Runs to 3.0 so that the note's job is over before the next recording starts.
    run({{1.0, "note up"}}, 3.0);

    // A dictation that collects a copy, is muted and armed for sending.
    run({{3.0, "hotkey down"}, {3.0, "speak 0.1"}, {3.1, "hotkey up"}, {3.3, "hotkey down"}, {3.3, "speak 1.0"},
            {3.4, "hotkey up"}},
        3.5);
    // The two quick taps, at 3.0 and 3.3, leave the recording running with the key up, which makes
    // room for the copy, the mute and the later stop.
    EXPECT_FALSE(pill->model().isNote());
    pasteboard.copyFromOtherApp({{{Pasteboard::plainTextType, "copied"}}});
    // Space is still down at 4.5, when the mute is checked, and goes up only at 4.6; the mute
    // lasts just as long as the hold.
    run({{4.0, "space down"}}, 4.5);
    EXPECT_EQ(pill->model().copiedCount(), 1);
    EXPECT_TRUE(pill->model().isMuted());
    // The press at 5.0 ends the recording. The key at 5.5 comes while its job is still running,
    // and so arms the sending instead of starting anything.
    run({{4.6, "space up"}, {5.0, "hotkey down"}, {5.1, "hotkey up"}, {5.5, "key 36"}}, 5.5);
    EXPECT_TRUE(pill->model().sendArmed());
    EXPECT_EQ(jobs->handed.back().copiedCount(), 1u);
    run({}, 8.0);
    // By 8.0 the job is over, and the armed state must not carry over to the next dictation.
    EXPECT_FALSE(pill->model().sendArmed());

    // A settings reload brings a new look and position.
    config.ui.pillLook = "clear";
    config.ui.pillPosition = "cursor";
    // Applied to the running controller without a new start, so the look and the position have to
    // reach a pill that already exists.
    controller->applySettings(config, env, PersonalDictionary{}, *Hotkey::parse("right_option"), std::nullopt);
    EXPECT_EQ(pill->model().look(), "clear");
    EXPECT_EQ(pill->position(), "cursor");
}

// The pill window's model changes on show and hide, as the recording pill applies them.
TEST(RecordingPill, AFreshListeningPhaseResetsTheRecordingDetails)
{
    // The pill runs without a controller here, on a clock of its own, so that the hides below can
    // be timed.
    VirtualScheduler scheduler;
    RecordingPill pill(scheduler);
    PillModel& model = pill.model();
    // Begins in another phase, because the reset depends on coming to listening from elsewhere.
    pill.show(PillModel::Transcribing{});
    model.push(0.7f);
    model.setElapsed(12);
    model.setIsMuted(true);
    model.setSendArmed(true);
    model.setCopiedCount(2);
    model.setLiveWords({"old"});
    model.setIsNote(true);
    pill.show(PillModel::Listening{RecordingMode::hold});
    EXPECT_EQ(model.levels().back(), 0.0f);
    EXPECT_EQ(model.elapsed(), 0);
    EXPECT_FALSE(model.isMuted());
    EXPECT_FALSE(model.sendArmed());
    EXPECT_EQ(model.copiedCount(), 0);
    EXPECT_THAT(model.liveWords(), IsEmpty());
    EXPECT_TRUE(model.isNote()) << "the owner's fields stay";

    model.setElapsed(3);
    // A held recording that becomes hands-free is still the same recording, so its time must run
    // on.
    pill.show(PillModel::Listening{RecordingMode::handsFree});
    EXPECT_EQ(model.elapsed(), 3) << "listening to listening resets nothing";

    // Due at 1 s, but the message comes first. Advancing by 2 s passes the due time, so a hide
    // that was still pending would have taken the message away.
    pill.scheduleHide(1.0);
    pill.show(PillModel::Message{"kept", false});
    scheduler.advance(2s);
    EXPECT_EQ(pill.current(), "message: kept") << "a show cancels the pending hide";
    // Needed again because the first hide was cancelled; without a new one the message would stay.
    // Scheduling twice must still end in a hidden pill.
    pill.scheduleHide(1.0);
    pill.scheduleHide(0.5);
    scheduler.advance(2s);
    EXPECT_EQ(pill.current(), "hidden");
}

} // namespace
} // namespace tamblor::test

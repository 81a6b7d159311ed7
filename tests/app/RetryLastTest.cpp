// Retrying the kept recording from the panel: the controller and its jobs on the virtual clock.
#include "app/AppTestSupport.h"

#include "app/PopoverHost.h"
#include "dictation/DictationController.h"
#include "panel/ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class RetryLastTest : public ::testing::Test, protected AppFixture {
protected:
    // The pop-up is made offscreen.
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        settleFirstRun();
        start();
        app->partsForTests().controller->setLastRecording(AudioRecorder::Samples(16000, 0.1f), QUuid::createUuid());
    }
};

TEST_F(RetryLastTest, TheKeptRecordingIsTranscribedAgainAsADictation300msLater)
{
    app->partsForTests().controller->setKind(DictationController::RecordingKind::note);
    app->partsForTests().controller->setIsEdit(true);
    app->partsForTests().lastDictation.retryLastRecordingSoon();
    scheduler.advance(299ms);
    EXPECT_TRUE(jobs->handed.empty());
    scheduler.advance(1ms);
    ASSERT_EQ(jobs->handed.size(), 1u);
    EXPECT_EQ(jobs->handed[0].what, "dictation");
    EXPECT_EQ(jobs->handed[0].samples, 16000u);
    EXPECT_FALSE(jobs->handed[0].hadLanguageCheck);
    EXPECT_EQ(jobs->handed[0].copiedCount(), 0u);
    EXPECT_EQ(app->partsForTests().controller->kind(), DictationController::RecordingKind::dictation);
    EXPECT_FALSE(app->partsForTests().controller->isEdit());
    EXPECT_EQ(log.containing("[INFO] Retrying last recording").size(), 1u);
}

TEST_F(RetryLastTest, NothingHappensWhileDictationIsBusy)
{
    app->partsForTests().lastDictation.retryLastRecordingSoon();
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    scheduler.advance(300ms);
    EXPECT_TRUE(jobs->handed.empty());
    EXPECT_TRUE(log.containing("Retrying last recording").empty());
    app->partsForTests().controller->cancelEverything(false);
}

// The sound server restarts while the key is held: the part recorded before is never delivered as
// if it were the whole dictation. The recording ends as failed, says so on the pill and is kept for
// the retry.
TEST_F(RetryLastTest, ARecordingCutShortByTheSoundServerIsKeptForTheRetryNeverDelivered)
{
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.3);
    ASSERT_TRUE(microphone.breakStream("Connection terminated"));
    ASSERT_TRUE(
        runUntil([&] { return app->partsForTests().controller->state() == DictationController::State::idle(); }));
    EXPECT_EQ(pill.current(), "error: Microphone stopped · retry from menu");
    EXPECT_EQ(
        log.containing("[ERROR] Microphone stopped mid-recording (Connection terminated) after 1.3s of audio").size(),
        1u);
    ASSERT_TRUE(app->partsForTests().controller->lastRecording().has_value());
    EXPECT_EQ(app->partsForTests().controller->lastRecording()->size(), 20800u);

    // The key is let go seconds later: nothing more happens.
    scheduler.advance(5700ms);
    hotkey(false);
    scheduler.advance(3s);
    EXPECT_TRUE(jobs->handed.empty()) << "the part before the break was delivered";
    EXPECT_TRUE(log.containing("Recorded ").empty());
    EXPECT_EQ(pill.current(), "hidden");

    app->partsForTests().lastDictation.retryLastRecordingSoon();
    scheduler.advance(300ms);
    ASSERT_EQ(jobs->handed.size(), 1u);
    EXPECT_EQ(jobs->handed[0].what, "dictation");
    EXPECT_EQ(jobs->handed[0].samples, 20800u);
}

// Retry from the pop-up: the application the user opened it from comes back in front first, also
// when they went on to one of the program's own windows and opened the pop-up from there.
TEST_F(RetryLastTest, TheApplicationThePanelWasOpenedFromComesBackInFront)
{
    const RunningApplication editor{100, "editor", "Editor", "editor", "Editor", "/usr/bin/editor"};
    const RunningApplication notesWindow{workspace.ownPid(), "tamblor", "Tamblor", "tamblor", "Tamblor", ""};
    for (const RunningApplication& front : {editor, notesWindow}) {
        SCOPED_TRACE(front.localizedName);
        workspace.activated.clear();
        workspace.setFrontmost(front);
        statusItem.onClick();
        scheduler.runPending();
        ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
        app->partsForTests().panelActions.lastDictation.retryLast();
        EXPECT_FALSE(app->partsForTests().popoverHost->isShown());
        EXPECT_EQ(workspace.activated, std::vector<RunningApplication>{editor});
    }
}

// Retry from the tray menu: the recording is queued at once and goes where the focus is now. The
// application the pop-up was once opened from stays where it is, also after the user went on to
// another one.
TEST_F(RetryLastTest, TheMenuRetryTypesWhereTheFocusIsAndBringsNothingToTheFront)
{
    const RunningApplication editor{100, "editor", "Editor", "editor", "Editor", "/usr/bin/editor"};
    const RunningApplication browser{200, "browser", "Browser", "browser", "Browser", "/usr/bin/browser"};
    workspace.setFrontmost(editor);
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    app->partsForTests().popoverHost->close();
    scheduler.runPending();
    workspace.setFrontmost(browser);
    workspace.activated.clear();

    app->partsForTests().trayMenu.act("retryLast", "");
    ASSERT_EQ(jobs->handed.size(), 1u) << "the menu's retry waits for nothing";
    EXPECT_EQ(jobs->handed[0].what, "dictation");
    EXPECT_EQ(jobs->handed[0].samples, 16000u);
    scheduler.advance(1s);
    EXPECT_TRUE(workspace.activated.empty());
    EXPECT_EQ(workspace.frontmostApplication(), browser);
    EXPECT_EQ(jobs->handed.size(), 1u);
    EXPECT_EQ(log.containing("[INFO] Retrying last recording").size(), 1u);
}

} // namespace

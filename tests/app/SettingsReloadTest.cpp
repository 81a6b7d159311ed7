// Settings edits while the program runs: real files and inotify, the debounce on the virtual clock.
#include "app/AppTestSupport.h"

#include "app/SettingsWatcher.h"
#include "dictation/DictationController.h"
#include "input/KeyboardMonitor.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

class SettingsReloadTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        // The config has to be on disk before start(), so that the first load already yields
        // right_option. A different key name later on can then only come from a reload. If an
        // ASSERT fails here, the test body isn't run.
        settleFirstRun();
        Files::writeAtomically(configFile(), R"({"hotkey": "right_option"})");
        start();
        ASSERT_EQ(app->settings().hotkey.name(), "right_option");
        ASSERT_NE(app->partsForTests().settingsWatcher, nullptr);
    }
};

TEST_F(SettingsReloadTest, AnEditorSaveReloadsOnce400msAfterTheLastEvent)
{
    saveLikeAnEditor(configFile(), R"({"hotkey": "right_control"})");
    fileEvents();
    scheduler.advance(300ms);
    // More events before the wait is over push the reload back.
    saveLikeAnEditor(configFile(), R"({"hotkey": "left_control"})");
    fileEvents();
    // The saves happen at 0 and 300 ms. The first one's wait would have ended at 400 ms, but the
    // second starts it anew: at 699 ms there is still no reload, and at 700 ms there is one for
    // both.
    scheduler.advance(399ms);
    EXPECT_EQ(reloads(), 0u);
    scheduler.advance(1ms);
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(app->settings().hotkey.name(), "left_control");
    // A reload has to reach the running keyboard monitor too, not just the stored settings.
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "left_control");
    EXPECT_EQ(
        log.containing("[INFO] Settings reloaded: hotkey=left_control, engine=local, cleanup=Off (no API key)").size(),
        1u);
    // The watch moved to the new file: an edit in place is seen too.
    Files::append(configFile(), "\n");
    fileEvents();
    scheduler.advance(400ms);
    // The added newline changes no setting, yet it counts as a reload: what matters is that the
    // file changed, not what it now says.
    EXPECT_EQ(reloads(), 2u);
}

// The dictation key moved onto the note key turns the note key off: the keyboard monitor, running
// with both keys, restarts once for the two changes.
TEST_F(SettingsReloadTest, TheDictationKeyMovedOntoTheNoteKeyRestartsTheMonitorOnce)
{
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().monitor->isRunning());
    ASSERT_EQ(app->partsForTests().monitor->noteHotkey()->name(), "right_control");
    // Counted before the edit, so that the check below measures only the restarts the reload
    // causes, however many the start itself logged.
    const std::size_t starts = log.containing("Keyboard monitor started").size();
    saveLikeAnEditor(configFile(), R"({"hotkey": "right_control"})");
    fileEvents();
    scheduler.advance(400ms);
    ASSERT_EQ(reloads(), 1u);
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_control");
    EXPECT_EQ(app->partsForTests().monitor->noteHotkey(), std::nullopt);
    const std::vector<std::string> started = log.containing("Keyboard monitor started");
    ASSERT_EQ(started.size(), starts + 1);
    // The line has to end with the dictation key: with the note key off, nothing may follow it.
    EXPECT_THAT(started.back(), ::testing::EndsWith("Keyboard monitor started, hotkey=right_control"));
}

TEST_F(SettingsReloadTest, EventsThatLeaveTheFilesAsLoadedReloadNothing)
{
    Files::writeAtomically(home.config / "history.json", "[]"); // another file in the folder
    ::chmod(configFile().c_str(), 0640); // attributes, not contents
    // Neither change touches the size, modification time or inode of a settings file. The 5 s are
    // far longer than the 400 ms wait, so a reload set off by these events would have shown up.
    fileEvents();
    scheduler.advance(5s);
    EXPECT_EQ(reloads(), 0u);
}

TEST_F(SettingsReloadTest, AKeyFileCreatedLaterIsWatchedFromThenOn)
{
    // The numbers are positions in the list of settings files: 0 is config.json and 1 is .env. As
    // .env doesn't exist yet, it has no watch of its own.
    EXPECT_EQ(app->partsForTests().settingsWatcher->watchedFiles(), (std::vector<std::size_t>{0}));
    Files::writeAtomically(home.config / ".env", "GREETING=hello\n");
    fileEvents();
    scheduler.advance(400ms);
    // The key file is read with the keyring, off the main thread.
    keysRead();
    EXPECT_EQ(reloads(), 1u);
    EXPECT_EQ(app->partsForTests().settingsWatcher->watchedFiles(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(app->settings().env.key("GREETING"), "hello");

    Files::append(home.config / ".env", "GREETING2=again\n");
    fileEvents();
    scheduler.advance(400ms);
    keysRead();
    EXPECT_EQ(reloads(), 2u);
    EXPECT_EQ(app->settings().env.key("GREETING2"), "again");
}

TEST_F(SettingsReloadTest, KeysMovedOutOfTheKeyFileCauseOneMoreReloadThenNone)
{
    Files::writeAtomically(home.config / ".env", "OPENROUTER_API_KEY=sk-or-typed\n");
    fileEvents();
    scheduler.advance(400ms);
    keysRead();
    ASSERT_EQ(reloads(), 1u);
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), "sk-or-typed");
    // The load rewrote .env without the key: that is a change the program sees once more.
    fileEvents();
    scheduler.advance(400ms);
    keysRead();
    EXPECT_EQ(reloads(), 2u);
    // The second load finds no such key in .env any more, so the value has to come from where the
    // first load put it.
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), "sk-or-typed");
    fileEvents();
    // The second load has nothing left to move, so it doesn't rewrite .env and the chain ends. If
    // a load wrote the file every time, each reload would cause the next.
    scheduler.advance(10s);
    EXPECT_EQ(reloads(), 2u);
}

TEST_F(SettingsReloadTest, ALinkedConfigWhoseTargetIsReplacedStaysWatched)
{
    const auto target = home.root / "dotfiles" / "config.json";
    std::filesystem::create_directories(target.parent_path());
    Files::writeAtomically(target, R"({"hotkey": "right_control"})");
    // create_symlink fails when the path is taken, so the plain file from SetUp has to go first.
    std::filesystem::remove(configFile());
    std::filesystem::create_symlink(target, configFile());
    fileEvents();
    scheduler.advance(400ms);
    ASSERT_EQ(app->settings().hotkey.name(), "right_control");

    // Saved in the other folder (a new file renamed over the target): only the watch on the
    // file itself can see it.
    saveLikeAnEditor(target, R"({"hotkey": "left_control"})");
    fileEvents();
    scheduler.advance(400ms);
    EXPECT_EQ(app->settings().hotkey.name(), "left_control");
    // An inotify watch stays with the inode, not the name. After the first replacement it would
    // sit on the old target, so the second save is seen only if the watch was moved to the new
    // file.
    saveLikeAnEditor(target, R"({"hotkey": "left_option"})");
    fileEvents();
    scheduler.advance(400ms);
    EXPECT_EQ(app->settings().hotkey.name(), "left_option");
}

TEST_F(SettingsReloadTest, AnEditDuringADictationReloadsOnlyOnceItsJobHasEnded)
{
    // Keeps the job running for five virtual seconds, long enough to look at the settings while
    // it's in progress.
    jobs->defaultScript.transcribeSeconds = 5;
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    saveLikeAnEditor(configFile(), R"({"hotkey": "right_control"})");
    fileEvents();
    // The 400 ms wait is long over by now, so it's the recording that holds the reload back.
    scheduler.advance(3s);
    EXPECT_EQ(reloads(), 0u);

    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return jobs->handed.size() == 1; }));
    ASSERT_EQ(app->partsForTests().controller->state(), DictationController::State::processing());
    // At 4.9 of its 5 seconds the job is still running and the old key is still in force. The 100
    // ms further down end the job, and only then does the reload go through.
    scheduler.advance(4900ms);
    scheduler.runPending();
    EXPECT_EQ(reloads(), 0u);
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");
    scheduler.advance(100ms);
    ASSERT_TRUE(runUntil([&] { return reloads() == 1; }));
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    EXPECT_EQ(app->settings().hotkey.name(), "right_control");
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_control");
}

TEST_F(SettingsReloadTest, ABrokenConfigKeepsTheOldSettingsAndIsLogged)
{
    saveLikeAnEditor(configFile(), R"({"hotkey": "right_control",)");
    fileEvents();
    scheduler.advance(400ms);
    // A load that fails is counted as a reload as well, so the count alone doesn't show that new
    // settings were taken over.
    EXPECT_EQ(reloads(), 1u);
    EXPECT_TRUE(app->settings().configError);
    EXPECT_EQ(app->settings().hotkey.name(), "right_option");
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");
    EXPECT_EQ(log.containing("Using previous/default settings until it's fixed.").size(), 1u);
    scheduler.advance(3s);
    // The error appears when the 400 ms wait ends and goes away three seconds later, which is why
    // the clock was moved on by 3 s.
    EXPECT_THAT(pill.timeline(), ElementsAre("0.40 error: config.json error", "3.40 hidden"));
    // The old settings still dictate.
    hotkey(true);
    EXPECT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    // Ends the recording that was started just to show that the key works.
    app->partsForTests().controller->cancelEverything(false);
}

TEST_F(SettingsReloadTest, AnUnknownHotkeyIsShownAndRightAltDictates)
{
    saveLikeAnEditor(configFile(), R"({"hotkey": "hyper"})");
    fileEvents();
    scheduler.advance(400ms);
    ASSERT_EQ(reloads(), 1u);
    // The JSON itself is valid and only the value is unknown, so this isn't a config error: the
    // load goes through with the fallback key.
    EXPECT_FALSE(app->settings().configError);
    scheduler.advance(3s);
    EXPECT_THAT(
        pill.timeline(), ElementsAre("0.40 error: Unknown hotkey \"hyper\", using right_option", "3.40 hidden"));
    hotkey(true);
    EXPECT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    app->partsForTests().controller->cancelEverything(false);
}

} // namespace

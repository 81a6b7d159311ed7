#include "app/AppTestSupport.h"

#include "input/KeyboardMonitor.h"
#include "pill/Icons.h"
#include "update/AppUpdater.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

TEST(StatusSymbolTest, TheWarningUnlessKeysAndMicrophoneWorkThenTheSwitchDecides)
{
    // A missing key monitor or microphone outranks the switch: {true, false, false} gives the
    // warning, not micOff. Only when both work does enabled choose between mic and micOff.
    struct Row {
        bool monitorRunning, microphoneAllowed, enabled;
        StatusSymbol symbol;
    };
    for (const Row& row : {Row{true, true, true, StatusSymbol::mic}, Row{true, true, false, StatusSymbol::micOff},
             Row{false, true, true, StatusSymbol::warning}, Row{true, false, true, StatusSymbol::warning},
             Row{true, false, false, StatusSymbol::warning}, Row{false, false, false, StatusSymbol::warning}}) {
        EXPECT_EQ(statusSymbol(row.monitorRunning, row.microphoneAllowed, row.enabled), row.symbol)
            << row.monitorRunning << row.microphoneAllowed << row.enabled;
    }
}

TEST(StatusSymbolTest, EverySymbolIsInTheIconList)
{
    // The symbols are listed by hand, so a new StatusSymbol is checked only once it is added here.
    for (const StatusSymbol symbol : {StatusSymbol::mic, StatusSymbol::micOff, StatusSymbol::warning})
        EXPECT_TRUE(Icons::builtIn().has(std::string(symbolName(symbol)))) << symbolName(symbol);
    EXPECT_EQ(symbolName(StatusSymbol::micOff), "mic.slash");
}

class StatusIconTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override { settleFirstRun(); }
};

TEST_F(StatusIconTest, FollowsTheSwitchAndIsNotSetAgainWhenUnchanged)
{
    defaults.setValue("enabled", false);
    start();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::micOff; }));
    EXPECT_TRUE(statusItem.shown);
    // Taken as a baseline, because the start may have set the icon more than once.
    const std::size_t sets = statusItem.symbols.size();
    app->partsForTests().desktopAccess.updateIcon();
    app->partsForTests().desktopAccess.updateIcon();
    EXPECT_EQ(statusItem.symbols.size(), sets);
    defaults.setValue("enabled", true);
    app->partsForTests().desktopAccess.updateIcon();
    EXPECT_EQ(statusItem.symbols.back(), StatusSymbol::mic);
    EXPECT_EQ(statusItem.symbols.size(), sets + 1);
}

TEST_F(StatusIconTest, AMicrophoneThatCantBeUsedShowsTheWarning)
{
    microphone.setPermission(AudioInput::Permission::denied, false);
    start();
    // Asked at start, and again (opening the default microphone) with the permission checks.
    ASSERT_TRUE(runUntil([&] { return log.containing("[ERROR] The microphone can't be opened").size() == 1; }));
    // Either cause alone gives the warning, so the monitor must be running for the symbol to prove
    // anything about the microphone.
    ASSERT_TRUE(app->partsForTests().monitor->isRunning());
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::warning);
    EXPECT_EQ(microphone.openCount(), 0);
}

TEST_F(StatusIconTest, AKeyboardThatCantBeWatchedIsRetriedEveryTwoSeconds)
{
    keyEvents.setCanListen(false);
    start();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.isRetryingMonitor(); }));
    EXPECT_FALSE(app->partsForTests().monitor->isRunning());
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::warning);
    // The icon is up, but nothing listens to the dictation key: the program hasn't started yet.
    EXPECT_TRUE(statusItem.shown);
    EXPECT_EQ(startedAnnouncements, 0);

    // The first retry fails as well, and the next one counts from it: with the keyboard back,
    // nothing happens at 3.999 s after the start, and the monitor runs at 4 s.
    scheduler.advance(2s);
    scheduler.runPending();
    EXPECT_TRUE(app->partsForTests().desktopAccess.isRetryingMonitor());
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::warning);

    keyEvents.setCanListen(true);
    scheduler.advance(1999ms);
    scheduler.runPending();
    EXPECT_FALSE(app->partsForTests().monitor->isRunning());
    scheduler.advance(1ms);
    scheduler.runPending();
    EXPECT_TRUE(app->partsForTests().monitor->isRunning());
    EXPECT_FALSE(app->partsForTests().desktopAccess.isRetryingMonitor());
    EXPECT_EQ(startedAnnouncements, 1);
    // Once the microphone's answer is in too (it comes from a worker thread).
    EXPECT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
}

// While an update's new copy starts, it has the tray, the keys and the registration as the running
// copy; should it not start, this copy takes them back. Said once only that it has started.
TEST_F(StatusIconTest, ForAnUpdatesNewCopyTheProgramStepsAsideAndComesBack)
{
    start();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().pasteAgain.current().has_value(); }));
    ASSERT_TRUE(app->partsForTests().monitor->isRunning());
    EXPECT_EQ(startedAnnouncements, 1);
    EXPECT_TRUE(registry.isRegistered());

    AppUpdater& updater = app->partsForTests().updater;
    updater.standAside();
    scheduler.runPending();
    EXPECT_FALSE(statusItem.shown);
    EXPECT_FALSE(app->partsForTests().monitor->isRunning());
    EXPECT_FALSE(app->partsForTests().pasteAgain.current().has_value());
    EXPECT_FALSE(registry.isRegistered());
    EXPECT_EQ(
        log.containing("[INFO] Update: leaving the tray and the keys to the new copy while it starts").size(), 1u);

    updater.takeBack();
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().monitor->isRunning(); }));
    EXPECT_TRUE(runUntil([&] { return app->partsForTests().pasteAgain.current().has_value(); }));
    EXPECT_TRUE(statusItem.shown);
    EXPECT_TRUE(registry.isRegistered());
    // Still 1 from the first start: taking the tray and keys back must not announce the program a
    // second time.
    EXPECT_EQ(startedAnnouncements, 1);
}

} // namespace

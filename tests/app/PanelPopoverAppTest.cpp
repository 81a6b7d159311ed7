// The application object's panel pop-up and key capture, with the real dictation controller and
// keyboard monitor on simulated keys, real settings files and the virtual clock (the pop-up itself
// offscreen).
#include "app/AppTestSupport.h"

#include "app/HotkeyCapture.h"
#include "app/Popover.h"
#include "app/PopoverHost.h"
#include "dictation/DictationController.h"
#include "input/KeyboardMonitor.h"
#include "panel/PanelView.h"
#include "panel/kit/PlainButton.h"
#include "standins/CatalogStandin.h"
#include "panel/ViewTestSupport.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

// Starts the whole application for each test, feeds it through the simulated inputs (keyEvents,
// statusItem, filePanels, applications) and reads the outcome from partsForTests(), the log and
// the settings file. Results that arrive later need the scheduler turned first, with runPending,
// advance or runUntil.
class PanelPopoverAppTest : public ::testing::Test, protected AppFixture {
protected:
    // Qt needs its application object before the first widget is built, so it is made sure of
    // once, ahead of every SetUp.
    static void SetUpTestSuite() { test::ensureViewApplication(); }

    void SetUp() override
    {
        settleFirstRun();
        start();
        // Tests begin only once the icon shows the microphone. A fatal failure here makes
        // GoogleTest skip the test body, so no test runs on an application that never got this
        // far.
        ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
    }

    // A modifier key pressed and released on its own.
    void tapModifier(std::int64_t keyCode, std::uint64_t down)
    {
        // Each event carries the flags held after the change, so the release is the same key code
        // with flags 0. The queue runs after each event, so the press is dealt with before the
        // release arrives.
        keyEvents.flagsChanged(keyCode, down, scheduler.now());
        scheduler.runPending();
        keyEvents.flagsChanged(keyCode, 0, scheduler.now());
        scheduler.runPending();
    }

    // A missing file reads as an empty string, so a comparison with an earlier reading also works
    // where no settings file was written yet.
    std::string config() const { return Files::readIfPresent(configFile()).value_or(""); }
};

TEST_F(PanelPopoverAppTest, PressingTheCurrentKeyRecordsNothingAndWritesNothing)
{
    const std::string before = config();
    app->partsForTests().panelActions.keyCapture.begin();
    EXPECT_TRUE(app->partsForTests().controller->suspended());
    EXPECT_TRUE(app->partsForTests().panelModel->capturingHotkey);
    // The current key, pressed to be captured again: no recording, and the same key changes nothing.
    hotkey(true);
    // begin() suspended the controller before the key went down, which is why the real dictation
    // hotkey leaves it idle here.
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    hotkey(false);
    EXPECT_FALSE(app->partsForTests().hotkeyCapture->isCapturing());
    EXPECT_TRUE(log.containing("Hotkey changed").empty());
    // The suspension outlasts the capture itself. One virtual second is well past the 400 ms that
    // the next test measures.
    scheduler.advance(1s);
    EXPECT_FALSE(app->partsForTests().controller->suspended());
    EXPECT_EQ(config(), before);
}

TEST_F(PanelPopoverAppTest, RightSuperAloneIsStoredInConfigJsonAndTheMonitorTakesIt)
{
    app->partsForTests().panelActions.keyCapture.begin();
    tapModifier(KeyCodes::rightCommand, KeyFlags::command | KeyFlags::rightCommandDevice);
    // The settings file and the monitor follow the capture later, so both are waited for. On
    // failure the file's text is printed.
    ASSERT_TRUE(runUntil([&] { return config().find("\"hotkey\": \"right_command\"") != std::string::npos; }))
        << config();
    EXPECT_EQ(log.containing("Hotkey changed to right_command from the panel").size(), 1u);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().monitor->hotkey().name() == "right_command"; }));
    EXPECT_FALSE(app->partsForTests().panelModel->capturingHotkey);
    // Two steps pin the end of the suspension: still on after 399 ms, gone at 399 + 1 = 400 ms. A
    // single jump of 400 ms wouldn't notice it ending too early.
    scheduler.advance(399ms);
    EXPECT_TRUE(app->partsForTests().controller->suspended());
    scheduler.advance(1ms);
    EXPECT_FALSE(app->partsForTests().controller->suspended());
}

// Tries the clash from both sides: the dictation key offered as note key, then the note key
// offered as dictation key. Each refusal has its own log line, and neither may touch the file or
// the monitor.
TEST_F(PanelPopoverAppTest, TheDictationAndNoteKeysCantBeMadeEqualEitherWay)
{
    const std::string before = config();
    app->partsForTests().panelActions.keyCapture.beginNoteKey();
    tapModifier(KeyCodes::rightOption, KeyFlags::option | KeyFlags::rightOptionDevice); // the dictation key
    EXPECT_EQ(log.containing("Note key can't be the same as the dictation hotkey").size(), 1u);
    // The clock isn't advanced between the two captures, so this one must also work straight after
    // a refused one.
    app->partsForTests().panelActions.keyCapture.begin();
    tapModifier(KeyCodes::rightControl, KeyFlags::control | KeyFlags::rightControlDevice); // the note key
    EXPECT_EQ(log.containing("Hotkey can't be the same as the note key").size(), 1u);
    scheduler.advance(1s);
    EXPECT_EQ(config(), before);
    // An unchanged file isn't enough: the running monitor could have taken the refused key without
    // it being saved.
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");
}

TEST_F(PanelPopoverAppTest, TheIconOpensTheTabsAndClosingMidCaptureCancels)
{
    // Sets up a panel last left on the settings tab with the edit guide open. Opening must close
    // the guide but keep the tab.
    app->partsForTests().panelModel.modify([](PanelModel::State& s) {
        s.tab = PanelModel::Tab::settings;
        s.showingEditGuide = true;
    });
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_NE(app->partsForTests().popoverHost, nullptr);
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_FALSE(app->partsForTests().panelModel->showingEditGuide);
    EXPECT_EQ(app->partsForTests().popoverHost->popover()->panelView()->shownPage(), PanelPage::settings);

    const std::string before = config();
    app->partsForTests().panelActions.keyCapture.beginNoteKey();
    statusItem.onClick(); // closes
    // Checked with no turn of the scheduler in between: the click itself must hide the panel, end
    // the capture and clear the model's flag.
    EXPECT_FALSE(app->partsForTests().popoverHost->isShown());
    EXPECT_FALSE(app->partsForTests().hotkeyCapture->isCapturing());
    EXPECT_FALSE(app->partsForTests().panelModel->capturingNoteHotkey);
    // A key tapped after the cancelled capture must not become the note key. The 400 ms then let
    // the suspension run out.
    tapModifier(KeyCodes::leftShift, KeyFlags::shift | KeyFlags::leftShiftDevice);
    scheduler.advance(400ms);
    EXPECT_FALSE(app->partsForTests().controller->suspended());
    EXPECT_EQ(config(), before);
}

// The Home page's update card opens the download page through the program's workspace.
TEST_F(PanelPopoverAppTest, TheUpdateCardsLinkOpensThroughTheWorkspace)
{
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    // The release is put in while the panel is already open, so the page has to pick up the
    // change. The failure text is set too: the link must still work after a failed update.
    app->partsForTests().panelModel.modify([](PanelModel::State& s) {
        s.tab = PanelModel::Tab::home;
        s.update = PanelModel::Release{"9.9.9", "https://example.com/download"};
        s.updateProgress = "Update failed: the download broke off.";
    });
    // The page isn't expected to follow the model at once, so the queue is run and the view
    // settled before the button is looked up.
    scheduler.runPending();
    test::settle();
    // The lookup goes by Qt object name. Renaming the button in the view makes this null, which
    // the next line catches before the click.
    auto* website
        = app->partsForTests().popoverHost->popover()->findChild<PlainButton*>(QStringLiteral("updateWebsite"));
    ASSERT_NE(website, nullptr);
    website->click();
    // Comparing the whole list also proves that the page was opened just once.
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.com/download"});
}

// ---- Adding an application to the per-app styles ----

TEST_F(PanelPopoverAppTest, AChosenApplicationJoinsTheStylesWhileThePanelStaysOpenBehindTheChooser)
{
    Files::writeAtomically(configFile(), R"({"cleanup": {"style": "Formal", "appStyles": {"Slack": "casual"}}})");
    app->reloadSettings();
    ASSERT_TRUE(runUntil([&] { return app->settings().config.cleanup.style == "Formal"; }));
    applications.add({"org.mozilla.Thunderbird", "Thunderbird", "Thunderbird-Post", "", "", {}});
    applications.add({"com.slack.Slack", "SLACK", "", "", "", {}});
    // An entry marked noDisplay must be left out of the chooser. SLACK, which already has a style
    // under another case, is still offered.
    DesktopEntry handler{"mimeinfo-handler", "Handler", "", "", "", {}};
    handler.noDisplay = true;
    applications.add(handler);
    statusItem.onClick();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());

    app->partsForTests().panelActions.settings.chooseAppForStyle();
    ASSERT_TRUE(runUntil([&] { return filePanels.chooserOpen(); }));
    ASSERT_EQ(filePanels.shown.size(), 1u);
    const auto& panel = std::get<AppPanel>(filePanels.shown.front());
    EXPECT_EQ(panel.title, "Choose an app");
    EXPECT_EQ(panel.prompt, "Add");
    std::vector<std::string> listed;
    for (const DesktopEntry& entry : panel.applications)
        listed.push_back(entry.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"org.mozilla.Thunderbird", "com.slack.Slack"}));
    // The panel stays open, no longer a pop-up that a click into the chooser would close.
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_FALSE(app->partsForTests().popoverHost->popover()->isTransient());
    // One chooser at a time.
    app->partsForTests().panelActions.settings.chooseAppForStyle();
    scheduler.runPending();
    EXPECT_EQ(filePanels.shown.size(), 1u);

    // Scripting sets the answer and answerChooser delivers it, so the open chooser could be
    // examined in between.
    filePanels.scriptChooser({"org.mozilla.Thunderbird"});
    filePanels.answerChooser();
    // The file is read right after this line appears, so the log entry must come after the
    // settings are written.
    ASSERT_TRUE(runUntil([&] { return log.containing("Added Thunderbird to app styles").size() == 1; }));
    // The new entry is keyed by the application's name, not its id, and takes the default style
    // exactly as the file spells it, "Formal".
    EXPECT_NE(config().find(R"("Thunderbird": "Formal")"), std::string::npos) << config();
    EXPECT_NE(config().find(R"("Slack": "casual")"), std::string::npos) << config();
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_TRUE(app->partsForTests().popoverHost->popover()->isTransient());
}

TEST_F(PanelPopoverAppTest, ACancelledChoiceOrAnAppListedUnderAnotherCaseChangesNothing)
{
    Files::writeAtomically(configFile(), R"({"cleanup": {"appStyles": {"Slack": "casual"}}})");
    app->reloadSettings();
    ASSERT_TRUE(runUntil([&] { return app->settings().config.cleanup.appStyles.count("Slack") == 1; }));
    applications.add({"com.slack.Slack", "SLACK", "", "", "", {}});
    const std::string before = config();

    // One answer is used per round: first a cancelled choice, then SLACK, which matches the listed
    // "Slack" when case is ignored.
    filePanels.scriptChooser({std::nullopt, "com.slack.Slack"});
    for (int round = 0; round < 2; ++round) {
        app->partsForTests().panelActions.settings.chooseAppForStyle();
        ASSERT_TRUE(runUntil([&] { return filePanels.chooserOpen(); }));
        filePanels.answerChooser();
        // Nothing is expected to change, so there is no result to wait for. Instead the queue
        // runs, the pool finishes what it was given, and the queue runs again for whatever the
        // pool handed back.
        scheduler.runPending();
        pool.waitForIdle();
        scheduler.runPending();
    }
    EXPECT_EQ(filePanels.shown.size(), 2u);
    EXPECT_EQ(config(), before);
    EXPECT_TRUE(log.containing("app styles").empty());
}

TEST_F(PanelPopoverAppTest, QuittingWhileTheChooserIsOpenEndsItAndAddsNothing)
{
    applications.add({"org.mozilla.Thunderbird", "Thunderbird", "", "", "", {}});
    const std::string before = config();
    app->partsForTests().panelActions.settings.chooseAppForStyle();
    ASSERT_TRUE(runUntil([&] { return filePanels.chooserOpen(); }));
    // The answer is scripted but answerChooser is never called. If quitting took it as a choice,
    // Thunderbird would turn up in the file.
    filePanels.scriptChooser({"org.mozilla.Thunderbird"});
    quit();
    EXPECT_FALSE(filePanels.chooserOpen());
    EXPECT_EQ(config(), before);
    EXPECT_TRUE(log.containing("app styles").empty());
}

TEST_F(PanelPopoverAppTest, ShowHistoryOpensThePanelOnTheHistoryPage)
{
    app->showHistory();
    scheduler.runPending();
    ASSERT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_TRUE(app->partsForTests().panelModel->showingHistory);
    // Shown already, it stays open and turns to the history.
    app->partsForTests().panelModel.modify([](PanelModel::State& s) { s.showingHistory = false; });
    app->showHistory();
    scheduler.runPending();
    EXPECT_TRUE(app->partsForTests().popoverHost->isShown());
    EXPECT_TRUE(app->partsForTests().panelModel->showingHistory);
}

// ---- The model catalogue on opening ----

struct OpeningCase {
    // Also becomes the test's suffix through the generator below, so it must be unique and made of
    // letters, digits or underscores.
    const char* name;
    bool withKey;
    int ageAtOpening; // seconds since the list was fetched
    bool fetches;
};

// Its name in the test list's lines.
void PrintTo(const OpeningCase& row, std::ostream* out)
{
    *out << row.name;
}

// Has no SetUp that starts the application, because the key and the cached list must be on disk
// before start().
class CatalogOnOpening : public ::testing::Test,
                         protected AppFixture,
                         public ::testing::WithParamInterface<OpeningCase> {
protected:
    static void SetUpTestSuite() { test::ensureViewApplication(); }
};

TEST_P(CatalogOnOpening, FetchesAStaleListOnlyWithAKey)
{
    const OpeningCase& row = GetParam();
    test::CatalogStandin openRouter(test::generateCatalog(5));
    apiHosts.openRouter = openRouter.baseUrl();
    settleFirstRun();
    if (row.withKey)
        Files::writeAtomically(home.config / ".env", "OPENROUTER_API_KEY=sk-or-test\n");
    // Fresh at start (so the start fetches nothing), 1000 s younger than at the opening.
    const auto cache = home.config / "openrouter-models.json";
    Files::writeAtomically(cache, openRouter.catalog().modelsReply);
    // For the 86401 row the file is dated 85401 s back, and the advance of 1000 s brings it to
    // 86401 at the click. File times have their own epoch, hence the conversion.
    std::filesystem::last_write_time(
        cache, std::chrono::file_clock::from_sys(scheduler.wallNow() - std::chrono::seconds(row.ageAtOpening - 1000)));
    start();
    ASSERT_FALSE(app->partsForTests().catalog.isLoading());
    scheduler.advance(1000s);
    statusItem.onClick();
    // Read straight after the click, without turning the scheduler: the fetch must have begun
    // within the click.
    EXPECT_EQ(app->partsForTests().catalog.isLoading(), row.fetches);
    if (row.fetches) {
        ASSERT_TRUE(runUntil([&] { return !app->partsForTests().catalog.isLoading(); }));
        EXPECT_EQ(openRouter.requestsFor("/api/v1/models").size(), 1u);
    }
}

// The first two rows put the limit between 86400 s (still fresh) and 86401 s (stale). The third
// has the stale age again, so only the missing key can hold back the fetch.
INSTANTIATE_TEST_SUITE_P(Table,
    CatalogOnOpening,
    ::testing::Values(OpeningCase{"exactlyADayOld", true, 86400, false},
        OpeningCase{"aSecondOlder", true, 86401, true},
        OpeningCase{"aSecondOlderWithoutKey", false, 86401, false}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

} // namespace

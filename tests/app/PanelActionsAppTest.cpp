// The application object as the panel's actions: settings patches on the real config.json, the
// switch, copying, the spending reset and quitting.
#include "app/AppTestSupport.h"

#include "app/HotkeyCapture.h"
#include "input/KeyboardMonitor.h"
#include "panel/PanelModel.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

// Starts the application on a config.json with an unknown key and uneven spacing, so that a test
// can tell an edit in place from a file written out afresh.
class PanelActionsAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        Files::writeAtomically(configFile(), "{\n  \"mine\":   [1,2],\n  \"ui\": {\"sounds\": true}\n}\n");
        start();
    }

    PanelActions& actions() { return *app->partsForTests().panelModel.actions(); }
};

// Addresses are compared, not contents: the model must point at the very object the application
// holds, not at an equal one.
TEST_F(PanelActionsAppTest, TheModelsActionsAreTheApplicationsPanelActions)
{
    EXPECT_EQ(app->partsForTests().panelModel.actions(), &app->partsForTests().panelActions);
}

// Each part of what the panel asks is answered by the area that owns it, with nothing between.
TEST_F(PanelActionsAppTest, EachAreaAnswersItsOwnPartOfThePanel)
{
    auto parts = app->partsForTests();
    const PanelActions& panel = parts.panelActions;
    // Each cast names the base class the panel's reference is bound to, so both sides point at the
    // same base subobject of the part.
    EXPECT_EQ(&panel.settings, static_cast<SettingsPanelActions*>(&parts.settingsActions));
    EXPECT_EQ(&panel.keyCapture, static_cast<KeyCapturePanelActions*>(parts.hotkeyCapture));
    EXPECT_EQ(&panel.speechModels, static_cast<SpeechModelPanelActions*>(&parts.speechModelActions));
    EXPECT_EQ(&panel.openRouter, static_cast<OpenRouterPanelActions*>(&parts.openRouter));
    EXPECT_EQ(&panel.links, static_cast<LinkPanelActions*>(&parts.links));
    EXPECT_EQ(&panel.words, static_cast<WordPanelActions*>(&parts.words));
    EXPECT_EQ(&panel.notes, static_cast<NotePanelActions*>(&parts.notes));
    // Notes and history are two interfaces of one object, hence parts.notes on both lines.
    EXPECT_EQ(&panel.history, static_cast<HistoryPanelActions*>(&parts.notes));
    EXPECT_EQ(&panel.lastDictation, static_cast<LastDictationPanelActions*>(&parts.lastDictation));
}

// The welcome asked for in the panel comes on the next turn of the loop, once the pop-up is gone;
// a quit before that turn drops it.
TEST_F(PanelActionsAppTest, TheWelcomeFromThePanelComesOnTheNextTurnUnlessTheProgramQuits)
{
    // Turns left over from the start run first, so that an alert they bring is counted in `before`
    // and not taken for the welcome.
    scheduler.runPending();
    const std::size_t before = alerts.shown().size();
    alerts.script({0});
    actions().program.showWelcome();
    // Still the old count: the request alone shows nothing until the loop turns.
    EXPECT_EQ(alerts.shown().size(), before);
    scheduler.runPending();
    ASSERT_EQ(alerts.shown().size(), before + 1);
    EXPECT_EQ(alerts.shown().back().message, "Welcome to Tamblor");

    actions().program.showWelcome();
    // The quit comes after the request but before its turn, so the count stays at the one welcome
    // shown above.
    app->requestQuit("test");
    scheduler.runPending();
    EXPECT_EQ(alerts.shown().size(), before + 1);
}

// The last entry of liveSpeechSettings is what the analyser was given most recently: first the
// settings of the start, then, right after the patch, the new model path.
TEST_F(PanelActionsAppTest, TheLiveAnalyserFollowsTheSettings)
{
    ASSERT_FALSE(liveSpeechSettings.empty());
    EXPECT_EQ(liveSpeechSettings.back(), app->settings().config.transcription);
    actions().settings.patch({{{"transcription", "localModel"}, "/nowhere/ggml-none.bin"}});
    EXPECT_EQ(liveSpeechSettings.back().localModel, "/nowhere/ggml-none.bin");
}

// The panel's value is brought up to date by refreshPanel(), so each change of pill.glass is
// followed by a refresh before it is checked, in both directions.
TEST_F(PanelActionsAppTest, ThePillLookIsOfferedWhileACompositingManagerRuns)
{
    app->refreshPanel();
    EXPECT_FALSE(app->partsForTests().panelModel->pillLookSupported);
    pill.glass = true; // a compositing manager started
    app->refreshPanel();
    EXPECT_TRUE(app->partsForTests().panelModel->pillLookSupported);
    pill.glass = false;
    app->refreshPanel();
    EXPECT_FALSE(app->partsForTests().panelModel->pillLookSupported);
}

// Whether the Settings page offers live words is this system's, asked once when the program starts
// with its settings: neither a reload nor a refresh changes it.
TEST(LiveWordsOffered, FixedForTheRunWhenTheProgramStarts)
{
    // A new application for each pass, since the value is settled at the start and can't be tried
    // both ways in one run.
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported ? "with live words" : "without");
        AppFixture f;
        f.settleFirstRun();
        f.speechAnalyzer.setSupported(supported);
        f.start();
        f.app->refreshPanel();
        EXPECT_EQ(f.app->partsForTests().panelModel->liveTextSupported, supported);

        // The analyser's answer is turned round after the start; if the patch or the refresh asked
        // it again, the last check would see the opposite value.
        f.speechAnalyzer.setSupported(!supported);
        f.app->partsForTests().panelModel.actions()->settings.patch({{{"ui", "sounds"}, false}});
        f.app->refreshPanel();
        EXPECT_EQ(f.app->partsForTests().panelModel->liveTextSupported, supported);
    }
}

// The speech models of the dictation languages are made ready for live words wherever the settings
// reach the dictation: at start, after every reload and after the dictionary is saved from the
// panel, and only with live words and the pill on. This system's analyser downloads nothing: a
// missing model is logged, each time, with no download claimed.
TEST(LiveWordsAtLaunch, TheSpeechModelsAreMadeReadyAtStartAfterEveryReloadAndDictionarySave)
{
    AppFixture f;
    f.settleFirstRun();
    Files::writeAtomically(f.configFile(), R"({"transcription": {"languageMode": "auto"}})");
    f.speechAnalyzer.setSupported(true);
    f.speechAnalyzer.setInstalled("en-US");
    f.speechAnalyzer.setInstallFailure("the German speech model isn't on this computer");
    f.start();
    PanelActions& actions = *f.app->partsForTests().panelModel.actions();
    // Waits for the pool to be idle before counting, so that a request still under way there is
    // not missed. The count adds up over the whole test: 1, 2, 3, and then it must stay at 3.
    const auto asked = [&] {
        f.pool.waitForIdle();
        return f.speechAnalyzer.installs().size();
    };
    EXPECT_EQ(asked(), 1u) << "at start";
    EXPECT_EQ(f.speechAnalyzer.installs(), std::vector<std::string>{"de-DE"}) << "the one missing";

    actions.settings.patch({{{"ui", "sounds"}, false}});
    EXPECT_EQ(asked(), 2u) << "after a reload";

    // Saved through the words' actions and not as a settings patch, so this is a separate way to
    // the same request.
    PersonalDictionary dictionary = f.app->settings().dictionary;
    dictionary.words.push_back("Tamblor");
    ASSERT_TRUE(actions.words.saveDictionary(dictionary));
    EXPECT_EQ(asked(), 3u) << "after the dictionary is saved";

    actions.settings.patch({{{"ui", "showPill"}, false}});
    EXPECT_EQ(asked(), 3u) << "not with the pill off";
    // The pill comes back on in the same patch that turns live words off, so live words alone are
    // the reason that nothing is asked.
    actions.settings.patch({{{"ui", "showPill"}, true}, {{"ui", "liveText"}, false}});
    EXPECT_EQ(asked(), 3u) << "not with live words off";

    // One line for each of the three requests: a failure that was logged before is logged again.
    EXPECT_EQ(f.log
                  .containing("Live words: couldn't get the speech model for de-DE: the German speech model isn't "
                              "on this computer")
                  .size(),
        3u);
    EXPECT_TRUE(f.log.containing("downloading").empty());
    EXPECT_TRUE(f.log.containing("en-US").empty()) << "the model in place is not mentioned";
}

// Three changes in one patch must cost a single reload, and that reload must reach both the
// settings and the keyboard monitor.
TEST_F(PanelActionsAppTest, OneListIsOneEditAndOneReload)
{
    actions().settings.patch(
        {{{"ui", "sounds"}, false}, {{"cleanup", "style"}, "casual"}, {{"hotkey"}, "right_control"}});
    EXPECT_EQ(reloads(), 1u);
    EXPECT_FALSE(app->settings().config.ui.sounds);
    EXPECT_EQ(app->settings().config.cleanup.style, "casual");
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_control");
    // The rest of the text stays as it was written.
    const std::string text = Files::read(configFile());
    EXPECT_NE(text.find("\"mine\":   [1,2],"), std::string::npos);
    EXPECT_NE(text.find("\"sounds\": false"), std::string::npos);
}

// The file and the running program part for a while: the patch is in config.json at once, but the
// settings and the hotkey in use stay the old ones until the transcription is over, not just the
// recording.
TEST_F(PanelActionsAppTest, APatchDuringADictationIsWrittenAtOnceAndReloadedWhenItEnds)
{
    // Sets the time that the steps below count against: 4 s after the job is handed over it is
    // still running and nothing is reloaded; the fifth second ends it.
    jobs->defaultScript.transcribeSeconds = 5;
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    actions().settings.patch({{{"hotkey"}, "right_control"}, {{"ui", "sounds"}, false}});
    EXPECT_NE(Files::read(configFile()).find("right_control"), std::string::npos);
    scheduler.advance(1s);
    // The old values still hold a second after the write, though the file already has the new
    // ones.
    EXPECT_EQ(reloads(), 0u);
    EXPECT_TRUE(app->settings().config.ui.sounds);

    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return jobs->handed.size() == 1; }));
    scheduler.advance(4s);
    scheduler.runPending();
    EXPECT_EQ(reloads(), 0u);
    // The key was released long ago, but the job is unfinished, so the monitor must still listen
    // for the old hotkey.
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");
    scheduler.advance(1s);
    ASSERT_TRUE(runUntil([&] { return reloads() == 1; }));
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_control");
    EXPECT_FALSE(app->settings().config.ui.sounds);
}

// A file-size limit makes the write of the new text fail half-way, as a full disk would.
TEST_F(PanelActionsAppTest, AFailingWriteLeavesTheFileByteIdenticalAndSaysWhy)
{
    // The padding makes the file over 200,000 bytes, so its new text can't fit under the limit of
    // 150,000 set below.
    const std::string before = "{\"ui\": {\"sounds\": true}, \"padding\": \"" + std::string(200'000, 'x') + "\"}\n";
    Files::writeAtomically(configFile(), before);
    (void)log.lines();
    // The limit holds for every file this process writes, the log too: starting below 100,000
    // bytes, the log has at least 50,000 left for the error line checked at the end.
    ASSERT_LT(Files::read(Paths::logFile()).size(), 100'000u);
    const std::size_t reloadsBefore = reloads();

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error that the program can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    limited.rlim_cur = 150'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    actions().settings.patch({{{"ui", "sounds"}, false}});
    (void)log.lines();
    // The limit is lifted before the checks, so that nothing they write runs into it.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    scheduler.runPending();
    EXPECT_EQ(Files::read(configFile()), before);
    EXPECT_EQ(reloads(), reloadsBefore);
    EXPECT_TRUE(app->settings().config.ui.sounds);
    ASSERT_FALSE(alerts.messages().empty());
    EXPECT_EQ(alerts.messages().back(), "Couldn't update config.json");
    EXPECT_EQ(log.containing("[ERROR] Couldn't update config.json: ").size(), 1u);
    // No temporary file is left beside it.
    std::size_t files = 0;
    // Every name that begins with config.json is counted, so a leftover such as config.json.tmp
    // would make it 2.
    for (const auto& entry : std::filesystem::directory_iterator(configFile().parent_path()))
        files += entry.path().filename().string().starts_with("config.json") ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

// Switching off in mid-recording drops the recording: the state is idle at once and no job is
// handed over for transcription. The choice is kept in the defaults under "enabled".
TEST_F(PanelActionsAppTest, TheSwitchOffDiscardsARecordingSilentlyAndOnStartsNothing)
{
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    actions().settings.setEnabled(false);
    EXPECT_EQ(defaults.value("enabled"), nlohmann::ordered_json(false));
    EXPECT_FALSE(app->partsForTests().controller->enabled());
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::micOff);
    EXPECT_TRUE(jobs->handed.empty());
    EXPECT_EQ(log.containing("Disabled").size(), 1u);

    // The key goes up while the program is off, and the switch comes on after that: the press from
    // before must not be taken up again.
    hotkey(false);
    actions().settings.setEnabled(true);
    scheduler.runPending();
    EXPECT_TRUE(app->partsForTests().controller->enabled());
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::mic);
}

// With no last transcript, copyLast() leaves the clipboard empty rather than putting an empty text
// there.
TEST_F(PanelActionsAppTest, CopyingPutsPlainTextOnTheClipboard)
{
    actions().lastDictation.copyLast();
    EXPECT_TRUE(pasteboard.contents().empty());
    app->partsForTests().controller->setLastTranscript("Hello world.");
    actions().lastDictation.copyLast();
    ASSERT_EQ(pasteboard.contents().size(), 1u);
    EXPECT_EQ(pasteboard.contents()[0].at(Pasteboard::plainTextType), "Hello world.");

    actions().lastDictation.copy("Mic & <b>Co</b>");
    // Still one entry after a second copy: the new text replaces the old one. The markup
    // characters come through unescaped, as plain text.
    ASSERT_EQ(pasteboard.contents().size(), 1u);
    EXPECT_EQ(pasteboard.contents()[0].at(Pasteboard::plainTextType), "Mic & <b>Co</b>");
}

// The total is first shown to be above zero, since a reset of nothing would pass the last check
// too.
TEST_F(PanelActionsAppTest, ResettingTheSpendStartsCountingAgain)
{
    app->partsForTests().spending.record(0.25, std::string("m"), "");
    ASSERT_GT(app->partsForTests().spending.grandTotal(), 0.0);
    actions().settings.resetSpend();
    EXPECT_EQ(app->partsForTests().spending.grandTotal(), 0.0);
}

// The request only sets the quitting off, so the test runs the loop until the program has stopped.
// The log line must give the panel as the reason.
TEST_F(PanelActionsAppTest, QuitFromThePanelStopsTheProgram)
{
    actions().program.quit();
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_EQ(log.containing("Quitting (Quit from the panel)").size(), 1u);
}

} // namespace

namespace {

// A release that can't be installed in place sends the user to its download page: through the
// desktop's workspace, like every address the program opens.
TEST_F(PanelActionsAppTest, TheUpdatersDownloadPageOpensThroughTheWorkspace)
{
    // Asserted, not just expected, because the next line calls it.
    ASSERT_TRUE(app->partsForTests().updater.openURL);
    app->partsForTests().updater.openURL("https://example.invalid/tamblor/releases");
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://example.invalid/tamblor/releases"});
}

} // namespace

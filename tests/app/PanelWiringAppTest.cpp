// The panel's operations reached through the application object, as the views call them: each
// reaches the class that does the work, and the panel shows the result afterwards.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "panel/PanelModel.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "settings/DictationHistory.h"
#include "settings/Paths.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace {

class PanelWiringAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        // Everything here has to happen before start(): the login item is handed over as a pointer
        // to a member of this fixture, and the autostart folder is cleared so that launch at login
        // begins switched off.
        settleFirstRun();
        std::filesystem::remove_all(home.root / "autostart");
        loginItem = &autostart;
        start();
        // Start-up work is drained before a test begins, so that its reloads and pill appearances
        // don't mix with the counts a test takes before and after a call.
        pool.waitForIdle();
        scheduler.runPending();
        // The history is one shared instance for the whole process, so entries saved by an earlier
        // test would otherwise still be counted here.
        DictationHistory::shared().clear();
    }

    // The application goes before the login item it was made with.
    void TearDown() override
    {
        // A test may already have quit the application, and quitting is not repeated then. The
        // reset that follows can't be left to AppFixture: members of this class are destroyed
        // before those of its base, so the application would outlive the login item it points to.
        if (app && !app->isQuitting())
            quit();
        app.reset();
    }

    // Both accessors go through the application on each call, so they may be used only between
    // start() and the reset in TearDown.
    PanelActions& actions() { return *app->partsForTests().panelModel.actions(); }
    const PanelModel::State& panel() { return app->partsForTests().panelModel.state(); }

    QUuid saveDictation(const std::string& text)
    {
        // The id is taken from the front of the list, which relies on the history putting its
        // newest entry first.
        DictationHistory::shared().add(text, std::nullopt, "", "", scheduler.wallNow());
        return DictationHistory::shared().entries().front().id;
    }

    // The base class is built before this member, so home.root already has its value when the path
    // is formed.
    XdgAutostartLoginItem autostart{home.root / "autostart", "/usr/bin/tamblor"};
};

struct SettingsCase {
    const char* name;
    std::function<void(PanelActions&)> call;
    // The path of keys from the root of the config file down to the value, such as cleanup, then
    // outputLanguage.
    std::vector<std::string> keyPath;
    json written;
    const char* logLine; // empty: nothing is logged
    // Left null where the panel's state has nothing to compare; the loop tests it before calling.
    std::function<bool(const PanelModel::State&)> panelShows;
};

TEST_F(PanelWiringAppTest, EverySettingsControlWritesConfigLogsAndRefreshesThePanel)
{
    // The cases run one after another on the same application, so each starts from what the one
    // before left. The note key is turned off before it is set to f9, which makes the second case
    // prove that the name comes back.
    const SettingsCase cases[] = {
        {"output language", [](PanelActions& a) { a.settings.setOutputLanguage("de"); }, {"cleanup", "outputLanguage"},
            "de", "Type in: ", [](const PanelModel::State& s) { return s.outputLanguage == "de"; }},
        {"note key off", [](PanelActions& a) { a.settings.setNoteHotkey(""); }, {"notes", "hotkey"}, "",
            "Note key turned off", [](const PanelModel::State& s) { return !s.noteHotkeyName; }},
        {"note key", [](PanelActions& a) { a.settings.setNoteHotkey("f9"); }, {"notes", "hotkey"}, "f9",
            "Note key set to f9", [](const PanelModel::State& s) { return s.noteHotkeyName.has_value(); }},
        {"edit model same", [](PanelActions& a) { a.settings.selectEditModel(""); }, {"cleanup", "editModel"}, "",
            "Edit model: same as cleanup", nullptr},
        {"edit model", [](PanelActions& a) { a.settings.selectEditModel("vendor/edit"); }, {"cleanup", "editModel"},
            "vendor/edit", "Edit model set to vendor/edit", nullptr},
        {"cleanup model unknown to the catalogue",
            [](PanelActions& a) { a.settings.selectModel("vendor/unknown-model"); }, {"cleanup", "model"},
            "vendor/unknown-model", "", nullptr},
        {"language", [](PanelActions& a) { a.settings.setLanguageMode("german"); }, {"transcription", "languageMode"},
            "german", "Language set to Deutsch", nullptr},
        {"no custom actions", [](PanelActions& a) { a.settings.saveCustomActions({}); }, {"notes", "customActions"},
            json::array(), "", nullptr},
        {"pill look", [](PanelActions& a) { a.settings.setPillLook("glass"); }, {"ui", "pillLook"}, "glass", "",
            nullptr},
    };
    for (const SettingsCase& item : cases) {
        SCOPED_TRACE(item.name);
        const LogLines lines;
        // The count is taken anew for each case, because the reloads of the earlier cases add up.
        const std::size_t reloadsBefore = reloads();
        item.call(actions());
        // The panel and the log are looked at after the scheduled work has run, not straight after
        // the call.
        scheduler.runPending();
        EXPECT_EQ(valueAt(item.keyPath), item.written);
        // Exactly one more reload: a control that writes without reloading fails here, and so does
        // one that reloads twice.
        EXPECT_EQ(reloads(), reloadsBefore + 1);
        // Tests the first character, so an empty string skips the check. The field must therefore
        // hold "" and not a null pointer where nothing is logged.
        if (*item.logLine) {
            EXPECT_FALSE(lines.containing(item.logLine).empty());
        }
        if (item.panelShows) {
            EXPECT_TRUE(item.panelShows(panel()));
        }
    }
}

TEST_F(PanelWiringAppTest, AFavouriteGoesToTheEndAndToggledAgainIsGone)
{
    const json before = json(app->settings().config.cleanup.openrouterFavorites);
    // With a single favourite the first would also be the last, and the move to the end checked
    // below would prove nothing.
    ASSERT_GE(before.size(), 2u);
    json added = before;
    // Arrays compare element by element, so this expects the new id in the last place and the
    // others in their old order.
    added.push_back("vendor/fav");
    actions().settings.toggleFavorite("vendor/fav");
    EXPECT_EQ(valueAt({"cleanup", "openrouterFavorites"}), added);
    actions().settings.toggleFavorite("vendor/fav");
    EXPECT_EQ(valueAt({"cleanup", "openrouterFavorites"}), before);

    // A present id toggled twice ends up at the end.
    const std::string first = before[0];
    // With favourites a, b the first call leaves b and the second gives b, a: the same size as
    // before, with a now at the back.
    actions().settings.toggleFavorite(first);
    actions().settings.toggleFavorite(first);
    const json favourites = valueAt({"cleanup", "openrouterFavorites"});
    EXPECT_EQ(favourites.size(), before.size());
    EXPECT_EQ(favourites.back(), first);
}

TEST_F(PanelWiringAppTest, ThePillMovesAndPreviewsUnlessItFollowsTheCursor)
{
    // Counted from here, since the pill may have been shown before this test's first call.
    const std::size_t shownBefore = pill.shown.size();
    actions().settings.setPillPosition("top");
    EXPECT_EQ(valueAt({"ui", "pillPosition"}), "top");
    EXPECT_EQ(pill.position(), "top");
    EXPECT_EQ(pill.shown.size(), shownBefore + 1);

    actions().settings.setPillPosition("cursor");
    EXPECT_EQ(valueAt({"ui", "pillPosition"}), "cursor");
    // Still one more than at the start: the cursor position is saved, but no preview is added for
    // it.
    EXPECT_EQ(pill.shown.size(), shownBefore + 1);
}

TEST_F(PanelWiringAppTest, TurningHistoryOffAsksWhenDictationsAreSaved)
{
    saveDictation("one");
    saveDictation("two");
    saveDictation("three");

    // The scripted number is the button that answers the question. Here 1 backs out and 0 goes
    // ahead.
    alerts.script({1});
    actions().settings.setHistoryKeepDays(0);
    scheduler.runPending();
    // An assertion that stops the test, because the lines below index the first alert.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Turn off history?");
    EXPECT_EQ(alerts.shown()[0].informativeText,
        "Nothing new is saved, and the 3 saved dictations are deleted from this computer. To stop saving for a "
        "while instead, use Pause.");
    EXPECT_NE(valueAt({"history", "keepDays"}), json(0));

    alerts.script({0});
    actions().settings.setHistoryKeepDays(0);
    scheduler.runPending();
    EXPECT_EQ(valueAt({"history", "keepDays"}), json(0));

    // Days other than 0 need no confirmation.
    actions().settings.setHistoryKeepDays(30);
    scheduler.runPending();
    // Two questions for the two calls with 0, and none for 30.
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(valueAt({"history", "keepDays"}), json(30));
}

TEST_F(PanelWiringAppTest, ASavedDictationBecomesANoteShownOnTheNotesTab)
{
    languageRecognizer.fallback = "de";
    const QUuid saved = saveDictation("Wir treffen uns morgen im Büro.");
    // The history is opened first, so that finding it closed afterwards shows that the action did
    // it.
    app->partsForTests().panelModel.modify([](PanelModel::State& s) { s.showingHistory = true; });

    actions().history.historyToNote(saved);
    EXPECT_FALSE(panel().showingHistory);
    EXPECT_EQ(panel().tab, PanelModel::Tab::notes);
    ASSERT_TRUE(panel().openNoteID);
    // The note is made from the entry without taking it out of the history.
    EXPECT_EQ(DictationHistory::shared().entries().size(), 1u);

    // An id the history doesn't hold changes nothing.
    const auto opened = panel().openNoteID;
    // A freshly made id matches no saved entry, so the note opened before has to stay open.
    actions().history.historyToNote(QUuid::createUuid());
    EXPECT_EQ(panel().openNoteID, opened);
}

TEST_F(PanelWiringAppTest, ClearingTheHistoryAsksAndDeletingOneEntryDoesNot)
{
    const QUuid first = saveDictation("one");
    saveDictation("two");
    actions().history.deleteHistoryEntry(first);
    EXPECT_EQ(DictationHistory::shared().entries().size(), 1u);
    EXPECT_THAT(alerts.shown(), IsEmpty());

    // Two answers in order: the first clearHistory is turned down with 1 and keeps the remaining
    // entry, the second is confirmed with 0 and empties the list.
    alerts.script({1, 0});
    actions().history.clearHistory();
    scheduler.runPending();
    EXPECT_THAT(alerts.messages(), ElementsAre("Clear your dictation history?"));
    EXPECT_EQ(DictationHistory::shared().entries().size(), 1u);

    actions().history.clearHistory();
    scheduler.runPending();
    EXPECT_TRUE(DictationHistory::shared().entries().empty());
}

TEST_F(PanelWiringAppTest, LaunchAtLoginWritesTheAutostartEntryAndThePanelReadsItBack)
{
    actions().links.setLaunchAtLogin(true);
    EXPECT_TRUE(std::filesystem::exists(autostart.file()));
    EXPECT_TRUE(panel().launchAtLogin);

    actions().links.setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(autostart.file()));
    EXPECT_FALSE(panel().launchAtLogin);

    // A file where the folder should be: the change fails, is logged, and the switch snaps back.
    std::filesystem::remove_all(home.root / "autostart");
    // The calls above may have left the folder behind, so it is removed first; a plain file then
    // takes its path and no entry can be written beneath it.
    Files::writeAtomically(home.root / "autostart", "not a folder");
    const LogLines lines;
    actions().links.setLaunchAtLogin(true);
    EXPECT_FALSE(lines.containing("Launch at login: ").empty());
    // The switch shows what the login item reports, not what was asked for, so a failed change
    // reads as off.
    EXPECT_FALSE(panel().launchAtLogin);
    std::filesystem::remove(home.root / "autostart");
}

TEST_F(PanelWiringAppTest, TheLinksOpenOnlyFilesOfTheProgramAndKnownPanes)
{
    // With the file gone, opening the settings has to create it before handing it to the
    // workspace.
    std::filesystem::remove(configFile());
    actions().links.openSettingsFile();
    EXPECT_TRUE(std::filesystem::exists(configFile()));
    EXPECT_THAT(workspace.opened, ElementsAre(Paths::configFile().string()));

    actions().links.revealNotesFile();
    EXPECT_THAT(workspace.revealed, ElementsAre(Inbox::noteFile()));

    // A log that doesn't exist is not opened: the count stays at the one settings file opened
    // above.
    std::filesystem::remove(Paths::logFile());
    actions().links.openLog();
    EXPECT_EQ(workspace.opened.size(), 1u);

    // Neither a bare pane name nor a full address opens anything here, and neither brings up an
    // alert.
    actions().links.openPrivacy("Privacy_Camera");
    actions().links.openPrivacy("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone");
    EXPECT_EQ(workspace.opened.size(), 1u);
    EXPECT_THAT(alerts.shown(), IsEmpty());
}

TEST_F(PanelWiringAppTest, SkippingAnUpdateWithNoneOnOfferStoresNothing)
{
    actions().updates.skip();
    // An optional without a value converts to false, so this checks that the key was not stored at
    // all.
    EXPECT_FALSE(defaults.value("updateSkippedVersion"));
}

TEST_F(PanelWiringAppTest, ANoteStartsFromThePanelAndOnlyANoteStopsThere)
{
    actions().notes.startNote(std::nullopt);
    // Recording starts some time after the call, so the test waits for the state, while stopNote
    // further down takes effect at once.
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    EXPECT_EQ(app->partsForTests().controller->kind(), DictationController::RecordingKind::note);
    speak(1.0);
    actions().notes.stopNote();
    EXPECT_FALSE(app->partsForTests().controller->state().isRecording());
}

TEST_F(PanelWiringAppTest, StoppingANoteWhileADictationRecordsLeavesTheDictationRunning)
{
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    // The recording was started by the dictation key, so its kind is not a note and this call has
    // to leave it alone.
    actions().notes.stopNote();
    EXPECT_TRUE(app->partsForTests().controller->state().isRecording());
    // Lets the key go again, so that the dictation isn't still held when the fixture quits the
    // application.
    hotkey(false);
}

} // namespace

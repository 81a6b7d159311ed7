// The panel's refresh: what each row of the model shows for the settings and state in force.
#include "app/AppTestSupport.h"
#include "app/PanelRefresh.h"

#include "dictation/DictationController.h"
#include "panel/PanelModel.h"
#include "cleanup/OpenRouterCatalog.h"
#include "standins/GeneratedCatalog.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

using MicOption = PanelModel::MicOption;

// Checks two rules in a chain: micPreference turns the setting into the value the panel selects,
// and micOptions builds the list for that value. A value that matches no option gets an extra one,
// so the selection always has an entry to show.
TEST(PanelRefreshRulesTest, MicrophonePreferenceAndChoices)
{
    // The device has a name, "USB Mic", and a source name, "usb-mic". A setting may hold either.
    const AudioDevice usb{1, "USB Mic", "usb-mic", AudioDevice::transportUSB};
    struct Row {
        std::string setting;
        std::string preference;
        // Empty when the setting matches an existing choice, so no fourth option is expected.
        std::optional<std::string> extraTitle;
    };
    // The words for automatic and system default are matched in any case, but device names
    // exactly: "usb mic" is not "USB Mic" and counts as not connected. "usb-mic-2" shows that a
    // source name must match as a whole, not just at its start. The markup in "Mic & <b>Co</b>"
    // must come through unaltered.
    for (const Row& row : {Row{"", "auto", {}}, Row{"automatic", "auto", {}}, Row{"AUTOMATIC", "auto", {}},
             Row{"Default", "system", {}}, Row{"system", "system", {}}, Row{"USB Mic", "USB Mic", {}},
             Row{"usb mic", "usb mic", "usb mic (not connected)"},
             Row{"Mic & <b>Co</b>", "Mic & <b>Co</b>", "Mic & <b>Co</b> (not connected)"},
             Row{"usb-mic", "usb-mic", {}}, Row{"usb-mic-2", "usb-mic-2", "usb-mic-2 (not connected)"}}) {
        const std::string preference = PanelRefresh::micPreference(row.setting);
        EXPECT_EQ(preference, row.preference) << row.setting;
        // A setting that holds the device's source name picks it, as the recording does.
        const std::string usbID = row.setting == "usb-mic" ? "usb-mic" : "USB Mic";
        std::vector<MicOption> expected{{"auto", "Automatic"}, {"system", "System default"}, {usbID, "USB Mic"}};
        if (row.extraTitle)
            expected.push_back({row.preference, *row.extraTitle});
        EXPECT_EQ(PanelRefresh::micOptions(preference, {usb}), expected) << row.setting;
    }
}

TEST(PanelRefreshRulesTest, CatalogueLineAndRelativeDates)
{
    // A fixed moment, 20000 whole days after the epoch, keeps the relative dates independent of
    // the real clock.
    const auto now = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
    struct Row {
        std::optional<std::string> error;
        std::optional<std::chrono::seconds> age;
        bool loading;
        std::string line;
    };
    // The rows set the order of precedence. An error hides everything else, even with a date and a
    // load under way; a known date comes before "Loading…"; with neither date nor load the line is
    // empty. Ages round down, so 61 s is 1 minute, while 26 h reads as yesterday.
    for (const Row& row : {Row{"timed out", 10s, true, "Couldn't update: timed out"},
             Row{{}, 30s, true, "3 models · prices updated just now"},
             Row{{}, 2h, false, "3 models · prices updated 2 hours ago"},
             Row{{}, 61s, false, "3 models · prices updated 1 minute ago"},
             Row{{}, 26h, false, "3 models · prices updated yesterday"},
             Row{{}, std::chrono::seconds(3 * 86400), false, "3 models · prices updated 3 days ago"},
             Row{{}, -2h, false, "3 models · prices updated in 2 hours"}, Row{{}, {}, true, "Loading…"},
             Row{{}, {}, false, ""}}) {
        // Stays empty for a list that was never fetched. The age of -2h gives now + 2h, a date in
        // the future, which reads "in 2 hours".
        std::optional<PanelRefresh::WallTime> updated;
        if (row.age)
            updated = now - *row.age;
        EXPECT_EQ(PanelRefresh::catalogStatus(row.error, updated, 3, row.loading, now), row.line);
    }
}

TEST(PanelRefreshRulesTest, LearnedFixesAndWarnings)
{
    // No fixes give no text at all, rather than an empty string.
    EXPECT_EQ(PanelRefresh::learnedFixText({}), std::nullopt);
    EXPECT_EQ(PanelRefresh::learnedFixText({{"teh", "the"}, {"jon", "John"}}), "teh → the, jon → John");
    // The order is part of the check: settings file, hotkey, held keyboard, speech engine. Only
    // the file problem gets a prefix; the hotkey message is passed on as it is.
    EXPECT_EQ(
        PanelRefresh::warnings("line 2: expected ','", "Unknown hotkey \"hyper\", using right_option", true, true),
        (std::vector<std::string>{"Settings file problem: line 2: expected ','",
            "Unknown hotkey \"hyper\", using right_option",
            "Another window holds the keyboard (a password prompt, a screen lock or a terminal's secure keyboard), so "
            "dictations can't be typed until it lets go.",
            "The speech engine is missing."}));
    EXPECT_TRUE(PanelRefresh::warnings({}, {}, false, false).empty());
}

class PanelRefreshTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override { settleFirstRun(); }

    // Writes the settings, brings them into force and refreshes the panel. The first call starts
    // the application, so the file has to be there beforehand; later calls reload it. The result
    // is a reference, not a copy, so later changes to the model can show through it.
    const PanelModel::State& refreshedWith(const std::string& config)
    {
        Files::writeAtomically(configFile(), config);
        if (!app) {
            // The alert a broken file brings at start is answered, so that the start ends.
            alerts.script({0});
            start();
        } else {
            app->reloadSettings();
        }
        // The keys, the microphone's answer and the device list come off the main thread.
        startAnswered();
        // Refreshed explicitly after the answers are in, so the rows don't depend on an earlier
        // refresh that ran without them.
        app->refreshPanel();
        return app->partsForTests().panelModel.state();
    }
};

struct RowCase {
    const char* name;
    std::string config;
    // Holds the row's own expectations. An ASSERT inside it leaves only this function, which is
    // enough to guard the index that follows it.
    std::function<void(const PanelModel::State&)> check;
};

// Its name in the test list's lines.
void PrintTo(const RowCase& row, std::ostream* out)
{
    *out << row.name;
}

// PanelRefreshTest already derives from ::testing::Test, so only the parameter interface is added.
// Each row therefore runs as a test of its own, with a newly started application.
class RefreshRows : public PanelRefreshTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(RefreshRows, ShowTheSettingsInForce)
{
    GetParam().check(refreshedWith(GetParam().config));
}

INSTANTIATE_TEST_SUITE_P(Table,
    RefreshRows,
    ::testing::Values(RowCase{"defaults", "{}",
                          [](const PanelModel::State& s) {
                              EXPECT_TRUE(s.enabled);
                              EXPECT_EQ(s.hotkeyName, Hotkey::parse("right_option")->displayName());
                              EXPECT_TRUE(s.hotkeyIsDefault);
                              EXPECT_FALSE(s.globeKeyConflict);
                              EXPECT_EQ(s.includeCopied, "aiAndCode");
                              EXPECT_EQ(s.pillPosition, "bottom");
                              EXPECT_EQ(s.pillLook, "classic");
                              EXPECT_EQ(s.spelling, "american");
                              EXPECT_EQ(s.defaultStyle, "standard");
                              EXPECT_EQ(s.routing, OpenRouterRouting::balanced);
                              EXPECT_EQ(s.micPreference, "auto");
                              // Automatic, the system default and the fixture's one device,
                              // "Virtual Mic".
                              EXPECT_EQ(s.micOptions.size(), 3u);
                              EXPECT_EQ(s.status, PanelModel::Status::ready);
                              EXPECT_EQ(s.permissions.size(), 3u);
                              // The reason is built from the hotkey's display name, so it has to
                              // follow the hotkey setting.
                              EXPECT_EQ(s.permissions[1].why, "To notice the " + s.hotkeyName + " key in any app");
                              // Absent, not zero: nothing has been counted yet. The reset test
                              // below shows the zero.
                              EXPECT_FALSE(s.spendSummary);
                              EXPECT_FALSE(s.spendBreakdown);
                              EXPECT_EQ(s.speechModels.size(), 2u);
                              EXPECT_FALSE(s.frontAppName);
                              EXPECT_FALSE(s.lastTranscript);
                              EXPECT_EQ(s.lastRecordingSeconds, 0.0);
                              EXPECT_FALSE(s.canRetry);
                              EXPECT_FALSE(s.launchAtLogin);
                          }},
        RowCase{"unknownWordsFallBack",
            R"({"output": {"includeCopied": "sometimes"}, "ui": {"pillLook": "shiny", "pillPosition": "side"},
                "cleanup": {"spelling": "British", "style": "Casual", "openrouterSort": "fast"},
                "notes": {"routing": "latency"}})",
            [](const PanelModel::State& s) {
                // "sometimes" is no known word, so the default is shown; "shiny" and "side" go the
                // same way.
                EXPECT_EQ(s.includeCopied, "aiAndCode");
                EXPECT_EQ(s.pillLook, "classic");
                EXPECT_EQ(s.pillPosition, "bottom");
                // "British" and "Casual" aren't unknown, only capitalised: they are recognised and
                // shown in lower case.
                EXPECT_EQ(s.spelling, "british");
                EXPECT_EQ(s.defaultStyle, "casual");
                // The two routings are read separately. "fast" falls back to balanced for the
                // cleanup, while the notes keep their valid "latency".
                EXPECT_EQ(s.routing, OpenRouterRouting::balanced);
                EXPECT_EQ(s.notesRouting, OpenRouterRouting::latency);
            }},
        RowCase{"exactWordsKept",
            R"({"output": {"includeCopied": "off"}, "ui": {"pillLook": "glass", "pillPosition": "cursor"},
                "cleanup": {"openrouterSort": "throughput", "style": "nonsense"}})",
            [](const PanelModel::State& s) {
                EXPECT_EQ(s.includeCopied, "off");
                EXPECT_EQ(s.pillLook, "glass");
                EXPECT_EQ(s.pillPosition, "cursor");
                EXPECT_EQ(s.routing, OpenRouterRouting::throughput);
                // An unknown style falls back to standard without disturbing the valid words
                // beside it.
                EXPECT_EQ(s.defaultStyle, "standard");
            }},
        RowCase{"unpluggedMicrophone", R"({"audio": {"inputDevice": "Mic & <b>Co</b>"}})",
            [](const PanelModel::State& s) {
                EXPECT_EQ(s.micPreference, "Mic & <b>Co</b>");
                // Guards the indexing below. The fourth option is the configured microphone that
                // isn't there, added after the connected one.
                ASSERT_EQ(s.micOptions.size(), 4u);
                EXPECT_EQ(s.micOptions[2], (MicOption{"Virtual Mic", "Virtual Mic"}));
                EXPECT_EQ(s.micOptions[3], (MicOption{"Mic & <b>Co</b>", "Mic & <b>Co</b> (not connected)"}));
            }},
        // The setting holds the source's name, which the recording and the tray menu accept.
        RowCase{"microphoneBySourceName", R"({"audio": {"inputDevice": "vmic"}})",
            [](const PanelModel::State& s) {
                EXPECT_EQ(s.micPreference, "vmic");
                ASSERT_EQ(s.micOptions.size(), 3u);
                // The device's option takes the setting's text as its id, so the preference "vmic"
                // selects it. With the id "Virtual Mic" nothing would match, and a false "not
                // connected" entry would be needed.
                EXPECT_EQ(s.micOptions[2], (MicOption{"vmic", "Virtual Mic"}));
            }},
        RowCase{"defaultMicrophoneCapitalised", R"({"audio": {"inputDevice": "Default"}})",
            [](const PanelModel::State& s) {
                EXPECT_EQ(s.micPreference, "system");
                EXPECT_EQ(s.micOptions.size(), 3u);
            }},
        RowCase{"openRouterWithoutKey",
            R"({"cleanup": {"provider": "openrouter", "model": "acme/tiny", "editModel": " \tacme/edit \t"}})",
            [](const PanelModel::State& s) {
                EXPECT_FALSE(s.hasOpenRouterKey);
                // Without a key the panel doesn't show OpenRouter as the provider, though the
                // settings ask for it. The model ids are still shown as configured.
                EXPECT_NE(s.cleanupProvider, std::optional<std::string>("openrouter"));
                EXPECT_EQ(s.currentModelID, std::optional<std::string>("acme/tiny"));
                EXPECT_FALSE(s.currentModel);
                // The spaces and tabs around the id in the settings are trimmed off.
                EXPECT_EQ(s.editModelID, "acme/edit");
                EXPECT_FALSE(s.editModelApplies);
            }},
        RowCase{"bothControlKeysTaken",
            R"({"hotkey": "left_control", "notes": {"hotkey": "right_control"}, "history": {"keepDays": 0, "paused": true}})",
            [](const PanelModel::State& s) {
                EXPECT_EQ(s.hotkeyName, Hotkey::parse("left_control")->displayName());
                EXPECT_FALSE(s.hotkeyIsDefault);
                // Editing isn't available once dictation and notes hold the two Control keys. The
                // noteKeyOff row, with the dictation key at its default and no note key, has it
                // available.
                EXPECT_FALSE(s.editAvailable);
                EXPECT_EQ(s.noteHotkeyName, Hotkey::parse("right_control")->displayName());
                // Being the default depends on the key, not on whether the file names it:
                // right_control is written out here and still counts.
                EXPECT_TRUE(s.noteHotkeyIsDefault);
                EXPECT_EQ(s.historyKeepDays, 0);
                EXPECT_TRUE(s.historyPaused);
            }},
        RowCase{"noteKeyOff", R"({"notes": {"hotkey": "none"}})",
            [](const PanelModel::State& s) {
                EXPECT_TRUE(s.editAvailable);
                // "none" leaves the name empty, and a note key that is switched off doesn't count
                // as the default.
                EXPECT_FALSE(s.noteHotkeyName);
                EXPECT_FALSE(s.noteHotkeyIsDefault);
            }},
        RowCase{"brokenFile", R"({"hotkey": "right_control",)",
            [](const PanelModel::State& s) {
                // Checked before warnings[0] is read. The file breaks off after a comma, so
                // parsing must fail and the problem must reach the panel.
                ASSERT_FALSE(s.warnings.empty());
                EXPECT_TRUE(s.warnings[0].starts_with("Settings file problem: ")) << s.warnings[0];
                EXPECT_TRUE(s.needsAttention());
            }},
        RowCase{"localEngineWithoutBinary",
            R"({"transcription": {"engine": "local", "whisperBinary": "/nonexistent"}})",
            [](const PanelModel::State& s) {
                // Comparing the whole list shows that a missing engine brings exactly this one
                // warning.
                EXPECT_EQ(s.warnings, std::vector<std::string>{"The speech engine is missing."});
                EXPECT_EQ(s.speechModels[0].id, "small.en-q8_0");
                // Of the two models listed, only the first is marked as needed with these
                // settings.
                EXPECT_TRUE(s.speechModels[0].needed);
                EXPECT_FALSE(s.speechModels[1].needed);
            }}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(PanelRefreshTest, AWholeRefreshIsOnePageUpdate)
{
    refreshedWith("{}");
    // Notices left over from the start are delivered before the counter is connected, otherwise
    // they would be counted as well.
    scheduler.runPending();
    int notices = 0;
    QObject::connect(&app->partsForTests().panelModel, &PanelModel::changed, [&] { ++notices; });
    // Two refreshes in a row, before the queue gets a turn, must merge into a single notice.
    app->refreshPanel();
    app->refreshPanel();
    scheduler.runPending();
    EXPECT_EQ(notices, 1);
}

TEST_F(PanelRefreshTest, TheSwitchOffAndTheControllersStateMakeTheStatus)
{
    refreshedWith("{}");
    hotkey(true);
    // The status is taken from the controller, so the recording must really have begun before the
    // refresh.
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    app->refreshPanel();
    EXPECT_EQ(app->partsForTests().panelModel->status, PanelModel::Status::listening);
    // Switching off wins over a recording in progress, and the model shows it without a call to
    // refreshPanel.
    app->partsForTests().panelActions.settings.setEnabled(false);
    EXPECT_EQ(app->partsForTests().panelModel->status, PanelModel::Status::off);
    EXPECT_FALSE(app->partsForTests().panelModel->enabled);
    // Lets go of the simulated key, so the test doesn't end with it held down.
    hotkey(false);
}

TEST_F(PanelRefreshTest, LastDictationRows)
{
    refreshedWith("{}");
    // The blanks in front and the line break at the end are there to be trimmed; the row shows
    // "Hello world."
    app->partsForTests().controller->setLastTranscript("  Hello world.\n");
    app->refreshPanel();
    EXPECT_EQ(app->partsForTests().panelModel->lastTranscript, std::optional<std::string>("Hello world."));
}

TEST_F(PanelRefreshTest, SpendingShowsOnceCountedAndZeroAfterAReset)
{
    refreshedWith("{}");
    EXPECT_FALSE(app->partsForTests().panelModel->spendSummary);
    // A reset turns "nothing counted" into a counted zero, so the summary appears as "$0.00" and
    // the breakdown comes with it.
    app->partsForTests().panelActions.settings.resetSpend();
    EXPECT_EQ(app->partsForTests().panelModel->spendSummary, std::optional<std::string>("$0.00"));
    ASSERT_TRUE(app->partsForTests().panelModel->spendBreakdown);
}

// The application named in the panel is the one in front when it opened, never this program.
TEST_F(PanelRefreshTest, ThePreviousApplicationRules)
{
    refreshedWith(R"({"cleanup": {"appStyles": {"Slack": "casual"}}})");
    const RunningApplication slack{101, "slack", "Slack", "slack", "Slack", "/usr/bin/slack"};
    // Carries the program's own process id, as the workspace reports it.
    const RunningApplication self{workspace.ownPid(), "tamblor", "tamblor", "tamblor", "Tamblor", "/usr/bin/tamblor"};
    struct Row {
        std::optional<RunningApplication> front;
        std::optional<std::string> name;
        std::string style;
    };
    // The order of the rows matters. Slack comes first and sets the style to casual; the other two
    // clear the name but must leave that style in place, so on their own they would prove nothing
    // about it.
    for (const Row& row : {Row{slack, "Slack", "casual"}, Row{self, {}, "casual"}, Row{{}, {}, "casual"}}) {
        workspace.setFrontmost(row.front);
        app->preparePanelForOpening();
        EXPECT_EQ(app->partsForTests().panelModel->frontAppName, row.name);
        // Without an application the style stays as last computed.
        EXPECT_EQ(app->partsForTests().panelModel->frontAppStyle, row.style);
    }
}

TEST_F(PanelRefreshTest, OpeningClosesTheFullPagesAndKeepsTheTab)
{
    refreshedWith("{}");
    app->partsForTests().panelModel.modify([](PanelModel::State& s) {
        s.tab = PanelModel::Tab::words;
        // All four full pages are marked open at once, so a single one that opening forgets to
        // close fails the test.
        s.showingModelPicker = s.showingAppStyles = s.showingEditGuide = s.showingHistory = true;
        s.modelPickerTarget = PanelModel::ModelTarget::notes;
    });
    app->preparePanelForOpening();
    const auto& s = app->partsForTests().panelModel.state();
    EXPECT_FALSE(s.showingModelPicker || s.showingAppStyles || s.showingEditGuide || s.showingHistory);
    EXPECT_EQ(s.tab, PanelModel::Tab::words);
    // Only the pages are closed. What the model picker was opened for stays as it was, like the
    // tab.
    EXPECT_EQ(s.modelPickerTarget, PanelModel::ModelTarget::notes);
}

} // namespace

namespace {

// The model list is fetched again only when the cached one is more than a day old (or dated in
// the future), and only when OpenRouter is in use or has a key.
TEST(CatalogueFreshnessTest, RefreshedAfterOneDayOnlyWhenUseful)
{
    struct Row {
        const char* name;
        std::chrono::seconds age;
        bool useful;
        bool fetched;
    };
    for (const Row& row : {Row{"oneDay", std::chrono::seconds(86400), true, false},
             Row{"oneDayAndASecond", std::chrono::seconds(86401), true, true},
             Row{"futureDate", std::chrono::seconds(-60), true, true},
             Row{"staleButNotUsed", std::chrono::seconds(90000), false, false}}) {
        // Every row gets a fixture of its own, because the decision to fetch is made at start and
        // each needs a new one.
        AppFixture fixture;
        fixture.settleFirstRun();
        const auto stamp = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
        const auto cache = OpenRouterCatalog::defaultCacheFile();
        Files::writeAtomically(cache, test::generateCatalog(5).modelsReply);
        std::filesystem::last_write_time(cache, std::filesystem::file_time_type::clock::from_sys(stamp));
        // The file's date stays fixed and the clock is moved instead. An age of -60 s puts the
        // clock a minute before the file's date, so the cache appears to come from the future.
        // This must happen before start(), which reads the clock.
        fixture.scheduler.setWallNow(stamp + row.age);
        Files::writeAtomically(fixture.configFile(),
            row.useful ? R"({"cleanup": {"provider": "openrouter"}})" : R"({"cleanup": {"provider": "ollama"}})");
        fixture.start();
        ASSERT_TRUE(fixture.runUntil([&] { return !fixture.app->partsForTests().catalog.isLoading(); })) << row.name;
        EXPECT_EQ(fixture.app->partsForTests().catalog.lastError().has_value(), row.fetched) << row.name;
        // The five cached models stay usable in every row, also where the fetch failed.
        EXPECT_EQ(fixture.app->partsForTests().catalog.models().size(), 5u) << row.name;
    }
}

} // namespace

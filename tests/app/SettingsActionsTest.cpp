// The panel's settings controls on the application object: real config.json patches read back
// from the file, the pill, the downloader and the log, on the virtual clock.
#include "app/AppTestSupport.h"

#include "app/SettingsActions.h"
#include "dictation/DictationController.h"
#include "input/Hotkey.h"
#include "settings/DictationHistory.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using json = nlohmann::ordered_json;

namespace {

using Values = std::vector<std::pair<std::vector<std::string>, json>>;

class SettingsActionsTest : public ::testing::Test, protected AppFixture {
protected:
    // Every test goes through here first. The config has to be on disk before start(), so that the
    // program comes up with it, and the pool and the scheduler are drained so that work left from
    // starting can't leak into what a test measures. The counting callback goes in last, so
    // refreshes covers only what the test itself sets off.
    void startWith(const std::string& config)
    {
        settleFirstRun();
        Files::writeAtomically(configFile(), config);
        start();
        pool.waitForIdle();
        scheduler.runPending();
        refreshes = 0;
        app->partsForTests().settingsActions.refreshPanel = [this] { ++refreshes; };
    }

    // A config.json that can't be patched (the program read it before it broke).
    void breakConfig() { Files::writeAtomically(configFile(), "{ not json"); }

    // Counts calls of the refreshPanel callback since startWith. Tests use it to see that the
    // panel is told to redraw, even where no stored value changed.
    std::size_t refreshes = 0;
};

// One row of the operations table: a call on SettingsActions and all it may leave behind. The test
// compares written with config.json by key path, and logged must match exactly, so an empty list
// demands silence.
struct OperationCase {
    const char* name;
    std::function<void(SettingsActions&)> operate;
    Values written;
    std::vector<std::string> logged; // info lines, in order
    // A row that leaves this out still asserts something: the operation must not bring up the
    // pill.
    std::string pill = "hidden";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure,
// instead of a dump of the struct's bytes.
void PrintTo(const OperationCase& row, std::ostream* out)
{
    *out << row.name;
}

class SettingsOperations : public SettingsActionsTest, public ::testing::WithParamInterface<OperationCase> {};

// Runs one row against a fresh program and checks each effect: file, reload count, info lines,
// pill and alerts. A row therefore fails on a side effect too many as well as on a missing one.
TEST_P(SettingsOperations, PatchConfigAndDoWhatTheChangeNeeds)
{
    const OperationCase& row = GetParam();
    // The rows' expected values depend on this start: adding c/three to these favorites gives
    // three entries, removing a/one leaves only b/two, and the pause toggle has a true to turn
    // into false.
    startWith(R"({"cleanup": {"openrouterFavorites": ["a/one", "b/two"]}, "history": {"paused": true}})");
    // Starting the program may itself reload and log, so both counts are taken here and only the
    // difference belongs to the operation.
    const std::size_t reloadsBefore = reloads();
    const std::size_t infoBefore = log.containing("[INFO]").size();

    row.operate(app->partsForTests().settingsActions);
    // The values are ordered_json, where two objects with the same members in another order are
    // unequal. Parsing both sides again as plain json, which sorts its keys, makes the comparison
    // one of content only.
    for (const auto& [keyPath, value] : row.written)
        EXPECT_EQ(nlohmann::json::parse(valueAt(keyPath).dump()), nlohmann::json::parse(value.dump()))
            << fmt::format("{}", fmt::join(keyPath, "."));
    // This holds for operations that write several keys too: selectModel sets provider, model and
    // enabled, and the three must arrive in one patch, or the program would reload on a half-made
    // choice.
    EXPECT_EQ(reloads(), reloadsBefore + 1) << "one patch, one reload";
    std::vector<std::string> logged;
    const auto info = log.containing("[INFO]");
    // Starts at the first line logged after the baseline. The 7 below is the length of "[INFO] ",
    // so a line ending in "[INFO] Type in: Deutsch" is compared as "Type in: Deutsch", without
    // what stands before the level.
    for (std::size_t i = infoBefore; i < info.size(); ++i) {
        // What the reload itself logs is not the operation's.
        if (info[i].find("Settings reloaded") == std::string::npos
            && info[i].find("Keyboard monitor") == std::string::npos)
            logged.push_back(info[i].substr(info[i].find("[INFO] ") + 7));
    }
    EXPECT_EQ(logged, row.logged);
    EXPECT_EQ(pill.current(), row.pill);
    EXPECT_THAT(alerts.messages(), IsEmpty());
}

// Moving the pill to the top or changing its look is expected to show it as "listening(hold)",
// while choosing the cursor leaves it hidden. The two note key rows also check the returned true
// inside their lambdas, since the row itself has no place for a result.
INSTANTIATE_TEST_SUITE_P(Table,
    SettingsOperations,
    ::testing::Values(OperationCase{"selectModel", [](SettingsActions& a) { a.selectModel("not/in-the-catalogue"); },
                          {{{"cleanup", "provider"}, "openrouter"}, {{"cleanup", "model"}, "not/in-the-catalogue"},
                              {{"cleanup", "enabled"}, true}},
                          {}},
        OperationCase{"outputLanguage", [](SettingsActions& a) { a.setOutputLanguage("de"); },
            {{{"cleanup", "outputLanguage"}, "de"}}, {"Type in: Deutsch"}},
        OperationCase{"outputLanguageSpoken", [](SettingsActions& a) { a.setOutputLanguage(""); },
            {{{"cleanup", "outputLanguage"}, ""}}, {"Type in: Language I speak"}},
        OperationCase{"pillToTheCursor", [](SettingsActions& a) { a.setPillPosition("cursor"); },
            {{{"ui", "pillPosition"}, "cursor"}}, {}, "hidden"},
        OperationCase{"pillToTheTop", [](SettingsActions& a) { a.setPillPosition("top"); },
            {{{"ui", "pillPosition"}, "top"}}, {}, "listening(hold)"},
        OperationCase{"pillLook", [](SettingsActions& a) { a.setPillLook("minimal"); },
            {{{"ui", "pillLook"}, "minimal"}}, {}, "listening(hold)"},
        OperationCase{"noteKey", [](SettingsActions& a) { EXPECT_TRUE(a.setNoteHotkey("left_control")); },
            {{{"notes", "hotkey"}, "left_control"}}, {"Note key set to left_control"}},
        OperationCase{"noteKeyOff", [](SettingsActions& a) { EXPECT_TRUE(a.setNoteHotkey("")); },
            {{{"notes", "hotkey"}, ""}}, {"Note key turned off"}},
        OperationCase{"editModel", [](SettingsActions& a) { a.selectEditModel("x/edit"); },
            {{{"cleanup", "editModel"}, "x/edit"}}, {"Edit model set to x/edit"}},
        OperationCase{"editModelSameAsCleanup", [](SettingsActions& a) { a.selectEditModel(""); },
            {{{"cleanup", "editModel"}, ""}}, {"Edit model: same as cleanup"}},
        OperationCase{"noCustomActions", [](SettingsActions& a) { a.saveCustomActions({}); },
            {{{"notes", "customActions"}, json::array()}}, {}},
        OperationCase{"customActions",
            [](SettingsActions& a) {
                using Action = Config::NotesSettings::CustomAction;
                // The actions are given new ids, yet the expected array has only name, instruction
                // and model. As whole objects are compared, an id written to the file would fail
                // this row.
                a.saveCustomActions({Action{Action::newId(), "Tweet", "Make it short", ""},
                    Action{Action::newId(), "Mail", "Polite", "x/mail"}});
            },
            {{{"notes", "customActions"}, json::parse(R"([{"name":"Tweet","instruction":"Make it short","model":""},
                    {"name":"Mail","instruction":"Polite","model":"x/mail"}])")}},
            {}},
        OperationCase{"favoriteAdded", [](SettingsActions& a) { a.toggleFavorite("c/three"); },
            {{{"cleanup", "openrouterFavorites"}, json{"a/one", "b/two", "c/three"}}}, {}},
        OperationCase{"favoriteRemoved", [](SettingsActions& a) { a.toggleFavorite("a/one"); },
            {{{"cleanup", "openrouterFavorites"}, json{"b/two"}}}, {}},
        OperationCase{"historyResumed", [](SettingsActions& a) { a.toggleHistoryPaused(); },
            {{{"history", "paused"}, false}}, {}},
        OperationCase{"historyKept", [](SettingsActions& a) { a.setHistoryKeepDays(30, {}).detach(); },
            {{{"history", "keepDays"}, 30}}, {}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.name); });

// Removing and adding again doesn't restore the old place: [a/one, b/two] becomes [b/two], and the
// second toggle appends, giving [b/two, a/one].
TEST_F(SettingsActionsTest, AFavoriteToggledTwiceEndsAtTheEnd)
{
    startWith(R"({"cleanup": {"openrouterFavorites": ["a/one", "b/two"]}})");
    app->partsForTests().settingsActions.toggleFavorite("a/one");
    app->partsForTests().settingsActions.toggleFavorite("a/one");
    // The parentheses around the json value are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(valueAt({"cleanup", "openrouterFavorites"}), (json{"b/two", "a/one"}));
}

// One row for a language choice. The mode is the text handed over and stored, logged is the name
// expected in the log line, and warmsUp says whether the speech program must have been run
// afterwards.
struct LanguageCase {
    const char* name;
    const char* engine;
    const char* mode;
    const char* logged;
    std::vector<std::string> downloading;
    std::string pill;
    bool warmsUp;
};

void PrintTo(const LanguageCase& row, std::ostream* out)
{
    *out << row.name;
}

class LanguageModes : public SettingsActionsTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageModes, DownloadWhatIsMissingAndWarmUpOnlyTheLocalEngine)
{
    const LanguageCase& row = GetParam();
    // A download stays on its way for the whole test: one that failed at once (nothing listening)
    // took the notice's place as soon as the clock moved, on the speed of a refused connection.
    auto gate = std::make_shared<test::StandinGate>();
    // The download goes to this local server, whose answer is held by the gate. The handler keeps
    // its own shared pointer to the gate, so the gate lives as long as the route does.
    test::StandinServer host;
    host.route("GET",
        "/acct/whisper.cpp/resolve/main/ggml-" + std::string(row.downloading.empty() ? "none" : row.downloading[0])
            + ".bin",
        [gate](const test::StandinRequest&) { return test::StandinReply::with(200, "model").heldBy(gate); });
    host.start();
    modelHost = ModelHost{host.baseUrl(), "acct"};
    std::filesystem::create_directories(home.config / "models");
    // With the English model's file present, the English rows have nothing to download. Its
    // content doesn't matter here, because the program that would read it is the script below.
    Files::writeAtomically(home.config / "models" / SpeechModel::english().fileName(), "model");
    const auto runs = home.root / "whisper-runs";
    const auto script = home.root / "whisper-cli";
    // Stands in for the speech program: each run appends a line to the runs file and prints a
    // short text. The file's existence is the test's only evidence of a warm-up.
    Files::writeAtomically(script, "#!/bin/sh\necho run >> '" + runs.string() + "'\nprintf ' hello'\n");
    ::chmod(script.c_str(), 0755);
    // The doubled braces are fmt's escapes for literal ones; only the engine and the script's path
    // are filled in.
    startWith(fmt::format(R"({{"transcription": {{"engine": "{}", "languageMode": "english", "keepLoadedMinutes": 0,
        "whisperBinary": "{}"}}}})",
        row.engine, script.string()));
    // Starting the program may already have run the script, so its trace is removed and only a run
    // caused by the language change counts. The German model goes too, so that it is certain to be
    // missing.
    std::filesystem::remove(runs);
    std::filesystem::remove(home.config / "models" / SpeechModel::german().fileName());

    app->partsForTests().settingsActions.setLanguageMode(row.mode);
    // The file keeps the text as it was given, even where it names no known language: "klingon" is
    // stored as such, while the log line says English.
    EXPECT_EQ(valueAt({"transcription", "languageMode"}), row.mode);
    EXPECT_EQ(log.containing(std::string("[INFO] Language set to ") + row.logged).size(), 1u);
    std::vector<std::string> downloading;
    for (const auto& [name, progress] : app->partsForTests().downloader.progress())
        downloading.push_back(name);
    EXPECT_EQ(downloading, row.downloading);
    EXPECT_EQ(pill.current(), row.pill);
    // A notice stays for 2500 ms on the virtual clock: at 2499 ms it must still be there, and one
    // more millisecond hides it. A row that expects no notice has nothing to time.
    if (!row.pill.starts_with("hidden")) {
        scheduler.advance(2499ms);
        EXPECT_EQ(pill.current(), row.pill);
        scheduler.advance(1ms);
        EXPECT_EQ(pill.current(), "hidden");
    }
    // The gate must open before the wait below, which would otherwise wait on a download that
    // can't finish.
    gate->release(); // the download is the pool's work until it ends
    pool.waitForIdle();
    // A warm-up may need both the clock and the pool, so that case runs on until the trace
    // appears. Absence can't be awaited: the other case drains the scheduler and then the pool,
    // and only then looks for the file.
    if (row.warmsUp) {
        EXPECT_TRUE(runWithClockUntil([&] { return std::filesystem::exists(runs); }));
    } else {
        scheduler.runPending();
        pool.waitForIdle();
        EXPECT_FALSE(std::filesystem::exists(runs));
    }
}

// "Local" with a capital must still count as the local engine, as its row expects a warm-up. The
// remote engine's row expects neither a download nor a warm-up, only the stored mode and the log
// line.
INSTANTIATE_TEST_SUITE_P(Table,
    LanguageModes,
    // German locally: its model is still downloading, so the warm-up finds nothing to run.
    ::testing::Values(LanguageCase{"germanLocally", "local", "german", "Deutsch", {"small-q8_0"},
                          "notice: Downloading the German speech model… [arrow.down.circle.fill]", false},
        LanguageCase{"unknownTextIsEnglish", "Local", "klingon", "English", {}, "hidden", true},
        LanguageCase{"automaticOnARemoteEngine", "groq", "auto", "Automatic", {}, "hidden", false}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// Four operations run against a file that can't be patched. Each must stop at the failed patch,
// before its log line, pill change or download, and setNoteHotkey must also report false.
TEST_F(SettingsActionsTest, AfterAFailedPatchNothingElseOfTheOperationHappens)
{
    startWith(R"({"transcription": {"engine": "local"}, "ui": {"pillPosition": "bottom"}})");
    breakConfig();
    const std::size_t reloadsBefore = reloads();

    app->partsForTests().settingsActions.setPillPosition("top");
    app->partsForTests().settingsActions.setLanguageMode("auto");
    EXPECT_FALSE(app->partsForTests().settingsActions.setNoteHotkey("left_control"));
    app->partsForTests().settingsActions.selectEditModel("x/edit");
    // Lets queued work run first, so that the checks for things that didn't happen would also
    // catch a late effect.
    scheduler.runPending();

    EXPECT_EQ(pill.position(), "bottom");
    EXPECT_EQ(pill.current(), "hidden");
    EXPECT_TRUE(app->partsForTests().downloader.progress().empty());
    EXPECT_THAT(log.containing("Language set to"), IsEmpty());
    EXPECT_THAT(log.containing("Note key set to"), IsEmpty());
    EXPECT_THAT(log.containing("Edit model set to"), IsEmpty());
    // One error for each of the four calls above; a failure isn't swallowed, nor logged twice.
    EXPECT_EQ(log.containing("[ERROR] Couldn't update config.json: ").size(), 4u);
    EXPECT_EQ(reloads(), reloadsBefore);
    // The broken file stays byte for byte as it was, so whatever the user had in it isn't
    // overwritten by a failed patch.
    EXPECT_EQ(Files::read(configFile()), "{ not json");
}

// A dictation key already in force, a note key asked for, and whether the request must be turned
// down.
struct SameKeyCase {
    const char* dictationKey;
    const char* noteKey;
    bool refused;
};

TEST_F(SettingsActionsTest, ANoteKeyThatIsTheDictationKeyIsRefused)
{
    // Keys are compared by what they are, not by their spelling. Sharing some keys is no clash:
    // ctrl+v is accepted beside ctrl+option+v, and so is the left key beside the right one.
    const SameKeyCase cases[] = {
        {"right_control", "right_control", true}, // "Back to Right Ctrl" while Right Ctrl dictates
        {"ctrl+option+v", "option+ctrl+v", true}, // the same keys written in another order
        {"right_option", "left_option", false},
        {"ctrl+option+v", "ctrl+v", false},
    };
    bool first = true;
    // The program is started once, on the first row, and kept for the rest, so whatever a row
    // leaves behind must be reset or measured as a difference.
    for (const SameKeyCase& item : cases) {
        if (first) {
            startWith("{}");
            first = false;
        }
        // Puts the note key back to left_command, which no row uses, so that a refused request can
        // be told from an accepted one and the previous row's key has no influence.
        ASSERT_TRUE(app->applyConfigPatches({{{"hotkey"}, item.dictationKey}, {{"notes", "hotkey"}, "left_command"}}));
        ASSERT_EQ(app->settings().hotkey.name(), item.dictationKey);
        // The log keeps the refusals of earlier rows, so only the growth is checked: one for a
        // refused key, none for an accepted one.
        const std::size_t refusalsBefore
            = log.containing("[ERROR] Note key can't be the same as the dictation hotkey").size();

        EXPECT_EQ(app->partsForTests().settingsActions.setNoteHotkey(item.noteKey), !item.refused) << item.noteKey;
        EXPECT_EQ(valueAt({"notes", "hotkey"}), item.refused ? "left_command" : item.noteKey);
        EXPECT_EQ(log.containing("[ERROR] Note key can't be the same as the dictation hotkey").size(),
            refusalsBefore + (item.refused ? 1 : 0));
    }
}

// Goes through the three ways to reach zero days: asked and cancelled, asked and confirmed, and
// not asked because nothing is saved.
TEST_F(SettingsActionsTest, SwitchingHistoryOffAsksFirstWhenItHoldsDictations)
{
    startWith(R"({"history": {"keepDays": 7}})");
    for (const char* text : {"one", "two", "three"})
        DictationHistory::shared().add(text, std::nullopt, "App", "app", scheduler.wallNow());
    ASSERT_EQ(DictationHistory::shared().entries().size(), 3u);

    // The scripted answer is an index into the alert's buttons: 1 is "Cancel", and the 0 used
    // further down is "Turn Off".
    alerts.script({1});
    // The call may have to wait for an answer, so it is detached and then carried on by the
    // scheduler; the checks are valid only after runPending.
    app->partsForTests().settingsActions.setHistoryKeepDays(0, {}).detach();
    scheduler.runPending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].message, "Turn off history?");
    EXPECT_EQ(alerts.shown()[0].informativeText,
        "Nothing new is saved, and the 3 saved dictations are deleted from this computer. To stop saving for a "
        "while instead, use Pause.");
    EXPECT_THAT(alerts.shown()[0].buttons, ElementsAre("Turn Off", "Cancel"));
    EXPECT_EQ(valueAt({"history", "keepDays"}), 7);
    // Cancelling changes nothing in the file, so no reload would correct the control the user has
    // just moved. The one refresh lets the panel show 7 days again.
    EXPECT_EQ(refreshes, 1u);

    alerts.script({0});
    app->partsForTests().settingsActions.setHistoryKeepDays(0, {}).detach();
    scheduler.runPending();
    EXPECT_EQ(valueAt({"history", "keepDays"}), 0);
    EXPECT_TRUE(DictationHistory::shared().entries().empty());

    // With nothing saved, it switches off without asking.
    ASSERT_TRUE(app->applyConfigPatches({{{"history", "keepDays"}, 7}}));
    // The confirmed switch-off emptied the history, so this one goes straight through and the
    // count of alerts stays at the two shown before.
    app->partsForTests().settingsActions.setHistoryKeepDays(0, {}).detach();
    scheduler.runPending();
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(valueAt({"history", "keepDays"}), 0);
}

// The switch lives in the defaults store, under "enabled", and not in config.json. Both the
// controller and isEnabled must follow it in each direction, and switching off refreshes the panel
// once.
TEST_F(SettingsActionsTest, TheSwitchStoresOnOffAndCancelsDictation)
{
    startWith("{}");
    app->partsForTests().settingsActions.setEnabled(false);
    EXPECT_EQ(defaults.value("enabled"), std::optional<json>(false));
    EXPECT_FALSE(app->partsForTests().controller->enabled());
    EXPECT_FALSE(app->partsForTests().settingsActions.isEnabled());
    EXPECT_EQ(refreshes, 1u);
    app->partsForTests().settingsActions.setEnabled(true);
    EXPECT_TRUE(app->partsForTests().settingsActions.isEnabled());
    EXPECT_TRUE(app->partsForTests().controller->enabled());
}

TEST_F(SettingsActionsTest, TheOpenRouterKeyIsStoredWithoutEverBeingLogged)
{
    startWith("{}");
    // Two layers: the optional is empty until the callback has run, and the expected inside it
    // tells success from failure. The wait below looks only at the outer one.
    std::optional<std::expected<void, std::string>> stored;
    app->partsForTests().openRouter.saveFromPanel(
        "sk-or-secret-123", [&stored](std::expected<void, std::string> outcome) { stored = std::move(outcome); });
    ASSERT_TRUE(runUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);
    keysRead();
    EXPECT_EQ(app->settings().env.key("OPENROUTER_API_KEY"), "sk-or-secret-123");
    EXPECT_EQ(log.containing("[INFO] OpenRouter key saved from panel").size(), 1u);
    // Searches the whole log for the key's text, at any level, so a line that quoted it in an
    // error or a debug message would fail as well.
    EXPECT_THAT(log.containing("sk-or-secret-123"), IsEmpty());
}

} // namespace

namespace {

// A new application takes over the general style in force, here "formal", and leaves existing
// entries alone: Slack keeps "casual".
TEST_F(SettingsActionsTest, AChosenApplicationJoinsTheAppStylesOnceWhateverItsCase)
{
    startWith(R"({"cleanup": {"style": "formal", "appStyles": {"Slack": "casual"}}})");
    EXPECT_TRUE(app->partsForTests().settingsActions.addAppStyle("Thunderbird"));
    EXPECT_EQ(valueAt({"cleanup", "appStyles", "Thunderbird"}), "formal");
    EXPECT_EQ(valueAt({"cleanup", "appStyles", "Slack"}), "casual");
    EXPECT_EQ(log.containing("[INFO] Added Thunderbird to app styles").size(), 1u);

    // The names are matched without regard to case, so "SLACK" and "thunderbird" are both already
    // there. A refusal returns false and must not touch the file or log a second line, hence the
    // comparison of its full text.
    const std::string before = Files::read(configFile());
    EXPECT_FALSE(app->partsForTests().settingsActions.addAppStyle("SLACK"));
    EXPECT_FALSE(app->partsForTests().settingsActions.addAppStyle("thunderbird"));
    EXPECT_EQ(Files::read(configFile()), before);
    EXPECT_EQ(log.containing("to app styles").size(), 1u);
}

} // namespace

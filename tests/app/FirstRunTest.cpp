// First launch and later launches: the welcome, the speech-model offer and the permission checks.
#include "app/AppTestSupport.h"

#include "app/AppSettings.h"
#include "app/FirstRunTexts.h"
#include "input/KeyboardMonitor.h"
#include "platform/UserDefaults.h"
#include "support/Files.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;

namespace {

// Launches the app on a prepared config folder and reads back which alerts it showed, whether the
// microphone opened, what it downloads and what it logged. What a launch finds is set up before
// start(): the didShowWelcome default, config.json, and a model file planted by installModel().
// Alerts get their answers either from a script queued beforehand or one at a time, with a turn of
// the scheduler after the answer. The tests of the welcome's wording skip start(): they load the
// settings and show the welcome alone, or build its text directly.
void installModel(const std::filesystem::path& config, const SpeechModel& model)
{
    std::filesystem::create_directories(config / "models");
    // The content is a placeholder word: for these tests a file under the model's name is enough
    // to silence the download offer.
    Files::writeAtomically(config / "models" / model.fileName(), "model");
}

struct LaunchCase {
    const char* name;
    bool welcomedBefore;
    bool modelInstalled;
    // Messages in the order they must appear; the comparison is exact, so an extra or swapped
    // alert fails the row.
    std::vector<std::string> alerts;
};

// Its name in the test list's lines.
void PrintTo(const LaunchCase& row, std::ostream* out)
{
    *out << row.name;
}

class Launches : public ::testing::TestWithParam<LaunchCase>, protected AppFixture {};

TEST_P(Launches, OfferWhatIsStillMissingInOrderThenCheckThePermissions)
{
    const LaunchCase& row = GetParam();
    if (row.welcomedBefore)
        defaults.setValue("didShowWelcome", true);
    if (row.modelInstalled)
        installModel(home.config, SpeechModel::english());
    // Two answers cover the longest row, welcome and then model offer. Rows with fewer alerts
    // leave answers unused.
    alerts.script({FirstRunTexts::offerLater, FirstRunTexts::offerLater});
    start();
    // The microphone opening marks the end of the offers, so the alert list is complete when it is
    // compared below.
    ASSERT_TRUE(runUntil([&] { return microphone.openCount() == 1; }));
    EXPECT_EQ(alerts.messages(), row.alerts);
    // Holds for every row: a first launch sets the flag itself, a later one finds it already set.
    EXPECT_EQ(defaults.boolean("didShowWelcome"), true);
    // Polled, because the icon may reach its final symbol after the microphone has opened.
    EXPECT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
}

// The two flags in all four combinations. Welcome and offer are independent: a missing model is
// offered on a later launch too, and an installed one doesn't suppress the welcome.
INSTANTIATE_TEST_SUITE_P(Table,
    Launches,
    ::testing::Values(
        LaunchCase{"firstLaunchWithoutModel", false, false, {"Welcome to Tamblor", "Download the speech model"}},
        LaunchCase{"firstLaunchWithModel", false, true, {"Welcome to Tamblor"}},
        LaunchCase{"laterLaunchWithoutModel", true, false, {"Download the speech model"}},
        LaunchCase{"laterLaunchWithModel", true, true, {}}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

class FirstRunTest : public ::testing::Test, protected AppFixture {};

TEST_F(FirstRunTest, EachOfferWaitsForTheAnswerToTheOneBefore)
{
    // No answers are scripted, so the welcome stays open and the launch can be examined between
    // one answer and the next.
    start();
    EXPECT_EQ(alerts.messages(), (std::vector<std::string>{"Welcome to Tamblor"}));
    EXPECT_EQ(defaults.boolean("didShowWelcome"), true); // set before it shows
    // Still closed behind the welcome, and again behind the offer below: the permission check must
    // not start while a question is open.
    EXPECT_EQ(microphone.openCount(), 0);
    ASSERT_TRUE(alerts.answer(0));
    // The launch carries on from the answer when the scheduler runs; without this turn the next
    // alert would not be there yet.
    scheduler.runPending();
    EXPECT_EQ(alerts.messages().back(), "Download the speech model");
    EXPECT_EQ(microphone.openCount(), 0);
    ASSERT_TRUE(alerts.answer(FirstRunTexts::offerLater));
    ASSERT_TRUE(runUntil([&] { return microphone.openCount() == 1; }));
    EXPECT_EQ(log.containing("[INFO] Speech model download postponed").size(), 1u);
}

TEST_F(FirstRunTest, QuittingWhileAnAlertWaitsEndsTheOffers)
{
    start();
    ASSERT_TRUE(alerts.isWaiting());
    // Quits with the welcome unanswered. No model is installed, so the download offer would be
    // next if the sequence went on; the message list must stay at one.
    quit();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(alerts.messages(), (std::vector<std::string>{"Welcome to Tamblor"}));
    EXPECT_EQ(microphone.openCount(), 0);
}

TEST_F(FirstRunTest, ABrokenConfigAtStartIsReportedBeforeTheOffersAndTheDefaultsAreInForce)
{
    // The hotkey is valid and only ui.sounds has the wrong type, a number. That shows whether one
    // bad value rejects the whole file or just itself.
    Files::writeAtomically(configFile(), R"({"hotkey": "right_control", "ui": {"sounds": 1}})");
    start();
    // Stops the test on a mismatch, since the next check indexes the first alert.
    ASSERT_EQ(alerts.messages(), (std::vector<std::string>{"Settings problem"}));
    EXPECT_EQ(alerts.shown()[0].informativeText,
        "config.json: wrong type for \"ui.sounds\"\n\nUsing previous/default settings until it's fixed.");
    // The file is rejected as a whole: its valid right_control is dropped too, and the monitor
    // below listens for the default right_option.
    EXPECT_EQ(app->settings().config, Config());
    EXPECT_EQ(app->partsForTests().monitor->hotkey().name(), "right_option");
    ASSERT_TRUE(alerts.answer(0));
    scheduler.runPending();
    EXPECT_EQ(alerts.messages().back(), "Welcome to Tamblor");
}

struct ChoiceCase {
    const char* name;
    const char* languageMode;
    // The button index given as the answer to the offer.
    std::size_t choice;
    std::string modeAfter;
    // Compared as a vector, so names must stand in the order progress() lists them: small-q8_0
    // before small.en-q8_0.
    std::vector<std::string> downloads;
};

// Its name in the test list's lines.
void PrintTo(const ChoiceCase& row, std::ostream* out)
{
    *out << row.name;
}

class SpeechModelChoices : public ::testing::TestWithParam<ChoiceCase>, protected AppFixture {};

TEST_P(SpeechModelChoices, SetTheLanguageModeWhenNeededAndDownloadTheChosenModels)
{
    const ChoiceCase& row = GetParam();
    // Without this the welcome would come first and take the single scripted answer meant for the
    // offer.
    defaults.setValue("didShowWelcome", true);
    // Splices the row's mode into the JSON: "german" gives {"transcription": {"languageMode":
    // "german"}}.
    Files::writeAtomically(
        configFile(), std::string(R"({"transcription": {"languageMode": ")") + row.languageMode + "\"}}");
    alerts.script({row.choice});
    start();
    ASSERT_EQ(alerts.messages(), (std::vector<std::string>{"Download the speech model"}));
    EXPECT_EQ(app->settings().config.transcription.languageMode, row.modeAfter);
    std::vector<std::string> downloads;
    // A model listed here has had its download started; how far it has got doesn't matter, so
    // progress goes unread.
    for (const auto& [name, progress] : app->partsForTests().downloader.progress())
        downloads.push_back(name);
    EXPECT_EQ(downloads, row.downloads);
}

// The mode changes when it doesn't fit the chosen models: English picked in german mode gives
// english, both picked in english mode gives auto. Automatic mode already fits both, and Later
// leaves german alone and downloads nothing.
INSTANTIATE_TEST_SUITE_P(Table,
    SpeechModelChoices,
    ::testing::Values(
        ChoiceCase{"englishInEnglishMode", "english", FirstRunTexts::offerEnglish, "english", {"small.en-q8_0"}},
        ChoiceCase{"englishInGermanMode", "german", FirstRunTexts::offerEnglish, "english", {"small.en-q8_0"}},
        ChoiceCase{"bothInEnglishMode", "english", FirstRunTexts::offerEnglishAndGerman, "auto",
            {"small-q8_0", "small.en-q8_0"}},
        ChoiceCase{"bothInAutomaticMode", "auto", FirstRunTexts::offerEnglishAndGerman, "auto",
            {"small-q8_0", "small.en-q8_0"}},
        ChoiceCase{"later", "german", FirstRunTexts::offerLater, "german", {}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(FirstRunTest, TheOfferNamesTheMissingFilesAndTheirSizes)
{
    defaults.setValue("didShowWelcome", true);
    // In automatic mode both files count as missing, so the log line must name the two of them.
    Files::writeAtomically(configFile(), R"({"transcription": {"languageMode": "auto"}})");
    alerts.script({FirstRunTexts::offerLater});
    start();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].buttons,
        (std::vector<std::string>{"English (264 MB)", "English + German (529 MB)", "Later"}));
    EXPECT_EQ(log.containing("[INFO] Speech model missing (ggml-small.en-q8_0.bin, ggml-small-q8_0.bin): asking "
                             "which to download")
                  .size(),
        1u);
}

// The welcome said transcription stays on this computer even while a remote engine sent the
// audio away: the line is there only for the local engine.
TEST_F(FirstRunTest, TheWelcomePromisesLocalTranscriptionOnlyForTheLocalEngine)
{
    // "Local" with a capital must count as the local engine, just like "local".
    for (const auto& [engine, promised] : std::vector<std::pair<std::string, bool>>{
             {"local", true}, {"Local", true}, {"groq", false}, {"openai", false}}) {
        Files::writeAtomically(configFile(), "{\"transcription\": {\"engine\": \"" + engine + "\"}}");
        make().loadSettings();
        alerts.script({0});
        app->partsForTests().firstRun.showWelcome().detach();
        scheduler.runPending();
        // The alerts pile up over the loop's turns, so the newest one belongs to this engine.
        const std::string& text = alerts.shown().back().informativeText;
        EXPECT_EQ(text.find("Transcription runs entirely on this computer.") != std::string::npos, promised) << engine;
        // Checks the other side as well: without the promise the text must end at the punctuation
        // sentence, with nothing left over after it.
        EXPECT_EQ(text.ends_with("fixes punctuation."), !promised) << engine;
        // Ends this turn's app before the next turn rewrites config.json and makes another.
        app.reset();
    }
}

TEST_F(FirstRunTest, TheWelcomeSpeaksOfTheLinuxDesktop)
{
    const Alert welcome = FirstRunTexts::welcome(AppSettings{});
    EXPECT_EQ(welcome.message, "Welcome to Tamblor");
    EXPECT_EQ(welcome.buttons, (std::vector<std::string>{"Done"}));
    // Plain substring search, so "fn" would also be found inside a longer word and "Mac" also
    // covers "macOS".
    for (const char* macWord : {"fn", "⌃", "menu bar", "Mac", "macOS", "Keyboard settings", "🌐"})
        EXPECT_EQ(welcome.informativeText.find(macWord), std::string::npos) << macWord;
    EXPECT_NE(welcome.informativeText.find("Hold Right Alt, talk, and let go"), std::string::npos);
    EXPECT_NE(welcome.informativeText.find("system tray"), std::string::npos);
}

struct WelcomeKeysCase {
    const char* name;
    const char* config;
    std::string dictationKey;
    // The keys the edit line names; empty when there is no edit line.
    std::string editKeys;
    bool polishLine;
};

void PrintTo(const WelcomeKeysCase& row, std::ostream* out)
{
    *out << row.name;
}

class WelcomeKeys : public ::testing::TestWithParam<WelcomeKeysCase>, protected AppFixture {};

// The welcome told a newcomer to hold Right Alt + Ctrl to edit, a chord that records a note with
// the note key on Right Ctrl: it names the keys the settings put in force.
TEST_P(WelcomeKeys, TheWelcomeNamesTheKeysInForce)
{
    const WelcomeKeysCase& row = GetParam();
    Files::writeAtomically(configFile(), row.config);
    // Loads the settings without a full launch, so the welcome is the one alert shown and its text
    // reflects this row's config.
    make().loadSettings();
    alerts.script({0});
    app->partsForTests().firstRun.showWelcome().detach();
    scheduler.runPending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const std::string& text = alerts.shown()[0].informativeText;
    const std::string key = row.dictationKey;
    EXPECT_NE(text.find("• Hold " + key + ", talk, and let go"), std::string::npos) << text;
    EXPECT_NE(
        text.find("• Double-tap " + key + " for hands-free, then tap " + key + " once to finish."), std::string::npos)
        << text;
    // With empty editKeys this string has a gap where the keys belong and would miss a line naming
    // some other keys. The broader searches at the end catch that.
    const std::string edit = "• Select text and hold " + row.editKeys + " to change it by voice: ";
    const std::string polish = "• Select text and just tap " + row.editKeys + " (say nothing) to polish it";
    EXPECT_EQ(text.find(edit) != std::string::npos, !row.editKeys.empty()) << text;
    EXPECT_EQ(text.find(polish) != std::string::npos, row.polishLine) << text;
    // No other line speaks of editing or polishing.
    EXPECT_EQ(text.find("to change it by voice") != std::string::npos, !row.editKeys.empty()) << text;
    EXPECT_EQ(text.find("to polish it") != std::string::npos, row.polishLine) << text;
}

// The edit chord is the dictation key plus a Ctrl key not otherwise in use. The default note key
// takes Right Ctrl, leaving Left Ctrl; with the note key off either will do, hence plain "Ctrl".
// When both are taken, or the dictation chord contains Ctrl itself, the edit and polish lines both
// go. Turning polishing off keeps the edit line.
INSTANTIATE_TEST_SUITE_P(Table,
    WelcomeKeys,
    ::testing::Values(WelcomeKeysCase{"defaults", "{}", "Right Alt", "Right Alt + Left Ctrl", true},
        WelcomeKeysCase{"noteKeyOff", R"({"notes": {"hotkey": "none"}})", "Right Alt", "Right Alt + Ctrl", true},
        WelcomeKeysCase{
            "noteKeyLeftCtrl", R"({"notes": {"hotkey": "left_control"}})", "Right Alt", "Right Alt + Right Ctrl", true},
        WelcomeKeysCase{"dictationKeyRightCtrl", R"({"hotkey": "right_control", "notes": {"hotkey": "right_option"}})",
            "Right Ctrl", "Right Ctrl + Left Ctrl", true},
        WelcomeKeysCase{"bothCtrlKeysTaken", R"({"hotkey": "left_control", "notes": {"hotkey": "right_control"}})",
            "Left Ctrl", "", false},
        WelcomeKeysCase{"dictationKeyWithCtrl", R"({"hotkey": "ctrl+option+v"})", "Ctrl+Alt+V", "", false},
        WelcomeKeysCase{"editByVoiceOff", R"({"output": {"editByVoice": false}})", "Right Alt", "", false},
        WelcomeKeysCase{
            "polishOnTapOff", R"({"output": {"polishOnTap": false}})", "Right Alt", "Right Alt + Left Ctrl", false}),
    [](const ::testing::TestParamInfo<WelcomeKeysCase>& info) { return std::string(info.param.name); });

} // namespace

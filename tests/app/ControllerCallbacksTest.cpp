// What the dictation controller and the other services report to the shell, and what the shell
// hands to them, with the real controller on the virtual clock.
#include "app/AppTestSupport.h"
#include "app/FirstRunOffers.h"

#include "app/FirstRunTexts.h"
#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "standins/CatalogStandin.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The files hold the five bytes "model", which is enough wherever only a model's presence counts:
// the "installed" row below expects no problem with such a file. With an empty list the call still
// leaves an empty models folder behind.
void installModels(const std::filesystem::path& config, const std::vector<SpeechModel>& models)
{
    std::filesystem::create_directories(config / "models");
    for (const SpeechModel& model : models)
        Files::writeAtomically(config / "models" / model.fileName(), "model");
}

class ControllerCallbacksTest : public ::testing::Test, protected AppFixture {
protected:
    // A later launch: no welcome.
    void SetUp() override { defaults.setValue("didShowWelcome", true); }

    // Holds the dictation key for a second of speech, then lets go.
    void dictate()
    {
        // Recording begins some steps after the key goes down, so the helper waits for that state
        // before it speaks; speech sent earlier would find no recording. The clock then moves by
        // the same second that was spoken.
        hotkey(true);
        ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
        speak(1.0);
        scheduler.advance(1s);
        hotkey(false);
        // Nothing here empties the list of handed jobs, so in a test that dictates twice this wait
        // would be met at once by the first job. A failed ASSERT leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(runUntil([&] { return !jobs->handed.empty(); }));
    }

    // A whisper-cli stand-in that notes every run in `runs`.
    std::filesystem::path whisperCli() const
    {
        // The script appends one line to the runs file each time it is started and prints " hello"
        // as its transcript. The path stands in single quotes in the shell text, so a root folder
        // with a quote in its name would break it.
        const auto script = home.root / "whisper-cli";
        // Notes of earlier runs must go, since the tests take the mere existence of this file as
        // proof of a run. Removing a file that isn't there is no error.
        std::filesystem::remove(runs());
        Files::writeAtomically(script, "#!/bin/sh\necho run >> '" + runs().string() + "'\nprintf ' hello'\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }
    std::filesystem::path runs() const { return home.root / "whisper-runs"; }
};

// ---- Why recording can't start ----

struct ProblemCase {
    // Also becomes the last part of the generated test's name, so it must be unique in the table
    // and hold only letters, digits and underscores.
    const char* name;
    const char* engine;
    // Puts the English model's file in place before the question is asked.
    bool installed;
    // Without a value the progress map stays empty, as when no download was ever begun; that
    // differs from a download that failed, which has an entry.
    std::optional<ModelDownloader::Progress> progress;
    // No value means that nothing stands in the way of recording.
    std::optional<std::string> problem;
};

// Its name in the test list's lines.
void PrintTo(const ProblemCase& row, std::ostream* out)
{
    *out << row.name;
}

// These rows never call start(): they ask the static function directly and use the fixture just
// for its temporary config folder.
class SpeechModelProblems : public ControllerCallbacksTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(SpeechModelProblems, SayWhyTheLocalEngineCantRunYet)
{
    const ProblemCase& row = GetParam();
    SpeechPlaces places;
    places.modelsDir = home.config / "models";
    if (row.installed)
        installModels(home.config, {SpeechModel::english()});
    Config::Transcription transcription;
    transcription.engine = row.engine;
    // In this mode the English model is the one that counts, so the file and the progress entry of
    // that model decide the answer.
    transcription.languageMode = "english";
    std::map<std::string, ModelDownloader::Progress> progress;
    // Progress is looked up by the model's name, not by its file name; an entry under another key
    // would read as no download at all.
    if (row.progress)
        progress[SpeechModel::english().name] = *row.progress;
    EXPECT_EQ(FirstRunOffers::speechModelProblem(transcription, places, progress), row.problem);
}

using State = ModelDownloader::Progress::State;
// Percentages are rounded down: 50 of 200 gives 25%, and 199 of 200, which is 99.5%, shows 99% so
// that 100% doesn't appear early. An unknown size (0 of 0) must give 0% and not divide by zero. A
// failed download reads like one never started, without its reason "no space". The engine's name
// is compared without regard to capitals, and a remote engine needs no model.
INSTANTIATE_TEST_SUITE_P(Table,
    SpeechModelProblems,
    ::testing::Values(ProblemCase{"installed", "local", true, std::nullopt, std::nullopt},
        ProblemCase{"remoteEngine", "groq", false, std::nullopt, std::nullopt},
        ProblemCase{"missing", "local", false, std::nullopt, "Download the speech model first"},
        ProblemCase{"missingInCapitals", "LOCAL", false, std::nullopt, "Download the speech model first"},
        ProblemCase{"quarterDone", "local", false, ModelDownloader::Progress{State::downloading, 50, 200, ""},
            "Speech model downloading · 25%"},
        ProblemCase{"almostDone", "local", false, ModelDownloader::Progress{State::downloading, 199, 200, ""},
            "Speech model downloading · 99%"},
        ProblemCase{"sizeUnknown", "local", false, ModelDownloader::Progress{State::downloading, 0, 0, ""},
            "Speech model downloading · 0%"},
        ProblemCase{"verifying", "local", false, ModelDownloader::Progress{State::verifying, 200, 200, ""},
            "Speech model almost ready"},
        ProblemCase{"failed", "local", false, ModelDownloader::Progress{State::failed, 0, 0, "no space"},
            "Download the speech model first"}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerCallbacksTest, WithoutItsSpeechModelTheKeyRecordsNothingAndThePillSaysWhy)
{
    // Putting the offer off keeps the model missing; accepting it would start a download and
    // change the pill's text.
    alerts.script({FirstRunTexts::offerLater});
    start();
    // The check opens the microphone once by itself. Waiting for it here is what lets the same
    // count of 1 after the key press prove that the press opened nothing.
    ASSERT_TRUE(runUntil([&] { return microphone.openCount() == 1; })); // the permission check
    hotkey(true);
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    EXPECT_EQ(pill.current(), "error: Download the speech model first");
    EXPECT_EQ(microphone.openCount(), 1);
    hotkey(false);
}

// ---- The status icon and the on/off switch ----

TEST_F(ControllerCallbacksTest, ADictationChangesTheStateButNotTheIcon)
{
    settleFirstRun();
    start();
    // The icon may still change while the program starts, so the count below is taken only once it
    // has settled on the microphone.
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().desktopAccess.iconSymbol() == StatusSymbol::mic; }));
    const std::size_t sets = statusItem.symbols.size();
    dictate();
    scheduler.advance(2s);
    ASSERT_TRUE(
        runUntil([&] { return app->partsForTests().controller->state() == DictationController::State::idle(); }));
    // The number of times the icon was set is compared, not just the last symbol: an icon that
    // changed and then changed back would end on the microphone too, but with more entries.
    EXPECT_EQ(statusItem.symbols.size(), sets);
    EXPECT_EQ(app->partsForTests().desktopAccess.iconSymbol(), StatusSymbol::mic);
}

TEST_F(ControllerCallbacksTest, SwitchedOffAtStartTheKeyRecordsNothing)
{
    settleFirstRun();
    // Written before start(), because the switch has to be off from the first key press on.
    defaults.setValue("enabled", false);
    start();
    EXPECT_FALSE(app->partsForTests().controller->enabled());
    // Held for a full second like a real dictation, so that the empty job list can't be put down
    // to a press that was too short. There is no recording state to wait for here.
    hotkey(true);
    scheduler.advance(1s);
    hotkey(false);
    scheduler.runPending();
    EXPECT_THAT(jobs->handed, IsEmpty());
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
}

// A Right Alt tapped alone opens an application's menu bar: while dictation is on the program
// covers the tap of its keys, while it is off the keys are the applications' as they are.
TEST_F(ControllerCallbacksTest, SwitchedOffTheKeysAreLeftToTheApplications)
{
    settleFirstRun();
    defaults.setValue("enabled", false);
    start();
    // Taps the dictation key, then the note key (right Control), and returns the count of covered
    // taps. That count runs on over the whole test and isn't reset between calls.
    const auto tap = [&] {
        hotkey(true);
        hotkey(false);
        keyEvents.flagsChanged(
            KeyCodes::rightControl, KeyFlags::rightControlDevice | KeyFlags::control, scheduler.now());
        keyEvents.flagsChanged(KeyCodes::rightControl, 0, scheduler.now());
        scheduler.runPending();
        // With dictation on, the taps may have begun something; it is dropped so that the next
        // round starts from idle.
        app->partsForTests().controller->cancelEverything(false);
        scheduler.runPending();
        return keyEvents.coveredModifierTaps();
    };
    EXPECT_EQ(tap(), 0u);
    app->partsForTests().settingsActions.setEnabled(true);
    EXPECT_EQ(tap(), 2u) << "the dictation key and the note key";
    app->partsForTests().settingsActions.setEnabled(false);
    // Still 2 because the count is a running total: the third round added nothing. The three
    // rounds thus read 0, 2, 2.
    EXPECT_EQ(tap(), 2u);
}

// ---- Keys handed to the controller ----

TEST_F(ControllerCallbacksTest, ThePasteAgainShortcutPastesTheLastDictationAgain)
{
    settleFirstRun();
    start();
    // Sets the text directly, so no recording is needed and the key poster holds nothing from an
    // earlier paste.
    app->partsForTests().controller->setLastTranscript("hello again");
    // Exactly one shortcut must be registered, or taking the first entry below might press a
    // different one.
    ASSERT_EQ(globalHotKeys.registered().size(), 1u);
    EXPECT_EQ(globalHotKeys.press(globalHotKeys.registered()[0].id), true);
    scheduler.advance(100ms);
    ASSERT_TRUE(runUntil([&] { return !keyPoster.posted().empty(); }));
    EXPECT_THAT(keyPoster.posted(), ElementsAre("ctrl+v"));
    EXPECT_EQ(log.containing("Pasting the last dictation again").size(), 1u);
}

TEST_F(ControllerCallbacksTest, ANewNoteKeyRecordsANoteAndTheOldOneNoLonger)
{
    settleFirstRun();
    start();
    // The change is made while the program runs, so the keyboard handling has to take up the new
    // key without a restart.
    ASSERT_TRUE(app->applyConfigPatches({{{"notes", "hotkey"}, "left_control"}}));
    scheduler.runPending();
    // The old key is tried first, while the controller is idle; after a recording by the new key,
    // an idle state would no longer show that the old key does nothing.
    keyEvents.flagsChanged(KeyCodes::rightControl, KeyFlags::rightControlDevice | KeyFlags::control, scheduler.now());
    scheduler.runPending();
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    // Released before the next press, so that right Control isn't still down when left Control
    // arrives.
    keyEvents.flagsChanged(KeyCodes::rightControl, 0, scheduler.now());
    scheduler.runPending();

    keyEvents.flagsChanged(KeyCodes::leftControl, KeyFlags::leftControlDevice | KeyFlags::control, scheduler.now());
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    // The recording state alone would also fit a dictation; the kind shows that the key was taken
    // as the note key.
    EXPECT_EQ(app->partsForTests().controller->kind(), DictationController::RecordingKind::note);
    app->partsForTests().controller->cancelEverything(false);
}

// ---- Learning from the user's fixes ----

TEST_F(ControllerCallbacksTest, FixesWithin300sOfEachOtherAreOneBurst)
{
    settleFirstRun();
    start();
    // The fixes fall at 0, 299 and 600 s of virtual time. The second comes 299 s after the first
    // and joins its list, making two; the third comes 301 s after the second and starts a new
    // list, which then holds only "Kubernetes".
    app->partsForTests().words.learnFix({"teh", "the"});
    scheduler.advance(299s);
    app->partsForTests().words.learnFix({"tamblr", "Tamblor"});
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 2u);
    scheduler.advance(301s);
    app->partsForTests().words.learnFix({"kubernetis", "Kubernetes"});
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 1u);
    EXPECT_EQ(app->partsForTests().words.lastLearned()[0].fix.correct, "Kubernetes");
}

TEST_F(ControllerCallbacksTest, AFixTheControllerLearnsReachesTheWordList)
{
    settleFirstRun();
    start();
    // Start-up connects this callback to the word list. The other tests call learnFix themselves
    // and wouldn't notice a lost connection.
    ASSERT_TRUE(app->partsForTests().controller->onFixLearned);
    app->partsForTests().controller->onFixLearned({"teh", "the"});
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 1u);
    EXPECT_EQ(app->partsForTests().words.lastLearned()[0].fix.heard, "teh");
}

struct TeachCase {
    const char* name;
    std::string correct;
    std::vector<std::string> wordsBefore;
    // Differs from the next field when the word is already listed: the decision to list it is
    // still logged, yet nothing is added.
    bool joinsWordList; // the decision logged
    bool addedWord;
    std::vector<std::string> wordsAfter;
};

// Its name in the test list's lines.
void PrintTo(const TeachCase& row, std::ostream* out)
{
    *out << row.name;
}

class TaughtFixes : public ControllerCallbacksTest, public ::testing::WithParamInterface<TeachCase> {};

// Each row teaches a correction for "meating", which the dictionary already holds as "MEATING".
// The result is checked in four places: the record of the last fix, the file on disk, the
// controller's copy and the log.
TEST_P(TaughtFixes, AddAWordOnlyForNamesAndUnknownWords)
{
    const TeachCase& row = GetParam();
    settleFirstRun();
    PersonalDictionary before;
    before.words = row.wordsBefore;
    // The taught word matches the first entry despite its capitals and takes its place, but at the
    // end of the list: MEATING, other becomes other, meating. That is why the size stays 2 and the
    // new entry is looked for at index 1.
    before.replacements = {{QUuid::createUuid(), "MEATING", "meting"}, {QUuid::createUuid(), "other", "thing"}};
    before.save(home.config / "dictionary.json");
    start();

    app->partsForTests().words.learnFix({"meating", row.correct});
    ASSERT_EQ(app->partsForTests().words.lastLearned().size(), 1u);
    const AppDelegate::LearnedFix& learned = app->partsForTests().words.lastLearned()[0];
    EXPECT_EQ(learned.addedWord, row.addedWord);
    // The entry that was pushed out is kept with the learned fix, here the one that wrote
    // "meting".
    ASSERT_TRUE(learned.replaced);
    EXPECT_EQ(learned.replaced->write, "meting");

    const PersonalDictionary saved = PersonalDictionary::load(home.config / "dictionary.json");
    EXPECT_EQ(saved.words, row.wordsAfter);
    ASSERT_EQ(saved.replacements.size(), 2u);
    EXPECT_EQ(saved.replacements[1].say, "meating");
    EXPECT_EQ(saved.replacements[1].write, row.correct);
    EXPECT_TRUE(app->partsForTests().controller->dictionary().sameContent(saved));
    // The search is for part of a line, so this matches the plain message and the longer one about
    // the word list alike; the next check tells them apart.
    EXPECT_EQ(log.containing("[INFO] Word taught from a dictation").size(), 1u);
    EXPECT_EQ(log.containing("[INFO] Word taught from a dictation (added to the word list)").size(),
        row.joinsWordList ? 1u : 0u);
}

// The plain word "meeting" becomes a replacement only. "Tamblor" is unknown and joins the list.
// "McDonald" has a capital inside, and the whole phrase is listed, not just that word.
// "Kubernetes" qualifies too, but "kubernetes" is there already, so the list keeps its one entry
// in the old spelling.
INSTANTIATE_TEST_SUITE_P(Table,
    TaughtFixes,
    ::testing::Values(TeachCase{"knownWord", "meeting", {}, false, false, {}},
        TeachCase{"unknownWord", "Tamblor", {}, true, true, {"Tamblor"}},
        TeachCase{"innerCapital", "the McDonald notes", {}, true, true, {"the McDonald notes"}},
        TeachCase{"alreadyListedInOtherCapitals", "Kubernetes", {"kubernetes"}, true, false, {"kubernetes"}}),
    [](const ::testing::TestParamInfo<TeachCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerCallbacksTest, ADictionaryThatCantBeSavedStaysAsItWas)
{
    settleFirstRun();
    start();
    // A folder where the file's temporary copy must go makes the write fail.
    std::filesystem::create_directories(home.config / "dictionary.json");
    // The failed write must leave memory unchanged as well: both the settings and the controller's
    // dictionary are checked, so neither runs ahead of what is on disk.
    app->partsForTests().panelActions.words.teachWord("teh", "the");
    EXPECT_EQ(log.containing("[ERROR] Couldn't save dictionary.json: ").size(), 1u);
    EXPECT_TRUE(app->settings().dictionary.replacements.empty());
    EXPECT_TRUE(app->partsForTests().controller->dictionary().replacements.empty());
}

// ---- A downloaded speech model ----

struct InstalledCase {
    const char* name;
    const char* engine;
    const char* languageMode;
    // Model files on disk before the program starts.
    std::vector<SpeechModel> present;
    // The model reported as just downloaded. The report only announces it, so its file has to be
    // among those present too.
    SpeechModel installed;
    bool warmsUp;
};

// Its name in the test list's lines.
void PrintTo(const InstalledCase& row, std::ostream* out)
{
    *out << row.name;
}

class InstalledModels : public ControllerCallbacksTest, public ::testing::WithParamInterface<InstalledCase> {};

// The program starts with a remote engine, is switched to the row's engine while running, and is
// then told that a model has arrived. Each row expects the notice; the warm-up depends on the
// engine and on whether the language mode still lacks a model.
TEST_P(InstalledModels, SayReadyOnThePillAndWarmUpOnceNothingIsMissing)
{
    const InstalledCase& row = GetParam();
    installModels(home.config, row.present);
    Files::writeAtomically(configFile(),
        fmt::format(R"({{"transcription": {{"engine": "{}", "languageMode": "{}", "keepLoadedMinutes": 0,
            "whisperBinary": "{}"}}}})",
            "groq", row.languageMode, whisperCli().string()));
    alerts.script({FirstRunTexts::offerLater});
    start();
    // Background work has to finish first and its results be delivered after that; only then does
    // a missing runs file mean that nothing was started.
    pool.waitForIdle();
    scheduler.runPending();
    ASSERT_FALSE(std::filesystem::exists(runs())) << "no warm-up at start with a remote engine";
    ASSERT_TRUE(app->applyConfigPatches({{{"transcription", "engine"}, row.engine}}));

    app->partsForTests().firstRun.speechModelInstalled(row.installed);
    EXPECT_EQ(pill.current(), "notice: " + row.installed.title + " speech model ready [checkmark.circle.fill]");
    // Together with the single millisecond below this pins the notice's length to exactly 2 s.
    scheduler.advance(1999ms);
    EXPECT_NE(pill.current(), "hidden");
    scheduler.advance(1ms);
    EXPECT_EQ(pill.current(), "hidden");
    if (row.warmsUp) {
        EXPECT_TRUE(runUntil([&] { return log.containing("[INFO] Local model warmed up").size() == 1; }));
        // The log line alone could be written without a run; the file shows that the command
        // really was started.
        EXPECT_TRUE(std::filesystem::exists(runs()));
    } else {
        // Something that doesn't happen can't be waited for, so all queued work is drained before
        // the file is looked for.
        pool.waitForIdle();
        scheduler.runPending();
        EXPECT_FALSE(std::filesystem::exists(runs()));
    }
}

// The "auto" mode needs the English model besides the German one, so German alone brings the
// notice but no warm-up. With a remote engine a complete set of models isn't warmed up either.
// "Local" with a capital counts as the local engine.
INSTANTIATE_TEST_SUITE_P(Table,
    InstalledModels,
    ::testing::Values(InstalledCase{"englishForTheLocalEngine", "Local", "english", {SpeechModel::english()},
                          SpeechModel::english(), true},
        InstalledCase{
            "germanWhileEnglishIsMissing", "local", "auto", {SpeechModel::german()}, SpeechModel::german(), false},
        InstalledCase{
            "englishForARemoteEngine", "groq", "english", {SpeechModel::english()}, SpeechModel::english(), false}),
    [](const ::testing::TestParamInfo<InstalledCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerCallbacksTest, DownloadsStartedAreNamedOnThePill)
{
    // The model host holds both downloads until the notice is gone, then sends too little.
    auto gate = std::make_shared<test::StandinGate>();
    test::StandinServer host;
    for (const SpeechModel* model : {&SpeechModel::english(), &SpeechModel::german()}) {
        host.route("GET", "/acct/whisper.cpp/resolve/main/" + model->fileName(),
            [gate](const test::StandinRequest&) { return test::StandinReply::with(200, "model").heldBy(gate); });
    }
    host.start();
    modelHost = ModelHost{host.baseUrl(), "acct"};
    alerts.script({FirstRunTexts::offerEnglishAndGerman});
    Files::writeAtomically(configFile(), R"({"transcription": {"languageMode": "auto"}})");
    start();
    // Both requests must be held at the gate before the pill is read; a download that ended sooner
    // could replace the notice with its failure.
    ASSERT_TRUE(gate->waitForWaiting(2));
    EXPECT_THAT(pill.timeline(),
        ElementsAre("0.00 notice: Downloading the English and German speech model… [arrow.down.circle.fill]"));
    scheduler.advance(2499ms);
    EXPECT_NE(pill.current(), "hidden");
    scheduler.advance(1ms);
    EXPECT_EQ(pill.current(), "hidden");

    // Failures after the notice has gone are the panel's to show.
    gate->release();
    ASSERT_TRUE(runUntil([&] { return !app->partsForTests().downloader.isBusy(); }));
    scheduler.runPending();
    // Two entries are the notice and its hiding; a third would mean that the late failures had
    // reached the pill.
    EXPECT_EQ(pill.timeline().size(), 2u);
    EXPECT_EQ(pill.current(), "hidden");
}

// A download that failed at once (no network) left its notice on the pill for 2.5 s while the
// failure showed only in the panel: the failure takes the notice's place at once.
TEST_F(ControllerCallbacksTest, ADownloadThatFailsEndsItsNoticeAtOnce)
{
    // The fixture's model host refuses every connection.
    alerts.script({FirstRunTexts::offerEnglish});
    start();
    ASSERT_TRUE(runUntil([&] { return pill.current() == "error: English speech model download failed"; }));
    // Both entries carry 0.00 because no virtual time passed between them: the error didn't wait
    // for the 2.5 s of the notice to run out. It then has its own 3 s, checked below.
    EXPECT_THAT(pill.timeline(),
        ElementsAre("0.00 notice: Downloading the English speech model… [arrow.down.circle.fill]",
            "0.00 error: English speech model download failed"));
    scheduler.advance(2999ms);
    EXPECT_NE(pill.current(), "hidden");
    scheduler.advance(1ms);
    EXPECT_EQ(pill.current(), "hidden");
}

// ---- The model catalogue and spending ----

struct CatalogCase {
    const char* name;
    const char* provider;
    // Writes an OpenRouter key to the config folder's .env file, whatever the chosen provider.
    bool withKey;
    bool freshCache;
    bool fetches;
};

// Its name in the test list's lines.
void PrintTo(const CatalogCase& row, std::ostream* out)
{
    *out << row.name;
}

class CatalogRefreshes : public ControllerCallbacksTest, public ::testing::WithParamInterface<CatalogCase> {};

TEST_P(CatalogRefreshes, OnlyWhenOpenRouterIsInUseAndTheListIsStale)
{
    const CatalogCase& row = GetParam();
    test::CatalogStandin openRouter(test::generateCatalog(5));
    // Set before start(), since the refresh under test is the one that starting the program sets
    // off.
    apiHosts.openRouter = openRouter.baseUrl();
    settleFirstRun();
    Files::writeAtomically(configFile(), fmt::format(R"({{"cleanup": {{"provider": "{}"}}}})", row.provider));
    if (row.withKey)
        Files::writeAtomically(home.config / ".env", "OPENROUTER_API_KEY=sk-or-test\n");
    if (row.freshCache) {
        const auto cache = home.config / "openrouter-models.json";
        Files::writeAtomically(cache, openRouter.catalog().modelsReply);
        // The age is counted from the virtual clock's wall time, not the machine's, because the
        // two may differ. At 23 hours the list still counts as fresh.
        std::filesystem::last_write_time(
            cache, std::chrono::file_clock::from_sys(scheduler.wallNow() - std::chrono::hours(23)));
    }
    start();
    // Whether a fetch ran is read from the stand-in: a fast one may be over before start() returns.
    ASSERT_TRUE(runUntil([&] { return !app->partsForTests().catalog.isLoading(); }));
    EXPECT_EQ(openRouter.requestsFor("/api/v1/models").size(), row.fetches ? 1u : 0u);
    if (row.fetches) {
        EXPECT_EQ(app->partsForTests().catalog.models().size(), 5u);
    }
}

// Either reason is enough for a fetch: OpenRouter as the provider, in any capitals and even
// without a key, or a key while the provider is "auto". "groq" without a key has neither. The last
// row has the provider but also a recent list, so no request goes out. Rows without a cache file
// count as stale.
INSTANTIATE_TEST_SUITE_P(Table,
    CatalogRefreshes,
    ::testing::Values(CatalogCase{"openRouterInCapitalsWithoutKey", "OpenRouter", false, false, true},
        CatalogCase{"anotherProviderWithAKey", "auto", true, false, true},
        CatalogCase{"anotherProviderWithoutKey", "groq", false, false, false},
        CatalogCase{"freshList", "openrouter", false, true, false}),
    [](const ::testing::TestParamInfo<CatalogCase>& info) { return std::string(info.param.name); });

TEST_F(ControllerCallbacksTest, WhatNotesCostIsCountedAsNotesSpending)
{
    settleFirstRun();
    start();
    // Start-up sets this hook on the shared inbox; it is checked before the calls below rely on
    // it.
    ASSERT_TRUE(Inbox::shared().recordSpend);
    Inbox::shared().recordSpend(0.25);
    Inbox::shared().recordSpend(0.5);
    // The amounts 0.25, 0.5 and their sum have exact binary forms, so comparing for equality
    // holds; sums such as 0.1 + 0.2 would need a tolerance.
    EXPECT_EQ(defaults.number("notesSpendUSD"), 0.75);
    EXPECT_EQ(defaults.integer("notesSpendCount"), 2);
}

} // namespace

// A keyring that couldn't be read when the settings were loaded (locked, or its service gone, or
// hung), and unlocked afterwards: the retry and the next dictation read the keys again and deliver,
// a locked keyring is asked again once per change, and one that doesn't answer holds nothing up.
// The application object with the program's own dictation jobs, its remote engine and clean-up
// against stand-ins, on the virtual clock.
#include "app/AppTestSupport.h"

#include "app/KeyringReader.h"
#include "dictation/DictationController.h"
#include "settings/KeyStore.h"
#include "standins/LanguageModelStandin.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

const std::string savedKey = "gsk_saved0123456789";

class KeyringRetryTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions", [](const test::StandinRequest&) {
            return test::StandinReply::with(200, nlohmann::json{{"text", "Hello from the keyring."}}.dump());
        });
        speech.start();
        remoteHosts.groqBase = speech.baseUrl() + "/openai/v1/";
        programJobs = true;
        settleFirstRun();
        Files::writeAtomically(configFile(),
            R"({"transcription": {"engine": "groq", "fallbackToLocal": false}, "cleanup": {"enabled": false}})");
        ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "GROQ_API_KEY", "Tamblor GROQ_API_KEY", savedKey));
        ::unsetenv("GROQ_API_KEY");
        lockKeyring(true);
        start();
    }

    void TearDown() override
    {
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }

    void lockKeyring(bool locked)
    {
        secrets.failFind(locked ? std::optional(SecretStore::Failure{2, "the keyring is locked"}) : std::nullopt);
    }

    bool idle() const { return app->partsForTests().controller->state() == DictationController::State::idle(); }

    // A held dictation key while there is sound, then the end of whatever job it started.
    void dictate()
    {
        hotkey(true);
        ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
        speak(1.0);
        scheduler.advance(1s);
        hotkey(false);
        ASSERT_TRUE(runUntil([&] { return idle(); })) << log.all();
    }

    // The row of the menu shown now whose title starts with the text.
    const MenuEntry* menuRow(std::string_view prefix)
    {
        scheduler.runPending();
        if (!app->partsForTests().trayMenu.shown())
            return nullptr;
        const std::vector<MenuEntry>& menu = *app->partsForTests().trayMenu.shown();
        const auto row = std::ranges::find_if(menu, [&](const MenuEntry& entry) {
            return entry.kind != MenuEntry::Kind::separator && entry.title.starts_with(prefix);
        });
        return row == menu.end() ? nullptr : &*row;
    }

    std::size_t unreadableLines() const
    {
        return log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)").size();
    }

    test::StandinServer speech;
};

TEST_F(KeyringRetryTest, TheMenuRetryAfterUnlockingReadsTheKeysAgainAndDelivers)
{
    EXPECT_EQ(unreadableLines(), 1u);
    ASSERT_TRUE(menuRow("Transcription: "));
    EXPECT_TRUE(menuRow("Transcription: ")->title.ends_with(" (keyring unreadable!)"))
        << menuRow("Transcription: ")->title;

    // Still locked, and unchanged since it was asked: the dictation doesn't ask it again, and
    // fails with its reason.
    const std::size_t asked = secrets.finds();
    dictate();
    EXPECT_EQ(secrets.finds(), asked);
    EXPECT_EQ(unreadableLines(), 1u);
    EXPECT_EQ(
        log.containing("Transcription failed: Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)")
            .size(),
        1u);
    EXPECT_EQ(pill.current(), "error: Keyring couldn't be read · retry from menu");
    EXPECT_TRUE(speech.requests().empty());
    ASSERT_TRUE(app->partsForTests().controller->lastRecording());

    lockKeyring(false);
    const MenuEntry* retry = menuRow("Retry Last Recording");
    ASSERT_TRUE(retry && retry->enabled);
    app->partsForTests().trayMenu.act(retry->action, retry->value);
    ASSERT_TRUE(runUntil([&] { return idle() && app->partsForTests().controller->lastTranscript().has_value(); }))
        << log.all();

    EXPECT_EQ(app->partsForTests().controller->lastTranscript(), "Hello from the keyring. ");
    ASSERT_EQ(speech.requests().size(), 1u);
    EXPECT_EQ(speech.requests()[0].header("Authorization"), "Bearer " + savedKey);
    EXPECT_EQ(log.containing("[INFO] Keys read again from the keyring").size(), 1u);
    // The keys in force are the ones read: the menu no longer calls the keyring unreadable.
    EXPECT_EQ(app->settings().env.key("GROQ_API_KEY"), savedKey);
    EXPECT_FALSE(menuRow("Transcription: ")->title.ends_with("!)")) << menuRow("Transcription: ")->title;
    EXPECT_EQ(log.all().find(savedKey), std::string::npos) << "the key is never logged";
}

// Retry chosen the moment the keyring is unlocked, before its notice of the change is taken: the
// retry asks the keyring again, waits for that read and sends with the key it gives.
TEST_F(KeyringRetryTest, TheMenuRetryAtOnceAfterUnlockingWaitsForAFreshReadAndDelivers)
{
    dictate();
    EXPECT_EQ(pill.current(), "error: Keyring couldn't be read · retry from menu");
    const MenuEntry* retry = menuRow("Retry Last Recording");
    ASSERT_TRUE(retry && retry->enabled);
    const std::size_t asked = secrets.finds();

    lockKeyring(false); // its notice is posted, not taken yet
    app->partsForTests().trayMenu.act(retry->action, retry->value);
    ASSERT_TRUE(runUntil([&] { return idle() && app->partsForTests().controller->lastTranscript().has_value(); }))
        << log.all();

    EXPECT_GT(secrets.finds(), asked);
    ASSERT_EQ(speech.requests().size(), 1u) << log.all();
    EXPECT_EQ(speech.requests()[0].header("Authorization"), "Bearer " + savedKey);
    EXPECT_EQ(app->partsForTests().controller->lastTranscript(), "Hello from the keyring. ");
    EXPECT_EQ(log.containing("Transcription failed: Couldn't read GROQ_API_KEY from the keyring").size(), 1u)
        << "only the dictation before the unlocking failed";
}

TEST_F(KeyringRetryTest, TheNextDictationAfterUnlockingDelivers)
{
    lockKeyring(false);
    dictate();
    EXPECT_EQ(app->partsForTests().controller->lastTranscript(), "Hello from the keyring. ") << log.all();
    ASSERT_EQ(speech.requests().size(), 1u);
    EXPECT_EQ(speech.requests()[0].header("Authorization"), "Bearer " + savedKey);
    // Once the keys are in force, a dictation waits for no keyring.
    dictate();
    EXPECT_EQ(speech.requests().size(), 2u);
    EXPECT_EQ(log.containing("[INFO] Keys read again from the keyring").size(), 1u);
}

} // namespace

namespace {

// A keyring that stays locked is asked again when it changes, not at every dictation, and what it
// keeps back is said once per state: never a key no setting uses, nor one that .env gives.
TEST_F(KeyringRetryTest, ALockedKeyringIsAskedOncePerChangeAndNamedOncePerState)
{
    const std::size_t asked = secrets.finds();
    for (int i = 0; i < 3; ++i)
        dictate();
    EXPECT_EQ(secrets.finds(), asked);
    EXPECT_EQ(unreadableLines(), 1u);
    EXPECT_EQ(log.containing("Couldn't read ").size(), 1u + 3u) << log.all(); // the line, and each failure
    EXPECT_EQ(
        log.containing("Transcription failed: Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)")
            .size(),
        3u);
    EXPECT_TRUE(log.containing("locked or not running").empty());
    for (const char* unused : {"OPENROUTER_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY"})
        EXPECT_TRUE(log.containing(unused).empty()) << unused;

    // Its service goes: another state, said once.
    secrets.failFind(SecretStore::Failure{-1, "no keyring service answers"});
    keysRead();
    dictate();
    EXPECT_EQ(
        log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (no keyring service answers)").size(), 1u);

    // The key typed into .env, which the keyring can't take: it is the key, and nothing is missing.
    secrets.failStore(SecretStore::Failure{2, "the keyring is locked"});
    Files::writeAtomically(home.config / ".env", "GROQ_API_KEY=gsk_file0123456789\n");
    app->reloadSettings();
    keysRead();
    dictate();
    ASSERT_EQ(speech.requests().size(), 1u) << log.all();
    EXPECT_EQ(speech.requests()[0].header("Authorization"), "Bearer gsk_file0123456789");
    EXPECT_EQ(unreadableLines(), 1u);
    EXPECT_EQ(log.containing("from the keyring (").size(), 1u + 3u + 1u + 1u);
}

// The keyring doesn't answer at all (its service hung): the start, the menu and Reload Settings
// go on while the keys are read, which ends after the keyring's time to answer.
TEST(KeyringHungAppTest, AKeyringThatDoesNotAnswerHoldsUpNeitherTheStartNorTheMenu)
{
    AppFixture f;
    f.useGroqOnly("http://127.0.0.1:9/openai/v1/");
    std::filesystem::remove(f.home.config / ".env");
    ::unsetenv("GROQ_API_KEY");
    f.secrets.holdFinds(true);
    f.startWhileTheKeysAreRead();
    EXPECT_TRUE(f.statusItem.shown);
    EXPECT_TRUE(f.app->readingKeysForTests());
    // The read waits for the service on a worker thread, which gets there in its own time.
    EXPECT_TRUE(f.runUntil([&] { return f.secrets.heldFinds() == 1; }));

    const std::size_t reloads = f.reloads();
    f.app->partsForTests().trayMenu.act("reloadSettings", "");
    EXPECT_EQ(f.reloads(), reloads + 1);
    const std::vector<MenuEntry> menu = f.app->partsForTests().trayMenu.build();
    const auto transcription
        = std::ranges::find_if(menu, [](const MenuEntry& entry) { return entry.title.starts_with("Transcription: "); });
    ASSERT_NE(transcription, menu.end());
    EXPECT_TRUE(transcription->title.ends_with(" (keyring unreadable!)")) << transcription->title;

    // The read ends at the limit; the reload's read follows it and ends the same way, said once.
    f.scheduler.advance(KeyringReader::answerLimit);
    ASSERT_TRUE(f.runUntil([&] { return f.secrets.heldFinds() == 1 && f.secrets.finds() == 2; }));
    f.scheduler.advance(KeyringReader::answerLimit);
    f.keysRead();
    EXPECT_EQ(
        f.log.containing("[ERROR] Couldn't read GROQ_API_KEY from the keyring (no keyring service answers)").size(),
        1u);
    EXPECT_TRUE(f.app->settings().env.isUnreadable("GROQ_API_KEY"));

    // Quitting while a read waits for the service ends it.
    f.app->reloadSettings();
    ASSERT_TRUE(f.runUntil([&] { return f.secrets.heldFinds() == 1; }));
    f.quit();
    EXPECT_TRUE(f.stopped);
    EXPECT_TRUE(f.runUntil([&] { return f.secrets.heldFinds() == 0; }));
}

// The clean-up's key is in the keyring, locked at start; the engine's comes from .env. The first
// dictation after unlocking is cleaned: it waits for the keys being read (told by the keyring), or
// read again because a minute has passed (a keyring that can't tell).
class CleanupKeyringTest : public ::testing::TestWithParam<bool>, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions", [](const test::StandinRequest&) {
            return test::StandinReply::with(
                200, nlohmann::json{{"text", "please call me back tomorrow about the meeting"}}.dump());
        });
        speech.start();
        chat.answer("Please call me back tomorrow about the meeting, cleaned.");
        apiHosts = chat.hosts();
        remoteHosts.groqBase = speech.baseUrl() + "/openai/v1/";
        programJobs = true;
        settleFirstRun();
        Files::writeAtomically(configFile(), R"({"transcription": {"engine": "groq", "fallbackToLocal": false},
            "cleanup": {"provider": "openrouter", "model": "acme/tiny"}})");
        Files::writeAtomically(home.config / ".env", "GROQ_API_KEY=gsk_file0123456789\n");
        ::unsetenv("GROQ_API_KEY");
        ::unsetenv("OPENROUTER_API_KEY");
        ASSERT_TRUE(secrets.store(std::string(KeyStore::service), "OPENROUTER_API_KEY", "", "sk-or-saved"));
        secrets.failFind(SecretStore::Failure{2, "the keyring is locked"});
        secrets.failStore(SecretStore::Failure{2, "the keyring is locked"});
        secrets.setWatchable(toldByTheKeyring());
        start();
    }
    void TearDown() override
    {
        secrets.holdFinds(false);
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }
    bool toldByTheKeyring() const { return GetParam(); }
    std::size_t cleanups() const
    {
        const auto requests = chat.requests();
        return static_cast<std::size_t>(std::ranges::count_if(
            requests, [](const test::StandinRequest& request) { return request.path == "/api/v1/chat/completions"; }));
    }

    test::StandinServer speech;
    test::LanguageModelStandin chat;
};

TEST_P(CleanupKeyringTest, TheFirstDictationAfterUnlockingIsCleaned)
{
    ASSERT_EQ(
        log.containing("[ERROR] Couldn't read OPENROUTER_API_KEY from the keyring (the keyring is locked)").size(), 1u);
    if (toldByTheKeyring()) {
        // Unlocked: a read begins, and the service takes its time to answer it.
        secrets.holdFinds(true);
        secrets.failFind(std::nullopt);
        ASSERT_TRUE(runUntil([&] { return secrets.heldFinds() == 1; }));
    } else {
        secrets.failFind(std::nullopt);
        scheduler.advance(KeyringReader::askAgainAfter);
    }
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    hotkey(false);
    scheduler.runPending();
    secrets.holdFinds(false);
    ASSERT_TRUE(runUntil([&] {
        return app->partsForTests().controller->state() == DictationController::State::idle()
            && app->partsForTests().controller->lastTranscript().has_value();
    })) << log.all();

    EXPECT_EQ(
        app->partsForTests().controller->lastTranscript(), "Please call me back tomorrow about the meeting, cleaned. ");
    EXPECT_EQ(cleanups(), 1u) << log.all();
    ASSERT_EQ(speech.requests().size(), 1u);
    EXPECT_EQ(speech.requests()[0].header("Authorization"), "Bearer gsk_file0123456789");
    EXPECT_EQ(log.containing("[INFO] Keys read again from the keyring").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keyrings,
    CleanupKeyringTest,
    ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "toldByTheKeyring" : "aMinuteLater");
    });

} // namespace

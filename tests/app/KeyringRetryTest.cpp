// A keyring that couldn't be read when the settings were loaded (locked, or its service gone), and
// unlocked afterwards: the retry and the next dictation read the keys again and deliver. The
// application object with the program's own dictation jobs, its remote engine against a stand-in,
// on the virtual clock.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "settings/KeyStore.h"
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

    // Still locked: the dictation asks the keyring again, and fails as it says.
    dictate();
    EXPECT_EQ(unreadableLines(), 2u);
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

// The real program and the session's real gnome-keyring: a keyring locked when the program starts,
// unlocked after a dictation failed on it, and a keyring service that restarts while the program
// runs. The key is only ever in the keyring; the remote engine is a transcription stand-in that
// really listens; the retry and the reload are chosen from the tray menu as a panel does.
#include "app/FixtureDictationTest.h"
#include "app/TrayMenuHost.h"
#include "platform/SessionKeyring.h"
#include "platform/linux/LibsecretStore.h"
#include "settings/KeyStore.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
const std::string said = "please call me back tomorrow";
const std::string savedKey = "gsk_keyring0123456789";

class KeyringDesktopTest : public FixtureDictationTest {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(std::getenv("TAMBLOR_TEST_KEYRING")) << "the session has no keyring";
        ASSERT_TRUE(SessionKeyring::restore());
        ASSERT_TRUE(keyring.store(service, "GROQ_API_KEY", "Tamblor GROQ_API_KEY", savedKey));
        ASSERT_TRUE(host.start()) << "the session bus or the watcher's name is not available";
        Files::writeAtomically(configFile(),
            R"({"transcription": {"engine": "groq", "fallbackToLocal": false}, "cleanup": {"enabled": false},
                "ui": {"sounds": false}})");
    }
    void TearDown() override
    {
        tamblor.reset();
        if (!IsSkipped()) {
            EXPECT_TRUE(SessionKeyring::restore());
            EXPECT_TRUE(keyring.remove(service, "GROQ_API_KEY"));
        }
        FixtureDictationTest::TearDown();
    }

    // Starts the program with the stand-in as Groq; the tray item once it is there.
    QString startProgram()
    {
        const std::string base = recognizer.groqBase().substr(0, recognizer.groqBase().find("/openai/"));
        tamblor = std::make_unique<Program>(root, "tamblor", std::vector<std::string>{"TAMBLOR_GROQ_URL=" + base});
        return host.waitForItem(20s);
    }

    std::string field() const { return test::LiveDesktop::text(*fixture, "line"); }
    bool fieldHolds(const std::string& text) const
    {
        return pumpUntil([&] { return field() == test::FixtureProcess::quoted(text); }, 60s);
    }

    const std::string service{KeyStore::service};
    LibsecretStore keyring;
    TrayMenuHost host;
    test::SpeechRecognizerStandin recognizer{{said, "hello world this is a dictation test"}};
    std::unique_ptr<Program> tamblor;
};

TEST_F(KeyringDesktopTest, StartedWhileTheKeyringIsLockedTheRetryAfterUnlockingDelivers)
{
    ASSERT_TRUE(SessionKeyring::lock());
    const QString item = startProgram();
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    EXPECT_TRUE(
        pumpUntil([&] { return logged("Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)"); }, 10s))
        << log();
    EXPECT_EQ(logged("No GROQ_API_KEY saved"), 0u) << "a locked keyring read as no key";

    ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
    ASSERT_TRUE(pumpUntil(
        [&] { return logged("Transcription failed: Couldn't read GROQ_API_KEY from the keyring") == 1; }, 30s))
        << log();
    EXPECT_TRUE(recognizer.requests().empty());

    ASSERT_TRUE(SessionKeyring::unlock());
    ASSERT_TRUE(host.choose(
        item, "Retry Last Recording", [&] { return logged("Retrying last recording") > 0; }, 20s))
        << log();
    EXPECT_TRUE(fieldHolds(said + " ")) << field() << "\n" << log();
    EXPECT_EQ(recognizer.requests().size(), 1u);
    EXPECT_EQ(logged("Keys read again from the keyring"), 1u) << log();
    EXPECT_EQ(logged("Mic open: "), 1u) << "the retry records nothing";
    EXPECT_EQ(log().find(savedKey), std::string::npos) << "the key is never logged";
}

TEST_F(KeyringDesktopTest, AfterTheKeyringServiceRestartsReloadSettingsReadsItAgain)
{
    const QString item = startProgram();
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();

    ASSERT_TRUE(SessionKeyring::startUnlocked());
    const std::size_t reloads = logged("Settings reloaded");
    ASSERT_TRUE(host.choose(
        item, "Reload Settings", [&] { return logged("Settings reloaded") > reloads; }, 20s))
        << log();
    EXPECT_EQ(logged("Couldn't read GROQ_API_KEY"), 0u) << log();

    ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
    EXPECT_TRUE(fieldHolds(said + " ")) << field() << "\n" << log();
    EXPECT_EQ(recognizer.requests().size(), 1u);
}

} // namespace

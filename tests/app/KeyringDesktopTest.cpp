// The real program and the session's real gnome-keyring: a keyring locked when the program starts,
// unlocked after a dictation failed on it, one that stays locked, one whose service stops answering
// (SIGSTOP), and a keyring service that restarts while the program runs. The keys are in the
// keyring unless a test says otherwise; the remote engine is a transcription stand-in that really
// listens, the clean-up a language-model stand-in; the retry, the reload and the settings file are
// chosen from the tray menu as a panel does.
#include "app/FixtureDictationTest.h"
#include "app/OpenRouterActions.h"
#include "app/TrayMenuHost.h"
#include "platform/SessionKeyring.h"
#include "platform/linux/LibsecretStore.h"
#include "settings/KeyStore.h"
#include "standins/LanguageModelStandin.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <csignal>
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

    // Starts the program with the stand-in as Groq (and `environment` besides); the tray item once it
    // is there.
    QString startProgram(std::vector<std::string> environment = {})
    {
        const std::string base = recognizer.groqBase().substr(0, recognizer.groqBase().find("/openai/"));
        environment.push_back("TAMBLOR_GROQ_URL=" + base);
        tamblor = std::make_unique<Program>(root, "tamblor", std::move(environment));
        return host.waitForItem(20s);
    }
    // The title of the tray menu's entry that starts with the text; empty when there is none.
    std::string menuTitle(const QString& item, const std::string& prefix)
    {
        const auto menu = host.standin().readMenu(item);
        const auto* entry = labelled(menu, prefix);
        return entry ? entry->label : std::string();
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

// Retry clicked the moment the keyring is unlocked, its entry read from the menu before: the retry
// waits for the keyring's fresh answer and delivers, also when the click is taken before the
// keyring's notice of the change.
TEST_F(KeyringDesktopTest, TheRetryClickedTheMomentTheKeyringIsUnlockedDelivers)
{
    ASSERT_TRUE(SessionKeyring::lock());
    const QString item = startProgram();
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
    ASSERT_TRUE(pumpUntil(
        [&] { return logged("Transcription failed: Couldn't read GROQ_API_KEY from the keyring") == 1; }, 30s))
        << log();
    const test::StatusNotifierStandin::MenuItem* retry = nullptr;
    std::vector<test::StatusNotifierStandin::MenuItem> menu;
    ASSERT_TRUE(pumpUntil(
        [&] {
            menu = host.standin().readMenu(item);
            retry = labelled(menu, "Retry Last Recording");
            return retry && retry->enabled;
        },
        10s));

    // Both reach the program together: the keyring's notice of the change and the click.
    const auto address = host.standin().menuAddress(item);
    ASSERT_FALSE(address.second.isEmpty());
    ASSERT_EQ(::kill(tamblor->pid(), SIGSTOP), 0);
    const bool unlocked = SessionKeyring::unlock();
    test::StatusNotifierStandin::clickWithoutWaiting(address, retry->id);
    pumpUntil([] { return false; }, 200ms);
    ASSERT_EQ(::kill(tamblor->pid(), SIGCONT), 0);
    ASSERT_TRUE(unlocked);
    ASSERT_TRUE(pumpUntil([&] { return logged("Retrying last recording") > 0; }, 10s)) << log();
    EXPECT_TRUE(fieldHolds(said + " ")) << field() << "\n" << log();
    EXPECT_EQ(recognizer.requests().size(), 1u);
    EXPECT_EQ(logged("Transcription failed: "), 1u) << log();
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

// The clean-up's key is in the keyring, locked at start, the engine's in .env (which the locked
// keyring can't take): the first dictation after unlocking is cleaned.
TEST_F(KeyringDesktopTest, AfterUnlockingTheFirstDictationIsCleanedWithTheKeyringsKey)
{
    const std::string cleaned = "Please call me back tomorrow, cleaned.";
    test::LanguageModelStandin openRouter;
    openRouter.setFallback([cleaned](const test::StandinRequest&) {
        return test::StandinReply::with(200, test::LanguageModelStandin::chatBody(cleaned));
    });
    ASSERT_TRUE(keyring.store(service, "OPENROUTER_API_KEY", "Tamblor OPENROUTER_API_KEY", "sk-or-keyring0123"));
    ASSERT_TRUE(keyring.remove(service, "GROQ_API_KEY"));
    Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=" + savedKey + "\n");
    Files::writeAtomically(configFile(),
        R"({"transcription": {"engine": "groq", "fallbackToLocal": false},
            "cleanup": {"provider": "openrouter", "model": "acme/tiny"}, "ui": {"sounds": false}})");
    ASSERT_TRUE(SessionKeyring::lock());
    const QString item = startProgram({"TAMBLOR_OPENROUTER_URL=" + openRouter.baseUrl()});
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    ASSERT_TRUE(pumpUntil(
        [&] { return logged("Couldn't read OPENROUTER_API_KEY from the keyring (the keyring is locked)") == 1; }, 20s))
        << log();

    ASSERT_TRUE(SessionKeyring::unlock());
    ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
    EXPECT_TRUE(fieldHolds(cleaned + " ")) << field() << "\n" << log();
    ASSERT_GE(openRouter.requestCount(), 1u) << log();
    EXPECT_EQ(openRouter.requests()[0].header("Authorization"), "Bearer sk-or-keyring0123");
    EXPECT_EQ(log().find("sk-or-keyring0123"), std::string::npos) << "the key is never logged";
    EXPECT_TRUE(keyring.remove(service, "OPENROUTER_API_KEY"));
}

// A keyring that stays locked is named once, for the key a setting uses, and not asked again at
// every dictation; each failure gives its one reason.
TEST_F(KeyringDesktopTest, ALockedKeyringIsNamedOnceForTheKeyInUse)
{
    ASSERT_TRUE(keyring.store(service, "ANTHROPIC_API_KEY", "Tamblor ANTHROPIC_API_KEY", "sk-ant-unused0123"));
    ASSERT_TRUE(SessionKeyring::lock());
    const QString item = startProgram();
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    for (int dictation = 1; dictation <= 2; ++dictation) {
        ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
        ASSERT_TRUE(pumpUntil(
            [&] {
                return logged("Transcription failed: Couldn't read GROQ_API_KEY from the keyring (the keyring is "
                              "locked)")
                    == static_cast<std::size_t>(dictation);
            },
            30s))
            << log();
    }
    EXPECT_EQ(logged("[ERROR] Couldn't read GROQ_API_KEY from the keyring (the keyring is locked)"), 1u) << log();
    EXPECT_EQ(logged("Couldn't read "), 1u + 2u) << log();
    EXPECT_EQ(logged("locked or not running"), 0u) << log();
    for (const char* unused : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "OPENROUTER_API_KEY"})
        EXPECT_EQ(logged(unused), 0u) << unused << "\n" << log();
    EXPECT_TRUE(recognizer.requests().empty());
    ASSERT_TRUE(SessionKeyring::unlock());
    EXPECT_TRUE(keyring.remove(service, "ANTHROPIC_API_KEY"));
}

// A keyring service that takes calls and never answers (stopped with SIGSTOP): the tray icon comes
// and its menu works while the keys are being read, Reload Settings included; the read ends by
// itself with its reason.
TEST_F(KeyringDesktopTest, AKeyringThatDoesNotAnswerHoldsUpNeitherTheTrayNorItsMenu)
{
    ASSERT_TRUE(SessionKeyring::pause());
    const QString item = startProgram();
    ASSERT_FALSE(item.isEmpty()) << "no tray icon while the keyring doesn't answer\n" << log();
    const std::size_t reloads = logged("Settings reloaded");
    ASSERT_TRUE(host.choose(
        item, "Reload Settings", [&] { return logged("Settings reloaded") > reloads; }, 20s))
        << log();
    EXPECT_TRUE(pumpUntil(
        [&] { return logged("Couldn't read GROQ_API_KEY from the keyring (no keyring service answers)") == 1; }, 30s))
        << SessionKeyring::pausedState() << "\n"
        << log();
    EXPECT_TRUE(menuTitle(item, "Transcription: ").ends_with(" (keyring unreadable!)"))
        << menuTitle(item, "Transcription: ");
    const std::string paused = SessionKeyring::pausedState();
    ASSERT_TRUE(SessionKeyring::resume()) << paused;
}

// The key dialog while the keyring service takes calls and never answers: the dialog says it
// saves, the program's menu answers meanwhile, and once the save's time limit has passed the
// dialog says why the key wasn't stored. The key is typed with the real keyboard.
TEST_F(KeyringDesktopTest, SavingAKeyWhileTheKeyringDoesNotAnswerHoldsUpNothing)
{
    const WidgetPlaces places(root / "places.txt");
    const QString item = startProgram({places.environment()});
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    ASSERT_TRUE(SessionKeyring::pause());
    ASSERT_TRUE(host.choose(
        item, "Add OpenRouter API Key", [&] { return places.find("keyField").has_value(); }, 20s))
        << places.dump();
    const auto field = places.find("keyField");
    ASSERT_TRUE(field);
    pointerClick(field->centerX(), field->centerY());
    ASSERT_TRUE(eventually([&] { return places.find("keyField") && places.find("keyField")->focused; }, 10s))
        << places.dump();
    commandOutput("xdotool type --delay 20 sk-or-v1-desktop0123");
    commandOutput("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return places.find("keySaveStatus", "Saving…").has_value(); }, 10s))
        << places.dump() << "\n"
        << log();

    // The program answers its menu while the keyring is waited for.
    const auto menu = host.standin().readMenu(item);
    EXPECT_TRUE(labelled(menu, "Quit")) << "no menu while the key was saved";
    EXPECT_TRUE(places.find("keySaveStatus", "Saving…")) << places.dump();

    EXPECT_TRUE(eventually(
        [&] {
            return places.find("keySaveStatus", "Couldn't save the key: Keyring: no keyring service answers")
                .has_value();
        },
        OpenRouterActions::saveLimit + 30s))
        << SessionKeyring::pausedState() << "\n"
        << places.dump() << "\n"
        << log();
    EXPECT_TRUE(places.find("keyField")) << "the dialog stays, to try again or cancel";
    EXPECT_TRUE(labelled(host.standin().readMenu(item), "Quit"));
    const std::string paused = SessionKeyring::pausedState();
    ASSERT_TRUE(SessionKeyring::resume()) << paused;
    EXPECT_EQ(logged("sk-or-v1-desktop"), 0u) << "the key is never logged";
    // A keyring that answers again may still carry out the call it had taken.
    (void)keyring.remove(service, "OPENROUTER_API_KEY");
}

// Started with the keys exported, the program opens its settings file through the desktop's
// opener: the opener (and what it starts) gets the environment without them.
TEST_F(KeyringDesktopTest, TheSettingsFileOpensInAProgramThatGetsNoKeys)
{
    const auto tools = root / "tools";
    std::filesystem::create_directories(tools);
    const auto opener = tools / "xdg-open";
    const auto seen = root / "opener-environment";
    Files::writeAtomically(opener,
        "#!/bin/sh\nenv > '" + seen.string() + ".part'\nprintf 'address=%s\\n' \"$@\" >> '" + seen.string()
            + ".part'\nmv '" + seen.string() + ".part' '" + seen.string() + "'\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const QString item = startProgram({"PATH=" + tools.string() + ":" + (path ? path : ""),
        "GROQ_API_KEY=gsk-exported-key0", "OPENAI_API_KEY=sk-exported-key1", "OPENROUTER_API_KEY=sk-or-exported-key2",
        "ANTHROPIC_API_KEY=sk-ant-exported-key3"});
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    ASSERT_TRUE(host.choose(
        item, "Open Settings File", [&] { return std::filesystem::exists(seen); }, 20s))
        << log();
    const std::string environment = Files::read(seen);
    EXPECT_NE(environment.find("address=file://" + configFile().string()), std::string::npos) << environment;
    EXPECT_EQ(environment.find("exported-key"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("_API_KEY"), std::string::npos) << environment;
}

// A Groq key exported with a control character in it, the keyring locked: the menu and the
// failure say that the key holds one, not that the keyring couldn't be read.
TEST_F(KeyringDesktopTest, AKeyWithAControlCharacterIsSaidToHoldOneWhileTheKeyringIsLocked)
{
    ASSERT_TRUE(keyring.remove(service, "GROQ_API_KEY"));
    ASSERT_TRUE(SessionKeyring::lock());
    const QString item = startProgram({std::string("GROQ_API_KEY=gsk-exported\x01key")});
    ASSERT_FALSE(item.isEmpty()) << tamblor->output();
    ASSERT_TRUE(pumpUntil(
        [&] { return menuTitle(item, "Transcription: ").ends_with(" (key holds a control character!)"); }, 20s))
        << menuTitle(item, "Transcription: ");
    ASSERT_TRUE(voice->dictate(rightAlt, said)) << log();
    EXPECT_TRUE(pumpUntil(
        [&] {
            return logged("Transcription failed: GROQ_API_KEY holds a line break or another control character, so it "
                          "isn't used: save the key again")
                == 1;
        },
        30s))
        << log();
    EXPECT_EQ(logged("Couldn't read GROQ_API_KEY"), 0u) << log();
    EXPECT_EQ(logged("gsk-exported"), 0u) << "the key is never logged";
    EXPECT_TRUE(recognizer.requests().empty());
}

} // namespace

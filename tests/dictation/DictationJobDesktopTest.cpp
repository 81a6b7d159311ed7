// The main road for real, in the desktop test session: Right Alt held through XTest while
// espeak-ng speaks into PulseAudio's virtual microphone; the real keyboard monitor, recorder,
// whisper-server (kept loaded, with a generated model that hears a fixed phrase), cleanup through
// a stand-in provider, AT-SPI, the Qt clipboard and XTest paste the words into the Qt fixture's
// field. Also through the remote engine against a stand-in that recognises the speech with
// pocketsphinx, so the phrase spoken is the phrase that lands.
#include "dictation/LiveRoad.h"

#include "fixtures/text-fixture/FixtureProcess.h"
#include "notes/InboxEntry.h"
#include "settings/LogLines.h"
#include "standins/LanguageModelStandin.h"
#include "standins/SpeechRecognizerStandin.h"
#include "support/Files.h"

#include "platform/QtEventLoop.h"
#include "TestPaths.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::SizeIs;

class DictationJobDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_PULSE") || !std::getenv("TAMBLOR_TEST_DESKTOP")) {
            GTEST_SKIP() << "needs the desktop test session (tests/desktop/session)";
        }
        testing::ensureQtApplication<QApplication>();
        char pattern[] = "/tmp/tamblor-job-desktop.XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // The settings of a road: no sounds (the speaker feeds the microphone), no live words.
    static Config settings()
    {
        Config config;
        config.ui.sounds = false;
        config.ui.liveText = false;
        config.cleanup.provider = "openrouter";
        return config;
    }

    std::filesystem::path folder;
};

TEST_F(DictationJobDesktopTest, RightAltHeldSpeechLandsCleanedInTheFieldThroughTheKeptLoadedServer)
{
    LanguageModelStandin llm;
    LiveRoad road(folder, llm.hosts());
    testing::LogLines log;
    Config config = settings();
    config.transcription.engine = "local";
    config.transcription.languageMode = "english";
    config.transcription.whisperBinary = std::string(tamblor::testPartsDir()) + "/whisper-cli";
    config.transcription.localModel = helloModel().string();
    config.transcription.keepLoadedMinutes = 5;
    Env env;
    env.values["OPENROUTER_API_KEY"] = "sk-or-v1-testkey0123456789abcdef";
    ASSERT_TRUE(road.start(config, env)) << road.problem;
    // The server is loaded before the dictation, as the program keeps it.
    ASSERT_TRUE(road.loadSpeechServer()) << log.all();

    FixtureProcess fixture;
    ASSERT_TRUE(road.focus(fixture, "line", "AXTextField"));
    llm.answer("Hello from the cleaned test model.");
    ASSERT_TRUE(road.dictate("Hello from the virtual microphone")) << road.problem;
    const std::string expected = "Hello from the cleaned test model. ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << log.all();
    ASSERT_EQ(llm.requestCount(), 1u);
    EXPECT_THAT(llm.body(0).dump(), ::testing::HasSubstr("Hello from the test model."));
    EXPECT_THAT(log.containing("whisper-server"), ::testing::Not(::testing::IsEmpty()));
    ASSERT_THAT(road.history->entries(), SizeIs(1));
    EXPECT_EQ(road.history->entries()[0].text, "Hello from the cleaned test model.");
    EXPECT_EQ(road.stats->current.allTime().words, 6);

    // A button in front: the dictation is caught in inbox.json.
    ASSERT_TRUE(road.focus(fixture, "button", "AXButton"));
    llm.answer("Caught by the inbox this time.");
    ASSERT_TRUE(road.dictate("Hello again from the virtual microphone")) << road.problem;
    const auto saved = InboxEntry::decodeList(Files::read(folder / "inbox.json"));
    ASSERT_THAT(saved, SizeIs(1));
    EXPECT_EQ(saved[0].kind, InboxEntry::Kind::caught);
    EXPECT_EQ(saved[0].text, "Caught by the inbox this time.");
    EXPECT_EQ(ask(fixture, "get line"), FixtureProcess::quoted(expected)) << "nothing pasted";
    EXPECT_THAT(log.containing("saved to the Inbox instead of pasting"), SizeIs(1));
}

TEST_F(DictationJobDesktopTest, ThePhraseSpokenIsThePhraseThatLands)
{
    SpeechRecognizerStandin recognizer(
        {"hello world this is a dictation test", "please call me back tomorrow", "scratch that", "send message"});
    LanguageModelStandin llm;
    LiveRoad road(folder, llm.hosts());
    testing::LogLines log;
    Config config = settings();
    config.transcription.engine = "groq";
    config.transcription.fallbackToLocal = false;
    config.cleanup.enabled = false; // the words as heard
    Env env;
    env.values["GROQ_API_KEY"] = "gsk_testkey0123456789";
    ASSERT_TRUE(road.start(config, env)) << road.problem;
    road.speech->remote.groqBase = recognizer.groqBase();

    FixtureProcess fixture;
    ASSERT_TRUE(road.focus(fixture, "line", "AXTextField"));
    ASSERT_TRUE(road.dictate("please call me back tomorrow")) << road.problem;
    std::string expected = "please call me back tomorrow ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << ::testing::PrintToString(
        recognizer.answers()) << "\n" << log.all();

    ASSERT_TRUE(road.dictate("hello world this is a dictation test")) << road.problem;
    expected = "please call me back tomorrow hello world this is a dictation test ";
    EXPECT_EQ(waitForField(fixture, "line", expected), FixtureProcess::quoted(expected)) << log.all();

    // Silence lands nothing.
    ASSERT_TRUE(road.dictate(std::nullopt)) << road.problem;
    testing::runEventsFor(500ms);
    EXPECT_EQ(ask(fixture, "get line"), FixtureProcess::quoted(expected));
    EXPECT_THAT(recognizer.requests(), SizeIs(2));
    EXPECT_THAT(log.containing("Dropped: silent"), SizeIs(1));
}

} // namespace
} // namespace tamblor::test

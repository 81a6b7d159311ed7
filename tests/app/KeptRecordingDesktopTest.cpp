// The built program stopped in the middle of a transcription, by SIGTERM or SIGKILL: the next start
// offers the recording in the tray menu, and "Retry Last Recording" types its text into the Qt
// fixture's field. The transcription service is a stand-in that holds the first request.
#include "app/FixtureDictationTest.h"
#include "recognition/SpeechPlaces.h"
#include "standins/StandinServer.h"
#include "standins/StatusNotifierStandin.h"
#include "support/Files.h"
#include "Polling.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

constexpr int rightAlt = 108;
const std::string words = "please call me back tomorrow";

// Runs the test's own D-Bus objects while waiting for another program.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return test::pollUntil(
        done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, 10ms);
}

// The audio files in the temporary folder the program uses (the test runs in its environment).
std::vector<std::string> audioLeft()
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SpeechPlaces::privateTempDir(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".wav"))
            found.push_back(name);
    }
    return found;
}

class KeptRecordingDesktopTest : public FixtureDictationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        FixtureDictationTest::SetUp();
        if (IsSkipped())
            return;
        static int argc = 1;
        static char name[] = "kept-recording-desktop-test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            application = std::make_unique<QCoreApplication>(argc, argv);
        standin = std::make_unique<test::StatusNotifierStandin>();
        ASSERT_TRUE(standin->start()) << "the session bus or the watcher's name is not available";
        recognizer.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            if (++requests == 1)
                return test::StandinReply::with(200, R"({"text":"too late"})").heldBy(gate);
            return test::StandinReply::with(200, R"({"text":")" + words + R"("})");
        });
        recognizer.start();
        const nlohmann::json settings = {{"transcription", {{"engine", "groq"}, {"fallbackToLocal", false}}},
            {"cleanup", {{"enabled", false}}}, {"ui", {{"sounds", false}}}};
        Files::writeAtomically(configFile(), settings.dump(2));
        Files::writeAtomically(root / "config" / ".env", "GROQ_API_KEY=gsk_testkey0123456789\n");
    }

    void TearDown() override
    {
        gate->release();
        recognizer.stop();
        standin.reset();
        FixtureDictationTest::TearDown();
    }

    std::unique_ptr<Program> startProgram()
    {
        // Registered anew: the killed copy's item may still be listed.
        const auto before = standin->items().size();
        auto program = std::make_unique<Program>(
            root, "tamblor", std::vector<std::string>{"TAMBLOR_GROQ_URL=" + recognizer.baseUrl()});
        EXPECT_TRUE(pumpUntil([&] { return standin->items().size() > before; }, 20s)) << program->output();
        return program;
    }

    std::filesystem::path kept() const { return root / "state" / "tamblor" / "kept-recording.wav"; }

    std::unique_ptr<QCoreApplication> application;
    std::unique_ptr<test::StatusNotifierStandin> standin;
    test::StandinServer recognizer;
    std::shared_ptr<test::StandinGate> gate = std::make_shared<test::StandinGate>(120s);
    std::atomic<int> requests = 0;
};

TEST_P(KeptRecordingDesktopTest, RetryAtTheNextStartDeliversTheDictationAndNoAudioStays)
{
    const int signal = GetParam();
    {
        auto first = startProgram();
        ASSERT_TRUE(voice->dictate(rightAlt, "hello world this is a dictation test")) << log();
        ASSERT_TRUE(pumpUntil([&] { return gate->waiting() == 1; }, 20s)) << log();
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(kept()); }, 10s)) << log();
        ::kill(first->pid(), signal);
        // Quitting ends the transfer of the recording, which the stand-in holds open and never
        // answers: the program exits while the stand-in still holds the request.
        ASSERT_TRUE(pumpUntil([&] { return first->status().has_value(); }, 20s)) << log() << first->output();
        EXPECT_FALSE(gate->isReleased());
        if (signal == SIGTERM) {
            EXPECT_EQ(logged("Quitting (SIGTERM)"), 1u) << log();
            EXPECT_EQ(first->status(), 0) << first->output();
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(kept().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    if (signal == SIGTERM) {
        EXPECT_EQ(logged("[INFO] Kept the recording of the undelivered dictation ("), 1u) << log();
    }
    EXPECT_EQ(test::LiveDesktop::text(*fixture, "line"), "\"\"") << "the cut-off dictation typed nothing";
    if (signal == SIGKILL) {
        EXPECT_FALSE(audioLeft().empty()) << "the killed run left no temporary audio: the sweep below shows nothing";
    }

    auto second = startProgram();
    ASSERT_TRUE(pumpUntil([&] { return logged("Restored the recording of a dictation not delivered") == 1; }, 20s))
        << log();
    EXPECT_EQ(audioLeft(), std::vector<std::string>{});

    // Chosen in the tray menu, the retry types the words into the focused field. The menu may be
    // rebuilt between a read and a click: it is read and clicked again until the retry starts.
    const QString item = standin->items().back();
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const auto& entry : standin->readMenu(item)) {
                if (entry.label.starts_with("Retry Last Recording (") && entry.enabled)
                    standin->click(item, entry.id);
            }
            return pumpUntil([&] { return logged("Retrying last recording") > 0; }, 1s);
        },
        20s))
        << log();
    const std::string typed = test::FixtureProcess::quoted(words + " ");
    std::string field;
    EXPECT_TRUE(pumpUntil(
        [&] {
            field = test::LiveDesktop::text(*fixture, "line");
            return field == typed;
        },
        60s))
        << field << "\n"
        << log();
    EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(kept()); }, 10s)) << "delivered, yet kept";
    EXPECT_EQ(requests.load(), 2);

    ::kill(second->pid(), SIGTERM);
    ASSERT_TRUE(pumpUntil([&] { return second->status().has_value(); }, 20s)) << log();
    EXPECT_EQ(second->status(), 0) << second->output();
    EXPECT_EQ(audioLeft(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(kept()));
}

INSTANTIATE_TEST_SUITE_P(Signals,
    KeptRecordingDesktopTest,
    ::testing::Values(SIGTERM, SIGKILL),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGKILL");
    });

} // namespace

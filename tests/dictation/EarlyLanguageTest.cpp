// The early language check with the real whisper-cli and a generated model that hears German:
// live words that started in English switch to German while the user still speaks.
#include "dictation/DictationFixture.h"
#include "TestPaths.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <unistd.h>

namespace tamblor::test {
namespace {

using ::testing::SizeIs;

// A small generated model that detects German for any audio (tests/fixtures/make_test_model.py):
// the same file as the speech-recognition tests', made by whichever test needs it first.
std::filesystem::path germanModel()
{
    const auto folder = std::filesystem::path(tamblor::testBinaryDir()) / "test-models";
    const auto model = folder / "ggml-test-de.bin";
    if (!std::filesystem::exists(model)) {
        std::filesystem::create_directories(folder);
        const auto written = folder / ("ggml-test-de.bin.dictation." + std::to_string(::getpid()));
        const std::string command = std::string("python3 ") + tamblor::testSourceDir()
            + "/tests/fixtures/make_test_model.py " + written.string()
            + " --phrase 'Guten Tag aus dem Testmodell.' --lang de";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::filesystem::rename(written, model);
    }
    return model;
}

TEST_F(DictationTest, LiveWordsSwitchToGermanWhenTheEarlyCheckHearsIt)
{
    for (const char* locale : {"en-US", "de-DE"}) {
        speechAnalyzer.setInstalled(locale);
    }
    speechAnalyzer.setSupported(true);
    poolBusy = true; // live words hold a pool thread
    Config config = defaults();
    config.ui.liveText = true;
    config.transcription.languageMode = "automatic";
    config.transcription.whisperBinary = std::string(tamblor::testRuntimeDir()) + "/whisper-cli";
    config.transcription.multilingualModel = germanModel().string();
    start(config);

    hotkey(true);
    ASSERT_TRUE(scheduler.waitUntil([&] { return controller->micName() == "Test Microphone"; }));
    speak(5.0);
    advanceTo(4.5); // the first tick at 4.5 s asks; the check runs while the clock stands still
    ASSERT_TRUE(scheduler.waitUntil([&] { return speechAnalyzer.recordings().size() == 2; }, std::chrono::seconds(60)))
        << log.all();
    const auto recordings = speechAnalyzer.recordings();
    EXPECT_EQ(recordings[0].locale, "en-US");
    EXPECT_TRUE(recordings[0].finished);
    EXPECT_EQ(recordings[1].locale, "de-DE");
    ASSERT_FALSE(recordings[1].chunks.empty());
    EXPECT_EQ(recordings[1].chunks[0].size(), 5u * 16000) << "fed with everything recorded so far";
    ASSERT_THAT(pill->liveCalls, ::testing::Not(::testing::IsEmpty()));
    EXPECT_EQ(pill->liveCalls.back(), (std::pair<std::string, std::string>{"", ""})) << "the English words cleared";

    advanceTo(6.0);
    hotkey(false);
    ASSERT_TRUE(scheduler.waitUntil([&] { return !jobs->handed.empty(); }));
    EXPECT_TRUE(jobs->handed[0].hadLanguageCheck);
    ASSERT_TRUE(scheduler.waitUntil([&] { return speechAnalyzer.recordings()[1].finished; }));
    poolBusy = false;
}

} // namespace
} // namespace tamblor::test

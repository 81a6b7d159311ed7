// The early language check with the real whisper-cli and a generated model that hears German:
// live words that started in English switch to German while the user still speaks.
#include "dictation/DictationFixture.h"
#include "TestPaths.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <utility>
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
    config.transcription.whisperBinary = std::string(tamblor::testPartsDir()) + "/whisper-cli";
    config.transcription.multilingualModel = germanModel().string();
    start(config);

    hotkey(true);
    ASSERT_TRUE(scheduler.waitUntil([&] { return controller->micName() == "Test Microphone"; }));
    speak(5.0);
    ASSERT_TRUE(scheduler.waitUntil([&] {
        const auto recordings = speechAnalyzer.recordings();
        return recordings.size() == 1 && !recordings[0].chunks.empty();
    })) << "the English words run";
    // Audio goes on arriving while the words switch language: a chunk that comes as the English
    // run ends belongs to what the German run hears.
    bool pushed = false;
    speechAnalyzer.whenCancelled([&] {
        if (!std::exchange(pushed, true)) {
            EXPECT_TRUE(microphone.push(std::vector<float>(1600, 0.3f)));
        }
    });
    struct Unhook {
        ScriptedSpeechAnalyzer& analyzer;
        ~Unhook() { analyzer.whenCancelled({}); }
    } unhook{speechAnalyzer};
    advanceTo(4.5); // the first tick at 4.5 s asks; the check runs while the clock stands still
    ASSERT_TRUE(scheduler.waitUntil([&] { return speechAnalyzer.recordings().size() == 2; }, std::chrono::seconds(60)))
        << log.all();
    const auto recordings = speechAnalyzer.recordings();
    EXPECT_EQ(recordings[0].locale, "en-US");
    EXPECT_TRUE(recordings[0].finished);
    EXPECT_EQ(recordings[1].locale, "de-DE");
    ASSERT_TRUE(pushed);
    const std::size_t recorded = 5u * 16000 + 1600;
    std::size_t heard = 0;
    scheduler.waitUntil(
        [&] {
            heard = 0;
            const auto german = speechAnalyzer.recordings()[1];
            for (const auto& chunk : german.chunks)
                heard += chunk.size();
            return heard >= recorded;
        },
        std::chrono::seconds(5));
    EXPECT_EQ(heard, recorded) << "fed with everything recorded so far, nothing missed at the switch";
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

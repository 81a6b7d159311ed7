// Live words from the real whisper-cli with generated models that "hear" a fixed phrase.
#include "recognition/LivePreview.h"
#include "recognition/WhisperLiveAnalyzer.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tamblor;
using namespace tamblor::test;

namespace {

const char* englishPhrase = "Hello from the test model.";
const char* germanPhrase = "Guten Tag aus dem Testmodell.";

using Texts = std::vector<std::pair<std::string, std::string>>;

class LiveWordsEngineTest : public ::testing::Test, public SpeechFixture {
protected:
    std::atomic<int> passesStarted{0};
    std::atomic<int> passesEnded{0};
    std::atomic<bool> lastPassAnswered{false};
    std::unique_ptr<WhisperLiveAnalyzer> analyzer;
    std::unique_ptr<LivePreview> preview;
    Texts texts;

    void SetUp() override
    {
        if (!std::filesystem::exists(realWhisperCli()))
            GTEST_SKIP() << "whisper-cli not built (run scripts/setup)";
        config.whisperBinary = realWhisperCli().string();
        config.localModel = testModel("ggml-test-en.bin", englishPhrase, "en").string();
        config.multilingualModel = testModel("ggml-test-de.bin", germanPhrase, "de").string();
        config.threads = 2;
        // The real passes, counted.
        const auto tempDir = runtime->places.tempDir;
        analyzer = std::make_unique<WhisperLiveAnalyzer>(runtime->places,
            [this, tempDir](const WhisperLiveAnalyzer::Engine& engine, const std::vector<float>& samples,
                const CancellationToken& cancel) {
                ++passesStarted;
                auto reading = WhisperLiveAnalyzer::runWhisperCli(engine, samples, tempDir, cancel);
                lastPassAnswered = reading.has_value();
                ++passesEnded;
                return reading;
            });
        analyzer->setSettings(config);
        preview = std::make_unique<LivePreview>(scheduler, pool, *analyzer);
        preview->onText
            = [this](const std::string& settled, const std::string& guess) { texts.emplace_back(settled, guess); };
    }
    void TearDown() override
    {
        preview.reset();
        pool.waitForIdle();
    }

    void feed(double seconds)
    {
        const auto feeder = preview->feeder();
        ASSERT_TRUE(feeder.has_value());
        const auto samples = tone(seconds);
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            (*feeder)(std::span<const float>(samples.data() + at, std::min<std::size_t>(1600, samples.size() - at)));
    }
    // Feeds audio until `count` texts have arrived: the next pass waits for as much new audio as
    // the last pass took, which on a busy machine is more than one step of it.
    bool feedUntilTexts(std::size_t count)
    {
        for (int step = 0; step < 30 && texts.size() < count; ++step) {
            feed(0.6);
            pollUntil(
                scheduler, [&] { return texts.size() >= count; }, std::chrono::seconds(2));
        }
        return texts.size() >= count;
    }
};

TEST_F(LiveWordsEngineTest, TheFirstPassIsTheGuessAndTheSecondSettlesIt)
{
    preview->start("en-US", {});
    feed(0.6);
    ASSERT_TRUE(pollUntil(scheduler, [&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"", englishPhrase}));
    ASSERT_TRUE(feedUntilTexts(2));
    EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{englishPhrase, ""}));
    preview->stop();
    pool.waitForIdle();
    EXPECT_TRUE(leftoverAudio().empty());
}

TEST_F(LiveWordsEngineTest, TheGermanRestartHearsTheSamplesSoFar)
{
    preview->start("en-US", {});
    feed(0.3); // not enough for a pass yet
    preview->start("de-DE", tone(0.6));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return !texts.empty(); }));
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"", germanPhrase}));
    ASSERT_TRUE(feedUntilTexts(2));
    EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{germanPhrase, ""}));
    EXPECT_EQ(preview->locale(), "de-DE");
}

TEST_F(LiveWordsEngineTest, StopEndsAPassUnderWayAndNoTextArrivesAfterIt)
{
    preview->start("en-US", {});
    feed(0.6);
    ASSERT_TRUE(pollUntil(scheduler, [&] { return passesStarted == 1; }));
    preview->stop();
    pool.waitForIdle(); // the session's thread has ended: the pass is over
    EXPECT_EQ(passesEnded, 1);
    EXPECT_FALSE(lastPassAnswered) << "the pass should have been cut short";
    scheduler.runPending();
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(leftoverAudio().empty());
}

} // namespace

// Live words from the real whisper tools with generated models that "hear" a fixed phrase: passes
// to the recording's own whisper-server, and to whisper-cli where there is no server.
#include "recognition/LivePreview.h"
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/WhisperServer.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"
#include "ProcessTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include <signal.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::test;

namespace {

const char* englishPhrase = "Hello from the test model.";
const char* germanPhrase = "Guten Tag aus dem Testmodell.";

using Texts = std::vector<std::pair<std::string, std::string>>;

// The processes of a name this test program started.
std::vector<int> ownProcesses(const std::string& program)
{
    return ownChildren(program);
}

std::vector<int> ownWhisperServers()
{
    return ownProcesses("whisper-server");
}

// Whether a process has been killed: SIGKILL pending, exiting, a zombie, or gone.
bool killedOrGone(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return true;
    std::string line;
    while (std::getline(status, line)) {
        const auto colon = line.find(':');
        const std::string key = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (key == "State" && value.find_first_of("ZX") != std::string::npos)
            return true;
        if ((key == "SigPnd" || key == "ShdPnd") && (std::stoull(value, nullptr, 16) & (1ull << (SIGKILL - 1))))
            return true;
    }
    // Past the pending signal and on its way out (PF_EXITING).
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string statLine;
    std::getline(stat, statLine);
    const auto close = statLine.rfind(')');
    if (close == std::string::npos)
        return true;
    std::istringstream rest(statLine.substr(close + 2));
    std::string field;
    for (int i = 0; i < 7 && rest >> field; ++i) {}
    unsigned long flags = 0;
    rest >> flags;
    return (flags & 0x4) != 0;
}

enum class Passes { server, cli };

void PrintTo(Passes passes, std::ostream* out)
{
    *out << (passes == Passes::server ? "server" : "whisper-cli");
}

std::string passesName(const ::testing::TestParamInfo<Passes>& info)
{
    return info.param == Passes::server ? "Server" : "Cli";
}

class LiveWordsEngineTest : public ::testing::TestWithParam<Passes>, public SpeechFixture {
protected:
    std::atomic<int> passesStarted{0};
    std::atomic<int> passesEnded{0};
    std::atomic<bool> lastPassAnswered{false};
    std::mutex readingsLock;
    std::vector<WhisperLiveAnalyzer::Words> readings; // what each pass read
    std::unique_ptr<WhisperLiveAnalyzer> analyzer;
    std::unique_ptr<LivePreview> preview;
    Texts texts;

    void SetUp() override
    {
        if (!std::filesystem::exists(realWhisperCli()))
            GTEST_SKIP() << "whisper-cli not built (run scripts/setup)";
        if (GetParam() == Passes::server && !WhisperServer::binary(realWhisperCli().string()))
            GTEST_SKIP() << "whisper-server not built (run scripts/setup)";
        config.whisperBinary = realWhisperCli().string();
        config.localModel = testModel("ggml-test-en.bin", englishPhrase, "en").string();
        config.multilingualModel = testModel("ggml-test-de.bin", germanPhrase, "de").string();
        config.threads = 2;
        // The program's own passes, counted; whisper-cli when the engine is told there is no server.
        const auto tempDir = runtime->places.tempDir;
        analyzer = std::make_unique<WhisperLiveAnalyzer>(
            runtime->places, [this, tempDir](WhisperLiveAnalyzer::Engine engine) -> WhisperLiveAnalyzer::PassRunner {
                if (GetParam() == Passes::cli)
                    engine.server.clear();
                auto passes = WhisperLiveAnalyzer::enginePasses(engine, tempDir);
                return [this, passes](const WhisperLiveAnalyzer::Engine& engine, const std::vector<float>& samples,
                           const CancellationToken& cancel) {
                    ++passesStarted;
                    auto reading = passes(engine, samples, cancel);
                    lastPassAnswered = reading.has_value();
                    if (reading) {
                        std::lock_guard lock(readingsLock);
                        readings.push_back(*reading);
                    }
                    ++passesEnded;
                    return reading;
                };
            });
        analyzer->setSettings(config);
        makePreview();
    }
    // A recording's live words run on a thread of their own: the preview's end waits for it.
    void makePreview()
    {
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
    // Feeds audio until the whole phrase has settled. The phrase's last word ends at 1.0 s: it
    // settles once a pass has heard well past it.
    bool feedUntilSettled(const std::string& phrase)
    {
        const auto settled = [&] { return !texts.empty() && texts.back().first == phrase; };
        for (int step = 0; step < 30 && !settled(); ++step) {
            feed(0.6);
            pollUntil(scheduler, settled, std::chrono::seconds(2));
        }
        return settled();
    }
    // Every text the pill got shows the phrase once, or its start while the words settle (a
    // settled piece comes before the guess after it): the settled words, then the guess.
    void expectEachTextShowsThePhraseOnce(const std::string& phrase)
    {
        for (const auto& [settled, guess] : texts) {
            const std::string shown = settled.empty() || guess.empty() ? settled + guess : settled + " " + guess;
            EXPECT_TRUE(shown == phrase || (!guess.empty() ? false : phrase.starts_with(shown + " ")))
                << "settled \"" << settled << "\", guess \"" << guess << "\"";
        }
    }
};

// The first pass's words are the guess; later passes that read them at the same place settle them,
// the last word once a pass has heard well past its end.
TEST_P(LiveWordsEngineTest, TheFirstPassIsTheGuessAndLaterPassesSettleIt)
{
    preview->start("en-US", {});
    feed(0.6);
    ASSERT_TRUE(pollUntil(scheduler, [&] { return texts.size() == 1; }));
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"", englishPhrase}));
    ASSERT_TRUE(feedUntilSettled(englishPhrase));
    expectEachTextShowsThePhraseOnce(englishPhrase);
    preview->stop();
    pool.waitForIdle();
    EXPECT_TRUE(leftoverAudio().empty());
}

// The passes ask for the time of every word and read it: the generated model's phrase spread over
// its first second.
TEST_P(LiveWordsEngineTest, APassReadsEachWordWithItsTime)
{
    preview->start("en-US", {});
    feed(0.6);
    ASSERT_TRUE(pollUntil(scheduler, [&] { return texts.size() == 1; }));
    std::lock_guard lock(readingsLock);
    ASSERT_FALSE(readings.empty());
    const WhisperLiveAnalyzer::Words& words = readings.front();
    std::vector<std::string> spelled;
    for (const auto& word : words)
        spelled.push_back(word.text);
    EXPECT_EQ(spelled, (std::vector<std::string>{"Hello", "from", "the", "test", "model."}));
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_LE(words[i].start, words[i].end) << words[i].text;
        if (i > 0) {
            EXPECT_GE(words[i].start, words[i - 1].end - 1e-9) << words[i].text;
        }
    }
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front().start, 0.0);
    EXPECT_GT(words.back().start, 0.4) << "the words are spread over the phrase's second";
    EXPECT_LE(words.back().end, 1.0 + 1e-9);
}

TEST_P(LiveWordsEngineTest, TheGermanRestartHearsTheSamplesSoFar)
{
    preview->start("en-US", {});
    feed(0.3); // not enough for a pass yet
    preview->start("de-DE", tone(0.6));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return !texts.empty(); }));
    EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"", germanPhrase}));
    ASSERT_TRUE(feedUntilSettled(germanPhrase));
    expectEachTextShowsThePhraseOnce(germanPhrase);
    EXPECT_EQ(preview->locale(), "de-DE");
}

TEST_P(LiveWordsEngineTest, StopEndsAPassUnderWayAndNoTextArrivesAfterIt)
{
    preview->start("en-US", {});
    feed(0.6);
    ASSERT_TRUE(pollUntil(scheduler, [&] { return passesStarted == 1; }));
    preview->stop();
    preview.reset(); // the session's thread has ended: the pass is over
    EXPECT_EQ(passesEnded, 1);
    EXPECT_FALSE(lastPassAnswered) << "the pass should have been cut short";
    scheduler.runPending();
    EXPECT_TRUE(texts.empty());
    EXPECT_TRUE(leftoverAudio().empty());
    EXPECT_TRUE(ownWhisperServers().empty()) << "the live-words server must not go on computing";
}

// The final transcription starts as soon as the stop returns: the live-words server must already
// be killed then, not when the passes' thread next wakes, or the two share the cores.
// The tests that apply to one kind of pass only.
class LiveWordsServerTest : public LiveWordsEngineTest {};
class LiveWordsCliTest : public LiveWordsEngineTest {};

TEST_P(LiveWordsServerTest, TheStopKillsTheLiveServerBeforeItReturns)
{
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "after the first passes" : "while the model loads");
        passesStarted = 0;
        texts.clear();
        preview->start("en-US", {});
        if (loaded) {
            ASSERT_TRUE(feedUntilTexts(1));
            // The next pass waits for as much new audio as the last one took.
            for (int step = 0; step < 30 && passesStarted < 2; ++step) {
                feed(0.6);
                pollUntil(
                    scheduler, [&] { return passesStarted >= 2; }, std::chrono::seconds(2));
            }
            ASSERT_GE(passesStarted, 2);
        } else {
            feed(0.6);
            ASSERT_TRUE(pollUntil(scheduler, [&] { return passesStarted == 1; }));
        }
        const std::vector<int> servers = ownWhisperServers();
        ASSERT_EQ(servers.size(), 1u);
        preview->stop();
        EXPECT_TRUE(killedOrGone(servers[0]));
        makePreview(); // the ended session's thread is joined first
    }
}

// The same for a pass of whisper-cli where there is no server.
TEST_P(LiveWordsCliTest, TheStopKillsAWhisperCliPassBeforeItReturns)
{
    preview->start("en-US", {});
    std::vector<int> passes;
    // A pass may end between two looks: more audio brings another.
    for (int step = 0; step < 10 && passes.empty(); ++step) {
        feed(0.6);
        pollUntil(
            scheduler, [&] { return !(passes = ownProcesses("whisper-cli")).empty(); }, std::chrono::seconds(2));
    }
    ASSERT_FALSE(passes.empty());
    preview->stop();
    EXPECT_TRUE(killedOrGone(passes[0]));
    pool.waitForIdle();
}

TEST_P(LiveWordsServerTest, TheRecordingsServerRunsWhileItsWordsShowAndEndsAtStop)
{
    preview->start("en-US", {});
    ASSERT_TRUE(feedUntilSettled(englishPhrase));
    EXPECT_EQ(ownWhisperServers().size(), 1u) << "one server, loaded once for every pass";
    preview->stop();
    EXPECT_TRUE(pollUntil(
        scheduler, [] { return ownWhisperServers().empty(); }, std::chrono::seconds(2)));
    const std::size_t shown = texts.size();
    const auto feeder = preview->feeder();
    EXPECT_FALSE(feeder.has_value());
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(texts.size(), shown);
}

INSTANTIATE_TEST_SUITE_P(Engines, LiveWordsEngineTest, ::testing::Values(Passes::server, Passes::cli), passesName);
INSTANTIATE_TEST_SUITE_P(Engines, LiveWordsServerTest, ::testing::Values(Passes::server), passesName);
INSTANTIATE_TEST_SUITE_P(Engines, LiveWordsCliTest, ::testing::Values(Passes::cli), passesName);

} // namespace

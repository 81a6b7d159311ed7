// The live analyser's passes with a scripted engine and a clock the test moves.
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/LivePreview.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "support/DescriptorLimit.h"
#include "support/DescriptorWatcher.h"
#include "support/Files.h"
#include "support/JobThreads.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

namespace tamblor {
void PrintTo(const SpeechAnalyzer::Result& result, std::ostream* out)
{
    *out << (result.isFinal ? "settled \"" : "guess \"") << result.text << '"';
}
} // namespace tamblor

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

using Result = SpeechAnalyzer::Result;

std::vector<float> audio(double seconds)
{
    return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.1f);
}

class WhisperLiveAnalyzerTest : public ::testing::Test, public SpeechFixture {
protected:
    struct Pass {
        double seconds; // audio the pass heard
        std::string language;
    };
    // Each pass answers the next reading and takes `passSeconds` on the test's clock.
    std::vector<std::string> readings;
    double passSeconds = 0.2;
    double clock = 100;
    std::vector<Pass> passes;
    std::function<void()> duringPass; // runs inside each pass, before it answers
    std::unique_ptr<WhisperLiveAnalyzer> analyzer;

    void SetUp() override
    {
        std::filesystem::create_directories(root / "bin");
        Files::writeAtomically(root / "bin" / "whisper-cli", "#!/bin/sh\n");
        ::chmod((root / "bin" / "whisper-cli").c_str(), 0755);
        Files::writeAtomically(root / "models" / "en.bin", "model");
        config.whisperBinary = (root / "bin" / "whisper-cli").string();
        config.localModel = (root / "models" / "en.bin").string();
        config.multilingualModel = (root / "models" / "missing.bin").string();
        analyzer = std::make_unique<WhisperLiveAnalyzer>(
            runtime->places,
            [this](const WhisperLiveAnalyzer::Engine& engine, const std::vector<float>& samples,
                const CancellationToken&) -> std::optional<std::string> {
                passes.push_back({static_cast<double>(samples.size()) / 16000.0, engine.language});
                if (duringPass)
                    duringPass();
                clock += passSeconds;
                if (readings.empty())
                    return std::nullopt;
                std::string reading = readings.front();
                readings.erase(readings.begin());
                return reading;
            },
            [this] { return clock; });
        analyzer->setSettings(config);
    }
};

TEST_F(WhisperLiveAnalyzerTest, PassesOverTheSpeechSoFarGiveTheSettledTextAndTheGuess)
{
    readings = {"Hello", "Hello there", "Hello there my friend", "Hello there my friend."};
    auto run = analyzer->start("en-US");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->sampleRate(), 16000);
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"Hello", false}));
    run->write(audio(0.5));
    EXPECT_EQ(run->nextResult(), (Result{"Hello", true}));
    EXPECT_EQ(run->nextResult(), (Result{"there", false}));
    run->write(audio(0.5));
    EXPECT_EQ(run->nextResult(), (Result{"there", true}));
    EXPECT_EQ(run->nextResult(), (Result{"my friend", false}));
    run->write(audio(0.2));
    run->finish();
    // The last pass hears everything, and every word it reads settles.
    EXPECT_EQ(run->nextResult(), (Result{"my friend.", true}));
    EXPECT_EQ(run->nextResult(), std::nullopt);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_DOUBLE_EQ(passes[0].seconds, 0.6);
    EXPECT_DOUBLE_EQ(passes[1].seconds, 1.1);
    EXPECT_DOUBLE_EQ(passes[2].seconds, 1.6);
    EXPECT_DOUBLE_EQ(passes[3].seconds, 1.8);
    EXPECT_EQ(passes[0].language, "en");
}

TEST_F(WhisperLiveAnalyzerTest, APassWaitsForAsMuchNewAudioAsTheLastPassTook)
{
    readings = {"one", "one two", "one two three"};
    passSeconds = 0.9;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"one", false}));
    auto next = std::async(std::launch::async, [&] { return run->nextResult(); });
    for (int i = 0; i < 10; ++i)
        run->write(audio(0.1));
    EXPECT_EQ(next.get(), (Result{"one", true}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_GE(passes[1].seconds, 1.5 - 1e-9) << "a pass after 0.5 s of new audio would be too soon";
    run->cancel();
}

TEST_F(WhisperLiveAnalyzerTest, APassSlowerThanItsAudioEndsLiveWordsWithOneLogLine)
{
    readings = {"slow words", "slow words", "never asked"};
    passSeconds = 1.0;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6)); // a short pass is mostly model loading: never judged
    EXPECT_EQ(run->nextResult(), (Result{"slow words", false}));
    passSeconds = 3.0;
    run->write(audio(2.0));
    EXPECT_EQ(run->nextResult(), (Result{"slow words", true}));
    EXPECT_EQ(run->nextResult(), std::nullopt);
    run->write(audio(5.0));
    EXPECT_EQ(passes.size(), 2u) << "no pass after the one that was too slow";
    const std::string log = logText();
    EXPECT_NE(log.find("Live words stop for this recording (en-US): a pass took 3.00 s for 2.60 s of speech; this "
                       "computer can't keep up"),
        std::string::npos);
}

TEST_F(WhisperLiveAnalyzerTest, CancelEndsAPassUnderWayAndTheResults)
{
    std::promise<void> entered;
    std::atomic<bool> sawCancel{false};
    WhisperLiveAnalyzer blocking(runtime->places,
        [&](const WhisperLiveAnalyzer::Engine&, const std::vector<float>&,
            const CancellationToken& cancel) -> std::optional<std::string> {
            std::mutex mutex;
            std::condition_variable fired;
            bool done = false;
            const auto registration = cancel.onCancel([&] {
                std::lock_guard lock(mutex);
                done = true;
                fired.notify_all();
            });
            entered.set_value();
            std::unique_lock lock(mutex);
            fired.wait(lock, [&] { return done; });
            sawCancel = true;
            return "too late";
        });
    blocking.setSettings(config);
    auto run = blocking.start("en-GB");
    run->write(audio(1.0));
    auto next = std::async(std::launch::async, [&] { return run->nextResult(); });
    entered.get_future().wait();
    run->cancel();
    EXPECT_EQ(next.get(), std::nullopt);
    EXPECT_TRUE(sawCancel);
}

TEST_F(WhisperLiveAnalyzerTest, PastTheWindowEverythingSettlesAndPassesHearOnlyLaterAudio)
{
    WhisperLiveAnalyzer::Pace pace;
    pace.windowSeconds = 1.0;
    analyzer->setPace(pace);
    readings = {"first part", "first part done", "second"};
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"first part", false}));
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"first part done", true}));
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"second", false}));
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_DOUBLE_EQ(passes[2].seconds, 0.6);
    run->cancel();
}

TEST_F(WhisperLiveAnalyzerTest, ASlowPassOverALongWindowClosesItAtItsQuietMoment)
{
    readings = {"one", "one two three", "four"};
    passSeconds = 1.5;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"one", false}));
    // 4.6 s in the window after a pass slower than an update: the next pass hears up to the
    // pause between words (3.9-4.1 s) and settles what it reads.
    run->write(audio(3.3));
    run->write(std::vector<float>(3200, 0.0f));
    run->write(audio(0.5));
    EXPECT_EQ(run->nextResult(), (Result{"one two three", true}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_NEAR(passes[1].seconds, 4.1, 1e-9);
    // The next pass starts at the pause: the 0.5 s after it and what comes next.
    run->write(audio(1.0));
    EXPECT_EQ(run->nextResult(), (Result{"four", false}));
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_NEAR(passes[2].seconds, 1.5, 1e-9);
    run->cancel();
}

// The pass after a slow one hears more audio and takes longer still: a pass that used most of an
// update's second already closes the window, so the next update is not late.
TEST_F(WhisperLiveAnalyzerTest, APassNearTheUpdateTimeClosesTheWindowBeforeAnUpdateComesLate)
{
    readings = {"one", "one two three", "four"};
    passSeconds = 0.7;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"one", false}));
    run->write(audio(4.4));
    EXPECT_EQ(run->nextResult(), (Result{"one two three", true}));
    run->write(audio(1.0));
    EXPECT_EQ(run->nextResult(), (Result{"four", false}));
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_LT(passes[2].seconds, 2.0) << "the pass after the closing one hears only the later audio";
    run->cancel();
}

TEST_F(WhisperLiveAnalyzerTest, AQuickPassKeepsTheWindowOpen)
{
    readings = {"one", "one two", "one two three"};
    passSeconds = 0.5;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"one", false}));
    run->write(audio(4.4));
    EXPECT_EQ(run->nextResult(), (Result{"one", true}));
    EXPECT_EQ(run->nextResult(), (Result{"two", false}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_NEAR(passes[1].seconds, 5.0, 1e-9) << "the whole window, as no pass was slow";
    run->cancel();
}

// The line names the program the passes went to: the recording's own whisper-server when one lies
// beside whisper-cli, whisper-cli otherwise.
TEST_F(WhisperLiveAnalyzerTest, AFailedPassEndsLiveWordsForTheRecording)
{
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "whisper-server" : "whisper-cli");
        if (server) {
            Files::writeAtomically(root / "bin" / "whisper-server", "#!/bin/sh\n");
            ::chmod((root / "bin" / "whisper-server").c_str(), 0755);
        }
        const std::size_t before = logText().size();
        readings = {};
        auto run = analyzer->start("en-US");
        ASSERT_TRUE(run);
        run->write(audio(0.6));
        EXPECT_EQ(run->nextResult(), std::nullopt);
        const std::string log = logText().substr(before);
        EXPECT_NE(log.find(std::string("Live words stopped for this recording: a pass of ")
                      + (server ? "whisper-server" : "whisper-cli") + " failed"),
            std::string::npos)
            << log;
    }
}

TEST_F(WhisperLiveAnalyzerTest, ARunThatEndedLetsGoOfWhatItsPassesHoldBeforeTheRecordingEnds)
{
    // What a recording's passes hold (the program's: its whisper-server) is released once live
    // words have ended for it, even while the recording, and so the run, goes on.
    const auto held = std::make_shared<int>(0);
    WhisperLiveAnalyzer holding(runtime->places, [held](const WhisperLiveAnalyzer::Engine&) {
        return [held](const WhisperLiveAnalyzer::Engine&, const std::vector<float>&,
                   const CancellationToken&) -> std::optional<std::string> { return std::nullopt; };
    });
    holding.setSettings(config);
    const long outside = held.use_count(); // the test's and the analyser's
    auto run = holding.start("en-US");
    ASSERT_TRUE(run);
    EXPECT_EQ(held.use_count(), outside + 1);
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), std::nullopt); // the pass failed: live words end
    EXPECT_EQ(held.use_count(), outside);
    run->write(audio(1.0));
    run->cancel();
}

// A whisper-cli pass whose child the system can no longer watch (poll() refused) ends the child
// and comes back, rather than wait, unable to stop it, until the child ends by itself.
TEST_F(WhisperLiveAnalyzerTest, APassWhoseChildCannotBeWatchedEndsItAndReturns)
{
    // Its first pass answers at once: the sanitizers check an object's type the first time they
    // see it, through a pipe, so they see a whole pass while descriptors are plentiful. The second
    // runs until it is ended.
    const auto cli = root / "slow" / "whisper-cli";
    const auto warm = root / "slow" / "warm";
    const auto started = root / "slow" / "pid";
    std::filesystem::create_directories(cli.parent_path());
    Files::writeAtomically(cli,
        "#!/bin/sh\nif [ ! -e " + warm.string() + " ]; then touch " + warm.string() + "; printf ' Warm.'; exit 0; fi\n"
            + "echo $$ > " + started.string() + ".part; mv " + started.string() + ".part " + started.string()
            + "; exec sleep 30\n");
    ::chmod(cli.c_str(), 0755);
    const WhisperLiveAnalyzer::Engine engine{cli.string(), config.localModel, "en", 1, ""};
    JobThreads liveWords(&scheduler, "test.live", JobThreads::Children::endedByTheJob);
    std::atomic<bool> returned = false;
    std::optional<std::string> first;
    std::optional<std::string> heard = "not yet";
    // The thread ends only once descriptors are plentiful again (its end is a type seen first).
    std::promise<void> release;
    liveWords.execute([&, recording = liveWords.stopping(), released = release.get_future().share()] {
        first = WhisperLiveAnalyzer::runWhisperCli(engine, audio(1.0), root, recording);
        heard = WhisperLiveAnalyzer::runWhisperCli(engine, audio(1.0), root, recording);
        returned = true;
        released.wait();
    });
    int pid = 0;
    ASSERT_TRUE(pollUntil(scheduler, [&] {
        std::ifstream in(started);
        return static_cast<bool>(in >> pid);
    }));
    bool back = false;
    DescriptorWatcher& watcher = DescriptorWatcher::children();
    {
        // Refuses a poll() of the pass's two pipes and the child's descriptor, from the next one
        // on: a posted call wakes up the thread that watches children for that.
        const tamblor::testing::DescriptorLimit limit(2);
        watcher.post([] {});
        back = test::pollUntil([&] { return returned.load(); }, 10s);
    }
    EXPECT_TRUE(back) << "the pass waits for a child that nothing ends";
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid))) << "the child was left running or unreaped";
    if (!back)
        ::kill(pid, SIGKILL);
    release.set_value();
    liveWords.shutdown();
    EXPECT_EQ(first, "Warm.");
    EXPECT_EQ(heard, std::nullopt);
}

TEST_F(WhisperLiveAnalyzerTest, TheModelAndLanguageFollowTheLocale)
{
    // English model only: English locales, not German.
    EXPECT_TRUE(analyzer->isSupported());
    EXPECT_EQ(analyzer->engineFor("en-GB")->model, config.localModel);
    EXPECT_EQ(analyzer->engineFor("en-GB")->language, "en");
    EXPECT_FALSE(analyzer->isModelInstalled("de-DE"));
    EXPECT_EQ(analyzer->start("de-DE"), nullptr);
    try {
        analyzer->installModel("de-DE");
        ADD_FAILURE() << "no German model: nothing to install it from";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(),
            "the German speech model isn't on this computer (download it in the panel's "
            "Settings, under Speech, or with tamblor --download-models)");
    }

    // A multilingual model serves German, and English when the English model is missing.
    Files::writeAtomically(root / "models" / "multi.bin", "model");
    config.multilingualModel = (root / "models" / "multi.bin").string();
    config.localModel = (root / "models" / "gone.bin").string();
    analyzer->setSettings(config);
    EXPECT_EQ(analyzer->engineFor("de-DE")->model, config.multilingualModel);
    EXPECT_EQ(analyzer->engineFor("de-DE")->language, "de");
    EXPECT_EQ(analyzer->engineFor("en-US")->model, config.multilingualModel);
    EXPECT_NO_THROW(analyzer->installModel("de-DE"));

    // No model at all: the system still has live words, no locale has its model, and the reason
    // says so. No whisper-cli: this system has no live words.
    config.multilingualModel = (root / "models" / "gone.bin").string();
    analyzer->setSettings(config);
    EXPECT_TRUE(analyzer->isSupported());
    EXPECT_FALSE(analyzer->isModelInstalled("en-US"));
    EXPECT_NE(analyzer->unsupportedReason().find("local speech model"), std::string::npos);
    config.whisperBinary = (root / "bin" / "nothing").string();
    analyzer->setSettings(config);
    EXPECT_FALSE(analyzer->isSupported());
    EXPECT_NE(analyzer->unsupportedReason().find("whisper-cli"), std::string::npos);
}

// Making live words ready downloads nothing behind the user's back: a missing model is logged with
// where to get it, a model in place is not mentioned.
TEST_F(WhisperLiveAnalyzerTest, PreparingSaysWhereToGetAMissingModel)
{
    const std::size_t before = logText().size();
    LivePreview::prepare(pool, *analyzer, {"en-US", "de-DE"});
    pool.waitForIdle();
    const std::string log = logText().substr(before);
    EXPECT_NE(log.find("[ERROR] Live words: couldn't get the speech model for de-DE: the German speech model isn't "
                       "on this computer (download it in the panel's Settings, under Speech, or with tamblor "
                       "--download-models)"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("downloading"), std::string::npos) << log;
    EXPECT_EQ(log.find("en-US"), std::string::npos) << log;
}

struct QuietCutCase {
    const char* name;
    double seconds; // audio in the window
    double quietFrom; // a silent stretch, in seconds; none when equal to quietTo
    double quietTo;
    double cut; // where the window closes
};

// Its name in the test list's lines.
void PrintTo(const QuietCutCase& row, std::ostream* out)
{
    *out << row.name;
}

class WhisperLiveQuietCut : public ::testing::TestWithParam<QuietCutCase> {};

TEST_P(WhisperLiveQuietCut, ClosesTheWindowAtTheEndOfItsQuietestMomentNearTheEnd)
{
    const QuietCutCase& c = GetParam();
    std::vector<float> samples(static_cast<std::size_t>(c.seconds * 16000), 0.2f);
    for (auto i = static_cast<std::size_t>(c.quietFrom * 16000); i < static_cast<std::size_t>(c.quietTo * 16000); ++i)
        samples[i] = 0.01f;
    // The window starts one second into the recording.
    std::vector<float> recording(16000, 0.0f);
    recording.insert(recording.end(), samples.begin(), samples.end());
    const std::size_t cut = WhisperLiveAnalyzer::quietCut(recording, 16000, recording.size());
    EXPECT_NEAR(static_cast<double>(cut - 16000) / 16000.0, c.cut, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(Windows,
    WhisperLiveQuietCut,
    ::testing::Values(QuietCutCase{"EvenAudioClosesAtTheEnd", 5.0, 0, 0, 5.0},
        QuietCutCase{"APauseInTheLastSecond", 5.0, 4.3, 4.5, 4.5},
        QuietCutCase{"APauseBeforeTheLastSecondIsTooEarly", 5.0, 3.0, 3.5, 5.0},
        QuietCutCase{"AShortWindowLooksAtItsLastHalfOnly", 1.0, 0.1, 0.3, 1.0},
        QuietCutCase{"APauseInTheLastHalfOfAShortWindow", 1.0, 0.6, 0.8, 0.8}),
    [](const auto& info) { return info.param.name; });

TEST(WhisperLivePassThreads, HalfTheFinalOnesWithinTheIdleCores)
{
    struct Row {
        int finalThreads;
        double load;
        int cores;
        int threads;
    };
    const Row rows[] = {
        {4, 0.2, 8, 2}, // half the final transcription's
        {8, 0.5, 8, 4},
        {16, 0.0, 16, 4}, // never more than 4
        {8, 5.5, 8, 2}, // two cores idle
        {8, 7.5, 8, 1}, // none idle: still one
        {8, 40.0, 8, 1},
        {1, 0.0, 8, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WhisperLiveAnalyzer::passThreads(row.finalThreads, row.load, row.cores), row.threads)
            << row.finalThreads << " final threads, load " << row.load << ", " << row.cores << " cores";
}

TEST(WhisperLiveAudioContext, LeavesAMarginAndNeverPassesTheWindow)
{
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(0.6), 130);
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(2.8), 240);
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(28), 1500);
}

} // namespace

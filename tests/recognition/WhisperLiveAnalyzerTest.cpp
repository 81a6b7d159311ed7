// The live analyser's passes with a scripted engine and a clock the test moves.
#include "recognition/WhisperLiveAnalyzer.h"
#include "recognition/LivePreview.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"
#include "recognition/TimedWords.h"
#include "TestPaths.h"

#include "support/DescriptorLimit.h"
#include "support/DescriptorWatcher.h"
#include "support/Files.h"
#include "support/JobThreads.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <string>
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
    // Each pass answers the next reading (words with times from the start of its audio,
    // "Hello@0.1-0.5") and takes `passSeconds` on the test's clock.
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
                const CancellationToken&) -> std::optional<WhisperLiveAnalyzer::Words> {
                passes.push_back({static_cast<double>(samples.size()) / 16000.0, engine.language});
                if (duringPass)
                    duringPass();
                clock += passSeconds;
                if (readings.empty())
                    return std::nullopt;
                const std::string reading = readings.front();
                readings.erase(readings.begin());
                return timedWords(reading);
            },
            [this] { return clock; });
        analyzer->setSettings(config);
    }
};

TEST_F(WhisperLiveAnalyzerTest, PassesOverTheSpeechSoFarGiveTheSettledTextAndTheGuess)
{
    readings = {"Hello@0.1-0.5", "Hello@0.1-0.5 there@0.6-1.0", "Hello@0.1-0.5 there@0.6-0.9 my@1.0-1.2 friend@1.3-1.6",
        "Hello@0.1-0.5 there@0.6-0.9 my@1.0-1.2 friend.@1.3-1.7"};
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
    readings = {"red@0.1-0.4", "red@0.1-0.4 green@1.0-1.5", "red@0.1-0.4 green@1.0-1.3 blue@1.4-2.0"};
    passSeconds = 0.9;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"red", false}));
    auto next = std::async(std::launch::async, [&] { return run->nextResult(); });
    for (int i = 0; i < 10; ++i)
        run->write(audio(0.1));
    EXPECT_EQ(next.get(), (Result{"red", true}));
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_GE(passes[1].seconds, 1.5 - 1e-9) << "a pass after 0.5 s of new audio would be too soon";
    run->cancel();
}

TEST_F(WhisperLiveAnalyzerTest, APassSlowerThanItsAudioEndsLiveWordsWithOneLogLine)
{
    readings = {"slow@0-0.2 words@0.25-0.5", "slow@0-0.2 words@0.25-0.5", "never@0-0.3 asked@0.4-0.8"};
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
            const CancellationToken& cancel) -> std::optional<WhisperLiveAnalyzer::Words> {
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
            return timedWords("too@0-0.3 late@0.4-0.9");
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
    readings = {"first@0-0.2 part@0.25-0.5", "first@0-0.2 part@0.25-0.5 done@0.6-1.1", "second@0.1-0.5"};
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

// After the window moved on, the passes hear only the later audio, and their words go on the
// recording's clock: a word settles once two passes read it away from the edge of their audio, and
// the last word at that edge waits.
TEST_F(WhisperLiveAnalyzerTest, AfterTheWindowMovedOnTheWordsOfAPassLieWhereItsAudioLies)
{
    WhisperLiveAnalyzer::Pace pace;
    pace.shortestWindowSeconds = 1.0;
    analyzer->setPace(pace);
    readings = {"first@0-0.2", "first@0-0.2 part@0.25-0.6", "second@0.1-0.3 word@0.35-0.6",
        "second@0.1-0.3 word@0.35-0.55", "second@0.1-0.3 word@0.35-0.55 here@1.2-1.6"};
    passSeconds = 0.7;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"first", false}));
    // After a slow pass the next one closes the window at 1.35 s.
    passSeconds = 0.2;
    run->write(audio(0.75));
    EXPECT_EQ(run->nextResult(), (Result{"first part", true}));
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"second word", false}));
    run->write(audio(0.5));
    EXPECT_EQ(run->nextResult(), (Result{"second word", true}));
    run->write(audio(0.5));
    EXPECT_EQ(run->nextResult(), (Result{"here", false}));
    ASSERT_EQ(passes.size(), 5u);
    EXPECT_NEAR(passes[4].seconds, 1.6, 1e-9);
    run->cancel();
}

TEST_F(WhisperLiveAnalyzerTest, ASlowPassOverALongWindowClosesItAtItsQuietMoment)
{
    readings = {"one@0.1-0.4", "one@0.1-0.4 two@1.0-2.0 three@2.5-3.8", "four@0.1-0.4"};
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
    readings = {"one@0.1-0.4", "one@0.1-0.4 two@1.0-2.0 three@2.5-4.8", "four@0.1-0.4"};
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
    readings = {"red@0.1-0.4", "red@0.1-0.4 green@4.5-4.9", "red@0.1-0.4 green@4.5-4.9 blue@5.0-5.4"};
    passSeconds = 0.5;
    auto run = analyzer->start("en-US");
    run->write(audio(0.6));
    EXPECT_EQ(run->nextResult(), (Result{"red", false}));
    run->write(audio(4.4));
    EXPECT_EQ(run->nextResult(), (Result{"red", true}));
    EXPECT_EQ(run->nextResult(), (Result{"green", false}));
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

std::string answer(const std::vector<std::vector<std::string>>& segments);

// The recording's own whisper-server (a stand-in) answers without word times, a segment without
// its word list: the words settle by their text alone, and the log says why once a recording.
TEST_F(WhisperLiveAnalyzerTest, AnAnswerWithoutWordTimesSettlesByItsTextAndIsSaidOnceARecording)
{
    const auto server = root / "bin" / "whisper-server";
    Files::writeAtomically(server,
        "#!/bin/sh\nexec python3 '" + tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py' \"$@\"\n");
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    Files::writeAtomically(config.localModel + ".reply", "200\n" + answer({{"text: Hello there"}}));
    // The program's own passes, on the test's clock: a pass that the busy machine slows past the
    // audio written after it would otherwise wait for more audio than the test gives.
    WhisperLiveAnalyzer live(runtime->places, WhisperLiveAnalyzer::PassRunner{}, [this] { return clock; });
    live.setSettings(config);
    const std::string line = "Live words: the live-words whisper-server answered with a segment without a word list; "
                             "this recording's words are matched by their text alone";
    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE("recording " + std::to_string(recording));
        const std::size_t before = logText().size();
        auto run = live.start("en-US");
        ASSERT_TRUE(run);
        run->write(audio(0.6));
        EXPECT_EQ(run->nextResult(), (Result{"Hello there", false}));
        run->write(audio(0.6));
        // The last word of a pass without times may be cut off: it waits.
        EXPECT_EQ(run->nextResult(), (Result{"Hello", true}));
        EXPECT_EQ(run->nextResult(), (Result{"there", false}));
        run->finish();
        EXPECT_EQ(run->nextResult(), (Result{"there", true}));
        EXPECT_EQ(run->nextResult(), std::nullopt);
        const std::string log = logText().substr(before);
        const auto said = log.find(line);
        EXPECT_NE(said, std::string::npos) << log;
        EXPECT_EQ(log.find(line, said + 1), std::string::npos) << log;
    }
}

TEST_F(WhisperLiveAnalyzerTest, ARunThatEndedLetsGoOfWhatItsPassesHoldBeforeTheRecordingEnds)
{
    // What a recording's passes hold (the program's: its whisper-server) is released once live
    // words have ended for it, even while the recording, and so the run, goes on.
    const auto held = std::make_shared<int>(0);
    WhisperLiveAnalyzer holding(runtime->places, [held](const WhisperLiveAnalyzer::Engine&) {
        return [held](const WhisperLiveAnalyzer::Engine&, const std::vector<float>&,
                   const CancellationToken&) -> std::optional<WhisperLiveAnalyzer::Words> { return std::nullopt; };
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
        "#!/bin/sh\nif [ ! -e " + warm.string() + " ]; then touch " + warm.string()
            + "; printf '[00:00:00.000 --> 00:00:00.500]   Warm.\\n'; exit 0; fi\n" + "echo $$ > " + started.string()
            + ".part; mv " + started.string() + ".part " + started.string() + "; exec sleep 30\n");
    ::chmod(cli.c_str(), 0755);
    const WhisperLiveAnalyzer::Engine engine{cli.string(), config.localModel, "en", 1, ""};
    JobThreads liveWords(&scheduler, "test.live", JobThreads::Children::endedByTheJob);
    std::atomic<bool> returned = false;
    std::optional<WhisperLiveAnalyzer::Words> first;
    std::optional<WhisperLiveAnalyzer::Words> heard = WhisperLiveAnalyzer::Words{}; // not yet
    // The thread ends only once descriptors are plentiful again (its end is a type seen first).
    std::promise<void> release;
    liveWords.execute([&, recording = liveWords.stopping(), released = release.get_future().share()] {
        first = WhisperLiveAnalyzer::runWhisperCli(engine, audio(1.0), root, recording);
        heard = WhisperLiveAnalyzer::runWhisperCli(engine, audio(1.0), root, recording);
        returned = true;
        released.wait();
    });
    int pid = 0;
    // The child writes its pid at once; the pass may not have it in hand yet, and a launch that
    // can't open the child's descriptor under the limit would fail another way than the one tried.
    ASSERT_TRUE(pollUntil(scheduler, [&] {
        std::ifstream in(started);
        return static_cast<bool>(in >> pid) && tamblor::testing::holdsPidfdOf(pid);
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
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ(first->front().text, "Warm.");
    EXPECT_FALSE(heard.has_value());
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

// "text@start-end", or the text alone for a word without times.
std::string described(const WhisperLiveAnalyzer::Words& words)
{
    std::string text;
    for (const auto& word : words) {
        text += (text.empty() ? "" : " ") + word.text;
        if (word.timed)
            text += fmt::format("@{:.2f}-{:.2f}", word.start, word.end);
    }
    return text;
}

struct WordTimesCase {
    const char* name;
    std::string output;
    std::optional<std::string> words; // "text@start-end …", none when the output isn't read
    std::string untimed = {}; // why words have no times
};

void PrintTo(const WordTimesCase& row, std::ostream* out)
{
    *out << row.name;
}

// A token of whisper-server's verbose_json answer.
std::string token(const std::string& text, double start, double end)
{
    return fmt::format(
        R"({{"word": "{}", "start": {}, "end": {}, "t_dtw": -1, "probability": 0.9}})", text, start, end);
}

// A segment of tokens, or, written "text:…", one with that text and no word list.
std::string answer(const std::vector<std::vector<std::string>>& segments)
{
    std::string json = R"({"task": "transcribe", "language": "english", "duration": 2.5, "text": " …", "segments": [)";
    for (std::size_t s = 0; s < segments.size(); ++s) {
        if (segments[s].size() == 1 && segments[s].front().starts_with("text:")) {
            json += fmt::format(R"({}{{"id": {}, "text": "{}", "start": 0.0, "end": 1.0, "tokens": []}})",
                s == 0 ? "" : ", ", s, segments[s].front().substr(5));
            continue;
        }
        json += fmt::format(
            R"({}{{"id": {}, "text": "…", "start": 0.0, "end": 1.0, "tokens": [], "words": [)", s == 0 ? "" : ", ", s);
        for (std::size_t t = 0; t < segments[s].size(); ++t)
            json += (t == 0 ? "" : ", ") + segments[s][t];
        json += "]}";
    }
    return json + "]}";
}

class WhisperServerWordTimes : public ::testing::TestWithParam<WordTimesCase> {};

TEST_P(WhisperServerWordTimes, TokensMakeWordsWithTheirTimes)
{
    const auto read = WhisperLiveAnalyzer::wordsOfServerAnswer(GetParam().output);
    ASSERT_EQ(read.has_value(), GetParam().words.has_value());
    if (read) {
        EXPECT_EQ(described(read->words), *GetParam().words);
        EXPECT_EQ(read->untimed, GetParam().untimed);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers,
    WhisperServerWordTimes,
    ::testing::Values(
        // As whisper-server 1.9.1 answers for the generated test model.
        WordTimesCase{"OneTokenAWord",
            answer({{token(" Hello", 0.0, 0.2), token(" from", 0.2, 0.36), token(" the", 0.36, 0.48),
                token(" test", 0.48, 0.64), token(" model.", 0.64, 1.0)}}),
            "Hello@0.00-0.20 from@0.20-0.36 the@0.36-0.48 test@0.48-0.64 model.@0.64-1.00"},
        WordTimesCase{"TokensWithoutASpaceGoOnWithTheWord",
            answer({{token(" I", 0.0, 0.1), token(" don", 0.12, 0.3), token("'t", 0.3, 0.4), token(" know", 0.45, 0.7)},
                {token("n", 0.7, 0.75), token(" 20", 0.8, 1.0), token("25", 1.0, 1.3)}}),
            "I@0.00-0.10 don't@0.12-0.40 known@0.45-0.75 2025@0.80-1.30"},
        WordTimesCase{"MultibyteLettersSplitAcrossTokens",
            answer({{token(" sch", 0.0, 0.2), token("ön", 0.2, 0.4), token(" gr\u00fc\u00df", 0.5, 0.9)}}),
            "schön@0.00-0.40 grüß@0.50-0.90"},
        WordTimesCase{"NoiseIsLeftOut",
            answer({{token(" [", 0.0, 0.1), token("BL", 0.1, 0.2), token("ANK", 0.2, 0.3), token("_", 0.3, 0.4),
                token("AUDIO", 0.4, 0.5), token("]", 0.5, 0.6), token(" yes", 0.6, 0.8), token(" (", 0.9, 1.0),
                token("music", 1.0, 1.1), token(" playing", 1.1, 1.2), token(")", 1.2, 1.3), token(" (see", 1.3, 1.4),
                token(" above)", 1.4, 1.5)}}),
            "yes@0.60-0.80 (see@1.30-1.40 above)@1.40-1.50"},
        WordTimesCase{"NoSpeechIsNoWords", answer({}), ""},
        // Words without times are placed by their text alone.
        WordTimesCase{"AWordWithoutTimes",
            answer({{token(" Hello", 0.0, 0.2), R"({"word": " there", "probability": 0.9})", token(" you", 0.3, 0.5),
                R"({"word": "'re", "probability": 0.9})"}}),
            "Hello@0.00-0.20 there you're", "a word without its times"},
        WordTimesCase{"ASegmentWithoutAWordList",
            answer({{token(" Hello", 0.0, 0.2), token(" there.", 0.2, 0.5)}, {"text: How are [BLANK_AUDIO] you"}}),
            "Hello@0.00-0.20 there.@0.20-0.50 How are you", "a segment without a word list"},
        WordTimesCase{"TheJsonAnswerWithoutSegments", R"({"text": " Hello from the test model.\n"})",
            "Hello from the test model.", "an answer without word times"},
        WordTimesCase{"AnErrorAnswer", R"({"error": "failed to read audio"})", std::nullopt},
        WordTimesCase{"NotJson", "Hello from the test model.", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(WhisperCliWordTimes, EachSegmentLineIsAWordWithItsTime)
{
    // As whisper-cli 1.9.1 prints the generated test model's phrase with -ml 1 -sow.
    const std::string output = "\n[00:00:00.000 --> 00:00:00.000]  \n"
                               "[00:00:00.000 --> 00:00:00.200]   Hello\n"
                               "[00:00:00.200 --> 00:00:00.360]   from\n"
                               "[00:00:00.360 --> 00:00:01.480]   [BLANK_AUDIO]\n"
                               "[00:01:01.480 --> 00:01:01.640]   two words\n"
                               "not a segment\n"
                               "[00:00:01.640 --> 00:00:02.000]   model.";
    EXPECT_EQ(described(WhisperLiveAnalyzer::wordsOfCliOutput(output)),
        "Hello@0.00-0.20 from@0.20-0.36 two@61.48-61.56 words@61.56-61.64 model.@1.64-2.00");
    EXPECT_EQ(described(WhisperLiveAnalyzer::wordsOfCliOutput("")), "");
}

TEST(WhisperLiveAudioContext, LeavesAMarginAndNeverPassesTheWindow)
{
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(0.6), 130);
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(2.8), 240);
    EXPECT_EQ(WhisperLiveAnalyzer::audioContext(28), 1500);
}

} // namespace

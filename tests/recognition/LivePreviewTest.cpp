/*
 * Drives a live preview of speech against a scripted analyser and checks which chunks the analyser
 * gets and which texts come back. Audio goes in through the opening chunk of start and then the
 * callable from feeder; texts return through onText, which the tests collect as pairs of settled
 * text and guess. The fixture shares one scheduler and worker pool, so tests poll or run pending
 * work before looking at results. Stopping, restarting, a missing model and an unsupported
 * analyser each have a test, as does trimming text to its end.
 */
#include "recognition/LivePreview.h"
#include "recognition/LivePreviewSession.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "platform/sim/ScriptedSpeechAnalyzer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tamblor;
using namespace tamblor::test;

namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

class LivePreviewTest : public ::testing::Test, public SpeechFixture {
protected:
    ScriptedSpeechAnalyzer analyzer;
    std::unique_ptr<LivePreview> preview;
    Texts texts;

    void SetUp() override
    {
        analyzer.setInstalled("en-US");
        preview = std::make_unique<LivePreview>(scheduler, pool, analyzer);
        preview->onText
            = [this](const std::string& settled, const std::string& guess) { texts.emplace_back(settled, guess); };
    }
    // The onText callback writes to texts, which is declared after preview and so destroyed before
    // it; resetting here ends the preview while texts still exists.
    void TearDown() override { preview.reset(); }

    // All samples of a chunk hold the same value, so a test can tell which chunk arrived from its
    // first sample.
    static std::vector<float> chunk(float value, std::size_t size = 160) { return std::vector<float>(size, value); }
};

TEST_F(LivePreviewTest, QueuedChunksReachTheAnalyserInOrderAndLaterOnesAreDropped)
{
    analyzer.holdStart();
    preview->start("en-US", chunk(1));
    const auto feed = preview->feeder();
    ASSERT_TRUE(feed.has_value());
    // Chunks 2 and 3 must be fed after the start was requested but before releaseStart, or the
    // test would not cover audio queued during a pending start.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return analyzer.startCount() == 1; }));
    (*feed)(chunk(2));
    (*feed)(chunk(3));
    analyzer.releaseStart();
    ASSERT_TRUE(pollUntil(scheduler, [&] {
        const auto r = analyzer.recordings();
        return !r.empty() && r[0].chunks.size() == 3;
    }));
    (*feed)(chunk(4));
    preview->stop();
    (*feed)(chunk(5)); // after stop: dropped
    // Read straight after stop with no polling, so chunk 4 must have been handed over and the
    // session finished by the time stop returns. The four chunks are the opening one, two queued
    // and one fed live.
    const auto recording = analyzer.recordings().at(0);
    ASSERT_EQ(recording.chunks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(recording.chunks[i].front(), static_cast<float>(i + 1));
    EXPECT_TRUE(recording.finished);
    EXPECT_FALSE(preview->locale().has_value());
}

TEST_F(LivePreviewTest, SettledTextAndGuesses)
{
    analyzer.script({{"hel", false}, {"hello", true}, {"wor", false}, {"world", true}, {",", true}, {" there", true}});
    preview->start("en-US", {});
    const auto feed = preview->feeder();
    for (int i = 0; i < 6; ++i)
        (*feed)(chunk(0.1f));
    ASSERT_TRUE(scheduler.waitUntil([&] { return texts.size() == 6; }));
    // A settled piece is appended after a space and clears the guess, while a guess leaves the
    // settled text alone: "wor" gives {"hello", "wor"}, then "world" gives {"hello world", ""}.
    // The leading space of " there" is not doubled.
    EXPECT_EQ(texts,
        (Texts{{"", "hel"}, {"hello", ""}, {"hello", "wor"}, {"hello world", ""}, {"hello world ,", ""},
            {"hello world , there", ""}}));
}

TEST_F(LivePreviewTest, AnotherRateIsConverted)
{
    analyzer.setSampleRate(48000);
    preview->start("en-US", {});
    const auto feed = preview->feeder();
    for (int i = 0; i < 10; ++i)
        (*feed)(chunk(0.25f, 1600));
    auto received = [&] {
        std::size_t total = 0;
        const auto recordings = analyzer.recordings();
        if (!recordings.empty())
            for (const auto& c : recordings[0].chunks)
                total += c.size();
        return total;
    };
    // Ten chunks of 1600 samples are 16000 in all, so unconverted audio could never pass 40000.
    // The gap up to 48000 leaves room for samples the conversion has not yet delivered.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return received() > 40000; }));
    const std::size_t total = received();
    EXPECT_LE(total, 48000u); // 1 s of 16 kHz audio becomes at most 1 s at 48 kHz
}

TEST_F(LivePreviewTest, StartingAgainStopsTheRunningSession)
{
    analyzer.setInstalled("de-DE");
    preview->start("en-US", {});
    // The first session must have a recording before the second start, otherwise there would be no
    // running session to stop.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return analyzer.recordings().size() == 1; }));
    preview->start("de-DE", chunk(7));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return analyzer.recordings().size() == 2; }));
    const auto recordings = analyzer.recordings();
    EXPECT_TRUE(recordings[0].finished);
    EXPECT_EQ(recordings[1].locale, "de-DE");
    EXPECT_EQ(preview->locale(), "de-DE");
}

TEST_F(LivePreviewTest, MissingModelGivesNoTextAndALogLine)
{
    analyzer.script({{"hello", true}});
    preview->start("fr-FR", {});
    ASSERT_TRUE(pollUntil(scheduler, [&] {
        return logText().find("Live words: the speech model for fr-FR isn't on this computer yet") != std::string::npos;
    }));
    (*preview->feeder())(chunk(1));
    // Runs anything already posted, so an empty texts means no text was sent rather than one still
    // waiting.
    scheduler.runPending();
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(analyzer.startCount(), 0u);
}

TEST_F(LivePreviewTest, PrepareInstallsMissingModels)
{
    analyzer.setInstalled("en-GB");
    LivePreview::prepare(pool, analyzer, {"en-GB", "de-DE"});
    pool.waitForIdle();
    EXPECT_EQ(analyzer.installs(), std::vector<std::string>{"de-DE"});
    const std::string log = logText();
    EXPECT_EQ(log.find("downloading"), std::string::npos) << "no download of its own is claimed";
    EXPECT_NE(log.find("Live words: speech model for de-DE ready"), std::string::npos);
    EXPECT_EQ(log.find("en-GB"), std::string::npos) << "a model in place is not mentioned";
}

TEST_F(LivePreviewTest, WithoutAnAnalyserNothingHappens)
{
    ScriptedSpeechAnalyzer none;
    none.setSupported(false);
    LivePreview unavailable(scheduler, pool, none);
    unavailable.onText = [this](const std::string& s, const std::string& g) { texts.emplace_back(s, g); };
    unavailable.start("en-US", chunk(1));
    // Unlike a missing model, where feeder still returns something callable, an unsupported
    // analyser leaves no feeder at all.
    EXPECT_FALSE(unavailable.feeder().has_value());
    EXPECT_FALSE(unavailable.locale().has_value());
    LivePreview::prepare(pool, none, {"en-US"});
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(none.startCount(), 0u);
    EXPECT_TRUE(none.installs().empty());
}

TEST(LivePreviewTail, KeepsTheEndStartingAtAWord)
{
    std::string words;
    while (words.size() < 200)
        words += "word" + std::to_string(words.size()) + " ";
    const std::string tail = LivePreview::tail(words, 110);
    EXPECT_LE(tail.size(), 110u);
    // Finding the tail right after a space proves that it begins with a whole word.
    EXPECT_TRUE(words.find(" " + tail) != std::string::npos);
    EXPECT_TRUE(std::string_view(words).substr(0, words.size() - 1).ends_with(tail));

    const std::string single(200, 'x');
    // A single word longer than the limit has no word start to cut at, so its last 110 characters
    // are kept.
    EXPECT_EQ(LivePreview::tail(single, 110), std::string(110, 'x'));
    EXPECT_EQ(LivePreview::tail("  a \n\n b\t ", 110), "a b");
    // In UTF-8 the last three bytes are the space and the two-byte ß, so the letter stays whole
    // and the space is dropped.
    EXPECT_EQ(LivePreview::tail("äöü ß", 3), "ß");
}

} // namespace

// Counts the work posted to the main thread, so a test knows a text is on its way there.
class CountingScheduler final : public Scheduler {
public:
    explicit CountingScheduler(VirtualScheduler& inner)
        : m_inner(inner)
    {
    }
    void post(std::function<void()> fn) override
    {
        m_inner.post(std::move(fn));
        // Counted only after the inner post, so whoever sees the new count knows the work is
        // already queued. Counting first would let the test stop and run pending work before the
        // text got there.
        ++posts;
    }
    TimerId schedule(Duration after, std::function<void()> fn) override
    {
        return m_inner.schedule(after, std::move(fn));
    }
    void cancelTimer(TimerId id) override { m_inner.cancelTimer(id); }
    TimePoint now() const override { return m_inner.now(); }
    WallTime wallNow() const override { return m_inner.wallNow(); }
    bool isMainThread() const override { return m_inner.isMainThread(); }

    // Atomic because the test thread reads it while another thread may be posting.
    std::atomic<int> posts{0};

private:
    VirtualScheduler& m_inner;
};

TEST_F(LivePreviewTest, ATextOnItsWayWhenTheRecordingStopsNeverArrives)
{
    CountingScheduler counting(scheduler);
    LivePreview late(counting, pool, analyzer);
    late.onText = [this](const std::string& s, const std::string& g) { texts.emplace_back(s, g); };
    analyzer.script({{"hello", false}, {"hello there", false}});
    late.start("en-US", {});
    (*late.feeder())(chunk(1));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return texts.size() == 1; }));
    const int before = counting.posts;
    (*late.feeder())(chunk(1));
    // The second text is posted, but the main thread stops the recording before handling it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Spins without running the scheduler, since pollUntil could deliver the second text before
    // stop is called.
    while (counting.posts == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(counting.posts, before);
    late.stop();
    // Runs the queued callback after stop; the text it carries must be discarded.
    scheduler.runPending();
    EXPECT_EQ(texts, (Texts{{"", "hello"}}));

    // A new session's texts arrive again.
    analyzer.script({{"next", false}});
    late.start("en-US", {});
    (*late.feeder())(chunk(1));
    // A size of two also shows that the discarded "hello there" did not turn up late in the new
    // session.
    ASSERT_TRUE(pollUntil(scheduler, [&] { return texts.size() == 2; }));
    EXPECT_EQ(texts.back(), (std::pair<std::string, std::string>{"", "next"}));
}

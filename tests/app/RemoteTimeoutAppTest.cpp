// A remote transcription service that takes the recording and never answers, as the application
// object meets it: the program's own dictation jobs, its remote engine against a stand-in that
// holds every request, on the virtual clock.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "standins/StandinServer.h"

#include <gtest/gtest.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

class RemoteTimeoutAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions",
            test::StandinReply::with(200, R"({"text": "too late"})").heldBy(never));
        speech.start();
        useGroqOnly(speech.baseUrl() + "/openai/v1/");
        start();
    }

    void TearDown() override
    {
        // Quitting never waits for the request the stand-in still holds.
        if (app && !app->isQuitting())
            quit();
        EXPECT_FALSE(never->isReleased());
        never->release();
        speech.stop();
    }

    std::shared_ptr<test::StandinGate> never = std::make_shared<test::StandinGate>();
    test::StandinServer speech;
};

TEST_F(RemoteTimeoutAppTest, TheDictationSaysItTimedOutWhenTheLimitPasses)
{
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return never->waiting() == 1; })) << log.all();
    const auto sent = scheduler.now();

    // A short recording's request may take 60 s: until then the dictation is being transcribed.
    scheduler.advance(59900ms);
    scheduler.runPending();
    EXPECT_EQ(pill.current(), "transcribing");
    EXPECT_TRUE(log.containing("Transcription failed").empty());

    scheduler.advance(200ms);
    ASSERT_TRUE(runUntil([&] { return pill.current() != "transcribing"; })) << log.all();
    EXPECT_EQ(pill.current(), "error: Timed out · retry from menu");
    EXPECT_NEAR(scheduler.secondsSince(sent), 60.1, 0.01);
    EXPECT_EQ(log.containing("[ERROR] Transcription failed: Transcription timed out").size(), 1u);
    // The recording stays for "Retry Last Recording".
    ASSERT_TRUE(app->partsForTests().controller->lastRecording().has_value());
    EXPECT_TRUE(
        runUntil([&] { return app->partsForTests().controller->state() == DictationController::State::idle(); }));
}

// Quitting while the service holds the request open ends the transfer: the program stops and its
// pool shuts down while the stand-in still holds the request, and the recording is kept.
TEST_F(RemoteTimeoutAppTest, QuittingEndsTheRequestTheServiceHolds)
{
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return never->waiting() == 1; })) << log.all();

    app->requestQuit("test");
    ASSERT_TRUE(runUntil([&] { return stopped; })) << log.all();
    pool.shutdown();
    EXPECT_EQ(never->waiting(), 1u) << "quitting waited for the service to give up";
    EXPECT_TRUE(log.containing("Transcription failed").empty()) << log.all();
}

} // namespace

// A dictation still on its way when the program stops is not lost: its recording is kept in the
// state folder and offered again at the next start. The program's own dictation jobs, its remote
// engine against a stand-in that holds the first request, on the virtual clock.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "recognition/TempAudioFile.h"
#include "settings/Paths.h"
#include "standins/StandinServer.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;

namespace {

unsigned modeOf(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class KeptRecordingAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions",
            test::StandinReply::with(200, R"({"text": "hello again"})").heldBy(gate));
        speech.start();
        useGroqOnly(speech.baseUrl() + "/openai/v1/");
        std::filesystem::remove(kept);
    }

    void TearDown() override
    {
        gate->release();
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }

    // Quits, and makes and starts the application object anew on the same folders.
    void restart()
    {
        quit();
        scheduler.runPending();
        app.reset();
        stopped = false;
        start();
    }

    const std::filesystem::path kept = Paths::keptRecordingFile();
    std::shared_ptr<test::StandinGate> gate = std::make_shared<test::StandinGate>();
    test::StandinServer speech;
};

TEST_F(KeptRecordingAppTest, ADictationUnderWayAtQuitIsOfferedAtTheNextStartAndGoesOnceDelivered)
{
    start();
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return gate->waiting() == 1; })) << log.all();
    ASSERT_TRUE(app->partsForTests().controller->lastRecording().has_value());
    const std::size_t samples = app->partsForTests().controller->lastRecording()->size();
    // Kept from the start of the job, privately.
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(kept); }));
    EXPECT_EQ(modeOf(kept), 0600u);

    restart();
    EXPECT_EQ(log.containing("[INFO] Kept the recording of the undelivered dictation (").size(), 1u) << log.all();
    ASSERT_TRUE(app->partsForTests().controller->lastRecording().has_value()) << log.all();
    EXPECT_EQ(app->partsForTests().controller->lastRecording()->size(), samples);
    EXPECT_EQ(
        log.containing("[INFO] Restored the recording of a dictation not delivered before the last quit (").size(), 1u);
    // Offered as any last recording is.
    app->refreshPanel();
    EXPECT_TRUE(app->partsForTests().panelModel.state().canRetry);
    EXPECT_TRUE(std::filesystem::exists(kept)) << "kept until it is delivered";

    // Retried, it is delivered, and the copy goes.
    gate->release();
    app->partsForTests().lastDictation.retryLastRecordingSoon();
    scheduler.advance(300ms);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->lastTranscript().has_value(); })) << log.all();
    EXPECT_NE(app->partsForTests().controller->lastTranscript()->find("again"), std::string::npos);
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(kept); })) << "the delivered recording stays on disk";
    EXPECT_EQ(speech.requestCount(), 2u);

    // Nothing is offered at the start after.
    restart();
    EXPECT_FALSE(app->partsForTests().controller->lastRecording().has_value());
    EXPECT_EQ(log.containing("Restored the recording").size(), 1u);
}

TEST_F(KeptRecordingAppTest, ANewerRecordingReplacesTheKeptOne)
{
    gate->release();
    Files::createDirectories(kept.parent_path());
    Files::writeAtomically(kept, AudioRecorder::wavData(AudioRecorder::Samples(8000, 0.2f)), Files::Access::Private);
    start();
    ASSERT_EQ(app->partsForTests().controller->lastRecording()->size(), 8000u);

    // A new dictation is delivered: nothing stays, neither the old recording nor the new one.
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    hotkey(false);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->lastTranscript().has_value(); })) << log.all();
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(kept); }));
    EXPECT_NE(app->partsForTests().controller->lastRecording()->size(), 8000u);
}

TEST_F(KeptRecordingAppTest, AudioLeftByEarlierRunsIsRemovedAtStartAndAnUnreadableCopyToo)
{
    const std::filesystem::path temp = home.root / "tmp";
    std::filesystem::create_directories(temp);
    const std::vector<std::string> leftovers
        = {"corvela-6F1C2D0E-AAAA-4BBB-8CCC-1234567890AB.wav", "corvela-warmup-1.wav", "corvela-live-2.wav"};
    for (const std::string& name : leftovers)
        Files::writeAtomically(temp / name, "RIFF");
    Files::writeAtomically(temp / "notes.txt", "not ours");
    // One in use by another process (a command-line transcription) stays.
    const TempAudioFile inUse(temp, "corvela-", "RIFF");
    // A kept copy that isn't audio, and a save of it cut off by a crash.
    Files::createDirectories(kept.parent_path());
    Files::writeAtomically(kept, "not a recording");
    Files::writeAtomically(kept.parent_path() / ".kept-recording.wav.tmp-0123456789", "half");

    start();
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(temp / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(temp / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(inUse.path()));
    EXPECT_EQ(log.containing("[INFO] Removed 3 temporary audio files left by an earlier run").size(), 1u) << log.all();
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(kept.parent_path() / ".kept-recording.wav.tmp-0123456789"));
    EXPECT_FALSE(app->partsForTests().controller->lastRecording().has_value());
    EXPECT_EQ(log.containing("[ERROR] Couldn't read the kept recording kept-recording.wav (").size(), 1u);
}

} // namespace

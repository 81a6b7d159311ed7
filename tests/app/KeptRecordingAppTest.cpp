// Nothing said is lost and nothing cancelled is kept: every dictation still on its way when the
// program stops keeps its recording in the state folder and is offered again at the next start,
// and every dictation that ended takes its recording with it. The program's own dictation jobs,
// its remote engine against a stand-in that holds each request until the test lets it through,
// on the virtual clock.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "notes/Inbox.h"
#include "notes/InboxTestSupport.h"
#include "recognition/TempAudioFile.h"
#include "settings/Paths.h"
#include "standins/StandinServer.h"
#include "support/Files.h"
#include "update/AppUpdater.h"

#include <gmock/gmock.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tamblor;
using namespace tamblor::testing;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

unsigned modeOf(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

AudioRecorder::Samples tone(double seconds)
{
    return AudioRecorder::Samples(static_cast<std::size_t>(seconds * AudioRecorder::sampleRate), 0.2f);
}

class KeptRecordingAppTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        speech.route("POST", "/openai/v1/audio/transcriptions", [this](const test::StandinRequest&) {
            const std::lock_guard lock(m_mutex);
            return test::StandinReply::with(200, nlohmann::json{{"text", m_heard}}.dump()).heldBy(m_gate);
        });
        speech.start();
        useGroqOnly(speech.baseUrl() + "/openai/v1/");
    }

    void TearDown() override
    {
        gate()->release();
        if (app && !app->isQuitting())
            quit();
        speech.stop();
    }

    // What the next requests hear, each held until the gate opens.
    std::shared_ptr<test::StandinGate> hear(std::string text)
    {
        const std::lock_guard lock(m_mutex);
        m_heard = std::move(text);
        m_gate = std::make_shared<test::StandinGate>();
        return m_gate;
    }
    std::shared_ptr<test::StandinGate> gate()
    {
        const std::lock_guard lock(m_mutex);
        return m_gate;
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

    // A dictation of this long; returns once its job has kept the recording.
    void dictate(double seconds)
    {
        const std::size_t before = keptFiles().size();
        hotkey(true);
        ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
        speak(seconds);
        scheduler.advance(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        hotkey(false);
        ASSERT_TRUE(runUntil([&] { return keptFiles().size() == before + 1; })) << log.all();
    }

    void escape()
    {
        keyEvents.keyDown(KeyCodes::escape);
        keyEvents.keyUp(KeyCodes::escape);
        scheduler.runPending();
    }

    DictationController& controller() { return *app->partsForTests().controller; }
    bool idle() { return controller().state() == DictationController::State::idle(); }

    // The recordings kept in the state folder now, oldest first.
    static std::vector<std::string> keptFiles()
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("kept-recording") && name.ends_with(".wav"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::filesystem::path folder() { return Paths::keptRecordingFile().parent_path(); }

    // Waits for the start's reading of the kept recordings to offer `count` of them.
    bool offered(std::size_t count)
    {
        const std::string restored = count == 1 ? std::string("Restored the recording of a dictation")
                                                : fmt::format("Restored the recordings of {} dictations", count);
        return runUntil([&] { return controller().lastRecording().has_value() && !log.containing(restored).empty(); });
    }

    // Retries the recording offered now; true once it has been delivered.
    bool retry()
    {
        const auto before = log.containing("Recorded ").size();
        app->partsForTests().lastDictation.retryLastRecordingSoon();
        scheduler.advance(300ms);
        return runUntil([&] { return log.containing("Recorded ").size() > before && idle(); });
    }

    test::StandinServer speech;

private:
    std::mutex m_mutex;
    std::string m_heard = "hello again";
    std::shared_ptr<test::StandinGate> m_gate = std::make_shared<test::StandinGate>();
};

TEST_F(KeptRecordingAppTest, ADictationUnderWayAtQuitIsOfferedAtTheNextStartAndGoesOnceDelivered)
{
    start();
    dictate(1.0);
    ASSERT_TRUE(runUntil([&] { return gate()->waiting() == 1; })) << log.all();
    const std::size_t samples = controller().lastRecording()->size();
    // Kept from the start of the job, privately.
    ASSERT_THAT(keptFiles(), SizeIs(1));
    EXPECT_EQ(modeOf(folder() / keptFiles()[0]), 0600u);

    restart();
    EXPECT_EQ(
        log.containing("[INFO] Kept the recording of the undelivered dictation (1.0s) for Retry Last Recording at "
                       "the next start")
            .size(),
        1u)
        << log.all();
    ASSERT_TRUE(offered(1)) << log.all();
    EXPECT_EQ(controller().lastRecording()->size(), samples);
    EXPECT_EQ(log.containing("[INFO] Restored the recording of a dictation not delivered before the last quit (1.0s): "
                             "Retry Last Recording offers it")
                  .size(),
        1u);
    // Offered as any last recording is.
    app->refreshPanel();
    EXPECT_TRUE(app->partsForTests().panelModel.state().canRetry);
    EXPECT_THAT(keptFiles(), SizeIs(1)) << "kept until it is delivered";

    // Retried, it is delivered, and the copy goes.
    gate()->release();
    ASSERT_TRUE(retry()) << log.all();
    EXPECT_NE(controller().lastTranscript()->find("again"), std::string::npos);
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); })) << "the delivered recording stays on disk";
    EXPECT_EQ(speech.requestCount(), 2u);

    // Nothing is offered at the start after.
    restart();
    scheduler.runPending();
    EXPECT_FALSE(controller().lastRecording().has_value());
    EXPECT_EQ(log.containing("Restored the recording").size(), 1u);
}

// The second dictation starts while the first is still being transcribed, and the program quits:
// both are offered at the next start, the older first, and each goes once it is delivered.
TEST_F(KeptRecordingAppTest, EveryDictationUnderWayAtQuitIsOfferedOldestFirst)
{
    start();
    dictate(1.0);
    dictate(0.6);
    ASSERT_THAT(keptFiles(), SizeIs(2));
    // The first one's request reaches the service (on the transfer thread) before the quit cuts it off.
    ASSERT_TRUE(runUntil([&] { return gate()->waiting() == 1; })) << log.all();

    restart();
    EXPECT_EQ(log.containing("[INFO] Kept the recordings of 2 undelivered dictations (1.0s, 0.6s) for Retry Last "
                             "Recording at the next start")
                  .size(),
        1u)
        << log.all();
    ASSERT_TRUE(offered(2)) << log.all();
    EXPECT_EQ(log.containing("[INFO] Restored the recordings of 2 dictations not delivered before the last quit (1.0s, "
                             "0.6s): Retry Last Recording offers each, oldest first")
                  .size(),
        1u);
    EXPECT_EQ(controller().lastRecording()->size(), 16000u);

    gate()->release();
    ASSERT_TRUE(retry()) << log.all();
    ASSERT_TRUE(runUntil([&] { return keptFiles().size() == 1; }));
    EXPECT_EQ(controller().lastRecording()->size(), 9600u) << "the younger one is offered next";
    ASSERT_TRUE(retry()) << log.all();
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); }));
    EXPECT_EQ(speech.requestCount(), 1u + 2u) << "the first cut off by the quit (the second waited), two retries";
}

// What an update's restart waits for with the program's own wait, noted by the test.
Task<void> restartWhenNoDictation(AppUpdater* updater, bool* ready)
{
    co_await updater->untilNoDictation({});
    *ready = true;
}

// The new copy of an update is ready while a dictation is being transcribed: the program steps
// aside only once that dictation is delivered, so it is neither cancelled nor left for a retry.
TEST_F(KeptRecordingAppTest, AnUpdatesRestartWaitsUntilTheDictationUnderWayIsDelivered)
{
    start();
    const auto held = hear("hello again");
    dictate(1.0);
    ASSERT_TRUE(runUntil([&] { return held->waiting() == 1; })) << log.all();
    bool ready = false;
    restartWhenNoDictation(&app->partsForTests().updater, &ready).detach();
    ASSERT_TRUE(runUntil([&] {
        return !log.containing("[INFO] Update: waiting for the dictation under way to end before restarting").empty();
    })) << log.all();
    scheduler.advance(2s);
    EXPECT_FALSE(ready) << "it would step aside with the dictation under way";

    held->release();
    ASSERT_TRUE(runUntil([&] { return ready; })) << log.all();
    EXPECT_TRUE(idle());
    ASSERT_TRUE(controller().lastTranscript().has_value());
    EXPECT_NE(controller().lastTranscript()->find("again"), std::string::npos);
    EXPECT_EQ(log.containing("[INFO] Update: the dictation has ended; restarting").size(), 1u);
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); })) << "delivered, yet kept";

    // Nothing under way: at once, without a word.
    ready = false;
    restartWhenNoDictation(&app->partsForTests().updater, &ready).detach();
    EXPECT_TRUE(runUntil([&] { return ready; }));
    EXPECT_EQ(log.containing("Update: waiting for the dictation").size(), 1u);
}

// A recording kept by an earlier run is still offered after a new dictation was delivered: that
// one goes, the earlier one stays until it is retried.
TEST_F(KeptRecordingAppTest, ANewerDictationLeavesTheEarlierKeptOneOffered)
{
    Files::createDirectories(folder());
    Files::writeAtomically(Paths::keptRecordingFile(), AudioRecorder::wavData(tone(0.5)), Files::Access::Private);
    start();
    ASSERT_TRUE(offered(1)) << log.all();
    ASSERT_EQ(controller().lastRecording()->size(), 8000u);

    const auto held = hear("hello again");
    dictate(1.0);
    EXPECT_NE(controller().lastRecording()->size(), 8000u);
    held->release();
    ASSERT_TRUE(runUntil([&] { return controller().lastTranscript().has_value() && idle(); })) << log.all();
    EXPECT_TRUE(runUntil([&] { return keptFiles() == std::vector<std::string>{"kept-recording.wav"}; }));
    EXPECT_EQ(controller().lastRecording()->size(), 8000u) << "the earlier one is offered again";
}

// Seven recordings kept by earlier runs, more than the five kept: only the newest five are read
// (the oldest, cut off, would say so if it were), the two older ones go unread, and Retry offers
// each of the five once, oldest first.
TEST_F(KeptRecordingAppTest, PastFiveKeptRecordingsOnlyTheNewestAreReadAndEachIsOfferedOnce)
{
    Files::createDirectories(folder());
    for (int n = 1; n <= 7; ++n) {
        std::string data = AudioRecorder::wavData(tone(0.1 * n));
        if (n == 1)
            data.resize(data.size() / 2);
        Files::writeAtomically(
            folder() / fmt::format("kept-recording-{:016}-{}.wav", n, n), data, Files::Access::Private);
    }
    gate()->release();
    start();
    ASSERT_TRUE(offered(5)) << log.all();
    EXPECT_EQ(log.containing("[INFO] Restored the recordings of 5 dictations not delivered before the last quit (0.3s, "
                             "0.4s, 0.5s, 0.6s, 0.7s)")
                  .size(),
        1u)
        << log.all();
    EXPECT_THAT(log.containing("Couldn't read the kept recording"), IsEmpty()) << "an older one was read";
    EXPECT_THAT(log.containing("[INFO] Let go of the kept recording of an earlier dictation ("), SizeIs(2));
    EXPECT_THAT(keptFiles(), SizeIs(5));

    std::vector<std::size_t> offeredSamples;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(controller().lastRecording().has_value());
        offeredSamples.push_back(controller().lastRecording()->size());
        ASSERT_TRUE(retry()) << log.all();
    }
    EXPECT_EQ(offeredSamples, (std::vector<std::size_t>{4800, 6400, 8000, 9600, 11200}));
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); })) << "delivered, yet kept";
    EXPECT_EQ(speech.requestCount(), 5u);
}

// A job that ends without a text to deliver, or that the user cancels, takes its recording with
// it: the next start offers nothing.
TEST_F(KeptRecordingAppTest, AJobThatEndsWithoutDeliveringLeavesNothingKept)
{
    struct Row {
        std::string name;
        std::string heard;
        bool escape;
        std::string pill;
    };
    const std::vector<Row> rows = {
        {"\"scratch that\" alone, with nothing to take back", "Scratch that.", false, "message: Nothing to scratch"},
        {"Escape while it is transcribed", "hello again", true, "message: Cancelled"},
        {"nothing heard", "", false, "message: No speech heard"},
        {"\"scratch that\" at the end", "Hello there, scratch that.", false, "message: Scratched"},
        {"a send phrase alone", "Send message.", false, "hidden"},
        {"delivered", "hello again", false, "hidden"},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto held = hear(row.heard);
        dictate(1.0);
        ASSERT_TRUE(runUntil([&] { return held->waiting() == 1; }));
        if (row.escape)
            escape();
        held->release();
        // Return goes out a moment after an empty text's send phrase: the clock runs on meanwhile.
        ASSERT_TRUE(runWithClockUntil([&] { return idle(); })) << log.all();
        EXPECT_EQ(pill.current(), row.pill);
        EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); })) << "the recording outlived its job";
        scheduler.advance(3s);
    }
    restart();
    scheduler.runPending();
    EXPECT_THAT(log.containing("Kept the recording"), IsEmpty());
    EXPECT_THAT(keptFiles(), IsEmpty());
}

// Caught in the Inbox while the disk is full, a dictation is only in memory and on the clipboard:
// its recording stays until the Inbox is written. A quit while the disk is still full keeps it
// for the next start, whose retry puts the text into the Inbox.
TEST_F(KeptRecordingAppTest, ADictationCaughtInAnInboxThatCantBeSavedIsKeptUntilItIs)
{
    const std::string longText(8192, 'w');
    start();
    workspace.showDesktop();
    const auto held = hear(longText);
    dictate(1.0);
    ASSERT_TRUE(runUntil([&] { return held->waiting() == 1; }));
    {
        const FileSizeLimit full(4096);
        held->release();
        ASSERT_TRUE(runUntil([&] { return idle(); })) << log.all();
        ASSERT_TRUE(Inbox::shared().hasUnsavedChanges());
        EXPECT_EQ(pill.current(), "error: Inbox not saved · text copied");
        scheduler.runPending();
        ASSERT_THAT(keptFiles(), SizeIs(1)) << "the dictation lives only in memory, its recording must stay";
        // Still full at quit: the Inbox can't be written then either.
        quit();
    }
    ASSERT_THAT(keptFiles(), SizeIs(1));
    ASSERT_FALSE(std::filesystem::exists(Inbox::defaultFile()));

    scheduler.runPending();
    app.reset();
    stopped = false;
    start();
    ASSERT_TRUE(offered(1)) << log.all();
    workspace.showDesktop();
    ASSERT_TRUE(retry()) << log.all();
    const auto saved = nlohmann::json::parse(Files::read(Inbox::defaultFile()));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["text"], longText);
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); }));
}

TEST_F(KeptRecordingAppTest, AnInboxWrittenOnceTheDiskHasRoomLetsTheRecordingGo)
{
    const std::string longText(8192, 'w');
    start();
    workspace.showDesktop();
    const auto held = hear(longText);
    dictate(1.0);
    ASSERT_TRUE(runUntil([&] { return held->waiting() == 1; }));
    {
        const FileSizeLimit full(4096);
        held->release();
        ASSERT_TRUE(runUntil([&] { return idle(); })) << log.all();
        ASSERT_TRUE(Inbox::shared().hasUnsavedChanges());
    }
    ASSERT_THAT(keptFiles(), SizeIs(1));
    // The Inbox tries again by itself 5 s later: written, so the recording goes.
    scheduler.advance(5s);
    EXPECT_FALSE(Inbox::shared().hasUnsavedChanges());
    EXPECT_TRUE(runUntil([&] { return keptFiles().empty(); }));
    restart();
    scheduler.runPending();
    EXPECT_FALSE(controller().lastRecording().has_value());
}

// The recording couldn't be written (the disk was full when the job started): the quit says so
// instead of claiming that it stays for the next start.
TEST_F(KeptRecordingAppTest, ARecordingThatCouldntBeKeptIsNotClaimedAtQuit)
{
    start();
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return controller().state().isRecording(); }));
    speak(1.0);
    scheduler.advance(1s);
    {
        // Room for the log's lines, none for a second of audio.
        const FileSizeLimit full(16384);
        hotkey(false);
        ASSERT_TRUE(runUntil([&] { return !log.containing("Couldn't keep the recording for Retry").empty(); }))
            << log.all();
    }
    EXPECT_THAT(keptFiles(), IsEmpty());
    restart();
    EXPECT_THAT(log.containing("Kept the recording"), IsEmpty()) << log.all();
    EXPECT_EQ(log.containing("[ERROR] Couldn't keep the recording of the undelivered dictation (1.0s) for the next "
                             "start: Couldn't write ")
                  .size(),
        1u)
        << log.all();
}

// Whatever stands in the state folder under a kept recording's name, the start goes on at once and
// the tray comes up: anything but a recording the program wrote, of at most the longest it records,
// is refused, removed (when it is a file) and logged once; nothing of it is offered.
TEST_F(KeptRecordingAppTest, AnythingButARecordingOfTheProgramIsRemovedAndNeverOffered)
{
    const std::string name = "kept-recording-0000000000000001-1.wav";
    const std::filesystem::path path = folder() / name;
    const std::filesystem::path elsewhere = home.root / "elsewhere.wav";
    struct Row {
        std::string what;
        std::function<void()> make;
        std::string logged;
    };
    const auto wav = [](const AudioRecorder::Samples& samples) { return AudioRecorder::wavData(samples); };
    const std::vector<Row> rows = {
        {"a link to another recording",
            [&] {
                Files::writeAtomically(elsewhere, wav(tone(1.0)));
                std::filesystem::create_symlink(elsewhere, path);
            },
            "(a link); removed it"},
        {"longer than the program records (5 s here)", [&] { Files::writeAtomically(path, wav(tone(10.0))); },
            "(larger than a recording of 6s); removed it"},
        {"cut off",
            [&] {
                std::string data = wav(tone(3.0));
                data.resize(data.size() / 3);
                Files::writeAtomically(path, data);
            },
            "(cut off: its header gives 3.0s, the file holds 1.0s); removed it"},
        {"a header that promises gigabytes",
            [&] {
                std::string data = wav(tone(0.1));
                for (int i = 40; i < 44; ++i)
                    data[static_cast<std::size_t>(i)] = '\xfe';
                Files::writeAtomically(path, data);
            },
            "(cut off: its header gives 133691.4s, the file holds 0.1s); removed it"},
        {"no audio", [&] { Files::writeAtomically(path, wav({})); }, "(no audio); removed it"},
        {"another kind of audio",
            [&] {
                std::string data = wav(tone(1.0));
                data[24] = '\x44'; // 44.1 kHz
                data[25] = '\xac';
                Files::writeAtomically(path, data);
            },
            "(not a recording of this program); removed it"},
        {"a description beside it that isn't one",
            [&] {
                Files::writeAtomically(path, wav(tone(1.0)));
                Files::writeAtomically(folder() / "kept-recording-0000000000000001-1.json", "{\"kind\": \"edit\"}");
            },
            "(kept-recording-0000000000000001-1.json: no kind of recording of this program); removed it"},
        {"a folder with something in it",
            [&] {
                std::filesystem::create_directories(path);
                Files::writeAtomically(path / "inside", "x");
            },
            "(a folder); left it in place"},
    };
    gate()->release();
    settleFirstRun();
    Files::writeAtomically(configFile(),
        R"({"maxRecordingSeconds": 5, "transcription": {"engine": "groq", "fallbackToLocal": false}, )"
        R"("cleanup": {"enabled": false}})");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Files::createDirectories(folder());
        row.make();
        const auto before = log.containing("Couldn't read the kept recording").size();
        start();
        EXPECT_TRUE(statusItem.shown);
        ASSERT_TRUE(runUntil([&] { return log.containing("Couldn't read the kept recording").size() > before; }));
        scheduler.runPending();
        const auto lines = log.containing("Couldn't read the kept recording");
        ASSERT_EQ(lines.size(), before + 1) << log.all();
        EXPECT_THAT(
            lines.back(), ::testing::EndsWith("[ERROR] Couldn't read the kept recording " + name + " " + row.logged));
        EXPECT_FALSE(controller().lastRecording().has_value()) << "offered";
        const bool isFolder = row.what.starts_with("a folder");
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), isFolder);
        EXPECT_FALSE(std::filesystem::exists(folder() / "kept-recording-0000000000000001-1.json"));
        quit();
        app.reset();
        stopped = false;
        std::filesystem::remove_all(path);
    }
    EXPECT_TRUE(std::filesystem::exists(elsewhere)) << "a link's target is not the program's";
}

// A named pipe under a kept recording's name is never opened: a start that opened it would wait
// for a writer for good. The test holds a writer ready: it would be let in by any reader.
TEST_F(KeptRecordingAppTest, ANamedPipeIsRemovedWithoutBeingOpened)
{
    Files::createDirectories(folder());
    const std::filesystem::path pipe = folder() / "kept-recording.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A second name for the pipe, to let the writer go at the end.
    const std::filesystem::path spare = home.root / "spare-pipe";
    ASSERT_EQ(::link(pipe.c_str(), spare.c_str()), 0);
    std::atomic<bool> lettingGo = false;
    std::atomic<bool> openedByTheProgram = false;
    std::thread writer([&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            openedByTheProgram = !lettingGo;
            ::close(fd);
        }
    });

    start();
    EXPECT_TRUE(statusItem.shown);
    ASSERT_TRUE(runUntil([&] { return !log.containing("Couldn't read the kept recording").empty(); }));
    EXPECT_THAT(log.containing("Couldn't read the kept recording"),
        ElementsAre(::testing::EndsWith(
            "[ERROR] Couldn't read the kept recording kept-recording.wav (not a regular file); removed it")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pipe)));

    lettingGo = true;
    const int reader = ::open(spare.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    ::close(reader);
    EXPECT_FALSE(openedByTheProgram);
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
    // A kept copy that isn't audio, and saves of kept copies cut off by a crash.
    const std::filesystem::path kept = Paths::keptRecordingFile();
    Files::createDirectories(kept.parent_path());
    Files::writeAtomically(kept, "not a recording");
    Files::writeAtomically(kept.parent_path() / ".kept-recording.wav.tmp-0123456789", "half");
    Files::writeAtomically(kept.parent_path() / ".kept-recording-0000000000000001-1.wav.tmp-0123456789", "half");

    start();
    for (const std::string& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(temp / name)) << name;
    EXPECT_TRUE(std::filesystem::exists(temp / "notes.txt"));
    EXPECT_TRUE(std::filesystem::exists(inUse.path()));
    EXPECT_EQ(log.containing("[INFO] Removed 3 temporary audio files left by an earlier run").size(), 1u) << log.all();
    ASSERT_TRUE(runUntil([&] { return !log.containing("Couldn't read the kept recording").empty(); }));
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(kept.parent_path() / ".kept-recording.wav.tmp-0123456789"));
    EXPECT_FALSE(std::filesystem::exists(kept.parent_path() / ".kept-recording-0000000000000001-1.wav.tmp-0123456789"));
    EXPECT_FALSE(controller().lastRecording().has_value());
    EXPECT_EQ(log.containing("[ERROR] Couldn't read the kept recording kept-recording.wav (not a recording of this "
                             "program); removed it")
                  .size(),
        1u);
}

} // namespace

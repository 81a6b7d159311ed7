// WhisperServer against a stand-in server program that answers as told.
#include "recognition/TranscriptionError.h"
#include "recognition/WhisperServer.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"
#include "recognition/StartedThreads.h"

#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <future>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

class WhisperServerTest : public ::testing::Test, public SpeechFixture {
protected:
    std::string model;
    std::string program = tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py";

    void SetUp() override
    {
        model = (root / "model.bin").string();
        Files::writeAtomically(model, "model");
    }

    void reply(int status, const std::string& body) const
    {
        Files::writeAtomically(model + ".reply", std::to_string(status) + "\n" + body);
    }

    WhisperServer::Request request(bool detect = false) const
    {
        WhisperServer::Request r;
        r.wav = writeWav("a.wav", 1);
        r.server = program;
        r.model = model;
        r.threads = 2;
        r.language = "en";
        r.prompt = "Kubernetes";
        r.keepMinutes = 10;
        r.detectLanguage = detect;
        if (detect)
            r.durationMs = 4000;
        return r;
    }

    std::string lastRequestBody() const
    {
        const std::string all = Files::readIfPresent(model + ".requests").value_or("");
        const auto end = all.rfind("\n---\n");
        const auto start = all.rfind("\n---\n", end == std::string::npos ? end : end - 1);
        return all.substr(
            start == std::string::npos ? 0 : start + 5, end - (start == std::string::npos ? 0 : start + 5));
    }
};

TEST_F(WhisperServerTest, PlainRequestPartsAndAnswer)
{
    reply(200, " Hello there\n");
    const auto answer = drive(scheduler, englishServer->transcribeDetailed(request())).get();
    EXPECT_EQ(answer.text, " Hello there\n");
    EXPECT_FALSE(answer.language.has_value());
    const std::string body = lastRequestBody();
    const std::vector<std::string> order = {"\"response_format\"\r\n\r\ntext\r\n", "\"temperature\"\r\n\r\n0\r\n",
        "\"no_timestamps\"\r\n\r\ntrue\r\n", "\"language\"\r\n\r\nen\r\n", "\"prompt\"\r\n\r\nKubernetes\r\n",
        "\"file\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\nRIFF"};
    std::size_t at = 0;
    for (const auto& piece : order) {
        const auto found = body.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
    EXPECT_EQ(body.find("detect_language"), std::string::npos);
}

TEST_F(WhisperServerTest, DetectionAnswers)
{
    reply(200, R"({"text":" Guten Tag, wie geht es?","language":"de"})");
    const auto answer = drive(scheduler, englishServer->transcribeDetailed(request(true))).get();
    EXPECT_EQ(answer.text, " Guten Tag, wie geht es?");
    EXPECT_EQ(answer.language, "de");
    const std::string body = lastRequestBody();
    EXPECT_NE(body.find("\"response_format\"\r\n\r\nverbose_json\r\n"), std::string::npos);
    EXPECT_NE(body.find("\"language\"\r\n\r\nauto\r\n"), std::string::npos);
    EXPECT_NE(body.find("\"detect_language\"\r\n\r\ntrue\r\n"), std::string::npos);
    EXPECT_NE(body.find("\"duration\"\r\n\r\n4000\r\n"), std::string::npos);

    reply(200, "not json");
    const auto plain = drive(scheduler, englishServer->transcribeDetailed(request(true))).get();
    EXPECT_EQ(plain.text, "");
    EXPECT_FALSE(plain.language.has_value());
}

TEST_F(WhisperServerTest, ErrorAnswerKeepsTheChildWithoutIdleStop)
{
    reply(200, "ok");
    drive(scheduler, englishServer->transcribeDetailed(request())).get();
    const int pid = englishServer->runningPID();
    const std::string body = std::string(150, 'a') + std::string(850, 'b');
    reply(500, body);
    try {
        drive(scheduler, englishServer->transcribeDetailed(request())).get();
        ADD_FAILURE();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.description(), "whisper.cpp failed: server HTTP 500: " + body.substr(0, 200));
    }
    EXPECT_EQ(englishServer->runningPID(), pid);
    scheduler.advance(20min); // disarmed: still there
    EXPECT_EQ(englishServer->runningPID(), pid);
}

TEST_F(WhisperServerTest, HugeKeepAndTimeoutSettingsKeepTheServerLoaded)
{
    reply(200, "ok");
    auto huge = request();
    huge.keepMinutes = 1e300;
    huge.timeoutSeconds = 1e300;
    EXPECT_EQ(drive(scheduler, englishServer->transcribeDetailed(huge)).get().text, "ok");
    const int pid = englishServer->runningPID();
    ASSERT_GT(pid, 0);
    scheduler.advance(48h);
    EXPECT_EQ(englishServer->runningPID(), pid);
    EXPECT_EQ(logText().find("min idle"), std::string::npos);
}

TEST_F(WhisperServerTest, CancelledRequestStopsTheServer)
{
    reply(200, "late");
    drive(scheduler, englishServer->prepare(program, model, 2, 10)).get();
    ASSERT_TRUE(englishServer->isReady());
    Files::writeAtomically(model + ".delay", "10");
    CancellationSource source;
    auto outcome = launch(englishServer->transcribeDetailed(request(), source.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(model + ".requests"); }));
    source.cancel();
    scheduler.runPending();
    ASSERT_TRUE(outcome->done) << "waited for the answer";
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_EQ(englishServer->runningPID(), 0);
    EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
}

// At quit the request of the app-wide token is cancelled while the server works on it. Like
// whisper-server in the middle of an inference, the stand-in doesn't end on SIGTERM: it is killed
// at once instead of after the grace, whose end an idle server is still given.
TEST_F(WhisperServerTest, AServerBusyWithARequestEndsAtOnceWhenStoppedAtQuit)
{
    reply(200, "late");
    Files::writeAtomically(model + ".ignoreterm", "");
    drive(scheduler, englishServer->prepare(program, model, 2, 10)).get();
    ASSERT_TRUE(englishServer->isReady());
    Files::writeAtomically(model + ".delay", "600");
    CancellationSource quit;
    auto outcome = launch(englishServer->transcribeDetailed(request(), quit.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(model + ".requests"); }));
    const int pid = englishServer->runningPID();
    quit.cancel();
    auto stopped = launch(englishServer->stopAndWait());
    // Well inside the two seconds' grace that a server ignoring SIGTERM would otherwise get.
    EXPECT_TRUE(scheduler.waitUntil([&] { return stopped->done && outcome->done; }, 1500ms));
    EXPECT_NE(::kill(pid, 0), 0) << "the server is still there";
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
    scheduler.waitUntil([&] { return stopped->done; }); // never left running past the test
}

// A request cancelled on its own (Escape, or a warm-up nobody needs any more) stops its server in
// the background, with a grace; a later stopAndWait (the end of a command-line run, quitting)
// resumes only once that server is gone too, and doesn't wait out the grace.
TEST_F(WhisperServerTest, AServerStoppedForACancelledRequestIsGoneWhenStopAndWaitResumes)
{
    reply(200, "late");
    Files::writeAtomically(model + ".ignoreterm", "");
    drive(scheduler, englishServer->prepare(program, model, 2, 10)).get();
    ASSERT_TRUE(englishServer->isReady());
    Files::writeAtomically(model + ".delay", "600");
    CancellationSource source;
    auto outcome = launch(englishServer->transcribeDetailed(request(), source.token()));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(model + ".requests"); }));
    const int pid = englishServer->runningPID();
    source.cancel();
    ASSERT_TRUE(scheduler.waitUntil([&] { return outcome->done; }, 1500ms));
    EXPECT_THROW(outcome->get(), Cancelled);
    ASSERT_EQ(englishServer->runningPID(), 0) << "the cancelled request stopped the server";

    auto stopped = launch(englishServer->stopAndWait());
    ASSERT_TRUE(scheduler.waitUntil([&] { return stopped->done; }, 1500ms)) << "waited out the grace";
    const std::string stat = Files::readIfPresent("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto close = stat.rfind(')');
    EXPECT_TRUE(stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z"))
        << "the stopped server outlived stopAndWait: " << stat;
}

// Stopping holds no worker thread: a server that ignores SIGTERM still gets SIGKILL after its
// grace while long work holds every thread of the pool.
TEST_F(WhisperServerTest, AStoppedServerEndsAfterItsGraceWhileEveryWorkerIsBusy)
{
    reply(200, "ok");
    Files::writeAtomically(model + ".ignoreterm", "");
    drive(scheduler, englishServer->prepare(program, model, 2, 10)).get();
    ASSERT_TRUE(englishServer->isReady());
    const int pid = englishServer->runningPID();
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < 4; ++i)
        pool.execute([released] { released.wait(); });
    englishServer->stop();
    const bool gone = pollUntil(
        scheduler, [&] { return !isProcessAlive(pid); }, 10s);
    release.set_value();
    EXPECT_TRUE(gone) << "the stop waited for a worker thread";
}

TEST_F(WhisperServerTest, RequestCancelledDuringStartupStopsTheServer)
{
    reply(200, "ok");
    CancellationSource source;
    auto outcome = launch(englishServer->transcribeDetailed(request(), source.token()));
    ASSERT_GT(englishServer->runningPID(), 0); // launched, not yet healthy
    source.cancel();
    // The start-up polls on the virtual clock: move it along while the program starts.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!outcome->done && std::chrono::steady_clock::now() < deadline) {
        scheduler.waitUntil([&] { return outcome->done; }, 10ms);
        if (!outcome->done)
            scheduler.advance(50ms);
    }
    ASSERT_TRUE(outcome->done);
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_EQ(englishServer->runningPID(), 0);
    EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
}

TEST_F(WhisperServerTest, EscapeDuringASlowModelLoadLeavesAtOnceAndStopsTheStart)
{
    reply(200, "ok");
    Files::writeAtomically(model + ".load", "600");
    CancellationSource escape;
    auto outcome = launch(englishServer->transcribeDetailed(request(), escape.token()));
    const int pid = englishServer->runningPID();
    ASSERT_GT(pid, 0); // launched, loading
    scheduler.advance(1s); // a few health checks that find nobody listening
    escape.cancel();
    scheduler.runPending();
    ASSERT_TRUE(outcome->done) << "still waiting for the start";
    EXPECT_THROW(outcome->get(), Cancelled);
    EXPECT_EQ(englishServer->runningPID(), 0) << "nobody waits for the start any more";
    EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
    EXPECT_TRUE(pollUntil(scheduler, [&] { return !isProcessAlive(pid); }));
}

TEST_F(WhisperServerTest, ACancelledCallerLeavesAStartThatOthersStillWaitFor)
{
    reply(200, "ok");
    Files::writeAtomically(model + ".load", "0.3");
    auto ahead = launch(englishServer->prepare(program, model, 2, 10));
    CancellationSource escape;
    auto asked = launch(englishServer->transcribeDetailed(request(), escape.token()));
    const int pid = englishServer->runningPID();
    ASSERT_GT(pid, 0);
    escape.cancel();
    scheduler.runPending();
    ASSERT_TRUE(asked->done);
    EXPECT_THROW(asked->get(), Cancelled);
    EXPECT_EQ(englishServer->runningPID(), pid) << "the start goes on for the one loading ahead";
    // The start finishes for the one that still waits.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ahead->done && std::chrono::steady_clock::now() < deadline) {
        scheduler.waitUntil([&] { return ahead->done; }, 10ms);
        scheduler.advance(50ms);
    }
    ASSERT_TRUE(ahead->done);
    EXPECT_TRUE(englishServer->isReady());
    EXPECT_EQ(englishServer->runningPID(), pid);
}

TEST_F(WhisperServerTest, ADifferentModelReplacesAStartUnderWay)
{
    reply(200, "ok");
    auto first = launch(englishServer->transcribeDetailed(request()));
    auto other = request();
    other.model = (root / "other.bin").string();
    Files::writeAtomically(other.model, "model");
    Files::writeAtomically(other.model + ".reply", "200\nother");
    auto second = drive(scheduler, englishServer->transcribeDetailed(other));
    ASSERT_TRUE(first->done);
    EXPECT_THROW(first->get(), Cancelled);
    EXPECT_EQ(second.get().text, "other");
}

TEST(WhisperServerThreads, ARestartOnlyWhenItPays)
{
    struct Row {
        int running;
        int wanted;
        bool fits;
    };
    const Row rows[] = {
        {8, 8, true},
        {8, 7, false}, // one over: whisper's threads spin for the core it lacks (a 5 s dictation took
                       // 10.5 s with 5 threads where 4 of 8 cores were busy, 0.9 s with 4)
        {8, 6, false},
        {8, 1, false}, // a busy computer: whisper's threads would spin for a core
        {2, 1, false}, // no core idle: not even one thread over
        {1, 1, true},
        {4, 7, true}, // fewer threads than cores idle: a new start costs more than it gains
        {4, 8, false}, // twice as many idle
        {1, 2, true}, // twice, but only one more: a load around the cores would start it again each time
        {1, 3, false},
        {2, 4, false},
        {3, 5, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WhisperServer::threadsFit(row.running, row.wanted), row.fits)
            << row.running << " threads running, " << row.wanted << " wanted";
}

// The machine gets busy and quiet again between requests: the server is started again only when
// its threads no longer fit, and the log says so.
TEST_F(WhisperServerTest, AReadyServerIsStartedAgainWhenItsThreadsNoLongerFitTheIdleCores)
{
    reply(200, "ok");
    auto asking = [&](int threads) {
        auto r = request();
        r.threads = threads;
        EXPECT_EQ(drive(scheduler, englishServer->transcribeDetailed(r)).get().text, "ok");
        return englishServer->runningPID();
    };
    const int first = asking(8);
    EXPECT_EQ(startedThreads(first), 8);
    EXPECT_EQ(asking(8), first);
    const int over = asking(7);
    EXPECT_NE(over, first) << "one thread more than the idle cores stalls them all";
    EXPECT_EQ(startedThreads(over), 7);
    const int busy = asking(2);
    EXPECT_NE(busy, over);
    EXPECT_EQ(startedThreads(busy), 2);
    EXPECT_NE(logText().find("whisper-server (english) restarts with 7 threads for the idle cores (it had 8)"),
        std::string::npos);
    EXPECT_NE(logText().find("whisper-server (english) restarts with 2 threads for the idle cores (it had 7)"),
        std::string::npos);
    EXPECT_EQ(asking(3), busy) << "a few more idle cores are not worth loading the model again";
    const int quiet = asking(4);
    EXPECT_NE(quiet, busy);
    EXPECT_EQ(startedThreads(quiet), 4);

    // Starting ahead follows the same rule.
    drive(scheduler, englishServer->prepare(program, model, 5, 10)).get();
    EXPECT_EQ(englishServer->runningPID(), quiet);
    drive(scheduler, englishServer->prepare(program, model, 1, 10)).get();
    EXPECT_NE(englishServer->runningPID(), quiet);
    EXPECT_EQ(startedThreads(englishServer->runningPID()), 1);
}

// A start under way and a server at work are never restarted for their threads: their callers
// would be cancelled, and a request only queues behind another one.
TEST_F(WhisperServerTest, AServerStartingOrAtWorkKeepsItsThreads)
{
    reply(200, "ok");
    Files::writeAtomically(model + ".load", "0.3");
    auto ahead = launch(englishServer->prepare(program, model, 8, 10));
    const int pid = englishServer->runningPID();
    auto r = request();
    r.threads = 1;
    EXPECT_EQ(drive(scheduler, englishServer->transcribeDetailed(r)).get().text, "ok");
    EXPECT_TRUE(ahead->done);
    EXPECT_EQ(englishServer->runningPID(), pid);

    std::filesystem::remove(model + ".requests");
    Files::writeAtomically(model + ".delay", "0.5");
    r.threads = 8;
    auto working = launch(englishServer->transcribeDetailed(r));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return std::filesystem::exists(model + ".requests"); }));
    r.threads = 1;
    auto queued = drive(scheduler, englishServer->transcribeDetailed(r));
    EXPECT_EQ(queued.get().text, "ok");
    ASSERT_TRUE(pollUntil(scheduler, [&] { return working->done; }));
    EXPECT_EQ(working->get().text, "ok");
    EXPECT_EQ(englishServer->runningPID(), pid);
    EXPECT_EQ(startedThreads(pid), 8);
}

TEST_F(WhisperServerTest, AChildThatDiesDuringStartupFails)
{
    try {
        drive(scheduler, englishServer->transcribeDetailed([&] {
            auto r = request();
            r.server = "/bin/true";
            return r;
        }()))
            .get();
        ADD_FAILURE();
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.description(), "whisper.cpp failed: whisper-server exited during startup");
    }
    EXPECT_EQ(englishServer->runningPID(), 0);
}

TEST(WhisperServerBinary, OnlyBesideTheProgram)
{
    EXPECT_EQ(WhisperServer::binary(tamblor::testPartsDir() + "/whisper-cli"),
        std::filesystem::exists(tamblor::testPartsDir() + "/whisper-server")
            ? std::optional<std::string>(tamblor::testPartsDir() + "/whisper-server")
            : std::nullopt);
    EXPECT_FALSE(WhisperServer::binary("/nonexistent/whisper-cli").has_value());
    EXPECT_TRUE(WhisperServer::freePort().has_value());
}

} // namespace

namespace {

// A second copy of the program (its record names a live owner) keeps its record; a record whose
// owner is gone is replaced by ours.
TEST_F(WhisperServerTest, TheRecordOfALiveOwnerIsNeverReplaced)
{
    struct Case {
        int owner;
        bool kept;
    };
    // Our parent stands for the running copy; a process id beyond the kernel's limit is gone.
    const std::vector<Case> cases = {{::getppid(), true}, {4'999'999, false}};
    for (const auto& test : cases) {
        const std::string record = "424242 " + std::to_string(test.owner);
        Files::writeAtomically(englishServer->pidFile(), record);
        reply(200, "hello");
        drive(scheduler, englishServer->prepare(program, model, 2, 10)).get();
        ASSERT_TRUE(englishServer->isReady());
        const std::string during = Files::readIfPresent(englishServer->pidFile()).value_or("");
        drive(scheduler, englishServer->stopAndWait()).get();
        if (test.kept) {
            EXPECT_EQ(during, record);
            EXPECT_EQ(Files::readIfPresent(englishServer->pidFile()), record);
        } else {
            EXPECT_NE(during, record);
            EXPECT_TRUE(during.ends_with(" " + std::to_string(::getpid()))) << during;
            EXPECT_FALSE(std::filesystem::exists(englishServer->pidFile()));
        }
    }
}

} // namespace

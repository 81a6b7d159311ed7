// Quitting shuts the worker pool down while speech work still holds its threads. Each kind of
// such work must end when the pool stops instead of keeping quitting waiting: a child process
// started without a token, the detection of a quick language check that nobody waits for any
// more, a server being stopped that ignores SIGTERM, and a live-preview session.
#include "recognition/LivePreview.h"
#include "recognition/LocalWhisper.h"
#include "recognition/ProcessRunner.h"
#include "recognition/WhisperServer.h"

#include "recognition/AsyncTestHelpers.h"
#include "recognition/SpeechFixture.h"

#include "platform/sim/ScriptedSpeechAnalyzer.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>

using namespace tamblor;
using namespace tamblor::test;
using namespace std::chrono_literals;

namespace {

int readPid(const std::filesystem::path& file)
{
    std::ifstream in(file);
    int pid = 0;
    in >> pid;
    return pid;
}

class ShutdownTest : public ::testing::Test, public SpeechFixture {
protected:
    FakeWhisperCli cli{root / "fake"};
    std::string serverModel;

    void SetUp() override
    {
        Files::writeAtomically(runtime->places.modelsDir / "ggml-small-q8_0.bin", "model");
        config.whisperBinary = cli.path();
        serverModel = (root / "server-model.bin").string();
        Files::writeAtomically(serverModel, "model");
        Files::writeAtomically(serverModel + ".reply", "200\nok");
    }
};

TEST_F(ShutdownTest, ThePoolShutsDownWhateverSpeechWorkHoldsItsThreads)
{
    // A child that would run for ten minutes, started without a token.
    const auto childPidFile = root / "child.pid";
    auto child = launch(ProcessRunner::run(
        scheduler, pool, "/bin/sh", {"-c", "echo $$ > " + childPidFile.string() + "; exec sleep 600"}, 1e6));

    // A quick check whose detection would take ten minutes: the wait gives up after 2.5 s, the
    // detection runs on.
    cli.sleeps(600);
    LocalWhisper local(config, *runtime);
    auto quick = launch(local.quickLanguageCheck(writeWav("a.wav", 5)));
    ASSERT_TRUE(pollUntil(scheduler, [&] { return cli.pids().size() == 1; }));
    scheduler.advance(2500ms);
    ASSERT_TRUE(quick->done);
    EXPECT_EQ(quick->get(), std::nullopt);

    // A kept-loaded server that ignores SIGTERM, being stopped: its reaping waits out a grace.
    Files::writeAtomically(serverModel + ".ignoreterm", "");
    const std::string program = tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py";
    ASSERT_FALSE(drive(scheduler, englishServer->prepare(program, serverModel, 2, 10)).error);
    const int serverPid = englishServer->runningPID();
    ASSERT_TRUE(englishServer->isReady());
    englishServer->stop();

    // A live-preview session, which holds a thread until it is stopped.
    ScriptedSpeechAnalyzer analyzer;
    analyzer.setInstalled("en-US");
    LivePreview preview(scheduler, pool, analyzer);
    preview.start("en-US", {});
    ASSERT_TRUE(pollUntil(scheduler, [&] { return analyzer.recordings().size() == 1; }));

    auto shutdown = std::async(std::launch::async, [this] { pool.shutdown(); });
    const bool finished = shutdown.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(finished) << "quitting waits for the work";
    if (!finished) { // let the threads go so the test can end
        preview.stop();
        for (const int pid : {readPid(childPidFile), cli.pids().front(), serverPid})
            ::kill(-pid, SIGKILL);
    }
    shutdown.get();

    scheduler.runPending();
    ASSERT_TRUE(child->done);
    EXPECT_THROW(child->get(), Cancelled);
    for (const int pid : {readPid(childPidFile), cli.pids().front(), serverPid})
        EXPECT_TRUE(pollUntil(scheduler, [pid] { return !isProcessAlive(pid); })) << pid;
    EXPECT_TRUE(analyzer.recordings().front().finished);
}

} // namespace

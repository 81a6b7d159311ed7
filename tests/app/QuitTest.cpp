// The stop sequence: what runs outside the process ends, and nothing is left behind.
#include "app/AppTestSupport.h"

#include "dictation/DictationController.h"
#include "input/KeyboardMonitor.h"
#include "recognition/WhisperServer.h"
#include "support/Files.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

using namespace tamblor;
using namespace tamblor::testing;

namespace {

const std::string fakeServer = tamblor::testSourceDir() + "/tests/fixtures/fake_whisper_server.py";

bool isAlive(int pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has exited
    // still counts until it is waited for, so waiting for false also waits for that.
    return ::kill(pid, 0) == 0;
}

class QuitTest : public ::testing::Test, protected AppFixture {
protected:
    void SetUp() override
    {
        settleFirstRun();
        start();
    }

    // A whisper-server stand-in; `stubborn` ones ignore SIGTERM (a server stuck in a request).
    std::string server(bool stubborn) const
    {
        const auto script = home.root / (stubborn ? "stubborn-server" : "server");
        // exec keeps the shell's process id, so the id that was started is the Python server's
        // own. An ignored signal stays ignored across exec, which is how the trap reaches the
        // server.
        Files::writeAtomically(script,
            std::string("#!/bin/sh\n") + (stubborn ? "trap '' TERM\n" : "") + "exec python3 '" + fakeServer
                + "' \"$@\"\n");
        ::chmod(script.c_str(), 0755);
        return script.string();
    }

    // A failed ASSERT here returns from this helper alone; the calling test goes on with the
    // failure recorded.
    void startServer(WhisperServer& target, bool stubborn)
    {
        const auto model = (home.root / (target.role() + ".bin")).string();
        Files::writeAtomically(model, "model");
        target.prepare(server(stubborn), model, 1, 10).detach();
        ASSERT_TRUE(runWithClockUntil([&] { return target.isReady(); }));
        // Without this, a later check that the pid file is gone would also pass for one never
        // written.
        ASSERT_TRUE(std::filesystem::exists(target.pidFile()));
    }
};

TEST_F(QuitTest, AServerThatIgnoresSigtermIsKilledAfterTwoSecondsAndOnlyThenLosesItsPidFile)
{
    startServer(app->partsForTests().englishServer, true);
    startServer(app->partsForTests().multilingualServer, false);
    // The ids and the path are taken while both servers run, because the checks after the quit
    // need them.
    const int stubborn = app->partsForTests().englishServer.runningPID();
    const int polite = app->partsForTests().multilingualServer.runningPID();
    const auto stubbornPidFile = app->partsForTests().englishServer.pidFile();

    app->requestQuit("test");
    // Signalled at once: the polite one goes, the stubborn one and its pid file stay for now.
    ASSERT_TRUE(runUntil([&] { return !isAlive(polite); }));
    EXPECT_TRUE(isAlive(stubborn));
    EXPECT_TRUE(std::filesystem::exists(stubbornPidFile));
    // The application doesn't count as stopped while a server is still alive.
    EXPECT_FALSE(stopped);

    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(isAlive(stubborn));
    EXPECT_FALSE(std::filesystem::exists(stubbornPidFile));
    EXPECT_FALSE(std::filesystem::exists(app->partsForTests().multilingualServer.pidFile()));
    // A negative id addresses the process group of that number, so this would also find a child
    // the server had left in it.
    EXPECT_EQ(::kill(-stubborn, 0), -1); // its whole process group is gone
}

TEST_F(QuitTest, WithoutServersOurPidFilesGoAndNoSignalIsSent)
{
    // A process that a crashed run of ours left recorded: quitting now must not touch it.
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        ::pause();
        ::_exit(0);
    }
    // Both files name the bystander first and this test process second, though neither server was
    // started here.
    Files::writeAtomically(
        app->partsForTests().englishServer.pidFile(), std::to_string(bystander) + " " + std::to_string(::getpid()));
    Files::writeAtomically(app->partsForTests().multilingualServer.pidFile(),
        std::to_string(bystander) + " " + std::to_string(::getpid()));

    quit();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(std::filesystem::exists(app->partsForTests().englishServer.pidFile()));
    EXPECT_FALSE(std::filesystem::exists(app->partsForTests().multilingualServer.pidFile()));
    EXPECT_TRUE(isAlive(bystander));
    ::kill(bystander, SIGKILL);
    ::waitpid(bystander, nullptr, 0);
}

TEST_F(QuitTest, QuittingMidTranscriptionEndsTheJobWithoutAMessage)
{
    // Ten seconds keeps the job running when the quit arrives, so it has to be cancelled rather
    // than finish by itself.
    jobs->defaultScript.transcribeSeconds = 10;
    hotkey(true);
    ASSERT_TRUE(runUntil([&] { return app->partsForTests().controller->state().isRecording(); }));
    speak(1.0);
    scheduler.advance(std::chrono::seconds(1));
    hotkey(false);
    // The job's first event has to be in before quitting; the second one awaited below is then the
    // cancellation.
    ASSERT_TRUE(runUntil([&] { return jobs->events->size() == 1; }));
    ASSERT_EQ(pill.current(), "transcribing");

    quit();
    EXPECT_TRUE(runUntil([&] { return jobs->events->size() == 2; }));
    EXPECT_EQ(jobs->events->back(), "1.00 cancelled hello");
    EXPECT_EQ(app->partsForTests().controller->state(), DictationController::State::idle());
    // The whole timeline is searched, since a message shown briefly would be missing from the
    // pill's current text.
    for (const std::string& shown : pill.timeline())
        EXPECT_EQ(shown.find("Cancelled"), std::string::npos) << shown;
}

TEST_F(QuitTest, StopsWatchingKeysAndTheTrayGoesAndASecondRequestChangesNothing)
{
    // These two hold before the quit, so the opposite results below show that quitting changed
    // them.
    ASSERT_TRUE(app->partsForTests().monitor->isRunning());
    ASSERT_FALSE(globalHotKeys.registered().empty());
    app->requestQuit("first");
    // Sent before the loop runs again, so both requests meet the same stop sequence; the single
    // log line at the end shows that only one was acted on.
    app->requestQuit("second");
    // Cancelled by the request itself, without waiting for the loop to run.
    EXPECT_TRUE(app->token().isCancelled());
    ASSERT_TRUE(runUntil([&] { return stopped; }));
    EXPECT_FALSE(app->partsForTests().monitor->isRunning());
    EXPECT_TRUE(globalHotKeys.registered().empty());
    EXPECT_FALSE(statusItem.shown);
    EXPECT_EQ(log.containing("[INFO] Quitting (").size(), 1u);
}

} // namespace

// Media pausing against fake MPRIS players on the test session's bus.
#include "platform/linux/MprisMediaPlayers.h"
#include "input/MediaPauser.h"
#include "support/Files.h"
#include "support/SerialQueue.h"
#include "support/VirtualScheduler.h"

#include "platform/ChildProcess.h"
#include "platform/QtEventLoop.h"
#include "settings/LogLines.h"
#include "settings/TestHome.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace tamblor;
using namespace std::chrono_literals;
using tamblor::testing::ChildProcess;

namespace {

// Each test starts fake players as separate processes, drives the pauser through its queue, and
// then reads the players' log files to see which calls arrived.
class MprisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tamblor::testing::TestHome::get();
        tamblor::testing::ensureQtApplication();
    }

    void SetUp() override
    {
        if (!std::getenv("TAMBLOR_TEST_DESKTOP"))
            GTEST_SKIP() << "needs the desktop test session's bus (tests/desktop/session)";
        // The process id keeps test programs that run side by side apart. The folder must start
        // out empty, because players append to their logs and old lines would count as new calls.
        m_dir = std::filesystem::temp_directory_path() / ("mpris-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
    }

    void TearDown() override
    {
        // The players are ended and waited for first, so none still writes to its log when the
        // folder is removed.
        m_players.clear();
        queue.shutdown();
        std::filesystem::remove_all(m_dir);
    }

    // Starts a fake player and waits until it is on the bus.
    ChildProcess&
    startPlayer(const std::string& name, const std::string& identity, const std::string& status, bool hang = false)
    {
        std::vector<std::string> arguments = {tamblor::testRuntimeDir() + "/fake-mpris-player", name, identity, status,
            (m_dir / (name + ".log")).string()};
        if (hang)
            arguments.push_back("--hang");
        // Not quiet, so that a player's message about failing to register shows up in the test
        // output.
        m_players[name] = std::make_unique<ChildProcess>(arguments, false);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // A player takes its name only after its object is registered, so once the name is seen it
        // can be called.
        while (!players.isRunning("org.mpris.MediaPlayer2." + name) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms); // waiting for another process to appear
        // An EXPECT, since the ASSERT macros return without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(players.isRunning("org.mpris.MediaPlayer2." + name)) << name;
        return *m_players[name];
    }

    // The calls a player received, one per line.
    std::string calls(const std::string& name) const
    {
        // Gives an empty string both for a player that got no calls and for one without a log
        // file.
        return Files::readIfPresent(m_dir / (name + ".log")).value_or("");
    }

    VirtualScheduler scheduler;
    SerialQueue queue{&scheduler, "local.corvela.media"};
    MprisMediaPlayers players;
    // Holds on to the queue and the players, so it is declared after them and destroyed before
    // them.
    MediaPauser pauser{queue, players};
    std::filesystem::path m_dir;
    std::map<std::string, std::unique_ptr<ChildProcess>> m_players;
};

} // namespace

TEST_F(MprisTest, PausesOnlyWhatWasPlayingAndResumesOnlyThat)
{
    startPlayer("vlc", "VLC media player", "Playing");
    startPlayer("rhythmbox", "Rhythmbox", "Paused");
    tamblor::testing::LogLines log;
    pauser.pause();
    // The pausing runs on the queue; without this wait the late player could appear while the
    // pauser is still looking for players.
    queue.waitForIdle();
    startPlayer("late", "Late Player", "Playing"); // started during the recording
    pauser.resume();
    queue.waitForIdle();

    // The first three calls come from pause(), the last two from resume(), which asks for the
    // status again before it sends Play.
    EXPECT_EQ(calls("vlc"), "Get Identity\nGet PlaybackStatus\nPause\nGet PlaybackStatus\nPlay\n");
    EXPECT_EQ(calls("rhythmbox"), "Get Identity\nGet PlaybackStatus\n") << "a paused player is left paused";
    EXPECT_EQ(calls("late"), "") << "a player started during the recording is left alone";
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all();
    EXPECT_NE(lines[0].find("Paused VLC media player while recording"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Resumed VLC media player"), std::string::npos) << lines[1];
}

TEST_F(MprisTest, APlayerThatQuitIsSkippedSilently)
{
    ChildProcess& vlc = startPlayer("vlc", "VLC media player", "Playing");
    pauser.pause();
    queue.waitForIdle();
    // Returns only after the process has ended, so resume() meets a player that is really gone.
    vlc.stop();
    // Created after the pause, whose own "Paused" line would otherwise be in the log that has to
    // stay empty.
    tamblor::testing::LogLines log;
    pauser.resume();
    queue.waitForIdle();
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(MprisTest, AHungPlayerCostsAtMostTheCallLimitAndTheOthersStillPause)
{
    // Started as Playing, but it never answers, so the pauser can't learn its identity or status.
    startPlayer("hung", "Hung Player", "Playing", true);
    startPlayer("vlc", "VLC media player", "Playing");
    tamblor::testing::LogLines log;
    const auto started = std::chrono::steady_clock::now();
    pauser.pause();
    queue.waitForIdle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Leaves room for two calls that time out, 4 s together; a third would reach 6 s and fail the
    // test.
    EXPECT_LT(seconds, 6.0) << "every call to the hung player gives up after 2 s";
    EXPECT_NE(calls("vlc").find("Pause\n"), std::string::npos);
    // Exactly one line is expected however many calls went unanswered, and it gives the bus name,
    // as the player never told its identity.
    EXPECT_EQ(log.containing("Pause media: org.mpris.MediaPlayer2.hung didn't answer").size(), 1u) << log.all();
    EXPECT_EQ(log.containing("Paused VLC media player while recording").size(), 1u) << log.all();
}

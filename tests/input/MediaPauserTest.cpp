/*
 * Checks that a MediaPauser pauses the players that are playing, later resumes just those, and
 * logs each outcome. The pauser does its work on a serial queue, so a test calls pause() or
 * resume(), waits with settle(), and then reads the simulated players and the log. What a pause
 * remembered is used up by the next resume.
 */
#include "input/MediaPauser.h"

#include "platform/sim/SimMediaPlayers.h"
#include "support/SerialQueue.h"
#include "support/VirtualScheduler.h"

#include "settings/LogLines.h"
#include "settings/TestHome.h"

#include <gtest/gtest.h>

using namespace tamblor;
using State = SimMediaPlayers::State;

namespace {

class MediaPauserTest : public ::testing::Test {
protected:
    MediaPauserTest() { tamblor::testing::TestHome::get(); }
    // The queue is declared before the players and the pauser and so outlives them. Shutting it
    // down here keeps a job from running on members already destroyed.
    ~MediaPauserTest() override { queue.shutdown(); }

    void settle() { queue.waitForIdle(); }

    VirtualScheduler scheduler;
    SerialQueue queue{&scheduler, "test.media"};
    SimMediaPlayers players;
    MediaPauser pauser{queue, players};
};

// Requests and states go by the id, the first field; the log lines on pausing and resuming use the
// name.
const MediaPlayers::Player music{"org.mpris.MediaPlayer2.music", "Music"};
const MediaPlayers::Player spotify{"org.mpris.MediaPlayer2.spotify", "Spotify"};
const MediaPlayers::Player vlc{"org.mpris.MediaPlayer2.vlc", "VLC media player"};

} // namespace

TEST_F(MediaPauserTest, PausesOnlyPlayingPlayersAndResumesOnlyThose)
{
    players.add(music, State::playing);
    players.add(spotify, State::paused);
    tamblor::testing::LogLines log;
    pauser.pause();
    pauser.pause(); // a second pause does not pause twice
    settle();
    EXPECT_EQ(players.state(music.id), State::paused);

    players.add(vlc, State::playing); // started during the recording
    pauser.resume();
    settle();
    // The exact list matters: one pause despite two calls, and no request to the player that was
    // paused before or the one started later.
    EXPECT_EQ(players.requests(), (std::vector<std::string>{"pause " + music.id, "play " + music.id}));
    EXPECT_EQ(players.state(spotify.id), State::paused);
    EXPECT_EQ(players.state(vlc.id), State::playing);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all();
    EXPECT_NE(lines[0].find("Paused Music while recording"), std::string::npos);
    EXPECT_NE(lines[1].find("Resumed Music"), std::string::npos);

    pauser.resume(); // nothing left to resume
    settle();
    EXPECT_EQ(players.requests().size(), 2u);
}

TEST_F(MediaPauserTest, APlayerThatQuitIsSkippedSilently)
{
    players.add(music, State::playing);
    players.add(spotify, State::playing);
    pauser.pause();
    settle();
    players.quit(music.id);
    tamblor::testing::LogLines log;
    pauser.resume();
    settle();
    EXPECT_EQ(players.state(spotify.id), State::playing);
    // One line in all, so the player that quit left neither an error nor a resume message.
    ASSERT_EQ(log.lines().size(), 1u) << log.all();
    EXPECT_NE(log.lines()[0].find("Resumed Spotify"), std::string::npos);
}

TEST_F(MediaPauserTest, AHungPlayerIsLoggedAndDoesNotStopTheOthers)
{
    // Added ahead of the playing one, to show that a missing answer does not end the round.
    players.add(vlc, State::hung);
    players.add(music, State::playing);
    tamblor::testing::LogLines log;
    pauser.pause();
    settle();
    EXPECT_EQ(players.state(music.id), State::paused);
    EXPECT_EQ(log.containing("Pause media: org.mpris.MediaPlayer2.vlc didn't answer (no reply)").size(), 1u)
        << log.all();

    pauser.resume();
    settle();
    EXPECT_EQ(players.state(music.id), State::playing);
}

TEST_F(MediaPauserTest, AResumeWithoutAnAnswerIsLoggedAndThePlayerIsLetGo)
{
    players.add(music, State::playing);
    pauser.pause();
    settle();
    players.set(music.id, State::hung);
    tamblor::testing::LogLines log;
    pauser.resume();
    settle();
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.all();
    EXPECT_NE(lines[0].find("Pause media: org.mpris.MediaPlayer2.music didn't answer (no reply)"), std::string::npos);
    // The resume is logged although no reply came, and the player is forgotten.
    EXPECT_NE(lines[1].find("Resumed Music"), std::string::npos);

    // Another play request would set it to playing, so finding it still paused proves that none
    // was sent.
    players.set(music.id, State::paused);
    pauser.resume(); // it is not asked again
    settle();
    EXPECT_EQ(players.state(music.id), State::paused);
}

TEST_F(MediaPauserTest, NothingRunningMeansNothingLogged)
{
    tamblor::testing::LogLines log;
    pauser.pause();
    pauser.resume();
    settle();
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

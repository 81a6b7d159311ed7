// The start and stop sounds: the volume, sounds switched off, a slow sound output, and a sound
// output that cannot play.
#include "dictation/DictationFixture.h"

#include <gmock/gmock.h>

#include <cmath>

namespace tamblor::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(Sounds, TheVolumeIsBoundedToSilentAndFull)
{
    const std::vector<std::pair<double, float>> rows{{0.4, 0.4f}, {1.7, 1.0f}, {-0.2, 0.0f}, {0.0, 0.0f}, {1.0, 1.0f}};
    for (const auto& [setting, volume] : rows) {
        SCOPED_TRACE(setting);
        DictationFixture f;
        Config config = DictationFixture::defaults();
        config.ui.soundVolume = setting;
        f.start(config);
        f.controller->playSound("Tink");
        f.settle();
        EXPECT_THAT(f.sounds.played(), ElementsAre(SimSounds::Play{"Tink", volume})) << "a silent sound still plays";
    }
}

TEST_F(DictationTest, WithSoundsOffNothingPlays)
{
    Config config = defaults();
    config.ui.sounds = false;
    start(config);
    run({{0.0, "hotkey down"}, {0.0, "speak 1.0"}, {1.0, "hotkey up"}}, 3.0);
    EXPECT_THAT(soundsPlayed(), IsEmpty());
}

TEST_F(DictationTest, TwoRecordingsInQuickSuccessionBothChime)
{
    start();
    run({{0.0, "hotkey down"}, {0.0, "speak 0.4"}, {0.4, "hotkey up"}, {0.6, "hotkey down"}, {0.6, "speak 0.4"},
            {1.0, "hotkey up"}},
        3.0);
    EXPECT_THAT(soundsPlayed(), ElementsAre("Tink", "Pop", "Tink", "Pop"));
}

// Starting a sound may block; the main thread goes on (here the clock moves while the sound
// output hangs) and the slow start is logged.
TEST_F(DictationTest, ASlowSoundOutputIsLoggedAndWaitedForByNobody)
{
    start();
    sounds.hold(true);
    controller->playSound("Tink");
    ASSERT_TRUE(sounds.waitForPlays(1));
    // Not settle(): that would wait for the sound queue.
    scheduler.advance(500ms);
    hotkey(true);
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(controller->state(), DictationController::State::recording(RecordingMode::hold));
    sounds.hold(false);
    settle();
    EXPECT_THAT(logged("Sound output was slow to start (0.50s for Tink); nothing waited for it"), SizeIs(1));
}

TEST_F(DictationTest, ASoundThatCannotPlayIsLoggedOnce)
{
    start();
    sounds.fail("no sound server (Connection refused)");
    for (int i = 0; i < 3; ++i) {
        controller->playSound("Tink");
    }
    settle();
    EXPECT_THAT(logged("Sounds: no sound server (Connection refused); no sound"), SizeIs(1));
}

} // namespace
} // namespace tamblor::test

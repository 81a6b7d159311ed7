/*
 * Tests the two trial modes that listen: --record-test, which records from the microphone for some
 * seconds and sums up what it captured, and --live-test, which plays a sound file to the speech
 * analyser and prints the text as it changes. Both are timed by the virtual clock, so most tests
 * that get as far as listening pass run() their own pump, which waits for a printed line, moves
 * the clock a known step and checks whether the mode has ended. Waiting for output before each
 * step matters, because the work behind it runs on other threads.
 */
#include "cli/CliFixture.h"

#include "input/AudioRecorder.h"

#include <gmock/gmock.h>

namespace tamblor::test {
namespace {

using ::testing::HasSubstr;

class CliRecordTest : public CliFixture {
protected:
    CliRecordTest()
    {
        writeConfig(nlohmann::json::object());
        // The capture side and the device query get the same uid and name, so both describe one
        // microphone.
        const AudioInput::CaptureDevice device{"alsa_input.pci.analog-stereo", "Built-in Audio"};
        microphone.setDevices({device}, device);
        devices.setSources({{1, device.uid, device.name, "pci", "internal", false}}, 1);
    }

    // Opens the microphone, feeds it half a second of sound, then lets `seconds` pass on the clock
    // and checks that the mode ends only then.
    Pump recordFor(double seconds)
    {
        return [this, seconds](const std::function<bool()>& done) {
            ASSERT_TRUE(scheduler.waitUntil([&] { return output().find("Mic open") != std::string::npos; }));
            // 8000 samples at 16 kHz are 0.50 s, and their constant value gives the peak of 0.500
            // in the summary.
            const std::vector<float> sound(8000, 0.5f);
            microphone.push(sound);
            // Stops 10 ms short to catch a mode that ends early. For 0.5 s the clock moves 0.49 s,
            // where the mode must still be running, then the last 10 ms, after which it must end.
            const auto almost
                = std::chrono::duration_cast<Scheduler::Duration>(std::chrono::duration<double>(seconds - 0.01));
            scheduler.advance(almost);
            EXPECT_FALSE(done());
            scheduler.advance(std::chrono::milliseconds(10));
            ASSERT_TRUE(scheduler.waitUntil(done));
        };
    }
};

TEST_F(CliRecordTest, RecordsForTheGivenSecondsOrThreeWhenItIsNoNumber)
{
    struct Case {
        std::string argument;
        double seconds;
        std::string expected;
    };
    // "inf" parses as a number in many readers, but here it has to fall back to three seconds just
    // as "abc" does.
    const std::vector<Case> cases = {
        {"0.5", 0.5, "0.5"},
        {"inf", 3, "3.0"},
        {"abc", 3, "3.0"},
    };
    for (const auto& test : cases) {
        out.str("");
        EXPECT_EQ(run({"--record-test", test.argument}, recordFor(test.seconds)), 0) << test.argument;
        // The opening takes 0.00s because virtual time stands still until the pump moves it. The
        // captured length stays 0.50s whatever the argument, as that is all the pump feeds in;
        // only the expected length follows the argument.
        EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "Mic open: Built-in Audio after 0.00s",
                "Captured 8000 samples = 0.50s at 16 kHz (expected ≈ " + test.expected
                    + "s minus opening time), peak 0.500, silent: no",
            }))
            << test.argument;
    }
}

// Every sample stays in memory until the end: a longer test is cut to the limit with a line saying
// so, and a time that isn't above 0 is refused with a reason before anything is opened.
TEST_F(CliRecordTest, TheTimeIsCappedAtAMinuteAndATimeNotAboveZeroIsRefused)
{
    // recordFor(60) proves the limit as well as the message: the mode must still run at 59.99 s
    // and be over at 60 s.
    EXPECT_EQ(run({"--record-test", "1e308"}, recordFor(60)), 0);
    EXPECT_EQ(errors(), "--record-test records for at most 60 seconds\n");
    EXPECT_EQ(lines(),
        (std::vector<std::string>{
            "Mic open: Built-in Audio after 0.00s",
            "Captured 8000 samples = 0.50s at 16 kHz (expected ≈ 60.0s minus opening time), peak 0.500, silent: no",
        }));
    for (const std::string argument : {"-5", "0", "-1e308"}) {
        out.str("");
        err.str("");
        EXPECT_EQ(run({"--record-test", argument}), 2) << argument;
        EXPECT_EQ(errors(), "--record-test needs a number of seconds above 0, not " + argument + "\n");
        EXPECT_EQ(output(), "") << argument;
    }
    // The one opening belongs to the capped run, so the three refused times never reached the
    // microphone.
    EXPECT_EQ(microphone.openCount(), 1);
}

TEST_F(CliRecordTest, AMicrophoneThatOpensTooLateOrNeverEndsWithOne)
{
    microphone.holdOpens(true);
    // recordFor() can't serve here, as it waits for a "Mic open" line that must not come. This
    // pump lets the whole second pass while the opening is still held back.
    const int late = run({"--record-test", "1"}, [this](const std::function<bool()>& done) {
        scheduler.advance(std::chrono::seconds(1));
        ASSERT_TRUE(scheduler.waitUntil(done));
    });
    // Lets the held opening finish, then runs whatever it posted to the scheduler. The output is
    // compared after that, so a "Mic open" line printed too late would be caught, and the next
    // part starts with nothing pending.
    microphone.holdOpens(false);
    pool.waitForIdle();
    scheduler.runPending();
    EXPECT_EQ(late, 1);
    EXPECT_EQ(output(),
        "Captured 0 samples = 0.00s at 16 kHz (expected ≈ 1.0s minus opening time), peak 0.000, silent: yes\n");

    out.str("");
    microphone.failOpens("Device or resource busy");
    // A failed opening still prints the summary after its reason, and the status is 1 as for the
    // late one.
    EXPECT_EQ(run({"--record-test", "1"}), 1);
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 2U) << output();
    EXPECT_THAT(printed[0], ::testing::StartsWith("Failed to open: "));
    EXPECT_THAT(printed[1], ::testing::StartsWith("Captured 0 samples = 0.00s"));
}

TEST_F(CliRecordTest, WithoutMicrophoneAccessNothingIsRecorded)
{
    struct Case {
        AudioInput::Permission permission;
        bool serverAway;
        int status;
    };
    // Refused access and a permission request that gets no answer end alike, with status 3; the
    // number in the message tells them apart.
    const std::vector<Case> cases = {
        {AudioInput::Permission::denied, false, 2},
        {AudioInput::Permission::notDetermined, true, 0},
    };
    for (const auto& test : cases) {
        out.str("");
        microphone.setPermission(test.permission, false);
        microphone.setRequestsUnanswered(test.serverAway);
        EXPECT_EQ(run({"--record-test"}), 3);
        EXPECT_EQ(output(),
            "Microphone access isn't granted to this process; not asking. (Status: " + std::to_string(test.status)
                + ")\n");
    }
    EXPECT_EQ(microphone.openCount(), 0);
}

TEST_F(CliRecordTest, AReachableSoundServerCountsAsAccess)
{
    // The same undetermined permission as in the test before, but this time the request is
    // granted, so recording goes ahead.
    microphone.setPermission(AudioInput::Permission::notDetermined, true);
    EXPECT_EQ(run({"--record-test", "0.5"}, recordFor(0.5)), 0);
    EXPECT_THAT(output(), HasSubstr("Mic open: Built-in Audio"));
}

class CliLiveTest : public CliFixture {
protected:
    CliLiveTest()
    {
        writeConfig(nlohmann::json::object());
        analyzer.setInstalled("en-GB");
        analyzer.setInstalled("de-DE");
    }

    // Lets each 0.1 s chunk's result arrive before the clock moves on: `linesAfter` is how many
    // lines are printed once chunk k has been analysed.
    Pump feedChunks(std::vector<std::size_t> linesAfter)
    {
        return [this, linesAfter](const std::function<bool()>& done) {
            // For {1, 1, 2, 3} the clock moves on by 0.1 s once one line is there, again with
            // still one, then after two and after three. That is what gives the lines their times
            // of 0.00, 0.20 and 0.30 s.
            for (const std::size_t count : linesAfter) {
                ASSERT_TRUE(scheduler.waitUntil([&] { return lines().size() >= count; })) << output();
                scheduler.advance(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(scheduler.waitUntil([&] { return output().find("(released)") != std::string::npos; }));
            // The mode keeps running after the release is printed and needs more time on the clock
            // before it ends.
            EXPECT_FALSE(done());
            scheduler.advance(std::chrono::seconds(1));
            ASSERT_TRUE(scheduler.waitUntil(done));
        };
    }
};

TEST_F(CliLiveTest, PrintsEachChangeOfTheLiveTextWithItsTime)
{
    // 1600 samples are 0.1 s at 16 kHz, so each scripted result below belongs to one chunk.
    const std::vector<float> audio(6400, 0.1f); // four chunks
    writeFile(home.home / "four.wav", AudioRecorder::wavData(audio));
    // The flag decides the brackets: text marked false is printed inside them, text marked true
    // without. The last text alone is 137 characters long, to go past the width of a line.
    analyzer.script({
        {"so we", false},
        {"so we", false}, // the same again: no line
        {"so we meet", true},
        {"at nine and then some more words " + std::string(100, 'x') + " end", false},
    });
    EXPECT_EQ(run({"--live-test", "~/four.wav", "de-DE"}, feedChunks({1, 1, 2, 3})), 0);
    const auto printed = lines();
    ASSERT_EQ(printed.size(), 4U) << output();
    EXPECT_EQ(printed[0], " 0.00s  [so we]");
    EXPECT_EQ(printed[1], " 0.20s  so we meet");
    // A long text loses its beginning and keeps its end, where the newest words are: the line must
    // still close with " end]" and hold at most 110 bytes after the time.
    EXPECT_THAT(printed[2], ::testing::StartsWith(" 0.30s  "));
    EXPECT_THAT(printed[2], ::testing::EndsWith(" end]"));
    EXPECT_LE(printed[2].size(), std::string(" 0.30s  ").size() + 110);
    EXPECT_EQ(printed[3], " 0.40s  (released)");
    ASSERT_EQ(analyzer.recordings().size(), 1U);
    EXPECT_EQ(analyzer.recordings()[0].locale, "de-DE");
}

TEST_F(CliLiveTest, WithoutAnAnalyserOrAFileItEndsWithOne)
{
    EXPECT_EQ(run({"--live-test", "~/nothing.wav"}), 1);
    EXPECT_EQ(
        errors(), "Can't read the file: " + (home.home / "nothing.wav").string() + ": No such file or directory\n");
    err.str("");
    // The file is still missing, yet only the analyser's message appears, so support is checked
    // before the file is opened.
    analyzer.setSupported(false);
    EXPECT_EQ(run({"--live-test", "~/nothing.wav"}), 1);
    EXPECT_EQ(errors(), "not supported (simulated)\n");
    EXPECT_EQ(output(), "");
}

} // namespace
} // namespace tamblor::test

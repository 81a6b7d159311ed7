/*
 * Checks the recorder's static sound analysis and its WAV writing and reading, without a recorder
 * object or a device. The sounds are float vectors at 16 kHz whose loudness is known exactly, so
 * expected floors, cut points and levels can be worked out by hand. Much of the arithmetic rests
 * on frames of 320 samples (20 ms) and on the silence floor, which the silence test falls back on
 * when it is given no threshold. The file tests write into a temporary directory that lives as
 * long as the test's scope.
 */
#include "input/AudioRecorder.h"

#include "support/Files.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tamblor;
using Samples = AudioRecorder::Samples;

namespace {

constexpr int rate = AudioRecorder::sampleRate;

// Turns seconds into a sample count or index, cutting off any fraction: at(0.25) is 4000. Lengths
// and positions go through the same rounding, so the expected sizes below agree with the sounds
// built here.
std::size_t at(double seconds)
{
    return static_cast<std::size_t>(seconds * rate);
}

// `seconds` of a constant value: its RMS is |value| in every frame.
void append(Samples& samples, double seconds, float value)
{
    samples.insert(samples.end(), at(seconds), value);
}

Samples constant(double seconds, float value)
{
    Samples samples;
    append(samples, seconds, value);
    return samples;
}

// Uppercase hex pairs with single spaces between them, so a failed comparison shows which byte
// differs. The loop variable is unsigned because a negative char would give a negative index into
// the digits for bytes from 0x80 up.
std::string hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char byte : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Owns a fresh directory for one test and deletes it with its contents at the end of the scope,
// also when an ASSERT returns early.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X in place, so the pattern has to be a
        // writable string that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "audio-test-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Writes a 440 Hz tone of amplitude 0.5 as a float WAV file, replacing a file of the same name. An
// ASSERT in here only leaves this helper: the calling test runs on and then fails at loading.
void writeSine(const std::filesystem::path& file, int sampleRate, int channels, double seconds)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sound, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    // Samples are interleaved: with two channels, frame 3 sits at indices 6 and 7. The channels
    // carry the same value, so averaging them to mono leaves the amplitude as it was.
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value
            = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    // sf_writef_float counts in frames, not in single samples, so the channel count must not be
    // multiplied in here.
    ASSERT_EQ(sf_writef_float(sound, data.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
    sf_close(sound);
}

} // namespace

// The floor is 2.5 times a quiet frame's RMS, held between 0.0006 and 0.003. For the last three
// cases, 0.0001 gives 0.00025 and is raised to 0.0006, 0.002 gives 0.005 and is lowered to 0.003,
// and 0.0008 gives 0.002 untouched. Input without a whole frame, or of pure zeros, gets the upper
// bound and not the lower one.
TEST(AudioAnalysis, SilenceFloorBounds)
{
    struct Case {
        const char* name;
        Samples samples;
        float floor;
    };
    Samples fewLoud = constant(3, 0);
    std::fill_n(fewLoud.begin(), 9 * 320, 0.01f); // nine audible frames are not enough
    const Case cases[] = {
        {"no whole frame", Samples(200, 0.5f), 0.003f},
        {"digital silence", constant(3, 0), 0.003f},
        {"nine audible frames", fewLoud, 0.003f},
        {"quiet room: lower bound", constant(3, 0.0001f), 0.0006f},
        {"noisy room: upper bound", constant(3, 0.002f), 0.003f},
        {"in between: 2.5 x the quietest twentieth", constant(3, 0.0008f), 0.002f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AudioRecorder::silenceFloor(c.samples), c.floor, 1e-6) << c.name;
}

TEST(AudioAnalysis, SilenceFloorLooksOnlyAtTheFirstThreeSecondsAndTheQuietestTwentieth)
{
    // 2.9 s make 145 frames and the next 0.1 s five more, together the 150 frames of the first
    // three seconds. A twentieth of 150 is 7, and sorted by loudness index 7 lies past the five
    // quiet frames, so the floor is 2.5 x 0.001. If the last 5 s counted too, there would be 400
    // frames, index 20 would read 0.0001 and the floor would drop to 0.0006.
    Samples samples = constant(2.9, 0.001f);
    append(samples, 0.1, 0.00005f); // 5 quiet frames of 150: index 7 is still 0.001
    append(samples, 5, 0.0001f); // after 3 s: ignored
    EXPECT_NEAR(AudioRecorder::silenceFloor(samples), 0.0025f, 1e-6);
}

TEST(AudioAnalysis, SilenceTest)
{
    // Background noise at RMS 0.0002 puts the floor at its lower bound (0.0006).
    auto minuteWith = [](std::vector<std::pair<double, float>> windows) {
        // The loud stretches are 1600 samples (100 ms) long and start at whole seconds, which are
        // multiples of 1600, so each fills exactly one window instead of being spread over two.
        Samples samples = constant(60, 0.0002f);
        for (const auto& [second, value] : windows)
            std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at(second)), 1600, value);
        return samples;
    };
    struct Case {
        const char* name;
        Samples samples;
        bool silent;
    };
    // Two rules decide: a single window above 0.003 is enough for sound, while windows that are
    // merely above the floor must number at least three. That is why 0.004 once counts as sound
    // but 0.002 twice does not.
    const Case cases[] = {
        {"empty", {}, true},
        {"background only", minuteWith({}), true},
        {"one window above 0.003", minuteWith({{30, 0.004f}}), false},
        {"two loud windows", minuteWith({{10, 0.002f}, {40, 0.002f}}), true},
        {"three loud windows", minuteWith({{10, 0.002f}, {20, 0.002f}, {40, 0.002f}}), false},
        {"short last window counts",
            [] {
                // 100 samples are far less than a window, yet they must still be looked at, or a
                // word cut off at the very end would be lost.
                Samples s = constant(1, 0);
                s.insert(s.end(), 100, 0.5f);
                return s;
            }(),
            false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioRecorder::isSilent(c.samples), c.silent) << c.name;

    // The same three windows that count as sound above: with the threshold at 0.0025 instead of
    // the floor of 0.0006, their 0.002 is no longer loud.
    const Samples threeQuietWindows = minuteWith({{10, 0.002f}, {20, 0.002f}, {40, 0.002f}});
    EXPECT_TRUE(AudioRecorder::isSilent(threeQuietWindows, 0.0025f)) << "a given threshold replaces the floor";
}

TEST(AudioAnalysis, TrimKeepsPaddingAroundTheLoudPart)
{
    // One loud frame runs from sample 32000 to 32320. With 0.25 s (4000 samples) of padding on
    // both sides, samples 28000 to 36320 should remain, 8320 in all.
    Samples samples = constant(5, 0);
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(at(2.0)), 320, 0.1f);
    samples[at(1.75)] = 0.00001f; // marks the expected first sample

    const Samples trimmed = AudioRecorder::trimSilence(samples, 0.25);
    ASSERT_EQ(trimmed.size(), at(2.27) - at(1.75));
    // The size alone would not notice a cut shifted by a few samples. The marker pins the start,
    // and the next two lines pin both edges of the loud frame.
    EXPECT_EQ(trimmed.front(), 0.00001f);
    EXPECT_EQ(trimmed[at(0.25)], 0.1f);
    EXPECT_EQ(trimmed[at(0.25) + 320], 0.0f);
}

TEST(AudioAnalysis, TrimLeavesAudioWithoutLoudFramesOrWithoutQuietEndsAloneWithoutCopying)
{
    // The loop variable is a copy of the list's element, so it can be moved from. The address is
    // taken before the move: the same address afterwards proves that the buffer was handed through
    // and not built anew.
    for (Samples samples : {constant(2, 0), constant(1, 0.1f), Samples{}}) {
        const std::size_t size = samples.size();
        const float* data = samples.data();
        const Samples result = AudioRecorder::trimSilence(std::move(samples), 0.25);
        EXPECT_EQ(result.size(), size);
        EXPECT_EQ(result.data(), data);
    }
}

TEST(AudioAnalysis, TrimPaddingIsClippedAtTheEnds)
{
    // Padding of 4000 samples around a loud start at sample 320 would begin before the buffer, and
    // at the other end it would run past it. Both must stop at the buffer's ends, which here
    // leaves the whole second.
    Samples samples = constant(1, 0);
    std::fill_n(samples.begin() + 320, 320, 0.2f); // loud from 20 ms
    std::fill(samples.end() - 100, samples.end(), 0.2f); // and in a short last frame
    const Samples trimmed = AudioRecorder::trimSilence(samples, 0.25);
    EXPECT_EQ(trimmed.size(), samples.size());
}

// Five stretches of 1, 3, 1, 1 and 1 seconds make 7 s; with pauses limited to 1 s, 5 s remain. The
// ramp stays near 1e-7 at most, far too quiet to count as sound, but its values differ from sample
// to sample.
TEST(AudioAnalysis, ShortenPauses)
{
    // Quiet stretches carry a tiny ramp so that we can see which part of them was kept.
    auto quiet = [](Samples& samples, double seconds) {
        const std::size_t begin = samples.size();
        samples.resize(begin + at(seconds));
        for (std::size_t i = begin; i < samples.size(); ++i)
            samples[i] = static_cast<float>(i) * 1e-12f;
    };
    Samples samples;
    append(samples, 1, 0.1f);
    quiet(samples, 3);
    append(samples, 1, 0.1f);
    quiet(samples, 1);
    append(samples, 1, 0.1f);

    const Samples shortened = AudioRecorder::shortenPauses(samples, 1.0);
    ASSERT_EQ(shortened.size(), at(5));
    // The 3 s pause became its first and its last half second; the 1 s pause stayed whole.
    for (std::size_t i : {at(1), at(1.5) - 1})
        EXPECT_EQ(shortened[i], samples[i]) << i;
    // From 1.5 s on, the result runs 2 s ahead of the original: its second half of the pause comes
    // from 3.5 to 4 s. The same shift of 2 s holds for the rest, including the short pause.
    for (std::size_t i : {at(1.5), at(2) - 1})
        EXPECT_EQ(shortened[i], samples[i + at(2)]) << i;
    for (std::size_t i : {at(2), at(3), at(4) - 1, at(4)})
        EXPECT_EQ(shortened[i], samples[i + at(2)]) << i;
}

TEST(AudioAnalysis, ShortenPausesAtTheEdges)
{
    struct Case {
        const char* name;
        Samples samples;
        std::size_t expected;
    };
    // Quiet at the start or end is shortened like a pause in the middle: 2 s before 1 s of sound
    // become 1 + 1 s, and 2.5 s after 1 s of sound become 1 + 1 s too. A pause of exactly the
    // limit is kept.
    Samples quietStart = constant(2, 0);
    append(quietStart, 1, 0.1f);
    Samples quietEnd = constant(1, 0.1f);
    append(quietEnd, 2.5, 0);
    Samples oneSecondPause = constant(1, 0.1f);
    append(oneSecondPause, 1, 0);
    append(oneSecondPause, 1, 0.1f);
    const Case cases[] = {
        {"quiet start of 2 s", quietStart, at(2)},
        {"quiet end of 2.5 s", quietEnd, at(2)},
        {"1 s pause stays", oneSecondPause, at(3)},
        {"shorter than the longest pause", constant(0.5, 0), at(0.5)},
        {"empty", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioRecorder::shortenPauses(c.samples, 1.0).size(), c.expected) << c.name;

    Samples unchanged = oneSecondPause;
    const float* data = unchanged.data();
    EXPECT_EQ(AudioRecorder::shortenPauses(std::move(unchanged), 1.0).data(), data) << "nothing shortened: no copy";
}

TEST(AudioAnalysis, LevelsSummaryAndLevel)
{
    // One sample short of a frame is no audio at all. For pure zeros the level is shown as -140
    // dB, as the logarithm of 0 has no value, and the floor of 0.003 is shown as -50 dB.
    EXPECT_EQ(AudioRecorder::levelsSummary(Samples(319, 0.5f)), "no audio");
    EXPECT_EQ(AudioRecorder::levelsSummary(constant(1, 0)), "speech -140 dB, background -140 dB, floor -50 dB");
    // 50 frames in all, of which the last five are loud. The floor is 2.5 x 0.001 = 0.0025, which
    // is about -52 dB.
    Samples speech = constant(0.9, 0.001f); // background −60 dB
    append(speech, 0.1, 0.1f); // speech −20 dB in the loudest twentieth
    EXPECT_EQ(AudioRecorder::levelsSummary(speech), "speech -20 dB, background -60 dB, floor -52 dB");

    EXPECT_EQ(AudioRecorder::level(Samples(1600, 0)), 0.0f);
    EXPECT_EQ(AudioRecorder::level(Samples(1600, 1)), 1.0f);
    // -32.5 dB is the middle of the scale and values from -10 dB up read as 1, so on a scale even
    // in dB the zero point lies at -55 dB.
    EXPECT_NEAR(AudioRecorder::level(Samples(1600, std::pow(10.0f, -32.5f / 20))), 0.5f, 1e-4);
    EXPECT_EQ(AudioRecorder::level(Samples(1600, 0.5f)), 1.0f) << "−6 dBFS is above −10";
}

TEST(AudioAnalysis, WavHeaderOfNothing)
{
    // Even without samples a full header of 44 bytes comes out. Its first size field is 36, since
    // it leaves out the 8 bytes up to and including itself.
    const std::string wav = AudioRecorder::wavData({});
    EXPECT_EQ(hex(wav),
        "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 "
        "80 3E 00 00 00 7D 00 00 02 00 10 00 64 61 74 61 00 00 00 00");
}

TEST(AudioAnalysis, WavSampleConversion)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sample;
        const char* bytes;
    };
    // Samples are limited to the range -1 to 1, multiplied by 32767 and cut towards zero, low byte
    // first. So 0.5 gives 16383.5, stored as 16383 (FF 3F), and -0.5 gives -16383 (01 C0). The
    // lowest value is -32767, never -32768. Not-a-number comes out as the largest value.
    const Case cases[] = {
        {0.5f, "FF 3F"},
        {1.0f, "FF 7F"},
        {2.0f, "FF 7F"},
        {nan, "FF 7F"},
        {-1.0f, "01 80"},
        {-3.0f, "01 80"},
        {0.0f, "00 00"},
        {-0.5f, "01 C0"},
        {0.99999f, "FE 7F"},
    };
    for (const Case& c : cases) {
        const std::string wav = AudioRecorder::wavData(std::vector<float>{c.sample});
        // 44 bytes of header and one sample of two bytes: the first size field is then 36 + 2 = 38
        // (26 in hex) and the second is 2.
        ASSERT_EQ(wav.size(), 46u);
        EXPECT_EQ(hex(wav.substr(44)), c.bytes) << c.sample;
        EXPECT_EQ(hex(wav.substr(4, 4)), "26 00 00 00");
        EXPECT_EQ(hex(wav.substr(40, 4)), "02 00 00 00");
    }
}

TEST(AudioAnalysis, WavRefusesDataBeyondThirtyTwoBits)
{
    // Only the length is looked at before refusing, so a short buffer can stand for a long one.
    const std::vector<float> buffer(4);
    // The first size field holds 36 plus two bytes per sample. This count is the smallest that
    // does not fit: 2147483630 samples need 4294967296, one more than 32 bits can hold.
    const std::size_t tooMany = (std::size_t{0xFFFFFFFF} - 36) / 2 + 1;
    try {
        static_cast<void>(AudioRecorder::wavData(std::span<const float>(buffer.data(), tooMany)));
        FAIL() << "expected an error";
    } catch (const AudioRecorder::RecorderError& error) {
        EXPECT_EQ(error.kind(), AudioRecorder::RecorderError::Kind::tooLong);
    }
}

TEST(AudioAnalysis, LoadSamplesConvertsToSixteenKilohertzMono)
{
    TempDir dir;
    struct Case {
        int rate;
        int channels;
    };
    // The cases cover resampling down and up, mixing two channels, and a file that already has the
    // right format. Each expects 24000 samples, give or take two for the resampler's rounding.
    for (const Case c : {Case{48000, 2}, Case{44100, 1}, Case{16000, 1}, Case{8000, 2}}) {
        const auto file = dir.path() / "tone.wav";
        writeSine(file, c.rate, c.channels, 1.5);
        const Samples samples = AudioRecorder::loadSamples(file);
        EXPECT_NEAR(static_cast<double>(samples.size()), at(1.5), 2) << c.rate << "/" << c.channels;
        // A 0.5 sine keeps its RMS of 0.354 through mixing and resampling.
        EXPECT_NEAR(AudioRecorder::rms(std::span(samples).subspan(at(0.5), at(0.5))), 0.3536f, 0.01f) << c.rate;
    }
}

TEST(AudioAnalysis, LoadSamplesReadsItsOwnWavImageExactly)
{
    TempDir dir;
    // The values are whole 16-bit steps from -500 to 499. Writing multiplies by 32767 and cuts
    // off, so 97 steps are stored as 96: the comparison has to allow for one step.
    Samples samples(1000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(static_cast<int>(i) - 500) / 32768.0f;
    const auto file = dir.path() / "image.wav";
    Files::writeAtomically(file, AudioRecorder::wavData(samples));
    const Samples loaded = AudioRecorder::loadSamples(file);
    ASSERT_EQ(loaded.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); i += 97)
        EXPECT_NEAR(loaded[i], samples[i], 1.0 / 32768) << i;
}

TEST(AudioAnalysis, LoadSamplesReportsUnreadableFiles)
{
    TempDir dir;
    Files::writeAtomically(dir.path() / "notes.txt", "not audio at all");
    // A file that is missing and one that is there but holds no sound must both end in a FileError
    // with a text to show. Another type of exception is not caught here and fails the test.
    for (const auto& file : {dir.path() / "missing.wav", dir.path() / "notes.txt"}) {
        try {
            static_cast<void>(AudioRecorder::loadSamples(file));
            ADD_FAILURE() << file << ": expected an error";
        } catch (const FileError& error) {
            EXPECT_FALSE(error.description().empty());
        }
    }
}

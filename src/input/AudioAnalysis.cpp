// The pure analysis functions of AudioRecorder: silence floor and test, trimming, pause
// shortening, loudness summary, level and the WAV image.
#include "input/AudioRecorder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tamblor {
namespace {

constexpr std::size_t frameLength = 320; // 20 ms
constexpr std::size_t windowLength = 1600; // 100 ms
constexpr std::size_t floorSpan = 48000; // the first 3 s decide the floor
// Used when too few frames can be measured. It equals the maximum, so an unknown background gets
// the strictest floor.
constexpr float floorDefault = 0.003f;
constexpr float floorMinimum = 0.0006f;
constexpr float floorMaximum = 0.003f;
// A window above this counts as speech whatever the threshold is.
constexpr float speechWindowLevel = 0.003f;
constexpr float audibleFrameLevel = 0.00001f;
constexpr std::size_t wavHeaderSize = 44;

float thresholdFor(std::span<const float> samples, std::optional<float> threshold)
{
    return threshold ? *threshold : AudioRecorder::silenceFloor(samples);
}

// RMS values of the whole frames of `samples`.
std::vector<float> wholeFrameLevels(std::span<const float> samples)
{
    std::vector<float> levels;
    levels.reserve(samples.size() / frameLength);
    // A shorter rest at the end is left out: 1000 samples give three frames, and the last 40
    // aren't measured.
    for (std::size_t start = 0; start + frameLength <= samples.size(); start += frameLength)
        levels.push_back(AudioRecorder::rms(samples.subspan(start, frameLength)));
    return levels;
}

bool isLoudFrame(std::span<const float> samples, std::size_t start, float threshold)
{
    // The last frame may be shorter than the others; subspan must not reach past the end.
    const std::size_t length = std::min(frameLength, samples.size() - start);
    return AudioRecorder::rms(samples.subspan(start, length)) > threshold;
}

double decibels(float value)
{
    // The lower bound keeps log10 away from zero, so complete silence gives −140 dB instead of
    // minus infinity.
    return 20.0 * std::log10(std::max(static_cast<double>(value), 1e-7));
}

void putLE(std::string& out, std::size_t at, std::uint32_t value, int bytes)
{
    // Lowest byte first: 16 in four bytes is written as 10 00 00 00 in hex. The string must
    // already be long enough.
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

float AudioRecorder::rms(std::span<const float> samples)
{
    // An empty span would divide zero by zero and give NaN.
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float x : samples)
        sum += x * x;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

float AudioRecorder::silenceFloor(std::span<const float> samples)
{
    std::vector<float> levels = wholeFrameLevels(samples.first(std::min(samples.size(), floorSpan)));
    // Frames of digital silence would pull the floor down. The negated test also drops NaN, which
    // would break the ordering the sort relies on.
    std::erase_if(levels, [](float level) { return !(level > audibleFrameLevel); });
    if (levels.size() < 10)
        return floorDefault;
    std::sort(levels.begin(), levels.end());
    // The level that about a twentieth of the frames stay below stands for the background, and the
    // floor lies 2.5 times above it. Three full seconds give 150 frames, so the eighth quietest
    // counts: 0.0005 gives 0.00125, while 0.002 would give 0.005 and is held at 0.003.
    return std::clamp(levels[levels.size() / 20] * 2.5f, floorMinimum, floorMaximum);
}

bool AudioRecorder::isSilent(std::span<const float> samples, std::optional<float> threshold)
{
    if (samples.empty())
        return true;
    const float limit = thresholdFor(samples, threshold);
    // Counted over the whole recording, not in a row: three quieter windows above the limit are
    // enough wherever they lie, while one or two may be a click.
    int loudWindows = 0;
    for (std::size_t start = 0; start < samples.size(); start += windowLength) {
        const float level = rms(samples.subspan(start, std::min(windowLength, samples.size() - start)));
        if (level > speechWindowLevel)
            return false;
        if (level > limit && ++loudWindows >= 3)
            return false;
    }
    return true;
}

AudioRecorder::Samples AudioRecorder::trimSilence(Samples samples, std::optional<float> threshold, double padding)
{
    if (samples.empty())
        return samples;
    const float limit = thresholdFor(samples, threshold);
    const std::size_t count = samples.size();

    std::optional<std::size_t> firstLoud;
    for (std::size_t start = 0; start < count; start += frameLength) {
        if (isLoudFrame(samples, start, limit)) {
            firstLoud = start;
            break;
        }
    }
    // With nothing loud, the samples come back whole, not empty.
    if (!firstLoud)
        return samples;
    std::size_t lastLoud = *firstLoud;
    // Walks back over the same frame grid: 1000 samples start at 960, the short last frame.
    // Stopping at the first loud frame keeps the unsigned index from wrapping below zero, and
    // lastLoud then stays on that frame.
    for (std::size_t start = (count - 1) / frameLength * frameLength; start > *firstLoud; start -= frameLength) {
        if (isLoudFrame(samples, start, limit)) {
            lastLoud = start;
            break;
        }
    }

    const auto pad = static_cast<std::size_t>(std::max(padding, 0.0) * sampleRate);
    // With a pad of 1600 samples, a first loud frame at 3200 and a last at 6400, samples 1600 up
    // to 8320 stay. The comparison avoids an unsigned underflow when speech starts within the pad.
    const std::size_t from = *firstLoud > pad ? *firstLoud - pad : 0;
    const std::size_t to = std::min(count, lastLoud + frameLength + pad);
    if (from == 0 && to == count)
        return samples;
    // The end goes first, because erasing the front would shift the position `to` refers to.
    samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(to), samples.end());
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(from));
    return samples;
}

AudioRecorder::Samples AudioRecorder::shortenPauses(Samples samples, std::optional<float> threshold, double maxPause)
{
    const auto longest = static_cast<std::size_t>(std::max(maxPause, 0.0) * sampleRate);
    // No pause can be longer than the whole recording, so there is nothing to shorten.
    if (longest >= samples.size())
        return samples;
    const float limit = thresholdFor(samples, threshold);
    const std::size_t half = longest / 2;

    // Compacts in place: everything written lies at or before what is still to be read, so the
    // loudness of every frame is judged on the original audio.
    float* data = samples.data();
    std::size_t write = 0;
    auto keep = [&](std::size_t from, std::size_t length) {
        // The ranges can overlap once a pause has been cut, hence memmove. Until then both
        // positions are equal and nothing needs to move.
        if (write != from)
            std::memmove(data + write, data + from, length * sizeof(float));
        write += length;
    };
    std::size_t pauseStart = 0;
    std::size_t pauseLength = 0;
    auto endPause = [&] {
        if (pauseLength <= longest) {
            keep(pauseStart, pauseLength);
        } else {
            // Both edges of a long pause stay, so the sound next to the speech isn't cut. With a
            // longest pause of 8000 samples, one of 12800 keeps its first and last 4000 and loses
            // the 4800 between them.
            keep(pauseStart, half);
            keep(pauseStart + pauseLength - half, half);
        }
        pauseLength = 0;
    };
    for (std::size_t start = 0; start < samples.size(); start += frameLength) {
        const std::size_t length = std::min(frameLength, samples.size() - start);
        if (isLoudFrame(samples, start, limit)) {
            endPause();
            keep(start, length);
        } else {
            if (pauseLength == 0)
                pauseStart = start;
            // Quiet frames are only counted here; endPause writes them once the length of the
            // pause is known.
            pauseLength += length;
        }
    }
    // A pause that runs to the end has no loud frame after it to write it, and would otherwise be
    // lost whole.
    endPause();
    samples.resize(write);
    return samples;
}

std::string AudioRecorder::levelsSummary(std::span<const float> samples)
{
    std::vector<float> levels = wholeFrameLevels(samples);
    if (levels.empty())
        return "no audio";
    std::sort(levels.begin(), levels.end());
    // Percentiles rather than extremes, so a single click or dropout doesn't decide: of 100 sorted
    // frames, index 95 is speech and index 5 background. The floor in the summary still comes from
    // the first 3 s only.
    const float speech = levels[levels.size() * 95 / 100];
    const float background = levels[levels.size() / 20];
    return fmt::format("speech {:.0f} dB, background {:.0f} dB, floor {:.0f} dB", decibels(speech),
        decibels(background), decibels(silenceFloor(samples)));
}

float AudioRecorder::level(std::span<const float> samples)
{
    // Maps −55 dB to 0 and −10 dB to 1, so −32.5 dB gives 0.5; anything outside is clamped.
    const double value = (decibels(rms(samples)) + 55.0) / 45.0;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

std::string AudioRecorder::wavData(std::span<const float> samples)
{
    // The size field at offset 4 holds the data size plus 36 in 32 bits, so larger data would wrap
    // around.
    constexpr std::uint64_t maxDataSize = std::numeric_limits<std::uint32_t>::max() - 36;
    const std::uint64_t dataSize = 2 * static_cast<std::uint64_t>(samples.size());
    if (dataSize > maxDataSize)
        throw RecorderError::tooLong();

    std::string out(wavHeaderSize + dataSize, '\0');
    std::memcpy(out.data(), "RIFF", 4);
    // Counts everything after these first eight bytes: 100 samples make 200 data bytes, 236 here
    // and 244 in all.
    putLE(out, 4, static_cast<std::uint32_t>(36 + dataSize), 4);
    std::memcpy(out.data() + 8, "WAVEfmt ", 8);
    putLE(out, 16, 16, 4);
    putLE(out, 20, 1, 2); // PCM
    putLE(out, 22, 1, 2); // channels
    putLE(out, 24, sampleRate, 4);
    putLE(out, 28, sampleRate * 2, 4);
    putLE(out, 32, 2, 2); // bytes per frame
    putLE(out, 34, 16, 2); // bits per sample
    std::memcpy(out.data() + 36, "data", 4);
    putLE(out, 40, static_cast<std::uint32_t>(dataSize), 4);

    auto* bytes = reinterpret_cast<unsigned char*>(out.data() + wavHeaderSize);
    for (const float x : samples) {
        // Not below 1 (NaN included) is full scale; −1 maps to −32767, never −32768.
        const auto value = !(x < 1.0f) ? std::int16_t{32767} : static_cast<std::int16_t>(std::max(x, -1.0f) * 32767.0f);
        // Unsigned, so that the shift below works on the plain bit pattern: −32767 is 0x8001 and
        // is written as 01 80.
        const auto bits = static_cast<std::uint16_t>(value);
        *bytes++ = static_cast<unsigned char>(bits & 0xFF);
        *bytes++ = static_cast<unsigned char>(bits >> 8);
    }
    return out;
}

} // namespace tamblor

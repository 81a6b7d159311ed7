// The audio preparation before transcription on a long recording: trimming the ends,
// shortening pauses and writing the WAV image, over 300 s of speech-like audio with pauses.
#include "input/AudioRecorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace tamblor;

namespace {

// 300 s: 4 s of "speech" (a modulated tone) then 2 s of quiet room noise, repeated, with
// 1.5 s of quiet at both ends.
AudioRecorder::Samples recording()
{
    constexpr int rate = AudioRecorder::sampleRate;
    AudioRecorder::Samples samples(static_cast<std::size_t>(300 * rate));
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.0004f;
        const double t = static_cast<double>(i) / rate;
        const double cycle = std::fmod(t - 1.5, 6.0);
        const bool speaking = t > 1.5 && t < 298.5 && cycle < 4.0;
        const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t);
        const double voice = speaking ? 0.2 * std::sin(2 * std::numbers::pi * 180 * t) * envelope : 0;
        samples[i] = static_cast<float>(voice) + hiss;
    }
    return samples;
}

void trimShortenAndWav(benchmark::State& state)
{
    const AudioRecorder::Samples input = recording();
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming(); // the copy stands in for the recorder's own buffer
        AudioRecorder::Samples samples = input;
        state.ResumeTiming();
        samples = AudioRecorder::trimSilence(std::move(samples), 0.25);
        samples = AudioRecorder::shortenPauses(std::move(samples), 1.0);
        const std::string wav = AudioRecorder::wavData(samples);
        bytes = wav.size();
        benchmark::DoNotOptimize(wav.data());
    }
    state.counters["wav_MB"] = static_cast<double>(bytes) / 1e6;
}

void silenceTestAndSummary(benchmark::State& state)
{
    const AudioRecorder::Samples input = recording();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioRecorder::isSilent(input));
        benchmark::DoNotOptimize(AudioRecorder::levelsSummary(input));
    }
}

} // namespace

BENCHMARK(trimShortenAndWav)->Unit(benchmark::kMillisecond);
BENCHMARK(silenceTestAndSummary)->Unit(benchmark::kMillisecond);

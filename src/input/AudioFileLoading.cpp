// AudioRecorder::loadSamples: any file libsndfile reads, mixed down to mono and resampled to
// 16 kHz with libsamplerate.
#include "input/AudioRecorder.h"

#include "support/Files.h"

#include <samplerate.h>
#include <sndfile.h>

#include <memory>

namespace tamblor {
namespace {

// Frames per read; a frame holds one sample for each channel, so a stereo block fills 32768
// floats.
constexpr sf_count_t blockFrames = 16384;

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
struct ResamplerDeleter {
    void operator()(SRC_STATE* state) const { src_delete(state); }
};

// Carries libsamplerate's own message when a conversion fails midway; a resampler that can't be
// created gives converterFailed instead.
class ConversionError final : public Error {
public:
    using Error::Error;
};

} // namespace

AudioRecorder::Samples AudioRecorder::loadSamples(const std::filesystem::path& file)
{
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> sound(sf_open(file.c_str(), SFM_READ, &info));
    // No handle exists after a failed open, so the null argument asks libsndfile for the error of
    // that open.
    if (!sound)
        throw FileError(sf_strerror(nullptr));
    if (info.channels <= 0 || info.samplerate <= 0)
        throw RecorderError::converterFailed();

    const auto channels = static_cast<std::size_t>(info.channels);
    // Output rate over input rate: a 48 kHz file gives 1/3, so a full block becomes about 5461
    // samples.
    const double ratio = static_cast<double>(sampleRate) / info.samplerate;
    std::unique_ptr<SRC_STATE, ResamplerDeleter> resampler;
    // A file already at the target rate leaves `resampler` null, and the loop then appends the
    // mono samples as they are.
    if (info.samplerate != sampleRate) {
        int error = 0;
        resampler.reset(src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error));
        if (!resampler)
            throw RecorderError::converterFailed();
    }

    Samples result;
    // Only a size estimate to spare reallocations; the inserts below still grow the result if it
    // falls short.
    if (info.frames > 0)
        result.reserve(static_cast<std::size_t>(static_cast<double>(info.frames) * ratio) + 64);
    std::vector<float> interleaved(static_cast<std::size_t>(blockFrames) * channels);
    std::vector<float> mono(static_cast<std::size_t>(blockFrames));
    std::vector<float> converted(static_cast<std::size_t>(static_cast<double>(blockFrames) * ratio) + 64);

    bool atEnd = false;
    while (!atEnd) {
        // A read error counts as the end of the file.
        const sf_count_t got = sf_readf_float(sound.get(), interleaved.data(), blockFrames);
        const auto frames = static_cast<std::size_t>(std::max<sf_count_t>(got, 0));
        // A short read doesn't end the loop, only one without frames does. That last pass still
        // runs the code below, which lets the resampler give up its tail.
        atEnd = frames == 0;
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += interleaved[i * channels + c];
            // The mean, not the sum, keeps the mix within the channels' range: 0.5 and -0.1 give
            // 0.2.
            mono[i] = sum / static_cast<float>(channels);
        }
        if (!resampler) {
            result.insert(result.end(), mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(frames));
            continue;
        }
        // Feed the block (or, at the end, nothing) until the resampler has handed out all it holds.
        SRC_DATA data{};
        data.data_in = mono.data();
        data.input_frames = static_cast<long>(frames);
        data.src_ratio = ratio;
        data.end_of_input = atEnd ? 1 : 0;
        while (true) {
            data.data_out = converted.data();
            data.output_frames = static_cast<long>(converted.size());
            if (const int error = src_process(resampler.get(), &data); error != 0)
                throw ConversionError(src_strerror(error));
            result.insert(result.end(), converted.begin(), converted.begin() + data.output_frames_gen);
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            // Before the end, a consumed block is enough, as the resampler keeps its remainder for
            // the next one. At the end the input is empty from the start, so only a call that
            // yields nothing shows that the tail is out.
            if (data.input_frames == 0 && (!atEnd || data.output_frames_gen == 0))
                break;
        }
    }
    return result;
}

} // namespace tamblor

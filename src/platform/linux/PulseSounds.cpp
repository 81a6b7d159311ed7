/*
 * Plays short WAV files by storing them in the sound server's sample cache and triggering them by
 * name. play() makes sure the connection is up, uploads a sound the first time it is needed on
 * that connection, and then asks the server to play it. Uploading and playing both block on the
 * shared PulseConnection until its callbacks signal. Each step returns an empty optional on
 * success and a readable reason on failure.
 */
#include "platform/linux/PulseSounds.h"

#include "platform/linux/PulseConnection.h"
#include "support/ProgramLayout.h"
#include "support/Text.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <optional>

namespace tamblor {
namespace {

// Sounds are a few hundred milliseconds long: anything larger is not one of ours.
constexpr sf_count_t maxFrames = 10 * 48000;

// One decoded file; samples holds frames times channels values, so 24000 stereo frames are 48000
// floats.
struct SoundData {
    std::vector<float> samples; // interleaved
    int rate = 0;
    int channels = 0;
};

// Gives nothing for a file that can't be opened, is empty, is longer than maxFrames or has more
// than two channels; upload() then tries the next folder.
std::optional<SoundData> readSound(const std::filesystem::path& file)
{
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (!handle) {
        return std::nullopt;
    }
    std::optional<SoundData> sound;
    if (info.frames > 0 && info.frames <= maxFrames && info.channels >= 1 && info.channels <= 2) {
        SoundData data;
        data.rate = info.samplerate;
        data.channels = info.channels;
        data.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
        const sf_count_t read = sf_readf_float(handle, data.samples.data(), info.frames);
        // Fewer frames may be decoded than the header promised. If 20000 of 24000 stereo frames
        // are read, the buffer shrinks from 48000 to 40000 floats, so no silence is uploaded at
        // the end.
        data.samples.resize(static_cast<std::size_t>(read * info.channels));
        if (read > 0) {
            sound = std::move(data);
        }
    }
    sf_close(handle);
    return sound;
}

// Carries the server's answer from the callback on the loop's thread back to playCached(), with
// the connection to signal.
struct PlayResult {
    PulseConnection* connection = nullptr;
    bool done = false;
    bool success = false;
};

} // namespace

PulseSounds::PulseSounds(std::shared_ptr<PulseConnection> connection, std::vector<std::filesystem::path> folders)
    : m_connection(std::move(connection))
    , m_folders(std::move(folders))
{
}

// Without a known program root the list is empty, and upload() then finds no file for any name.
std::vector<std::filesystem::path> PulseSounds::installedFolders()
{
    std::vector<std::filesystem::path> folders;
    if (!ProgramLayout::root().empty()) {
        folders.push_back(ProgramLayout::root() / ProgramLayout::dataFolder / "sounds");
    }
    return folders;
}

std::optional<std::string> PulseSounds::play(const std::string& name, float volume)
{
    // The connection's lock alone is not enough: it is released during every wait, and a second
    // play() could then change m_uploaded halfway through this one. The mutex is taken first and
    // held throughout.
    std::lock_guard guard(m_mutex);
    PulseConnection::Lock lock(*m_connection);
    if (!m_connection->ensureConnected()) {
        return "no sound server (" + m_connection->lastError() + ")";
    }
    if (m_uploadedOn != m_connection->context()) {
        // A new connection, perhaps to a restarted server whose cache is empty.
        m_uploadedOn = m_connection->context();
        m_uploaded.clear();
    }
    // "Tink" is cached as "tamblor-tink", while the file looked for keeps its case: "Tink.wav".
    const std::string sample = "tamblor-" + Text::lowercased(name);
    std::optional<std::string> problem;
    // Two attempts cover a server that dropped an entry we believe is there: the first play
    // reports no such sample, the name is erased, and the second round uploads and plays it again.
    // Any other failure returns at once, and a second missing entry ends the loop with that
    // problem.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_uploaded.contains(name)) {
            problem = upload(name, sample);
            if (problem) {
                return problem;
            }
            m_uploaded.insert(name);
        }
        bool noSuchSample = false;
        problem = playCached(sample, volume, noSuchSample);
        if (!problem || !noSuchSample) {
            return problem;
        }
        m_uploaded.erase(name); // the server forgot it: upload again, once
    }
    return problem;
}

std::optional<std::string> PulseSounds::upload(const std::string& name, const std::string& sample)
{
    std::optional<SoundData> sound;
    for (const auto& folder : m_folders) {
        sound = readSound(folder / (name + ".wav"));
        if (sound) {
            break;
        }
    }
    if (!sound) {
        return name + ".wav not found or unreadable";
    }
    const pa_sample_spec spec{
        PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sound->rate), static_cast<std::uint8_t>(sound->channels)};
    pa_stream* stream = pa_stream_new(m_connection->context(), sample.c_str(), &spec, nullptr);
    if (!stream) {
        return "couldn't upload " + name + " (" + m_connection->lastError() + ")";
    }
    pa_stream_set_state_callback(
        stream, [](pa_stream*, void* connection) { static_cast<PulseConnection*>(connection)->signal(); },
        m_connection.get());
    // The server must be told the exact size beforehand: 48000 floats are 192000 bytes.
    const std::size_t bytes = sound->samples.size() * sizeof(float);
    bool uploaded = false;
    if (pa_stream_connect_upload(stream, bytes) == 0) {
        bool written = false;
        // Follows the stream through its states: once it is ready the whole sound is written and
        // the upload finished, and the server then ends the stream. Termination therefore means
        // success, but only after the data was written. The state is read before each wait, so a
        // change that has already happened is not waited for.
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_TERMINATED) {
                uploaded = written;
                break;
            }
            if (state == PA_STREAM_FAILED) {
                break;
            }
            if (state == PA_STREAM_READY && !written) {
                written = true;
                if (pa_stream_write(stream, sound->samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0
                    || pa_stream_finish_upload(stream) < 0) {
                    break;
                }
                continue;
            }
            m_connection->waitForSignal();
        }
    }
    std::optional<std::string> problem;
    if (!uploaded) {
        problem = "couldn't upload " + name + " (" + m_connection->lastError() + ")";
    }
    // The callback is removed first, so the cleanup below no longer signals through it. Only a
    // stream that is still ready, as after a failed write, needs disconnecting; an ended or failed
    // one is just released.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
    return problem;
}

std::optional<std::string> PulseSounds::playCached(const std::string& sample, float volume, bool& noSuchSample)
{
    PlayResult result;
    result.connection = m_connection.get();
    // Volume is linear from 0 to 1: zero or less is muted, and 1.5 is limited to 1, so a sound is
    // never amplified.
    const pa_volume_t level = volume <= 0 ? PA_VOLUME_MUTED : pa_sw_volume_from_linear(std::min(volume, 1.0f));
    pa_operation* operation = pa_context_play_sample(
        m_connection->context(), sample.c_str(), nullptr, level,
        [](pa_context*, int success, void* data) {
            auto* answer = static_cast<PlayResult*>(data);
            answer->done = true;
            answer->success = success != 0;
            answer->connection->signal();
        },
        &result);
    // Two things can go wrong: the operation may never complete, or it completes and the callback
    // reports failure. `result` can live on the stack because wait() returns only once the
    // operation has ended or been cancelled.
    if (!m_connection->wait(operation) || !result.success) {
        // Only this error makes play() upload again; without a context the flag stays false.
        noSuchSample = m_connection->context() && pa_context_errno(m_connection->context()) == PA_ERR_NOENTITY;
        return "couldn't play " + sample + " (" + m_connection->lastError() + ")";
    }
    return std::nullopt;
}

} // namespace tamblor

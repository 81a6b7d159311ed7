#include "platform/linux/PulseAudioInput.h"

#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseConnection.h"
#include "support/Error.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace tamblor {
namespace {

constexpr std::uint32_t captureRate = 16000;

class PulseStream final : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection,
        AudioInput::ChunkHandler handler,
        AudioInput::FailureHandler failed)
        : m_connection(std::move(connection))
        , m_handler(std::move(handler))
        , m_failed(std::move(failed))
    {
    }

    ~PulseStream() override
    {
        PulseConnection::Lock lock(*m_connection);
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }

    // Connects the record stream (Lock held). Throws Error when the server refuses.
    void connect(const std::string& sourceName)
    {
        if (!m_connection->ensureConnected())
            throw Error(m_connection->lastError());
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, captureRate, 1};
        m_stream = pa_stream_new(m_connection->context(), "Dictation", &spec, nullptr);
        if (!m_stream)
            throw Error(m_connection->lastError());
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->stateChanged(); }, this);
        pa_stream_set_read_callback(
            m_stream, [](pa_stream*, size_t, void* self) { static_cast<PulseStream*>(self)->readAvailable(); }, this);
        // 20 ms fragments keep the level and the live preview responsive.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = captureRate * sizeof(float) / 50;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, sourceName.c_str(), &attributes, flags) < 0)
            throw Error(m_connection->lastError());
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) {
                m_ready = true;
                return;
            }
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
                throw Error(m_connection->lastError());
            m_connection->waitForSignal();
        }
    }

    bool isRunning() const override
    {
        PulseConnection::Lock lock(*m_connection);
        return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

private:
    // On the loop's thread. A stream that was recording and then fails (the server went away, or
    // the source did) tells its owner once; our own disconnect clears this callback first.
    void stateChanged()
    {
        m_connection->signal();
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (!m_ready || m_failureReported || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED))
            return;
        m_failureReported = true;
        const int error = pa_context_errno(pa_stream_get_context(m_stream));
        const std::string reason = state == PA_STREAM_TERMINATED
            ? std::string("the sound server ended the stream")
            : std::string(error != 0 ? pa_strerror(error) : "the stream failed");
        if (m_failed)
            m_failed(reason);
    }

    // On the loop's thread.
    void readAvailable()
    {
        while (pa_stream_readable_size(m_stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data) {
                const std::span<const float> samples(static_cast<const float*>(data), bytes / sizeof(float));
                m_handler(AudioInput::Chunk{samples, static_cast<double>(captureRate), 1});
            }
            pa_stream_drop(m_stream); // a hole (no data) is dropped as well
        }
    }

    std::shared_ptr<PulseConnection> m_connection;
    AudioInput::ChunkHandler m_handler;
    AudioInput::FailureHandler m_failed;
    pa_stream* m_stream = nullptr;
    bool m_ready = false; // loop thread, or under the lock
    bool m_failureReported = false; // loop thread
};

} // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

// Answers from the last connection attempt and never connects, so the main thread never
// waits for the server. A server that was not reachable (not started yet, or restarting) may be
// back at the next attempt, so that is "not determined", never "denied": requestPermission()
// and every device open try again.
AudioInput::Permission PulseAudioInput::permission()
{
    return m_connection->lastKnownReachable() == true ? Permission::authorised : Permission::notDetermined;
}

bool PulseAudioInput::requestPermission()
{
    PulseConnection::Lock lock(*m_connection);
    return m_connection->ensureConnected();
}

std::vector<AudioInput::CaptureDevice> PulseAudioInput::captureDevices()
{
    PulseConnection::Lock lock(*m_connection);
    std::vector<CaptureDevice> devices;
    for (const AudioSource& source : PulseAudioDevices::listSources(*m_connection)) {
        if (!source.isMonitor)
            devices.push_back({source.name, source.description.empty() ? source.name : source.description});
    }
    return devices;
}

std::optional<AudioInput::CaptureDevice> PulseAudioInput::defaultCaptureDevice()
{
    PulseConnection::Lock lock(*m_connection);
    const std::string name = PulseAudioDevices::defaultSourceName(*m_connection);
    if (name.empty())
        return std::nullopt;
    // Without a microphone the server makes an output's monitor the default source: recording
    // that would capture what the desktop plays, so it does not count as a default microphone.
    for (const AudioSource& source : PulseAudioDevices::listSources(*m_connection)) {
        if (source.name == name && !source.isMonitor)
            return CaptureDevice{source.name, source.description.empty() ? source.name : source.description};
    }
    return std::nullopt;
}

std::unique_ptr<AudioStream>
PulseAudioInput::open(const CaptureDevice& device, ChunkHandler handler, FailureHandler failed)
{
    auto stream = std::make_unique<PulseStream>(m_connection, std::move(handler), std::move(failed));
    PulseConnection::Lock lock(*m_connection);
    stream->connect(device.uid);
    return stream;
}

} // namespace tamblor

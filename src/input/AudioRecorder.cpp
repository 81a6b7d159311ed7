#include "input/AudioRecorder.h"

#include "input/AudioDevices.h"
#include "platform/AudioDeviceQuery.h"
#include "platform/AudioInput.h"
#include "settings/Log.h"
#include "support/Executor.h"
#include "support/Scheduler.h"
#include "support/MainThread.h"

#include <fmt/format.h>
#include <samplerate.h>

#include <mutex>

namespace tamblor {
namespace {

using namespace std::chrono_literals;
constexpr auto levelInterval = 80ms;

// Turns whatever the device delivers into 16 kHz mono. The resampler keeps its state between
// chunks and is remade only when the device's format changes.
class ChunkConverter final {
public:
    ~ChunkConverter() { reset(); }

    // False when the chunk cannot be converted (it is then skipped).
    bool convert(const AudioInput::Chunk& chunk, AudioRecorder::Samples& out)
    {
        const std::size_t frames = chunk.frames();
        if (frames == 0 || !(chunk.sampleRate > 0))
            return false;
        if (chunk.channels == 1 && chunk.sampleRate == AudioRecorder::sampleRate) {
            out.assign(chunk.samples.begin(), chunk.samples.begin() + static_cast<std::ptrdiff_t>(frames));
            return true;
        }
        m_mono.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (unsigned c = 0; c < chunk.channels; ++c)
                sum += chunk.samples[i * chunk.channels + c];
            m_mono[i] = sum / static_cast<float>(chunk.channels);
        }
        if (chunk.sampleRate == AudioRecorder::sampleRate) {
            out = m_mono;
            return true;
        }
        if (!m_state || m_inputRate != chunk.sampleRate) {
            reset();
            int error = 0;
            m_state = src_new(SRC_SINC_FASTEST, 1, &error);
            if (!m_state)
                return false;
            m_inputRate = chunk.sampleRate;
        }
        const double ratio = AudioRecorder::sampleRate / chunk.sampleRate;
        out.resize(static_cast<std::size_t>(static_cast<double>(frames) * ratio) + 64);
        SRC_DATA data{};
        data.data_in = m_mono.data();
        data.input_frames = static_cast<long>(frames);
        data.src_ratio = ratio;
        std::size_t produced = 0;
        while (data.input_frames > 0) {
            if (produced == out.size())
                out.resize(out.size() * 2);
            data.data_out = out.data() + produced;
            data.output_frames = static_cast<long>(out.size() - produced);
            if (src_process(m_state, &data) != 0)
                return false;
            produced += static_cast<std::size_t>(data.output_frames_gen);
            data.data_in += data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            if (data.input_frames_used == 0 && data.output_frames_gen == 0)
                break;
        }
        out.resize(produced);
        return true;
    }

private:
    void reset()
    {
        if (m_state)
            src_delete(m_state);
        m_state = nullptr;
    }

    SRC_STATE* m_state = nullptr;
    double m_inputRate = 0;
    std::vector<float> m_mono;
};

std::shared_ptr<const Error> asError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AudioRecorder::RecorderError& error) {
        return std::make_shared<AudioRecorder::RecorderError>(error);
    } catch (const Error& error) {
        return std::make_shared<Error>(error);
    } catch (const std::exception& error) {
        return std::make_shared<Error>(error.what());
    } catch (...) {
        return std::make_shared<Error>("Unknown error");
    }
}

} // namespace

struct AudioRecorder::Shared {
    Scheduler* scheduler = nullptr;
    AudioInput* input = nullptr;
    AudioDeviceQuery* devices = nullptr;
    AudioRecorder* owner = nullptr; // main thread only; cleared when the recorder goes

    mutable std::mutex lock;
    Samples samples;
    std::unique_ptr<AudioStream> session;
    std::uint64_t token = 0;
    bool accepting = false;
    bool muted = false;
    std::optional<Scheduler::TimePoint> awaitingFirstAudioSince;
    ChunkHandler chunkHandler;
};

namespace {

// The capture device for the resolved record: by uid, then by name, then the default.
std::optional<AudioInput::CaptureDevice> captureDevice(AudioInput& input, const std::optional<AudioDevice>& record)
{
    if (record) {
        const std::vector<AudioInput::CaptureDevice> all = input.captureDevices();
        if (!record->uid.empty()) {
            for (const auto& device : all) {
                if (device.uid == record->uid)
                    return device;
            }
        }
        for (const auto& device : all) {
            if (device.name == record->name)
                return device;
        }
    }
    return input.defaultCaptureDevice();
}

} // namespace

AudioRecorder::AudioRecorder(Scheduler& scheduler, Executor& deviceQueue, AudioInput& input, AudioDeviceQuery& devices)
    : m_scheduler(scheduler)
    , m_deviceQueue(deviceQueue)
    , m_input(input)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->scheduler = &scheduler;
    m_shared->input = &input;
    m_shared->devices = &devices;
    m_shared->owner = this;
}

AudioRecorder::~AudioRecorder()
{
    m_shared->owner = nullptr;
    if (m_isRecording)
        static_cast<void>(stop());
}

void AudioRecorder::start(std::string_view preference, Completion completion)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    if (m_isRecording)
        return;
    // Only a decided refusal fails at once. An undecided answer (on Linux: the sound server was
    // not reachable at the last attempt) is asked again off the main thread as the device opens.
    if (m_input.permission() == AudioInput::Permission::denied) {
        if (completion)
            completion(std::unexpected(std::make_shared<RecorderError>(RecorderError::permissionDenied())));
        return;
    }
    m_isRecording = true;
    const Scheduler::TimePoint startTime = m_scheduler.now();
    std::uint64_t token = 0;
    {
        std::lock_guard lock(m_shared->lock);
        token = ++m_shared->token;
        m_shared->samples.clear();
        m_shared->accepting = true;
        m_shared->muted = false;
        m_shared->awaitingFirstAudioSince = startTime;
    }

    std::weak_ptr<Shared> weak = m_shared;
    Scheduler* scheduler = &m_scheduler;
    m_deviceQueue.execute([weak, token, startTime, preference = std::string(preference),
                              completion = std::move(completion), scheduler]() mutable {
        openDevice(weak, token, startTime, preference, completion);
        // What the completion holds belongs to the main thread (the caller's last reference
        // to its objects may be in it): it is let go there, never on the device queue.
        scheduler->post([done = std::move(completion)] {});
    });
}

// On the device queue: opens the chosen device for the start with `token`.
void AudioRecorder::openDevice(const std::weak_ptr<Shared>& weak,
    std::uint64_t token,
    Scheduler::TimePoint startTime,
    const std::string& preference,
    const Completion& completion)
{
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared)
        return;
    Scheduler& scheduler = *shared->scheduler;
    // Delivered on the main thread, and only while this start is still the current one: a late
    // answer (success or failure) never reaches a newer recording.
    auto deliver = [&scheduler, weak, token, completion](StartResult result) {
        scheduler.post([weak, token, completion, result = std::move(result)] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared || !completion)
                return;
            {
                std::lock_guard lock(shared->lock);
                if (shared->token != token)
                    return;
            }
            completion(result);
        });
    };

    std::unique_ptr<AudioStream> stream;
    std::string deviceName;
    Scheduler::TimePoint builtAt;
    try {
        AudioInput& input = *shared->input;
        if (input.permission() != AudioInput::Permission::authorised && !input.requestPermission()) {
            if (input.permission() == AudioInput::Permission::denied)
                throw RecorderError::permissionDenied();
            throw RecorderError::noInputDevice(); // nothing answered: no microphone reachable now
        }
        const std::optional<AudioDevice> record = AudioDevices::resolve(*shared->devices, preference);
        const std::optional<AudioInput::CaptureDevice> device = captureDevice(*shared->input, record);
        if (!device)
            throw RecorderError::noInputDevice();
        builtAt = scheduler.now();
        deviceName = device->name;
        stream = shared->input->open(*device, chunkReceiver(weak, token), failureReceiver(weak, token));
    } catch (...) {
        deliver(std::unexpected(asError(std::current_exception())));
        return;
    }
    Log::info(fmt::format("Mic session: built in {:.2f}s, started {:.2f}s after the press",
        std::chrono::duration<double>(builtAt - startTime).count(), scheduler.secondsSince(startTime)));

    // Asked before taking our lock: the stream's own lock is held while it hands us audio.
    const bool running = stream && stream->isRunning();
    enum class Outcome { kept, notRunning, stale };
    Outcome outcome = Outcome::kept;
    {
        std::lock_guard lock(shared->lock);
        if (shared->token != token)
            outcome = Outcome::stale; // stopped or restarted meanwhile
        else if (running)
            shared->session = std::move(stream);
        else
            outcome = Outcome::notRunning;
    }
    stream.reset(); // an unwanted stream closes outside the lock
    if (outcome == Outcome::kept)
        deliver(deviceName);
    else if (outcome == Outcome::notRunning)
        deliver(std::unexpected(std::make_shared<RecorderError>(RecorderError::couldNotStart(deviceName))));
}

// The capture callback of the start with `token`, on the stream's capture thread.
AudioInput::ChunkHandler AudioRecorder::chunkReceiver(const std::weak_ptr<Shared>& weak, std::uint64_t token)
{
    auto converter = std::make_shared<ChunkConverter>();
    auto lastLevelAt = std::make_shared<std::optional<Scheduler::TimePoint>>();
    return [weak, token, converter, lastLevelAt](const AudioInput::Chunk& chunk) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        Samples converted;
        if (!converter->convert(chunk, converted) || converted.empty())
            return;
        Scheduler& scheduler = *shared->scheduler;
        bool muted = false;
        ChunkHandler handler;
        {
            std::lock_guard lock(shared->lock);
            // Audio of an earlier recording's device still closing is not this one's.
            if (!shared->accepting || shared->token != token)
                return;
            if (shared->awaitingFirstAudioSince) {
                Log::info(fmt::format("Mic: first audio {:.2f}s after the press",
                    scheduler.secondsSince(*shared->awaitingFirstAudioSince)));
                shared->awaitingFirstAudioSince.reset();
            }
            muted = shared->muted;
            if (!muted)
                shared->samples.insert(shared->samples.end(), converted.begin(), converted.end());
            handler = shared->chunkHandler;
        }
        if (handler && !muted)
            handler(converted);
        const Scheduler::TimePoint now = scheduler.now();
        if (*lastLevelAt && now - **lastLevelAt <= levelInterval)
            return;
        *lastLevelAt = now;
        const float level = muted ? 0.0f : AudioRecorder::level(converted);
        scheduler.post([weak, level] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (shared && shared->owner && shared->owner->onLevel)
                shared->owner->onLevel(level);
        });
    };
}

// The failure callback of the start with `token`, on the stream's own thread.
AudioInput::FailureHandler AudioRecorder::failureReceiver(const std::weak_ptr<Shared>& weak, std::uint64_t token)
{
    return [weak, token](const std::string& reason) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared)
            return;
        {
            std::lock_guard lock(shared->lock);
            if (!shared->accepting || shared->token != token)
                return;
        }
        shared->scheduler->post([weak, token, reason] {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared || !shared->owner)
                return;
            {
                std::lock_guard lock(shared->lock);
                if (!shared->accepting || shared->token != token)
                    return; // that recording is over already
            }
            if (shared->owner->onStreamFailed)
                shared->owner->onStreamFailed(reason);
        });
    };
}

AudioRecorder::Samples AudioRecorder::stop()
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    m_isRecording = false;
    Samples taken;
    std::unique_ptr<AudioStream> session;
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->accepting = false;
        m_shared->chunkHandler = nullptr;
        ++m_shared->token;
        taken.swap(m_shared->samples);
        session = std::move(m_shared->session);
    }
    if (session) {
        // Closing may wait for the sound server: never on the main thread.
        auto closing = std::make_shared<std::unique_ptr<AudioStream>>(std::move(session));
        m_deviceQueue.execute([closing] { closing->reset(); });
    }
    return taken;
}

void AudioRecorder::setMuted(bool muted)
{
    TAMBLOR_ASSERT_MAIN_THREAD();
    std::lock_guard lock(m_shared->lock);
    m_shared->muted = muted;
}

bool AudioRecorder::isMuted() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->muted;
}

void AudioRecorder::setChunkHandler(ChunkHandler handler)
{
    std::lock_guard lock(m_shared->lock);
    m_shared->chunkHandler = std::move(handler);
}

void AudioRecorder::handOverChunks(ChunkHandler handler)
{
    // Under the lock the capture thread takes for each chunk: a chunk that took it first is in
    // what is handed over, a later one goes to the new handler after it.
    std::lock_guard lock(m_shared->lock);
    if (handler && !m_shared->samples.empty())
        handler(m_shared->samples);
    m_shared->chunkHandler = std::move(handler);
}

AudioRecorder::Samples AudioRecorder::samples() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->samples;
}

Task<bool> AudioRecorder::ensurePermission()
{
    AudioInput* input = &m_input;
    Executor* queue = &m_deviceQueue;
    const AudioInput::Permission permission = input->permission();
    if (permission == AudioInput::Permission::authorised)
        co_return true;
    if (permission == AudioInput::Permission::denied)
        co_return false;
    const bool granted = co_await queue->run([input] { return input->requestPermission(); });
    co_return granted;
}

} // namespace tamblor

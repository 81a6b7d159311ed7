/*
 * Plays a capture device in memory: open() adds a shared stream record to m_streams, and the
 * object it returns removes that record when destroyed. push() and breakStream() pick the running
 * records under the mutex, then call their handlers after unlocking, on the caller's thread. Every
 * returned stream refers back to its SimAudioInput, which must therefore outlive it.
 */
#include "platform/sim/SimAudioInput.h"

#include "support/Error.h"

#include <algorithm>
#include <utility>

namespace tamblor {

class SimAudioStream final : public AudioStream {
public:
    SimAudioStream(SimAudioInput& owner, std::shared_ptr<SimAudioInput::Stream> stream)
        : m_owner(owner)
        , m_stream(std::move(stream))
    {
    }
    ~SimAudioStream() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        // Erases by pointer, so other streams stay open. A push() that has already collected this
        // stream's handler may still call it after the destructor returns.
        std::erase(m_owner.m_streams, m_stream);
    }
    bool isRunning() const override
    {
        std::lock_guard lock(m_owner.m_mutex);
        return m_stream->running;
    }

private:
    SimAudioInput& m_owner;
    std::shared_ptr<SimAudioInput::Stream> m_stream;
};

AudioInput::Permission SimAudioInput::permission()
{
    std::lock_guard lock(m_mutex);
    return m_permission;
}

bool SimAudioInput::requestPermission()
{
    std::lock_guard lock(m_mutex);
    ++m_permissionRequests;
    m_requestThreads.push_back(std::this_thread::get_id());
    // The request has been counted, but the permission stays as it is: true comes back only if it
    // was already authorised.
    if (m_unanswered)
        return m_permission == Permission::authorised;
    // Only an undecided permission is settled by a request. Once denied it stays denied, even with
    // m_grantOnRequest set, until setPermission() changes it.
    if (m_permission == Permission::notDetermined)
        m_permission = m_grantOnRequest ? Permission::authorised : Permission::denied;
    return m_permission == Permission::authorised;
}

std::vector<AudioInput::CaptureDevice> SimAudioInput::captureDevices()
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

std::optional<AudioInput::CaptureDevice> SimAudioInput::defaultCaptureDevice()
{
    std::lock_guard lock(m_mutex);
    return m_default;
}

std::unique_ptr<AudioStream>
SimAudioInput::open(const CaptureDevice& device, ChunkHandler handler, FailureHandler failed)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return !m_hold; });
    // Counted after the wait, so a held open() does not show in openCount() yet. One that goes on
    // to throw is counted and remembered in m_lastOpened, but adds no stream.
    ++m_openCount;
    m_lastOpened = device;
    if (m_openFailure)
        throw Error(*m_openFailure);
    // The chunk handler gets its own shared pointer so that push() can keep it alive while calling
    // it, even if the stream closes meanwhile.
    auto stream = std::make_shared<Stream>(
        Stream{std::make_shared<ChunkHandler>(std::move(handler)), std::move(failed), !m_startsStopped});
    m_streams.push_back(stream);
    return std::make_unique<SimAudioStream>(*this, std::move(stream));
}

void SimAudioInput::setPermission(Permission permission, bool grantOnRequest)
{
    std::lock_guard lock(m_mutex);
    m_permission = permission;
    m_grantOnRequest = grantOnRequest;
}

void SimAudioInput::setRequestsUnanswered(bool unanswered)
{
    std::lock_guard lock(m_mutex);
    m_unanswered = unanswered;
}

void SimAudioInput::setDevices(std::vector<CaptureDevice> devices, std::optional<CaptureDevice> defaultDevice)
{
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
    m_default = std::move(defaultDevice);
}

void SimAudioInput::failOpens(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_openFailure = std::move(description);
}

void SimAudioInput::setStartsStopped(bool stopped)
{
    std::lock_guard lock(m_mutex);
    m_startsStopped = stopped;
}

void SimAudioInput::holdOpens(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    m_released.notify_all();
}

bool SimAudioInput::push(std::span<const float> samples, double sampleRate, unsigned channels)
{
    std::vector<std::shared_ptr<ChunkHandler>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& stream : m_streams) {
            if (stream->running)
                handlers.push_back(stream->handler);
        }
    }
    // The mutex is free here, so a handler may open or close streams. Such changes do not alter
    // the list already collected for this chunk.
    for (const auto& handler : handlers)
        (*handler)(Chunk{samples, sampleRate, channels});
    return !handlers.empty();
}

bool SimAudioInput::breakStream(const std::string& reason)
{
    std::vector<FailureHandler> failures;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& stream : m_streams) {
            if (!stream->running)
                continue;
            stream->running = false; // no more audio comes
            // Taking the handler out and clearing running means a second breakStream() skips this
            // stream. An empty handler is collected too, so the result still counts the stream as
            // broken.
            failures.push_back(std::exchange(stream->failed, nullptr));
        }
    }
    for (const FailureHandler& failed : failures) {
        if (failed)
            failed(reason);
    }
    return !failures.empty();
}

int SimAudioInput::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

int SimAudioInput::openStreams() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_streams.size());
}

std::optional<AudioInput::CaptureDevice> SimAudioInput::lastOpened() const
{
    std::lock_guard lock(m_mutex);
    return m_lastOpened;
}

int SimAudioInput::permissionRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_permissionRequests;
}

int SimAudioInput::permissionRequestsOn(std::thread::id thread) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count(m_requestThreads.begin(), m_requestThreads.end(), thread));
}

} // namespace tamblor

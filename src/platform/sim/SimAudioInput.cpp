#include "platform/sim/SimAudioInput.h"

#include "support/Error.h"

#include <algorithm>
#include <utility>

namespace tamblor {

class SimAudioStream final : public AudioStream {
public:
    SimAudioStream(SimAudioInput& owner,
        std::shared_ptr<AudioInput::ChunkHandler> handler,
        std::shared_ptr<bool> running)
        : m_owner(owner)
        , m_handler(std::move(handler))
        , m_running(std::move(running))
    {
    }
    ~SimAudioStream() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        --m_owner.m_openStreams;
        if (m_owner.m_handler == m_handler) {
            m_owner.m_handler.reset();
            m_owner.m_failed = nullptr;
            m_owner.m_running.reset();
        }
    }
    bool isRunning() const override
    {
        std::lock_guard lock(m_owner.m_mutex);
        return *m_running;
    }

private:
    SimAudioInput& m_owner;
    std::shared_ptr<AudioInput::ChunkHandler> m_handler;
    std::shared_ptr<bool> m_running;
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
    if (m_unanswered)
        return m_permission == Permission::authorised;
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
    ++m_openCount;
    m_lastOpened = device;
    if (m_openFailure)
        throw Error(*m_openFailure);
    ++m_openStreams;
    m_handler = std::make_shared<ChunkHandler>(std::move(handler));
    m_failed = std::move(failed);
    m_running = std::make_shared<bool>(!m_startsStopped);
    return std::make_unique<SimAudioStream>(*this, m_handler, m_running);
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
    std::shared_ptr<ChunkHandler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (!handler)
        return false;
    (*handler)(Chunk{samples, sampleRate, channels});
    return true;
}

bool SimAudioInput::breakStream(const std::string& reason)
{
    FailureHandler failed;
    {
        std::lock_guard lock(m_mutex);
        if (!m_handler || !m_running || !*m_running)
            return false;
        *m_running = false;
        failed = std::exchange(m_failed, nullptr);
        m_handler.reset(); // no more audio comes
    }
    if (failed)
        failed(reason);
    return true;
}

int SimAudioInput::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

int SimAudioInput::openStreams() const
{
    std::lock_guard lock(m_mutex);
    return m_openStreams;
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

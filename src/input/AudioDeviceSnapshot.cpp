#include "input/AudioDeviceSnapshot.h"

#include "input/AudioDevices.h"
#include "platform/AudioDeviceQuery.h"
#include "support/Scheduler.h"
#include "support/SerialQueue.h"

#include <mutex>

namespace tamblor {

struct AudioDeviceSnapshot::State {
    State(Scheduler& scheduler, AudioDeviceQuery& query)
        : scheduler(scheduler)
        , query(query)
        , queue(&scheduler, "corvela.devices")
    {
    }

    Scheduler& scheduler;
    AudioDeviceQuery& query;
    SerialQueue queue;

    mutable std::mutex lock;
    std::vector<AudioDevice> devices;
    std::optional<std::uint32_t> defaultID;
    bool lidClosed = false;
    bool refreshing = false;
    bool listening = false;

    std::function<void()> onChange; // main thread
};

AudioDeviceSnapshot::AudioDeviceSnapshot(Scheduler& scheduler, AudioDeviceQuery& query)
    : m_state(std::make_shared<State>(scheduler, query))
{
}

AudioDeviceSnapshot::~AudioDeviceSnapshot()
{
    m_state->query.setChangeHandler(nullptr);
    m_state->queue.shutdown();
}

void AudioDeviceSnapshot::start()
{
    bool install = false;
    {
        std::lock_guard lock(m_state->lock);
        install = !m_state->listening;
        m_state->listening = true;
    }
    if (install) {
        // Installing may wait for the sound server: on the queue, before the first refresh.
        std::weak_ptr<State> weak = m_state;
        m_state->queue.execute([weak] {
            if (const auto state = weak.lock()) {
                state->query.setChangeHandler([weak] {
                    if (const auto state = weak.lock())
                        refreshState(state);
                });
            }
        });
    }
    refresh();
}

void AudioDeviceSnapshot::refresh()
{
    refreshState(m_state);
}

std::vector<AudioDevice> AudioDeviceSnapshot::devices() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->devices;
}

std::optional<std::uint32_t> AudioDeviceSnapshot::defaultID() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->defaultID;
}

bool AudioDeviceSnapshot::lidClosed() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->lidClosed;
}

void AudioDeviceSnapshot::setOnChange(std::function<void()> onChange)
{
    m_state->onChange = std::move(onChange);
}

// Change notices that arrive while a refresh is queued or running fold into it.
void AudioDeviceSnapshot::refreshState(const std::shared_ptr<State>& state)
{
    {
        std::lock_guard lock(state->lock);
        if (state->refreshing)
            return;
        state->refreshing = true;
    }
    std::weak_ptr<State> weak = state;
    state->queue.execute([weak] {
        const auto state = weak.lock();
        if (!state)
            return;
        std::vector<AudioDevice> devices = AudioDevices::inputs(state->query);
        const std::optional<std::uint32_t> defaultID = AudioDevices::defaultInputID(state->query);
        const bool lidClosed = AudioDevices::isLidClosed(state->query);
        {
            std::lock_guard lock(state->lock);
            state->devices = std::move(devices);
            state->defaultID = defaultID;
            state->lidClosed = lidClosed;
            state->refreshing = false;
        }
        state->scheduler.post([weak] {
            const auto state = weak.lock();
            if (state && state->onChange)
                state->onChange();
        });
    });
}

} // namespace tamblor

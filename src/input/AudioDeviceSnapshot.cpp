#include "input/AudioDeviceSnapshot.h"

#include "input/AudioDevices.h"
#include "platform/AudioDeviceQuery.h"
#include "support/Scheduler.h"
#include "support/SerialQueue.h"

#include <chrono>
#include <mutex>
#include <utility>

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
    enum class Refresh { idle, queued, running } refresh = Refresh::idle;
    bool again = false; // a change was noticed while a refresh ran: one more follows it
    int unreported = 0; // refreshes done whose callback hasn't run yet
    bool listening = false;

    bool burst = false; // main thread: change notices are being gathered
    std::function<void()> onChange; // main thread
};

namespace {

// The sound server reports a change as a burst of events (a card brings a source, a port and a
// new default): the notices of 0.1 s make one refresh.
constexpr auto burstLength = std::chrono::milliseconds(100);

} // namespace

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
                state->query.setChangeHandler([weak, &scheduler = state->scheduler] {
                    scheduler.post([weak] {
                        if (const auto state = weak.lock())
                            noticeChange(state);
                    });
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

bool AudioDeviceSnapshot::isRefreshingForTests() const
{
    std::lock_guard lock(m_state->lock);
    return m_state->refresh != State::Refresh::idle || m_state->unreported > 0;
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

// On the main thread: the first notice of a burst schedules one refresh for its end.
void AudioDeviceSnapshot::noticeChange(const std::shared_ptr<State>& state)
{
    if (state->burst)
        return;
    state->burst = true;
    std::weak_ptr<State> weak = state;
    state->scheduler.schedule(burstLength, [weak] {
        if (const auto state = weak.lock()) {
            state->burst = false;
            refreshState(state);
        }
    });
}

// A refresh asked for while one is queued folds into it; one asked for while a refresh runs
// (which may already have read the old devices) runs again after it.
void AudioDeviceSnapshot::refreshState(const std::shared_ptr<State>& state)
{
    {
        std::lock_guard lock(state->lock);
        if (state->refresh == State::Refresh::queued)
            return;
        if (state->refresh == State::Refresh::running) {
            state->again = true;
            return;
        }
        state->refresh = State::Refresh::queued;
    }
    queueRefresh(state);
}

void AudioDeviceSnapshot::queueRefresh(const std::shared_ptr<State>& state)
{
    std::weak_ptr<State> weak = state;
    state->queue.execute([weak] {
        const auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->lock);
            state->refresh = State::Refresh::running;
        }
        std::vector<AudioDevice> devices = AudioDevices::inputs(state->query);
        const std::optional<std::uint32_t> defaultID = AudioDevices::defaultInputID(state->query);
        const bool lidClosed = AudioDevices::isLidClosed(state->query);
        bool again = false;
        {
            std::lock_guard lock(state->lock);
            state->devices = std::move(devices);
            state->defaultID = defaultID;
            state->lidClosed = lidClosed;
            again = std::exchange(state->again, false);
            state->refresh = again ? State::Refresh::queued : State::Refresh::idle;
            ++state->unreported;
        }
        if (again)
            queueRefresh(state);
        state->scheduler.post([weak] {
            const auto state = weak.lock();
            if (!state)
                return;
            if (state->onChange)
                state->onChange();
            std::lock_guard lock(state->lock);
            --state->unreported;
        });
    });
}

} // namespace tamblor

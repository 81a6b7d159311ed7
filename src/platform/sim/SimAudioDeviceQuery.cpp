/*
 * Answers audio device queries from values in memory, guarded by one mutex. The setters only
 * store: the change handler runs when notifyChange() is called, so new values go in first. A hold
 * placed by holdQueries() delays sources() alone.
 */
#include "platform/sim/SimAudioDeviceQuery.h"

namespace tamblor {

std::vector<AudioSource> SimAudioDeviceQuery::sources()
{
    std::unique_lock lock(m_mutex);
    ++m_queries;
    // The call is counted before this wait, so queryCount() includes one still held. Waiting gives
    // up the mutex, which lets setSources() and holdQueries(false) run meanwhile.
    m_released.wait(lock, [this] { return !m_hold; });
    return m_sources;
}

std::optional<std::uint32_t> SimAudioDeviceQuery::defaultSourceIndex()
{
    std::lock_guard lock(m_mutex);
    return m_default;
}

bool SimAudioDeviceQuery::isLidClosed()
{
    std::lock_guard lock(m_mutex);
    return m_lidClosed;
}

void SimAudioDeviceQuery::setChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void SimAudioDeviceQuery::setSources(std::vector<AudioSource> sources, std::optional<std::uint32_t> defaultIndex)
{
    std::lock_guard lock(m_mutex);
    m_sources = std::move(sources);
    m_default = defaultIndex;
}

void SimAudioDeviceQuery::setLidClosed(bool closed)
{
    std::lock_guard lock(m_mutex);
    m_lidClosed = closed;
}

bool SimAudioDeviceQuery::hasChangeHandler() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_handler);
}

void SimAudioDeviceQuery::notifyChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    // Called on a copy after unlocking, since the handler may query this object again and the
    // mutex is not recursive.
    if (handler)
        handler();
}

void SimAudioDeviceQuery::holdQueries(bool hold)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    m_released.notify_all();
}

int SimAudioDeviceQuery::queryCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queries;
}

} // namespace tamblor

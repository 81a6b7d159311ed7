/*
 * Records each sound asked for and answers with the problem set by the test, if any. One condition
 * variable serves both directions: a play wakes those waiting for a count, and a release wakes
 * held plays.
 */
#include "platform/sim/SimSounds.h"

#include <chrono>

namespace tamblor {

std::optional<std::string> SimSounds::play(const std::string& name, float volume)
{
    std::unique_lock lock(m_mutex);
    m_played.push_back({name, volume});
    m_changed.notify_all();
    // Waiting gives up the mutex, so the test can still look at the plays and release them. The
    // problem is read afterwards, so one set during the hold applies to this play.
    m_changed.wait(lock, [this] { return !m_held; });
    return m_problem;
}

void SimSounds::fail(std::optional<std::string> problem)
{
    std::lock_guard lock(m_mutex);
    m_problem = std::move(problem);
}

std::vector<SimSounds::Play> SimSounds::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

void SimSounds::clear()
{
    std::lock_guard lock(m_mutex);
    m_played.clear();
}

void SimSounds::hold(bool held)
{
    std::lock_guard lock(m_mutex);
    m_held = held;
    m_changed.notify_all();
}

bool SimSounds::waitForPlays(std::size_t count) const
{
    std::unique_lock lock(m_mutex);
    // Gives false if the count isn't reached in time. Plays removed by clear() no longer count.
    return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_played.size() >= count; });
}

} // namespace tamblor

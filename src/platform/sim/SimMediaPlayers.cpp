/*
 * Plays a set of media players whose states a test scripts. Pausing and playing both go through
 * one state change, which answers as a real player might: done, not applicable, or failed. Each
 * public method takes the mutex once, and what the getters return are copies, so a caller may keep
 * them while the list changes.
 */
#include "platform/sim/SimMediaPlayers.h"

#include <algorithm>

namespace tamblor {

// Call with m_mutex held: it doesn't lock, because the mutex isn't recursive and its callers
// already hold it. The pointer is good only until m_players next changes, so it must not outlive
// the lock.
SimMediaPlayers::Entry* SimMediaPlayers::find(const std::string& id)
{
    const auto it = std::find_if(m_players.begin(), m_players.end(), [&](const Entry& e) { return e.player.id == id; });
    return it == m_players.end() ? nullptr : &*it;
}

std::vector<MediaPlayers::Player> SimMediaPlayers::running()
{
    std::lock_guard lock(m_mutex);
    std::vector<Player> players;
    for (const Entry& entry : m_players)
        players.push_back(entry.player);
    return players;
}

bool SimMediaPlayers::isRunning(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    return find(id) != nullptr;
}

MediaPlayers::Result SimMediaPlayers::pauseIfPlaying(const std::string& id)
{
    return change(id, State::playing, State::paused, "pause ");
}

MediaPlayers::Result SimMediaPlayers::playIfPaused(const std::string& id)
{
    return change(id, State::paused, State::playing, "play ");
}

// Moves the player on only if it is in `from`. Pausing "a" while it plays makes it paused and
// records "pause a"; a second pause gives notApplicable and records nothing.
MediaPlayers::Result SimMediaPlayers::change(const std::string& id, State from, State to, const char* request)
{
    std::lock_guard lock(m_mutex);
    Entry* entry = find(id);
    // An unknown player and a hung one look the same to the caller. The error text stays until the
    // next failure, as a success doesn't clear it.
    if (!entry || entry->state == State::hung) {
        m_lastError = "no reply";
        return Result::failed;
    }
    if (entry->state != from)
        return Result::notApplicable;
    entry->state = to;
    m_requests.push_back(request + id);
    return Result::done;
}

std::string SimMediaPlayers::lastError()
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void SimMediaPlayers::add(Player player, State state)
{
    std::lock_guard lock(m_mutex);
    m_players.push_back({std::move(player), state});
}

void SimMediaPlayers::quit(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_players, [&](const Entry& e) { return e.player.id == id; });
}

void SimMediaPlayers::set(const std::string& id, State state)
{
    std::lock_guard lock(m_mutex);
    if (Entry* entry = find(id))
        entry->state = state;
}

std::optional<SimMediaPlayers::State> SimMediaPlayers::state(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    // Searches for itself because find() is not const.
    const auto it = std::find_if(m_players.begin(), m_players.end(), [&](const Entry& e) { return e.player.id == id; });
    return it == m_players.end() ? std::nullopt : std::optional(it->state);
}

std::vector<std::string> SimMediaPlayers::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace tamblor

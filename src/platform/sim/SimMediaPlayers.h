#pragma once

#include "platform/MediaPlayers.h"

#include <mutex>

namespace tamblor {

// Players whose state the test sets; records every pause and play request.
class SimMediaPlayers final : public MediaPlayers {
public:
    enum class State { playing, paused, stopped, hung };

    std::vector<Player> running() override;
    bool isRunning(const std::string& id) override;
    Result pauseIfPlaying(const std::string& id) override;
    Result playIfPaused(const std::string& id) override;
    std::string lastError() override;

    void add(Player player, State state);
    void quit(const std::string& id);
    void set(const std::string& id, State state);
    std::optional<State> state(const std::string& id) const;
    // "pause <id>" / "play <id>" for every request that changed a player.
    std::vector<std::string> requests() const;

private:
    struct Entry {
        Player player;
        State state;
    };
    Entry* find(const std::string& id);
    Result change(const std::string& id, State from, State to, const char* request);
    mutable std::mutex m_mutex;
    std::vector<Entry> m_players;
    std::vector<std::string> m_requests;
    std::string m_lastError;
};

} // namespace tamblor

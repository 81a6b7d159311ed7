#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// The media players running on the desktop. Every call may wait for a player (each player
// call is bounded, 2 s on the real desktop): call off the main thread.
class MediaPlayers {
public:
    struct Player {
        std::string id; // stable while the player runs (its bus name)
        std::string name; // what the player calls itself ("VLC media player")
        bool operator==(const Player&) const = default;
    };

    enum class Result {
        done, // the player did it
        notApplicable, // it was not in the state asked about (not playing / not paused)
        failed, // it did not answer in time, or answered with an error
    };

    virtual ~MediaPlayers() = default;

    virtual std::vector<Player> running() = 0;
    virtual bool isRunning(const std::string& id) = 0;
    // Pauses the player when it is playing.
    virtual Result pauseIfPlaying(const std::string& id) = 0;
    // Plays the player when it is paused.
    virtual Result playIfPaused(const std::string& id) = 0;
    // The reason of the last failed call, for the log.
    virtual std::string lastError() = 0;
};

} // namespace tamblor

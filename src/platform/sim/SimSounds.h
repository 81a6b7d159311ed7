#pragma once

#include "platform/Sounds.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tamblor {

// Sounds that record what they were asked to play; a test can hold play() to stand for a sound
// output that is slow to start.
class SimSounds final : public Sounds {
public:
    struct Play {
        std::string name;
        float volume = 0;
        bool operator==(const Play&) const = default;
    };

    std::optional<std::string> play(const std::string& name, float volume) override;

    std::vector<Play> played() const;
    void clear();
    // While held, play() waits (after recording the play) until released.
    void hold(bool held);
    // Blocks until `count` plays have been asked for (real time, up to two seconds).
    bool waitForPlays(std::size_t count) const;
    // Every play from now on answers this problem (none: plays work again).
    void fail(std::optional<std::string> problem);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Play> m_played;
    bool m_held = false;
    std::optional<std::string> m_problem;
};

} // namespace tamblor

#pragma once

#include "platform/MediaPlayers.h"

#include <memory>
#include <vector>

namespace tamblor {

class Executor;

// Pauses the media players that are playing while the user dictates, and later resumes
// exactly the ones it paused, so a player the user had paused stays paused. pause() and
// resume() return at once; the player work runs in order on the owner's serial queue.
class MediaPauser final {
public:
    MediaPauser(Executor& queue, MediaPlayers& players);
    ~MediaPauser();
    MediaPauser(const MediaPauser&) = delete;
    MediaPauser& operator=(const MediaPauser&) = delete;

    void pause();
    void resume();

private:
    struct State;
    Executor& m_queue;
    std::shared_ptr<State> m_state;
};

} // namespace tamblor

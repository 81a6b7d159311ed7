/*
 * Both calls only queue a task, and the tasks share one list: a pause appends the players it
 * stopped, a resume empties the list and starts them again. The list has no lock, so the queue
 * must run its tasks one at a time. Order matters too, since a resume sees only what earlier
 * pauses recorded.
 */
#include "input/MediaPauser.h"

#include "settings/Log.h"
#include "support/Executor.h"

#include <algorithm>
#include <utility>

namespace tamblor {

// Each task holds its own shared_ptr to this, so one still queued when the pauser is destroyed
// keeps a valid list. The players are only referenced and must outlive such tasks.
struct MediaPauser::State {
    explicit State(MediaPlayers& players)
        : players(players)
    {
    }
    MediaPlayers& players;
    std::vector<MediaPlayers::Player> pausedByUs; // touched only on the queue
};

MediaPauser::MediaPauser(Executor& queue, MediaPlayers& players)
    : m_queue(queue)
    , m_state(std::make_shared<State>(players))
{
}

MediaPauser::~MediaPauser() = default;

void MediaPauser::pause()
{
    m_queue.execute([state = m_state] {
        for (const MediaPlayers::Player& player : state->players.running()) {
            // Keeps a repeated pause() from listing a player twice.
            const bool already = std::any_of(state->pausedByUs.begin(), state->pausedByUs.end(),
                [&](const MediaPlayers::Player& paused) { return paused.id == player.id; });
            if (already)
                continue;
            const MediaPlayers::Result result = state->players.pauseIfPlaying(player.id);
            if (result == MediaPlayers::Result::done) {
                state->pausedByUs.push_back(player);
                Log::info("Paused " + player.name + " while recording");
            } else if (result == MediaPlayers::Result::failed) {
                Log::error("Pause media: " + player.id + " didn't answer (" + state->players.lastError() + ")");
            }
        }
    });
}

void MediaPauser::resume()
{
    m_queue.execute([state = m_state] {
        // Emptying the list first means a second resume() finds nothing to start.
        const std::vector<MediaPlayers::Player> paused = std::exchange(state->pausedByUs, {});
        for (const MediaPlayers::Player& player : paused) {
            if (!state->players.isRunning(player.id))
                continue; // quit meanwhile
            // Asked once; whatever the answer, this pauser is done with the player.
            const MediaPlayers::Result result = state->players.playIfPaused(player.id);
            if (result == MediaPlayers::Result::failed)
                Log::error("Pause media: " + player.id + " didn't answer (" + state->players.lastError() + ")");
            Log::info("Resumed " + player.name);
        }
    });
}

} // namespace tamblor

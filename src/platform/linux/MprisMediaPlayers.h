#pragma once

#include "platform/MediaPlayers.h"

#include <mutex>

namespace tamblor {

// Media players over MPRIS on the session bus: every "org.mpris.MediaPlayer2.*" name is a
// player. Every call gives up after 2 s, so a hung player only delays the caller. Usable from
// any thread once the Qt application exists.
class MprisMediaPlayers final : public MediaPlayers {
public:
    static constexpr int callTimeoutMs = 2000;

    std::vector<Player> running() override;
    bool isRunning(const std::string& id) override;
    Result pauseIfPlaying(const std::string& id) override;
    Result playIfPaused(const std::string& id) override;
    std::string lastError() override;

private:
    Result changeState(const std::string& id, const char* fromStatus, const char* method);
    void setError(std::string error);

    std::mutex m_mutex;
    std::string m_lastError;
};

} // namespace tamblor

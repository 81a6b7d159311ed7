#pragma once

#include "platform/AudioDeviceQuery.h"

#include <condition_variable>
#include <mutex>

namespace tamblor {

// Audio sources set by the test; notifyChange() plays the sound server's change events.
class SimAudioDeviceQuery final : public AudioDeviceQuery {
public:
    std::vector<AudioSource> sources() override;
    std::optional<std::uint32_t> defaultSourceIndex() override;
    bool isLidClosed() override;
    void setChangeHandler(std::function<void()> handler) override;
    // True once a change handler is installed (the snapshot installs it from its own queue).
    bool hasChangeHandler() const;

    void setSources(std::vector<AudioSource> sources, std::optional<std::uint32_t> defaultIndex);
    void setLidClosed(bool closed);
    void notifyChange();
    // While held, sources() waits until released (a slow server).
    void holdQueries(bool hold);
    // How often sources() has been asked.
    int queryCount() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<AudioSource> m_sources;
    std::optional<std::uint32_t> m_default;
    bool m_lidClosed = false;
    bool m_hold = false;
    int m_queries = 0;
    std::function<void()> m_handler;
};

} // namespace tamblor

#pragma once

#include "platform/AudioDeviceQuery.h"

#include <memory>

namespace tamblor {

class PulseConnection;

// The sources of the PulseAudio server, its default source, change events, and the lid.
class PulseAudioDevices final : public AudioDeviceQuery {
public:
    explicit PulseAudioDevices(std::shared_ptr<PulseConnection> connection);
    ~PulseAudioDevices() override;

    std::vector<AudioSource> sources() override;
    std::optional<std::uint32_t> defaultSourceIndex() override;
    bool isLidClosed() override;
    void setChangeHandler(std::function<void()> handler) override;

    // The sources and the default source's name, read while the caller holds the lock.
    static std::vector<AudioSource> listSources(PulseConnection& connection);
    static std::string defaultSourceName(PulseConnection& connection);

private:
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace tamblor

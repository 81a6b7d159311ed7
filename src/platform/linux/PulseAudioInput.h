#pragma once

#include "platform/AudioInput.h"

#include <memory>

namespace tamblor {

class PulseConnection;

// The microphone through PulseAudio: the server converts every source to 16 kHz mono float.
// Linux has no per-application microphone permission: access counts as authorised while the
// sound server is reachable, and is never denied.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(std::shared_ptr<PulseConnection> connection);

    Permission permission() override;
    bool requestPermission() override;
    std::vector<CaptureDevice> captureDevices() override;
    std::optional<CaptureDevice> defaultCaptureDevice() override;
    std::unique_ptr<AudioStream>
    open(const CaptureDevice& device, ChunkHandler handler, FailureHandler failed) override;

private:
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace tamblor

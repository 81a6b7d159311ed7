#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamblor {

// What the sound server reports about one audio source.
struct AudioSource {
    std::uint32_t index = 0;
    std::string name; // persistent identifier
    std::string description; // display name; may be empty
    std::string bus; // device.bus: "usb", "bluetooth", "pci", ...
    std::string formFactor; // device.form_factor: "internal", "headset", "webcam", ...
    bool isMonitor = false; // the monitor of an output, not a microphone
    bool operator==(const AudioSource&) const = default;
};

// The machine's audio sources, the default one and the lid state. Queries may block on the
// sound server: call them off the main thread.
class AudioDeviceQuery {
public:
    virtual ~AudioDeviceQuery() = default;

    virtual std::vector<AudioSource> sources() = 0;
    virtual std::optional<std::uint32_t> defaultSourceIndex() = 0;
    virtual bool isLidClosed() = 0;

    // Calls `handler` (on a thread of the implementation) whenever the source list or the
    // default source may have changed: once per event of the sound server, so a burst of
    // events gives a burst of calls. Set once, before the first change matters.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
};

} // namespace tamblor

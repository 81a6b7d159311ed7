#pragma once

#include "input/AudioDevice.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tamblor {

class AudioDeviceQuery;

// Stateless functions over the machine's audio inputs. The queries block on the sound server:
// call them off the main thread (the recorder resolves on its device queue).
namespace AudioDevices {

// The devices that can record (microphones, not the monitors of outputs), in the server's order.
std::vector<AudioDevice> inputs(AudioDeviceQuery& query);
// The default input's id, or none.
std::optional<std::uint32_t> defaultInputID(AudioDeviceQuery& query);
bool isLidClosed(AudioDeviceQuery& query);

// The device that the audio.inputDevice preference picks among `devices`:
// "system"/"default" → the default input; ""/"auto"/"automatic" → the default input, except
// that a Bluetooth default with the lid open gives way to a built-in microphone; anything else
// → the first device whose uid equals it or whose name contains it (ignoring case), else the
// default input. None when nothing is chosen.
std::optional<AudioDevice> choose(std::string_view preference,
    const std::vector<AudioDevice>& devices,
    std::optional<std::uint32_t> defaultInputID,
    bool lidClosed);

// `choose` over a fresh query.
std::optional<AudioDevice> resolve(AudioDeviceQuery& query, std::string_view preference);

} // namespace AudioDevices
} // namespace tamblor

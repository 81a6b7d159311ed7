/*
 * Turns the sound server's sources into AudioDevice records and picks one of them for a preference
 * string. The resolve function gathers the device list, the default index and the lid state
 * through the query and passes them to choose, which asks the server nothing and so works on
 * stored values too. The default is matched to the list by id, the source index that inputs copies
 * into each record.
 */
#include "input/AudioDevices.h"

#include "platform/AudioDeviceQuery.h"
#include "support/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace tamblor::AudioDevices {
namespace {

// The order of the tests matters: a Bluetooth source stays Bluetooth even if its form factor is
// "internal", and an internal microphone on the USB bus counts as built-in.
std::uint32_t transportOf(const AudioSource& source)
{
    if (source.bus == "bluetooth")
        return AudioDevice::transportBluetooth;
    if (source.formFactor == "internal" || source.bus == "pci")
        return AudioDevice::transportBuiltIn;
    if (source.bus == "usb")
        return AudioDevice::transportUSB;
    return 0;
}

} // namespace

std::vector<AudioDevice> inputs(AudioDeviceQuery& query)
{
    std::vector<AudioDevice> devices;
    for (const AudioSource& source : query.sources()) {
        if (source.isMonitor)
            continue;
        AudioDevice device;
        device.id = source.index;
        device.name = source.description.empty() ? fmt::format("Microphone {}", source.index) : source.description;
        device.uid = source.name;
        device.transport = transportOf(source);
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<std::uint32_t> defaultInputID(AudioDeviceQuery& query)
{
    return query.defaultSourceIndex();
}

bool isLidClosed(AudioDeviceQuery& query)
{
    return query.isLidClosed();
}

std::optional<AudioDevice> choose(std::string_view preference,
    const std::vector<AudioDevice>& devices,
    std::optional<std::uint32_t> defaultInputID,
    bool lidClosed)
{
    std::optional<AudioDevice> defaultDevice;
    // A default that inputs left out, such as a monitor, matches nothing here, so the fallbacks
    // below then return none.
    if (defaultInputID) {
        const auto it = std::find_if(
            devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == *defaultInputID; });
        if (it != devices.end())
            defaultDevice = *it;
    }
    const std::string wanted = Text::lowercased(preference);
    if (wanted == "system" || wanted == "default")
        return defaultDevice;
    if (wanted.empty() || wanted == "auto" || wanted == "automatic") {
        if (defaultDevice && defaultDevice->isBluetooth() && !lidClosed) {
            const auto builtIn = std::find_if(devices.begin(), devices.end(),
                [](const AudioDevice& d) { return d.transport == AudioDevice::transportBuiltIn; });
            if (builtIn != devices.end())
                return *builtIn;
        }
        return defaultDevice;
    }
    // An empty `wanted` would match every name, but it has returned above. List order decides: an
    // earlier name match beats a later exact uid, and only the name ignores case.
    for (const AudioDevice& device : devices) {
        if (device.uid == preference || Text::lowercased(device.name).find(wanted) != std::string::npos)
            return device;
    }
    return defaultDevice;
}

std::optional<AudioDevice> resolve(AudioDeviceQuery& query, std::string_view preference)
{
    const std::vector<AudioDevice> devices = inputs(query);
    return choose(preference, devices, defaultInputID(query), isLidClosed(query));
}

} // namespace tamblor::AudioDevices

#pragma once

#include <cstdint>
#include <string>

namespace tamblor {

// One audio input device as the menus, the panel and the recorder see it.
struct AudioDevice {
    // Transport codes (four-character codes, as the settings and menus know them).
    static constexpr std::uint32_t transportBuiltIn = 0x626C746E; // 'bltn'
    static constexpr std::uint32_t transportBluetooth = 0x626C7565; // 'blue'
    static constexpr std::uint32_t transportBluetoothLE = 0x626C6561; // 'blea'
    static constexpr std::uint32_t transportUSB = 0x75736220; // 'usb '

    std::uint32_t id = 0; // the sound server's index of the source
    std::string name; // display name, or "Microphone <id>" when it has none
    std::string uid; // persistent identifier (the source name); empty when unknown
    std::uint32_t transport = 0; // one of the codes above, or 0 when unknown

    bool isBluetooth() const { return transport == transportBluetooth || transport == transportBluetoothLE; }
    bool operator==(const AudioDevice&) const = default;
};

} // namespace tamblor

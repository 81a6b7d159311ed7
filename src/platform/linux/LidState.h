#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tamblor::LidState {

// Whether the laptop lid is closed: logind's LidClosed property on the system bus, else the
// ACPI lid button's state file. False when neither tells (desktops have no lid).
bool isClosed();

// The ACPI answer: "state:      closed" in any /proc/acpi/button/lid/*/state under `root`.
std::optional<bool> fromAcpi(const std::filesystem::path& root = "/proc/acpi/button/lid");
bool parseAcpiState(std::string_view text);

} // namespace tamblor::LidState

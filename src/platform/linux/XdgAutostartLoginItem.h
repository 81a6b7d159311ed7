#pragma once

#include "platform/LoginItem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tamblor {

// The login item as an XDG autostart entry: "tamblor.desktop" in the user's autostart folder,
// whose Exec line starts the program file that runs now (quoted by the Desktop Entry rules, so any
// path works). Desktops start such entries at login; nobody has to approve them.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr std::string_view fileName = "tamblor.desktop";

    // autostartFolder: the user's (Paths::autostartDir()); program: the program file that runs now.
    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path program);

    bool isRegistered() const override;
    bool isSwitchedOffByDesktop() const override;
    void registerItem() override;
    void unregisterItem() override;

    std::filesystem::path file() const { return m_folder / fileName; }
    // The whole entry written for the program.
    std::string entryText() const;
    // One argument of an Exec line, quoted in whole: ", `, $ and \ escaped with a backslash, % as
    // %%, and then the backslash escape of string values applied (so a literal backslash is four).
    static std::string quotedExecArgument(std::string_view argument);

private:
    // Whether the entry starts the program at login; none without an entry.
    std::optional<bool> entrySwitchedOn() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_program;
};

} // namespace tamblor
